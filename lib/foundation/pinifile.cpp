/*
 * Reads an INI file into sections and entries that keep file order and comments, and answers
 * lookups by name without regard to case. Parse clears the object, then passes each line as wide
 * text to ParseLine, which sorts it into header, comment or key line and tracks the current
 * section. AddEntry and AddComment build a record and AppendEntry files it under its section.
 * m_Sections owns the sections and each section its entries; m_SectionIndex only points at the
 * same sections under folded names, so both must be filled and cleared together.
 */
#include "foundation/pinifile.h"

#include "foundation/pfile.h"
#include "foundation/pxml.h"

// One line of a section. A kComment record fills only the comment, with the whole trimmed line
// including its ';' or '#'; quoted tells that a key's value stood in double quotes.
struct PIniFile::Entry {
    enum : uint8_t { kKey = 0, kComment = 1 };
    uint8_t kind = kKey;
    uint8_t quoted = 0;
    PString key;
    PString value;
    PString comment;
};

struct PIniFile::Section {
    PString name;     // as written between the brackets
    PString comment;  // the rest of the header line when it is a comment
    PArrayPointer entries;  // owned Entry records, in file order

    ~Section()
    {
        for (uint32_t i = 0; i < entries.GetCount(); ++i)
            delete static_cast<Entry*>(*entries.GetAt(i));
    }
};

namespace {

const PChar kBlanks[] = u" \t\r\n";
const PChar kEmpty[] = u"";

inline const PChar* OrEmpty(const PChar* text) { return text ? text : kEmpty; }

inline bool IsCommentChar(PChar c) { return c == u';' || c == u'#'; }

// Index of the first ';' or '#' at or after start, -1 when there is none.
int FindCommentChar(const PString& text, int start)
{
    for (int i = start; i < text.GetLength(); ++i) {
        if (IsCommentChar(text[i]))
            return i;
    }
    return -1;
}

// The character a backslash sequence stands for; 0 when it stands for nothing.
PChar UnescapeChar(PChar c)
{
    switch (c) {
    case u'"': case u'#': case u'\'': case u':': case u';': case u'?': case u'\\':
        return c;
    case u'a': return 7;
    case u'b': return 8;
    case u'f': return 12;
    case u'n': return 10;
    case u'r': return 13;
    case u't': return 9;
    case u'v': return 11;
    default: return 0;
    }
}

const uint8_t kUtf8Bom[] = {0xEF, 0xBB, 0xBF};

// The index key of a name: equal for exactly the names CompareNoCase calls
// equal, since both fold unit by unit.
PString FoldedName(const PChar* name)
{
    PString folded(name);
    for (int i = 0; i < folded.GetLength(); ++i)
        folded.GetCharRef(i) = PCharToLower(folded[i]);
    return folded;
}

// Appends with the capacity doubling when full, where the array's own step
// would reallocate every few entries.
void AppendGrowing(PArrayPointer& array, void* item)
{
    // With 8 of 8 slots used the step becomes 8, so the next growth gives 16.
    if (array.GetCount() == array.GetCapacity())
        array.SetGrowBy(array.GetCount() > 4 ? array.GetCount() : 4);
    array.Add(item);
}

}  // namespace

PIniFile::PIniFile() {}

PIniFile::~PIniFile() { Clear(); }

void PIniFile::Clear()
{
    for (uint32_t i = 0; i < m_Sections.GetCount(); ++i)
        delete static_cast<Section*>(*m_Sections.GetAt(i));
    m_Sections.RemoveAll();
    m_SectionIndex.RemoveAll();
}

bool PIniFile::Parse(PFile* file, bool escapes)
{
    Clear();
    if (!file || !file->IsOpen())
        return false;
    // Entries ahead of any header are filed under this initial name.
    PString current;
    PByteString bytes;
    PString line;
    bool first = true;
    while (file->ReadLine(bytes) == PFILE_OK) {
        int skip = 0;
        // Common editors save UTF-8 with a byte-order mark; left in place it
        // would hide the first section header.
        if (first && bytes.GetLength() >= 3 && static_cast<uint8_t>(bytes[0]) == kUtf8Bom[0] &&
            static_cast<uint8_t>(bytes[1]) == kUtf8Bom[1] && static_cast<uint8_t>(bytes[2]) == kUtf8Bom[2])
            skip = 3;
        first = false;
        Utf8ToWideN(bytes.GetText() + skip, line, bytes.GetLength() - skip);
        ParseLine(line, current, escapes);
    }
    return true;
}

