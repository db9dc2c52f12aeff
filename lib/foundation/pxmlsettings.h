#pragma once
// Named settings in sections, kept in one XML file (".cfg") in the user's
// settings folder. The file is read whether it was stored plain or in the
// encoded container and always written in the container (encoder type 103).
// The application's settings class derives from it and adds one typed
// getter and setter per key.
//
// File layout (files of earlier installations rely on it): the declaration,
// a root element named by the owner, one element per section and inside it
// one element per key, holding a text, an unsigned decimal number, "yes" or
// "no", "string" or "num" children for lists, or one XML element. A key that
// is written again moves to the end of its section. Names are case-sensitive.
//
// Every operation holds the recursive settings mutex from start to end, so
// any thread may call any of them. Callers that walk the document through
// GetXml or GetRootElement lock GetMutex around that work.

#include <cstdint>

#include "foundation/parray.h"
#include "foundation/pmutex.h"
#include "foundation/pstring.h"
#include "foundation/pxml.h"

class PXmlTinyXml;

class PXmlSettings {
public:
    PXmlSettings();
    virtual ~PXmlSettings();
    PXmlSettings(const PXmlSettings&) = delete;
    PXmlSettings& operator=(const PXmlSettings&) = delete;

    // Reads the file (MakeFilePath of the name). When it is missing, cannot
    // be read or decoded, or its root has another name, the settings start
    // empty under a new root of rootName. False only when a file is there
    // but unusable; the next Save then replaces it.
    virtual bool Load(const PString& fileName, const PString& rootName);
    // Writes the file in the container; a failed save leaves the old file.
    virtual bool Save(const PString& fileName);
    // A new document with the declaration and an empty root; always true.
    virtual bool CreateDocument(const PString& rootName);

    // The settings folder with a separator, the name, and ".cfg" unless the
    // name holds a "." anywhere. An owner keeping its file elsewhere
    // overrides it; Load and Save go through it.
    virtual PString MakeFilePath(const PString& name);

    // Getters: false, "", 0 or an empty list when the section or key is
    // missing (the out-argument of the Try forms is then untouched).
    bool TryGetString(const PString& section, const PString& key, PString& out);
    PString GetString(const PString& section, const PString& key);
    // The key's text as a decimal number, low 32 bits.
    bool TryGetInt(const PString& section, const PString& key, uint32_t& out);
    uint32_t GetInt(const PString& section, const PString& key);
    // True exactly for "yes".
    bool TryGetBool(const PString& section, const PString& key, bool& out);
    bool GetBool(const PString& section, const PString& key);
    // Empty out, then add the text (or the number) of every child element of
    // the key, whatever its name.
    bool GetStringArray(const PString& section, const PString& key, PArrayString& out);
    bool GetUint32Array(const PString& section, const PString& key, PArrayUint32& out);
    // The key's first child element: a copy the caller deletes (through
    // GetXml()->DeleteNode) when clone is set, else the node in the document,
    // valid until the key is set or deleted.
    PXmlNode GetXmlNode(const PString& section, const PString& key, bool clone);

    // Setters replace every key element of the name by one new last key
    // element of the section (made when missing). False without a root.
    bool SetString(const PString& section, const PString& key, const PString& value);
    bool SetInt(const PString& section, const PString& key, uint32_t value);
    bool SetBool(const PString& section, const PString& key, bool value);
    bool SetStringArray(const PString& section, const PString& key, const PArrayString& values);
    bool SetUint32Array(const PString& section, const PString& key, const PArrayUint32& values);
    // Puts node under the key; it belongs to the document afterwards. Without
    // handOver a copy goes in and node stays the caller's.
    bool SetXmlNode(const PString& section, const PString& key, PXmlNode node, bool handOver);
    // Removes every key element of the name from the section.
    void DeleteKey(const PString& section, const PString& key);

    PMutex GetMutex() const { return m_Mutex.GetMutex(); }
    PXml* GetXml();
    PXmlElement GetRootElement() const { return m_Root; }

private:
    // The key element, or null.
    PXmlElement FindKey(const PString& section, const PString& key);
    // The section, made when missing, after every element of the key was
    // removed from it; null without a root.
    PXmlElement PrepareKey(const PString& section, const PString& key);

    mutable PMutexHolder m_Mutex;
    PXmlTinyXml* m_Xml;
    PXmlElement m_Root = nullptr;
};
