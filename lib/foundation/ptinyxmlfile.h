#pragma once
// The byte streams TinyXML documents are parsed from and printed into: any
// PFile (TiXmlPFileIo), or a C runtime stream (C_TiXmlFile). The load and
// save below are the one road between a TinyXML document and a file; the
// document classes and the helper functions all go through them.

#include <tinyxml.h>

#include <cstdio>

#include "foundation/pstring.h"

class PFile;

class TiXmlFile {
public:
    TiXmlFile() = default;
    virtual ~TiXmlFile();
    TiXmlFile(const TiXmlFile&) = delete;
    TiXmlFile& operator=(const TiXmlFile&) = delete;

    virtual bool Open(bool forWriting) = 0;
    virtual void Close() = 0;
    // True only when all count bytes were transferred.
    virtual bool Read(void* buffer, int count) = 0;
    // Up to count bytes: the number read, 0 once the data has ended, -1 on
    // failure.
    virtual int ReadSome(void* buffer, int count) = 0;
    virtual bool Write(const void* data, int count) = 0;
    virtual int Length() = 0;
    virtual int Seek(int offset, int origin) = 0;
    virtual int Tell() = 0;

protected:
    void* m_Stream = nullptr;  // the implementation's stream
};

// Over a PFile that stays open and the caller's: Open only says whether a
// file is attached and Close does nothing.
class TiXmlPFileIo : public TiXmlFile {
public:
    explicit TiXmlPFileIo(PFile* file) { m_Stream = file; }

    bool Open(bool forWriting) override;
    void Close() override {}
    bool Read(void* buffer, int count) override;
    int ReadSome(void* buffer, int count) override;
    bool Write(const void* data, int count) override;
    // The low 32 bits of the size; 0 when it is not known.
    int Length() override;
    // The offset on success, -1 on failure.
    int Seek(int offset, int origin) override;
    int Tell() override;

private:
    PFile* File() const { return static_cast<PFile*>(m_Stream); }
};

// Over a C runtime stream: either one it opens itself on a named file ("rb"
// for reading, "w" for writing) and closes, or one the caller holds.
class C_TiXmlFile : public TiXmlFile {
public:
    explicit C_TiXmlFile(const char* fileName) : m_Owner(true), m_FileName(fileName) {}
    explicit C_TiXmlFile(FILE* stream) : m_Owner(false) { m_Stream = stream; }
    ~C_TiXmlFile() override;

    bool Open(bool forWriting) override;
    void Close() override;
    bool Read(void* buffer, int count) override;
    int ReadSome(void* buffer, int count) override;
    bool Write(const void* data, int count) override;
    int Length() override;
    int Seek(int offset, int origin) override;
    int Tell() override;

    // Whether the last Close of an owned stream lost nothing.
    bool ClosedCleanly() const { return m_ClosedCleanly; }

private:
    FILE* Stream() const { return static_cast<FILE*>(m_Stream); }

    bool m_Owner;
    bool m_ClosedCleanly = true;
    PByteString m_FileName;
};

// Clears the document and parses it from the stream, read until its data
// ends (at most the document size limit of pxml.h), line ends made line
// feeds and ill-formed UTF-8 sequences U+FFFD first. False (with TinyXML's
// file error set when the stream cannot be opened or read) for an empty,
// unreadable or oversized stream, elements nested more than 1000 deep
// (TinyXML recurses per level), or a document TinyXML refuses.
bool TinyXmlLoadFromTiXmlFile(TiXmlDocument* document, TiXmlFile* file, TiXmlEncoding encoding);

// Prints the document into the stream in TinyXML's printed form, with the
// UTF-8 byte-order mark first when the document was read from text that had
// one. What TinyXML would print so that it cannot read it back the same is
// mended on the way: declaration values have their quotes and ampersands
// escaped, and ill-formed UTF-8 is written as U+FFFD. False when the stream
// cannot be opened or a write falls short.
bool TinyXmlSaveToTiXmlFile(const TiXmlDocument* document, TiXmlFile* file);

// How deep TinyXML nests elements parsing the text: an element counts from
// its start tag on, also when TinyXML gives up inside it. The scan follows
// TinyXML's own rules for where each kind of node ends, so no markup can
// hide a level from it; it stops once the depth passes stopAfter. Like
// TinyXML it steps over whole UTF-8 sequences, so the text's terminator must
// be followed by PXML_TEXT_PADDING zero bytes.
int TinyXmlNestingDepth(const char* text, int stopAfter);
