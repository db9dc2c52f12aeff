/*
 * Checks how PHttpRequest turns its parameters into request bodies, and the encoding helpers
 * around it. The form and percent-encoding tests compare whole strings. The multipart test builds
 * a body in a temporary file, reads it back and splits it at the boundary named in the content
 * type, so that headers and contents can be compared part by part. The remaining tests cover
 * copying, resetting and reading a temporary file as text. No network is involved.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "comm/phttprequest.h"
#include "foundation/pfiletemporary.h"

namespace {

// Uses the stored length, so zero bytes inside the data survive; building from the pointer alone
// would stop at the first one.
std::string Bytes(const PByteString& s)
{
    return std::string(s.GetText(), static_cast<size_t>(s.GetLength()));
}

std::string Utf8(const PString& s)
{
    return Bytes(WideToUtf8String(s.GetText()));
}

std::string ReadWhole(PFile& file)
{
    std::string out;
    char piece[1000];
    uint32_t got = 0;
    // Reads from the file's current position and stops at a read error just as at the end. A
    // caller must compare the size to notice a truncated result.
    while (file.Read(piece, sizeof piece, &got) == PFILE_OK && got)
        out.append(piece, got);
    return out;
}

// One part of a multipart body: its header lines and its content.
struct Part {
    // Includes the CR LF of the last header line but not the empty line after it.
    std::string headers;
    std::string content;
};

// Walks from delimiter to delimiter and stops at the closing one, which is followed by "--". A
// part that is cut off is left out, so damage shows up as a wrong number of parts.
std::vector<Part> SplitMultipart(const std::string& body, const std::string& boundary)
{
    std::vector<Part> parts;
    const std::string delimiter = "--" + boundary;
    size_t at = body.find(delimiter);
    while (at != std::string::npos) {
        at += delimiter.size();
        if (body.compare(at, 4, "--\r\n") == 0)
            break;
        at += 2;  // CR LF after the delimiter
        size_t headEnd = body.find("\r\n\r\n", at);
        // The CR LF in front of a delimiter belongs to the delimiter. Searching for both together
        // leaves a content's own trailing CR LF in place. If headEnd was not found, this search
        // finds nothing either, and the check below ends the loop.
        size_t next = body.find("\r\n" + delimiter, headEnd);
        if (headEnd == std::string::npos || next == std::string::npos)
            break;
        parts.push_back({body.substr(at, headEnd + 2 - at), body.substr(headEnd + 4, next - headEnd - 4)});
        // Skips that CR LF, so at points to the dashes of the next delimiter, as it did after the
        // first find.
        at = next + 2;
    }
    return parts;
}

TEST(HttpEncoding, UrlEncodedForm)
{
    PHttpRequest request;
    request.AddParameter(u"a b", u"1,2");
    request.AddParameter(u"x", u"\u00e9");
    PByteString form;
    PByteString type;
    // Preset, like the "stale" text further down, so that the checks prove the outputs are
    // overwritten even for a request without parameters.
    uint32_t length = 99;
    ASSERT_TRUE(request.BuildUrlEncodedForm(form, type, length));
    EXPECT_EQ(Bytes(form), "a%20b=1%2C2&x=%C3%A9");
    EXPECT_EQ(Bytes(type), "application/x-www-form-urlencoded");
    // Counts the encoded bytes: "a%20b=1%2C2" has 11, "&" one and "x=%C3%A9" eight.
    EXPECT_EQ(length, 20u);

    PHttpRequest empty;
    form = "stale";
    ASSERT_TRUE(empty.BuildUrlEncodedForm(form, type, length));
    EXPECT_TRUE(form.IsEmpty());
    EXPECT_EQ(length, 0u);

    static const char data[] = "x";
    // A data parameter has no place in this format, so the whole call fails although the two text
    // parameters could be encoded.
    request.AddDataParameter(u"f", u"f.bin", data, 1);
    EXPECT_FALSE(request.BuildUrlEncodedForm(form, type, length));
}

TEST(HttpEncoding, PercentAndUrlEncoding)
{
    EXPECT_EQ(Utf8(UrlEncode(u"AZaz09-_.!~*'()")), "AZaz09-_.!~*'()");
    // Characters outside ASCII are encoded as their UTF-8 bytes: the euro sign gives E2 82 AC. A
    // space becomes %20, not "+".
    EXPECT_EQ(Utf8(UrlEncode(u" ,/?&=+%#\u20ac")), "%20%2C%2F%3F%26%3D%2B%25%23%E2%82%AC");
    EXPECT_EQ(Utf8(UrlEncode(PString())), "");

    // A zero byte is never kept, even though every text "contains" its terminator.
    PByteString raw("ab/c", 4);
    raw.Append('\0');
    raw.Append('\xff');
    // Both string arguments list bytes to keep, so "a" and "/" stay while b and c are encoded.
    // With two null lists, every byte is encoded, letters included.
    EXPECT_EQ(Bytes(PercentEncode(raw, "a", "/")), "a%62/%63%00%FF");
    EXPECT_EQ(Bytes(PercentEncode(PByteString("a b"), nullptr, nullptr)), "%61%20%62");
}

TEST(HttpEncoding, MimeTypesByCaseSensitiveEnding)
{
    // The dot is part of the ending: "txt" alone is not taken for text. Unknown endings, different
    // case and empty names fall back to application/octet-stream.
    const std::pair<const PChar*, const char*> cases[] = {
        {u"notes.txt", "text/plain"},          {u"index.html", "text/html"},
        {u"index.htm", "text/html"},           {u"p.png", "image/png"},
        {u"p.gif", "image/gif"},               {u"p.jpg", "image/jpeg"},
        {u"p.jpeg", "image/jpeg"},             {u"p.bmp", "image/bmp"},
        {u"v.avi", "video/avi"},               {u"v.mpg", "video/mpeg"},
        {u"v.mpeg", "video/mpeg"},             {u"report.pdf", "application/pdf"},
        {u"a.zip", "application/zip"},         {u"REPORT.PDF", "application/octet-stream"},
        {u"txt", "application/octet-stream"},  {u"", "application/octet-stream"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Bytes(PHttpRequest::GetMimeType(c.first)), c.second) << Utf8(c.first);
}

TEST(HttpEncoding, BoundaryIsDashesThenLettersAndDigits)
{
    PHttpRequest request;
    PByteString first = request.MakeBoundary();
    PByteString second = request.MakeBoundary();
    for (const PByteString* b : {&first, &second}) {
        std::string text = Bytes(*b);
        // 26 dashes and 14 letters or digits.
        ASSERT_EQ(text.size(), 40u);
        EXPECT_EQ(text.substr(0, 26), std::string(26, '-'));
        // The cast matters because isalnum is undefined for negative values, which a plain char
        // can hold.
        for (size_t i = 26; i < text.size(); ++i)
            EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(text[i]))) << text;
    }
    EXPECT_NE(Bytes(first), Bytes(second));
}

TEST(HttpEncoding, MultipartBodyCarriesTextDataAndFileParts)
{
    // Must be a writable array, as mkstemp replaces the X characters in place.
    char path[] = "/tmp/phttprequestXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Bigger than one copy piece, with bytes that are not text.
    std::string fileContent;
    // 7 and 256 have no common factor, so all 256 byte values occur.
    for (int i = 0; i < 20000; ++i)
        fileContent.push_back(static_cast<char>(i * 7));
    ASSERT_EQ(write(fd, fileContent.data(), fileContent.size()), static_cast<ssize_t>(fileContent.size()));
    close(fd);

    // The zero byte would cut off anything handled as a C string, and the final CR LF must not be
    // taken for the one that precedes the delimiter.
    static const char data[] = {'P', 'N', 'G', '\0', '\r', '\n'};
    PHttpRequest request;
    request.AddParameter(u"comment", u"caf\u00e9 au lait");
    // Quotes and line breaks in names must not end the name or start a header.
    request.AddDataParameter(u"im\"g\r\nX-Evil: 1", u"pic\".png", data, sizeof data);
    request.AddFileParameter(u"log", u"trace.txt", Utf8ToWideString(path));
    EXPECT_TRUE(request.HasFileParameters());

    PFileTemporary* body = nullptr;
    PByteString type;
    uint32_t length = 0;
    ASSERT_TRUE(request.BuildMultipartBody(body, type, length));
    ASSERT_NE(body, nullptr);
    std::string text = ReadWhole(*body);
    // The caller owns the body file. The source file can be removed only now, since its content is
    // read while the body is being built.
    delete body;
    unlink(path);

    EXPECT_EQ(text.size(), length);
    std::string contentType = Bytes(type);
    const std::string prefix = "multipart/form-data; boundary=";
    ASSERT_EQ(contentType.compare(0, prefix.size(), prefix), 0);
    std::string boundary = contentType.substr(prefix.size());
    // The 6 stands for the two dashes on either side of the boundary plus the closing CR LF.
    EXPECT_EQ(text.substr(text.size() - boundary.size() - 6), "--" + boundary + "--\r\n");

    std::vector<Part> parts = SplitMultipart(text, boundary);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].headers, "Content-Disposition: form-data; name=\"comment\"\r\n");
    EXPECT_EQ(parts[0].content, "caf\xc3\xa9 au lait");
    // A quote becomes %22 and CR LF becomes %0D%0A, so the name stays on one header line. The
    // colon and the space are harmless there and remain.
    EXPECT_EQ(parts[1].headers,
              "Content-Disposition: form-data; name=\"im%22g%0D%0AX-Evil: 1\"; filename=\"pic%22.png\"\r\n"
              "Content-Type: image/png\r\n");
    EXPECT_EQ(parts[1].content, std::string(data, sizeof data));
    EXPECT_EQ(parts[2].headers,
              "Content-Disposition: form-data; name=\"log\"; filename=\"trace.txt\"\r\nContent-Type: text/plain\r\n");
    EXPECT_EQ(parts[2].content, fileContent);
}

TEST(HttpEncoding, MultipartBodyFailsForMissingFile)
{
    PHttpRequest request;
    request.AddParameter(u"a", u"b");
    request.AddFileParameter(u"log", u"x.txt", u"/nonexistent/drivalto/x.txt");
    PFileTemporary* body = nullptr;
    PByteString type;
    uint32_t length = 7;
    // The text parameter could be written, but the missing file makes the whole build fail. The
    // caller then gets no body to delete, and length keeps its old value.
    EXPECT_FALSE(request.BuildMultipartBody(body, type, length));
    EXPECT_EQ(body, nullptr);
    EXPECT_EQ(length, 7u);
}

TEST(HttpRequest, CopyIsDeepAndResetRestoresDefaults)
{
    PHttpRequest request;
    const PString defaultUrl = request.GetUrl();
    EXPECT_TRUE(defaultUrl.StartsWith(u"http://"));
    EXPECT_EQ(request.GetMethod(), PHTTP_METHOD_GET);
    EXPECT_EQ(request.GetBoundaryLength(), 40);
    EXPECT_FALSE(request.HasParameters());

    request.SetUrl(u"http://h/p");
    request.SetMethod(PHTTP_METHOD_POST);
    request.AddParameter(u"k", u"v");
    PHttpRequest copy(request);
    // Resetting the original after copying shows that the copy holds its own parameters and URL.
    request.Reset();
    EXPECT_TRUE(request.GetUrl() == defaultUrl);
    EXPECT_EQ(request.GetMethod(), PHTTP_METHOD_GET);
    EXPECT_FALSE(request.HasParameters());

    ASSERT_EQ(copy.GetParameterCount(), 1u);
    EXPECT_TRUE(copy.GetParameter(0).value == u"v");
    EXPECT_TRUE(copy.GetUrl() == u"http://h/p");
    EXPECT_FALSE(copy.HasFileParameters());
    PHttpRequest assigned;
    assigned = copy;
    // Self-assignment must not clear the parameters before they are copied.
    assigned = assigned;
    EXPECT_EQ(assigned.GetParameterCount(), 1u);
    EXPECT_EQ(assigned.GetMethod(), PHTTP_METHOD_POST);
}

TEST(HttpEncoding, TemporaryFileAsTextFromItsPosition)
{
    EXPECT_TRUE(ReadTemporaryFileAsText(nullptr).IsEmpty());
    PFileTemporary* file = new PFileTemporary;
    ASSERT_EQ(file->Create(), PFILE_OK);
    const char text[] = "skip\nline one \xc3\xa9\nline two\nno feed";
    uint32_t written = 0;
    ASSERT_EQ(file->Write(text, sizeof text - 1, &written), PFILE_OK);
    // Offset 5 is just behind "skip" and its line feed, so the first line is left out. The last
    // line is returned although no line feed ends it.
    ASSERT_EQ(file->Seek(5, PFILE_SEEK_SET), PFILE_OK);
    EXPECT_EQ(Utf8(ReadTemporaryFileAsText(file)), "line one \xc3\xa9\nline two\nno feed");
}

}  // namespace
