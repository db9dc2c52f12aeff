/*
 * Collects the parameters of one HTTP request as heap records in an owning pointer array and
 * encodes them into a body in one of two forms. The URL-encoded form is built in memory from text
 * parameters only; the multipart form writes texts, files and caller memory part by part into a
 * temporary file, so a file passes through in small pieces. Neither builder changes the request,
 * and both report the content type and byte length along with the body. The percent encoder behind
 * the first form can also be called on its own, and the last function uses up a temporary file,
 * turning it into text.
 */
#include "comm/phttprequest.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "foundation/pfiletemporary.h"

namespace {

const char kDefaultUrl[] = "http://example.com/";

// The characters '&', '=', '%' and '+' are missing here, so a name or value that holds them cannot
// upset the pairs of a form. A space is missing too and becomes %20, not '+'.
const char kUrlKeep[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-_.!~*'()";

const uint32_t kFileCopyPiece = 8192;

struct MimeEnding {
    const PChar* ending;
    const char* type;
};

// Each ending carries its dot, so "a.html" does not also match ".htm" and the order of the entries
// does not matter.
const MimeEnding kMimeTypes[] = {
    {u".txt", "text/plain"},      {u".html", "text/html"},      {u".htm", "text/html"},
    {u".png", "image/png"},       {u".gif", "image/gif"},       {u".jpg", "image/jpeg"},
    {u".jpeg", "image/jpeg"},     {u".bmp", "image/bmp"},       {u".avi", "video/avi"},
    {u".mpg", "video/mpeg"},      {u".mpeg", "video/mpeg"},     {u".pdf", "application/pdf"},
    {u".zip", "application/zip"},
};

// A field or file name goes between double quotes of a header line; a quote
// or a line break in it would end the name or start a header of its own.
PByteString QuotedHeaderValue(const PString& text)
{
    PByteString utf8 = WideToUtf8String(text.GetText());
    PByteString out;
    // Works on the UTF-8 bytes: a"b gives a%22b, and other bytes, the percent sign included, pass
    // unchanged.
    for (int i = 0; i < utf8.GetLength(); ++i) {
        char c = utf8[i];
        if (c == '"')
            out.Append("%22");
        else if (c == '\r')
            out.Append("%0D");
        else if (c == '\n')
            out.Append("%0A");
        else
            out.Append(c);
    }
    return out;
}

bool WriteAll(PFile& file, const void* data, uint32_t count)
{
    uint32_t written = 0;
    // Write can report success with fewer bytes than asked, so the count is compared too; a short
    // write would leave a body with a gap.
    return file.Write(data, count, &written) == PFILE_OK && written == count;
}

bool WriteText(PFile& file, const PByteString& text)
{
    return WriteAll(file, text.GetText(), static_cast<uint32_t>(text.GetLength()));
}

// Copies the file at path to out; false on any read or write failure.
bool CopyFileContent(const PString& path, PFile& out)
{
    std::unique_ptr<PFileStdio> in(PFileOpenByPath(path, PFILE_ACCESS_READ, PFILE_OPEN_EXISTING));
    if (!in)
        return false;
    std::unique_ptr<uint8_t[]> piece(new uint8_t[kFileCopyPiece]);
    for (;;) {
        uint32_t got = 0;
        uint32_t result = in->Read(piece.get(), kFileCopyPiece, &got);
        if (result == PFILE_ERR_EOF)
            return true;
        if (result != PFILE_OK)
            return false;
        // A successful read of no bytes has to end the loop, or it could spin forever. It counts
        // as a complete copy only if the file agrees that it is at its end.
        if (got == 0)
            return in->IsEof();
        if (!WriteAll(out, piece.get(), got))
            return false;
    }
}

// Writes one part: delimiter line, headers, blank line, content and a closing line break. That
// last break separates the content from the next delimiter, so it is written even when the content
// is empty.
bool WriteParameter(PFile& file, const PByteString& boundary, const PHttpRequestParameter& p)
{
    PByteString head;
    if (p.kind == PHTTP_PARAMETER_TEXT) {
        head.Format("--%s\r\nContent-Disposition: form-data; name=\"%s\"\r\n\r\n", boundary.GetText(),
                    QuotedHeaderValue(p.name).GetText());
        // The value follows the blank line and is content, not header text, so it goes out without
        // the quoting that the name needs.
        head.Append(WideToUtf8String(p.value.GetText()));
        head.Append("\r\n");
        return WriteText(file, head);
    }
    head.Format("--%s\r\nContent-Disposition: form-data; name=\"%s\"; filename=\"%s\"\r\nContent-Type: %s\r\n\r\n",
                boundary.GetText(), QuotedHeaderValue(p.name).GetText(), QuotedHeaderValue(p.fileName).GetText(),
                PHttpRequest::GetMimeType(p.fileName).GetText());
    if (!WriteText(file, head))
        return false;
    if (p.kind == PHTTP_PARAMETER_FILE) {
        if (!CopyFileContent(p.path, file))
            return false;
    } else if (p.dataLength) {
        // A block of length 0 makes a valid empty part, and its pointer may then be null; a null
        // pointer with a length fails the whole body.
        if (!p.data || !WriteAll(file, p.data, p.dataLength))
            return false;
    }
    return WriteAll(file, "\r\n", 2);
}

}  // namespace

PHttpRequest::PHttpRequest()
    : m_Url(Utf8ToWideString(kDefaultUrl)), m_Method(PHTTP_METHOD_GET), m_BoundaryLength(kDefaultBoundaryLength)
{
}

// The two initial values are placeholders that CopyFrom replaces at once. The parameter array
// starts empty, so the deletion in CopyFrom finds nothing to do.
PHttpRequest::PHttpRequest(const PHttpRequest& other) : m_Method(PHTTP_METHOD_GET), m_BoundaryLength(0)
{
    CopyFrom(other);
}

PHttpRequest& PHttpRequest::operator=(const PHttpRequest& other)
{
    // CopyFrom deletes this object's parameters before it reads the other's, so assigning a
    // request to itself would lose them all without this test.
    if (this != &other)
        CopyFrom(other);
    return *this;
}

PHttpRequest::~PHttpRequest()
{
    DeleteParameters();
}

void PHttpRequest::CopyFrom(const PHttpRequest& other)
{
    DeleteParameters();
    m_Url = other.m_Url;
    m_Method = other.m_Method;
    m_BoundaryLength = other.m_BoundaryLength;
    // Each record is duplicated because each request deletes its own; shared pointers would be
    // deleted twice. The data pointer of a memory block is copied as a pointer, so both requests
    // then rely on the same caller bytes.
    for (uint32_t i = 0; i < other.m_Parameters.GetCount(); ++i)
        m_Parameters.Add(new PHttpRequestParameter(other.GetParameter(i)));
}

void PHttpRequest::DeleteParameters()
{
    // The array holds untyped pointers, so the cast is what lets the strings inside each record be
    // destroyed. RemoveAll then drops the dead pointers, which makes a second call harmless.
    for (uint32_t i = 0; i < m_Parameters.GetCount(); ++i)
        delete static_cast<PHttpRequestParameter*>(m_Parameters.GetPtr(i));
    m_Parameters.RemoveAll();
}

void PHttpRequest::Reset()
{
    DeleteParameters();
    m_Url = Utf8ToWideString(kDefaultUrl);
    m_Method = PHTTP_METHOD_GET;
    m_BoundaryLength = kDefaultBoundaryLength;
}

// Names are not compared with those already present: adding one twice sends two fields, in the
// order they were added.
bool PHttpRequest::AddParameter(const PString& name, const PString& value)
{
    PHttpRequestParameter* p = new PHttpRequestParameter;
    p->kind = PHTTP_PARAMETER_TEXT;
    p->name = name;
    p->value = value;
    m_Parameters.Add(p);
    return true;
}

// The path is only stored here. A file that cannot be opened shows up later, as false from
// BuildMultipartBody.
bool PHttpRequest::AddFileParameter(const PString& name, const PString& fileName, const PString& path)
{
    PHttpRequestParameter* p = new PHttpRequestParameter;
    p->kind = PHTTP_PARAMETER_FILE;
    p->name = name;
    p->fileName = fileName;
    p->path = path;
    m_Parameters.Add(p);
    return true;
}

bool PHttpRequest::AddDataParameter(const PString& name, const PString& fileName, const void* data, uint32_t length)
{
    PHttpRequestParameter* p = new PHttpRequestParameter;
    p->kind = PHTTP_PARAMETER_DATA;
    p->name = name;
    p->fileName = fileName;
    p->data = data;
    p->dataLength = length;
    m_Parameters.Add(p);
    return true;
}

// The index must be below GetParameterCount(). The reference lasts until Reset, an assignment to
// this request or its destruction deletes the record.
const PHttpRequestParameter& PHttpRequest::GetParameter(uint32_t index) const
{
    return *static_cast<const PHttpRequestParameter*>(m_Parameters.GetPtr(index));
}

bool PHttpRequest::HasFileParameters() const
{
    // Memory blocks count as files here as well, since BuildUrlEncodedForm refuses both kinds and
    // only the multipart form can carry them.
    for (uint32_t i = 0; i < m_Parameters.GetCount(); ++i)
        if (GetParameter(i).kind != PHTTP_PARAMETER_TEXT)
            return true;
    return false;
}

// The parameters a=1 and b="x y" give "a=1&b=x%20y" with length 11. When a file or memory
// parameter stops the loop, out may already hold earlier pairs, while contentType and length are
// untouched.
bool PHttpRequest::BuildUrlEncodedForm(PByteString& out, PByteString& contentType, uint32_t& length) const
{
    out.Clear();
    for (uint32_t i = 0; i < m_Parameters.GetCount(); ++i) {
        const PHttpRequestParameter& p = GetParameter(i);
        if (p.kind != PHTTP_PARAMETER_TEXT)
            return false;
        // Every pair adds at least its '=', so out is empty only before the first pair, even if
        // that pair has an empty name and value.
        if (!out.IsEmpty())
            out.Append('&');
        out.Append(WideToUtf8String(UrlEncode(p.name).GetText()));
        out.Append('=');
        out.Append(WideToUtf8String(UrlEncode(p.value).GetText()));
    }
    contentType = "application/x-www-form-urlencoded";
    length = static_cast<uint32_t>(out.GetLength());
    return true;
}

PByteString PHttpRequest::MakeBoundary() const
{
    PByteString boundary;
    // The division comes first: 40 / 3 * 2 is 26, so the default boundary has 26 dashes and 14
    // random characters. For lengths below 3 the result is 0, and the i < 2 test still makes the
    // leading characters dashes.
    int dashes = m_BoundaryLength / 3 * 2;
    for (int i = 0; i < m_BoundaryLength; ++i) {
        if (i < 2 || i < dashes) {
            boundary.Append('-');
            continue;
        }
        int c;
        // The draw covers 32 to 127, all valid arguments for isalnum, and is repeated until it
        // hits a letter or digit. Such a boundary needs no quotes in the Content-Type header.
        do
            c = rand() % 96 + 32;
        while (!isalnum(c));
        boundary.Append(static_cast<char>(c));
    }
    return boundary;
}

bool PHttpRequest::BuildMultipartBody(PFileTemporary*& out, PByteString& contentType, uint32_t& length) const
{
    // The pointer owns the file until release() at the end, so each early return destroys it. The
    // three outputs are set only after the last step that can fail.
    std::unique_ptr<PFileTemporary> file(new PFileTemporary);
    if (file->Create() != PFILE_OK)
        return false;
    // One boundary serves the parts, the closing line and the content type; the receiver finds the
    // parts only if all three agree.
    PByteString boundary = MakeBoundary();
    for (uint32_t i = 0; i < m_Parameters.GetCount(); ++i)
        if (!WriteParameter(*file, boundary, GetParameter(i)))
            return false;
    PByteString end;
    // The two extra dashes mark the end of the body. A request without parameters produces just
    // this line.
    end.Format("--%s--\r\n", boundary.GetText());
    if (!WriteText(*file, end))
        return false;
    int64_t size = 0;
    // Content-Length goes out as a 32-bit count; a larger body cannot be
    // announced truthfully.
    if (file->GetSize(&size) != PFILE_OK || size < 0 || size > INT64_C(0xFFFFFFFF))
        return false;
    // The writes left the position at the end, where a reader would get nothing.
    if (file->Seek(0, PFILE_SEEK_SET) != PFILE_OK)
        return false;
    length = static_cast<uint32_t>(size);
    contentType = "multipart/form-data; boundary=";
    contentType.Append(boundary);
    out = file.release();
    return true;
}

PByteString PHttpRequest::GetMimeType(const PString& fileName)
{
    for (const MimeEnding& m : kMimeTypes)
        if (fileName.EndsWith(m.ending))
            return PByteString(m.type);
    return PByteString("application/octet-stream");
}

PByteString PercentEncode(const PByteString& bytes, const char* keep, const char* alsoKeep)
{
    static const char kHex[] = "0123456789ABCDEF";
    PByteString out;
    out.Reserve(bytes.GetLength());
    for (int i = 0; i < bytes.GetLength(); ++i) {
        char c = bytes[i];
        // strchr finds every text's terminator, so a zero byte is never kept.
        bool kept = c != 0 && ((keep && std::strchr(keep, c)) || (alsoKeep && std::strchr(alsoKeep, c)));
        if (kept) {
            out.Append(c);
        } else {
            // The byte is made unsigned before the shift, because a negative char would index
            // outside kHex. Byte 0xE9 gives digits 14 and 9, hence "%E9".
            uint8_t b = static_cast<uint8_t>(c);
            out.Append('%');
            out.Append(kHex[b >> 4]);
            out.Append(kHex[b & 15]);
        }
    }
    return out;
}

PString UrlEncode(const PString& text)
{
    PByteString utf8 = WideToUtf8String(text.GetText());
    // The encoded bytes are plain ASCII, so widening them again cannot change them. Encoding works
    // per UTF-8 byte: é becomes "%C3%A9".
    return Utf8ToWideString(PercentEncode(utf8, kUrlKeep, nullptr).GetText());
}

PString ReadTemporaryFileAsText(PFileTemporary* file)
{
    if (!file)
        return PString();
    PByteString bytes;
    char piece[4096];
    for (;;) {
        uint32_t got = 0;
        // A read error ends the loop just as the end of the file does, and the bytes gathered so
        // far are still returned.
        if (file->Read(piece, sizeof piece, &got) != PFILE_OK || got == 0)
            break;
        // The pieces are joined as bytes and converted once at the end, since a multi-byte
        // character may be split between two pieces.
        bytes.Append(piece, static_cast<int>(got));
    }
    delete file;
    return Utf8ToWideString(bytes.GetText());
}
