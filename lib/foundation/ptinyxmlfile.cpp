#include "foundation/ptinyxmlfile.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "foundation/pfile.h"

namespace {

// TinyXML parses, copies and deletes nested elements by recursion, using a
// few hundred bytes of stack per level, so a small hostile file of nothing
// but opening tags would overflow the stack. Real documents nest a few dozen
// levels deep.
constexpr int kMaxNesting = 1000;

// Skips to just after the terminator, or to the end of the text.
const char* SkipPast(const char* p, const char* terminator)
{
    const char* found = std::strstr(p, terminator);
    return found ? found + std::strlen(terminator) : p + std::strlen(p);
}

// False when elements nest deeper than the limit. A rough scan: markup that
// is not well formed is left for the parser to refuse.
bool NestingWithinLimit(const char* p, int limit)
{
    int depth = 0;
    while ((p = std::strchr(p, '<')) != nullptr) {
        if (std::strncmp(p, "<!--", 4) == 0) {
            p = SkipPast(p + 4, "-->");
        } else if (std::strncmp(p, "<![CDATA[", 9) == 0) {
            p = SkipPast(p + 9, "]]>");
        } else if (p[1] == '?') {
            p = SkipPast(p + 2, "?>");
        } else if (p[1] == '!' || p[1] == '/') {
            if (p[1] == '/' && depth > 0)
                --depth;
            p = SkipPast(p + 2, ">");
        } else {
            // An opening tag: find its end outside quoted attribute values.
            char quote = 0;
            const char* q = p + 1;
            for (; *q && (quote || *q != '>'); ++q) {
                if (quote && *q == quote)
                    quote = 0;
                else if (!quote && (*q == '"' || *q == '\''))
                    quote = *q;
            }
            if (!*q)
                return true;
            if (q[-1] != '/' && ++depth > limit)
                return false;
            p = q + 1;
        }
    }
    return true;
}

}  // namespace

TiXmlFile::~TiXmlFile() {}

// ---- TiXmlPFileIo ----

bool TiXmlPFileIo::Open(bool)
{
    return File() != nullptr;
}

bool TiXmlPFileIo::Read(void* buffer, int count)
{
    uint32_t got = 0;
    return File() && count >= 0 && File()->Read(buffer, static_cast<uint32_t>(count), &got) == PFILE_OK &&
           got == static_cast<uint32_t>(count);
}

bool TiXmlPFileIo::Write(const void* data, int count)
{
    uint32_t written = 0;
    return File() && count >= 0 && File()->Write(data, static_cast<uint32_t>(count), &written) == PFILE_OK &&
           written == static_cast<uint32_t>(count);
}

int TiXmlPFileIo::Length()
{
    int64_t size = 0;
    if (!File() || File()->GetSize(&size) != PFILE_OK)
        return 0;
    return static_cast<int>(static_cast<uint32_t>(size));
}

int TiXmlPFileIo::Seek(int offset, int origin)
{
    if (!File() || File()->Seek(offset, origin) != PFILE_OK)
        return -1;
    return offset;
}

int TiXmlPFileIo::Tell()
{
    int64_t position = 0;
    if (!File() || File()->Tell(&position) != PFILE_OK)
        return -1;
    return static_cast<int>(static_cast<uint32_t>(position));
}

// ---- C_TiXmlFile ----

C_TiXmlFile::~C_TiXmlFile()
{
    Close();
}

bool C_TiXmlFile::Open(bool forWriting)
{
    if (!m_Owner)
        return Stream() != nullptr;
    if (Stream())
        return false;
    m_Stream = std::fopen(m_FileName.GetText(), forWriting ? "w" : "rb");
    m_ClosedCleanly = true;
    return Stream() != nullptr;
}

void C_TiXmlFile::Close()
{
    if (!m_Owner || !Stream())
        return;
    m_ClosedCleanly = std::fclose(Stream()) == 0;
    m_Stream = nullptr;
}

bool C_TiXmlFile::Read(void* buffer, int count)
{
    if (!Stream() || count < 0)
        return false;
    return count == 0 || std::fread(buffer, static_cast<size_t>(count), 1, Stream()) == 1;
}

bool C_TiXmlFile::Write(const void* data, int count)
{
    if (!Stream() || count < 0)
        return false;
    return count == 0 || std::fwrite(data, static_cast<size_t>(count), 1, Stream()) == 1;
}

int C_TiXmlFile::Length()
{
    if (!Stream())
        return 0;
    long saved = std::ftell(Stream());
    if (saved < 0)
        return 0;
    long length = 0;
    if (std::fseek(Stream(), 0, SEEK_END) == 0)
        length = std::ftell(Stream());
    std::fseek(Stream(), saved, SEEK_SET);
    return length < 0 ? 0 : static_cast<int>(length);
}

int C_TiXmlFile::Seek(int offset, int origin)
{
    return Stream() ? std::fseek(Stream(), offset, origin) : -1;
}

int C_TiXmlFile::Tell()
{
    return Stream() ? static_cast<int>(std::ftell(Stream())) : -1;
}

// ---- load and save ----

bool TinyXmlLoadFromTiXmlFile(TiXmlDocument* document, TiXmlFile* file, TiXmlEncoding encoding)
{
    if (!document || !file)
        return false;
    document->Clear();
    document->ClearError();
    if (!file->Open(false)) {
        document->SetError(TiXmlBase::TIXML_ERROR_OPENING_FILE, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
        return false;
    }
    int length = file->Length();
    if (length <= 0) {
        file->Close();
        return false;
    }
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[static_cast<size_t>(length) + 1]);
    if (!buffer || !file->Read(buffer.get(), length)) {
        document->SetError(TiXmlBase::TIXML_ERROR_OPENING_FILE, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
        file->Close();
        return false;
    }
    file->Close();

    // Carriage return and line feed, and a lone carriage return, both become
    // one line feed; done in place since the text only shrinks.
    char* out = buffer.get();
    const char* in = buffer.get();
    const char* end = in + length;
    while (in < end) {
        if (*in == '\r') {
            *out++ = '\n';
            ++in;
            if (in < end && *in == '\n')
                ++in;
        } else {
            *out++ = *in++;
        }
    }
    *out = 0;
    // TinyXML notes a byte-order mark (and prints it again) only while it
    // works out the encoding itself; a mark says UTF-8, so it parses the same.
    const unsigned char* start = reinterpret_cast<const unsigned char*>(buffer.get());
    if (encoding == TIXML_ENCODING_UTF8 && start[0] == 0xEF && start[1] == 0xBB && start[2] == 0xBF)
        encoding = TIXML_ENCODING_UNKNOWN;
    if (!NestingWithinLimit(buffer.get(), kMaxNesting)) {
        document->SetError(TiXmlBase::TIXML_ERROR_PARSING_ELEMENT, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
        return false;
    }
    document->Parse(buffer.get(), nullptr, encoding);
    return !document->Error();
}

bool TinyXmlSaveToTiXmlFile(const TiXmlDocument* document, TiXmlFile* file)
{
    if (!document || !file)
        return false;
    // TinyXML's own file printer writes the byte-order mark when the document
    // was read with one and each top-level node on its line; it prints into
    // memory here and the text goes out in one write.
    char* text = nullptr;
    size_t length = 0;
    FILE* memory = open_memstream(&text, &length);
    if (!memory)
        return false;
    bool printed = document->SaveFile(memory);
    printed = std::fclose(memory) == 0 && printed;
    bool ok = printed && length <= 0x7FFFFFFF && file->Open(true);
    if (ok) {
        ok = file->Write(text, static_cast<int>(length));
        file->Close();
    }
    std::free(text);
    return ok;
}