void PIniFile::ParseLine(PString& line, PString& currentSection, bool escapes)
{
    line.Trim(kBlanks);
    if (line.IsEmpty())
        return;

    if (line[0] == u'[') {
        PString rest = line.Mid(1, line.GetLength() - 1);
        int close = rest.FindChar(u']');
        PString name, comment;
        if (close < 0) {
            name = rest;
        } else {
            name = rest.Left(close);
            PString after = rest.Mid(close + 1, rest.GetLength() - close - 1);
            after.Trim(kBlanks);
            if (!after.IsEmpty() && IsCommentChar(after[0]))
                comment = after;
        }
        AddSection(name, comment);
        // Set even when AddSection refuses a duplicate: after [Net] and a later [net], new entries
        // join the first section, and the second header's comment is dropped.
        currentSection = name;
        return;
    }

    // Tested before the separator search, or "; a=1" would be taken for a key.
    if (IsCommentChar(line[0])) {
        AddComment(line, currentSection);
        return;
    }

    PString key, value, comment;
    bool quoted = false;
    // The first of the two separators splits the line, so "path: a=b" gives the key path and the
    // value a=b.
    int sep = line.FindAnyOf(u"=:");
    if (sep >= 0) {
        key = line.Left(sep);
        key.TrimRight(kBlanks);
        PString rest = line.Mid(sep + 1, line.GetLength() - sep - 1);
        rest.TrimLeft(kBlanks);
        if (rest.StartsWithChar(u'"')) {
            quoted = true;
            int i = 1;
            const int n = rest.GetLength();
            bool closed = false;
            while (i < n) {
                PChar c = rest[i++];
                if (c == u'"') {
                    closed = true;
                    break;
                }
                // With escapes on, \t inside quotes becomes a tab, and an unknown pair such as \q
                // is dropped whole; a lone backslash at the end leaves the quote unclosed. With
                // escapes off a backslash is an ordinary character.
                if (escapes && c == u'\\') {
                    if (i >= n)
                        break;
                    PChar mapped = UnescapeChar(rest[i++]);
                    if (mapped)
                        value.Append(mapped);
                    continue;
                }
                value.Append(c);
            }
            // i stands just past the closing quote, so for "a;b" ; note the value is a;b and the
            // comment starts at the second semicolon. Without a closing quote, what was read so
            // far is the value and no comment is looked for.
            if (closed) {
                int at = FindCommentChar(rest, i);
                if (at >= 0)
                    comment = rest.Mid(at, n - at);
            }
        } else {
            // Unquoted text ends at the first ';' or '#': a ; note gives the value a and the
            // comment "; note". Escapes are not applied here.
            int at = FindCommentChar(rest, 0);
            if (at >= 0) {
                value = rest.Left(at);
                value.TrimRight(kBlanks);
                comment = rest.Mid(at, rest.GetLength() - at);
            } else {
                value = rest;
            }
        }
    }
    AddEntry(key, value, currentSection, comment, quoted);
}

bool PIniFile::AddSection(const PString& name, const PString& comment)
{
    if (FindSection(name.GetText()))
        return false;
    Section* s = new Section;
    s->name = name;
    s->comment = comment;
    AppendGrowing(m_Sections, s);
    m_SectionIndex.Insert(FoldedName(name.GetText()), s);
    return true;
}

// Takes over the entry, which its section deletes later.
bool PIniFile::AppendEntry(const PString& section, Entry* entry)
{
    Section* s = FindSection(section.GetText());
    if (!s) {
        // Entries for a section not seen yet create it.
        AddSection(section, PString());
        s = FindSection(section.GetText());
    }
    AppendGrowing(s->entries, entry);
    return true;
}

