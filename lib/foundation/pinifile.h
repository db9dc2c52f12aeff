#pragma once
// Read-only INI reader. The whole file is held in memory as sections of
// entries in file order, comment lines included, so that callers can both
// look values up and walk a section line by line (skin-set screens list
// repeated keys such as "Object" that way).
//
// Section names and keys compare without regard to case; values keep theirs.
// A null section or key argument counts as the empty name.

#include <cstdint>

#include "foundation/parray.h"
#include "foundation/phashtable.h"
#include "foundation/pstring.h"

class PFile;

class PIniFile {
public:
    PIniFile();
    ~PIniFile();
    PIniFile(const PIniFile&) = delete;
    PIniFile& operator=(const PIniFile&) = delete;

    void Clear();
    // Clears, then reads the file from its current position to its end.
    // False only for a null or closed file. With escapes on, backslash
    // sequences inside double-quoted values are decoded.
    bool Parse(PFile* file, bool escapes);

    // "" when the section or key is missing.
    PString GetString(const PChar* key, const PChar* section);
    PString GetStringCopy(const PChar* key, const PChar* section) { return GetString(key, section); }
    // The stored value, valid until the next Parse or Clear; "" when missing.
    const PChar* GetStringData(const PChar* key, const PChar* section);
    // False and out untouched when missing.
    bool GetStringIfExists(const PChar* key, PString& out, const PChar* section);
    bool TryGetString(const PChar* key, PString& out, const PChar* section)
    {
        return GetStringIfExists(key, out, section);
    }
    // True when the value holds the digit 1 anywhere, or is "true" or "yes"
    // in any case; false when missing.
    bool GetBool(const PChar* key, const PChar* section);
    // False and out untouched when missing.
    bool GetDouble(const PChar* key, double& out, const PChar* section);

    int GetSectionCount() const;
    // Entries including comment lines; 0 for a missing section.
    int GetEntryCount(const PChar* section);
    // False for a comment line, a missing section or an index out of range.
    bool IsKeyEntry(const PChar* section, int index);
    // The stored key or value of an entry; null for a missing section or an
    // index out of range.
    PString* GetEntryKey(const PChar* section, int index);
    PString* GetEntryValue(const PChar* section, int index);

private:
    struct Section;
    struct Entry;

    bool AddSection(const PString& name, const PString& comment);
    bool AddEntry(const PString& key, const PString& value, const PString& section,
                  const PString& comment, bool quoted);
    bool AddComment(const PString& text, const PString& section);
    bool AppendEntry(const PString& section, Entry* entry);
    Section* FindSection(const PChar* name);
    Entry* FindEntry(const PChar* section, const PChar* key);
    Entry* EntryAt(const PChar* section, int index);
    void ParseLine(PString& line, PString& currentSection, bool escapes);

    PArrayPointer m_Sections;  // owned Section records, in first-met order
    // The sections by their names folded to lower case, so that a file of
    // many sections parses in linear time.
    PHashTable m_SectionIndex;
};