bool PIniFile::AddEntry(const PString& key, const PString& value, const PString& section,
                        const PString& comment, bool quoted)
{
    Entry* e = new Entry;
    e->kind = Entry::kKey;
    e->quoted = quoted ? 1 : 0;
    e->key = key;
    e->value = value;
    e->comment = comment;
    return AppendEntry(section, e);
}

bool PIniFile::AddComment(const PString& text, const PString& section)
{
    Entry* e = new Entry;
    e->kind = Entry::kComment;
    e->comment = text;
    return AppendEntry(section, e);
}

PIniFile::Section* PIniFile::FindSection(const PChar* name)
{
    return static_cast<Section*>(m_SectionIndex.Find(FoldedName(OrEmpty(name))));
}

PIniFile::Entry* PIniFile::FindEntry(const PChar* section, const PChar* key)
{
    Section* s = FindSection(section);
    if (!s)
        return nullptr;
    key = OrEmpty(key);
    // The first match in file order wins, so of a=1 and a later A=2 the lookup gives 1.
    for (uint32_t i = 0; i < s->entries.GetCount(); ++i) {
        Entry* e = static_cast<Entry*>(*s->entries.GetAt(i));
        if (e->key.CompareNoCase(key) == 0)
            return e;
    }
    return nullptr;
}

// The index counts comment records as well, so callers need IsKeyEntry to tell them from keys. An
// index out of range or a missing section gives null.
PIniFile::Entry* PIniFile::EntryAt(const PChar* section, int index)
{
    Section* s = FindSection(section);
    if (!s || index < 0 || static_cast<uint32_t>(index) >= s->entries.GetCount())
        return nullptr;
    return static_cast<Entry*>(*s->entries.GetAt(static_cast<uint32_t>(index)));
}

PString PIniFile::GetString(const PChar* key, const PChar* section)
{
    Entry* e = FindEntry(section, key);
    return e ? e->value : PString();
}

// The pointer leads into the entry's own text, so it does not outlast a Clear or a new Parse.
const PChar* PIniFile::GetStringData(const PChar* key, const PChar* section)
{
    Entry* e = FindEntry(section, key);
    return e ? e->value.GetText() : kEmpty;
}

bool PIniFile::GetStringIfExists(const PChar* key, PString& out, const PChar* section)
{
    Entry* e = FindEntry(section, key);
    if (!e)
        return false;
    out = e->value;
    return true;
}

bool PIniFile::GetBool(const PChar* key, const PChar* section)
{
    Entry* e = FindEntry(section, key);
    if (!e)
        return false;
    // A 1 anywhere is enough, so 10 counts as true; "true" and "yes" match in any case, and other
    // text, such as "on", is false.
    return e->value.FindChar(u'1') >= 0 || e->value.CompareNoCase(u"true") == 0 ||
           e->value.CompareNoCase(u"yes") == 0;
}

bool PIniFile::GetDouble(const PChar* key, double& out, const PChar* section)
{
    Entry* e = FindEntry(section, key);
    if (!e)
        return false;
    // out is left alone when the key is missing; an existing key returns true whatever its text.
    out = PXmlTextToDouble(e->value.GetText());
    return true;
}

int PIniFile::GetSectionCount() const { return static_cast<int>(m_Sections.GetCount()); }

int PIniFile::GetEntryCount(const PChar* section)
{
    Section* s = FindSection(section);
    return s ? static_cast<int>(s->entries.GetCount()) : 0;
}

bool PIniFile::IsKeyEntry(const PChar* section, int index)
{
    Entry* e = EntryAt(section, index);
    return e && e->kind == Entry::kKey;
}

// Points into the live entry, so writing through it changes the stored key. FindEntry scans the
// entries themselves, so no index needs updating.
PString* PIniFile::GetEntryKey(const PChar* section, int index)
{
    Entry* e = EntryAt(section, index);
    return e ? &e->key : nullptr;
}

PString* PIniFile::GetEntryValue(const PChar* section, int index)
{
    Entry* e = EntryAt(section, index);
    return e ? &e->value : nullptr;
}
