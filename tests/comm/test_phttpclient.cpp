/*
 * Runs PHttpClient against a scripted HttpResponder on the loopback address and checks the state,
 * result and data that an exchange leaves behind. A test sets a canned reply, starts a request,
 * then moves the transfer on by calling Step or by reading the response file. Tables push many
 * replies or URLs through one client in turn, so they also show that it stays usable after a
 * failure. A bad URL fails in SendRequest itself, while an unbuildable request or a malformed
 * response fails only during later steps. The file reports just an end or a transfer error; the
 * exact cause comes from the client.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "comm/phttpclient.h"
#include "comm/phttpfile.h"
#include "foundation/ptime.h"
#include "sim/dnsresponder.h"
#include "sim/httpresponder.h"
#include "sim/loopbackpeer.h"

namespace {

std::string Utf8(const PString& s)
{
    return WideToUtf8String(s.GetText()).GetText();
}

PString Wide(const std::string& s)
{
    return Utf8ToWideString(s.c_str());
}

// Reads the response file to its end the way an owner does; every read that
// finds nothing buffered advances the client. Gives up after timeoutMs.
uint32_t ReadAll(PHttpFile& file, std::string& body, uint32_t timeoutMs = 5000)
{
    uint64_t end = PTimeGetMonotonicMs() + timeoutMs;
    char piece[1500];
    for (;;) {
        uint32_t got = 0;
        uint32_t result = file.Read(piece, sizeof piece, &got);
        // Appended before the result is looked at, so bytes handed over together with an end or
        // error result still count. Resetting got on each pass keeps an old count from being used
        // again.
        body.append(piece, got);
        if (result != PFILE_OK)
            return result;
        // Tested only after a read has returned, so this bounds a transfer that makes no progress,
        // not a Read that blocks. 0xFFFF is the helper's own code for running out of time.
        if (PTimeGetMonotonicMs() > end)
            return 0xFFFF;
    }
}

// Advances the client by Step alone, leaving the response file unread. Returns false if the client
// is still busy when the time is up, so callers can assert on it before looking at the final
// state.
bool StepWhileBusy(PHttpClient& client, uint32_t timeoutMs = 5000)
{
    uint64_t end = PTimeGetMonotonicMs() + timeoutMs;
    while (client.IsBusy() && PTimeGetMonotonicMs() < end)
        client.Step();
    return !client.IsBusy();
}

// Stops as soon as the client reports a body, and also when it is no longer busy, so a transfer
// that fails early does not use up the whole timeout. The return value tells the two apart.
bool StepUntilBody(PHttpClient& client, uint32_t timeoutMs = 5000)
{
    uint64_t end = PTimeGetMonotonicMs() + timeoutMs;
    while (!client.HasReceivedBody() && client.IsBusy() && PTimeGetMonotonicMs() < end)
        client.Step();
    return client.HasReceivedBody();
}

// Each test gets a fresh server, client and file, but cases looped inside one test share them,
// including settings such as the body limit.
class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(server.GetPort(), 0);
        client.SetTimeout(5);
    }

    // Starts the request; the response file is kept in file.
    PHttpFile* Send(const PHttpRequest& request)
    {
        PHttpFile* raw = nullptr;
        // EXPECT is used because gtest's ASSERT macros return without a value and do not compile
        // in a function that returns a pointer. Callers must therefore check the result for null
        // themselves.
        EXPECT_EQ(client.SendRequest(request, &raw), PHTTP_OK);
        // The previous response file is deleted only here, after the new request has started.
        // Looping tests thus depend on the deletion of an old file leaving the current transfer
        // alone. The returned pointer stays owned by the fixture and dies with the next Send.
        file.reset(raw);
        return raw;
    }

    // Sets no method, relying on GET being the default of a new PHttpRequest.
    PHttpFile* SendGet(const std::string& path)
    {
        PHttpRequest request;
        request.SetUrl(Wide(server.Url(path)));
        return Send(request);
    }

    // Sends a GET for path and reads the whole response body.
    uint32_t Get(const std::string& path, std::string& body)
    {
        PHttpFile* raw = SendGet(path);
        return raw ? ReadAll(*raw, body) : 0xFFFF;
    }

    // Members are destroyed in reverse order: first the response file, whose reads advance the
    // client, then the client, then the server. Keep file declared after client.
    HttpResponder server;
    PHttpClient client;
    std::unique_ptr<PHttpFile> file;
};

TEST_F(HttpClientTest, ResponsesEndWithTheirStateAndResult)
{
    // One scripted reply and what it must lead to. State and result are written as plain numbers,
    // so the table also pins the values of the constants: 8 goes with result 0 in every row, and 9
    // with a nonzero result.
    struct Case {
        const char* name;
        // Splits fall at awkward places: inside the header name "Content-Le|ngth" and between the
        // CR and LF that end a chunk. An empty list is a connection closed without any reply.
        std::vector<std::string> pieces;
        int state;
        // The codes separate similar endings. A close gives 13 before the head is complete, 14
        // where a chunk size is due, 15 inside a chunk or its line end, and 16 short of the
        // declared length. A body that disagrees with Content-Length gives 19, whether it is
        // longer (5 bytes for 3) or, when chunked, shorter (2 for 9).
        uint32_t result;
        // Bytes that arrived before an error are still delivered: with 5 declared and "hel"
        // received, the reader gets "hel" and then the transfer error. Chunk sizes are
        // hexadecimal, so the chunk headed "A " brings the ten bytes 0123456789.
        const char* body;
        // Stays 0 when the connection closes before a complete head has been received.
        uint32_t status;
    } cases[] = {
        {"content length", {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"}, 8, 0, "hello", 200},
        {"length in pieces",
         {"HTTP/1.1 200 OK\r\nContent-Le", "ngth: 11\r\n\r\nhel", "lo world"},
         8, 0, "hello world", 200},
        {"cut short", {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhel"}, 9, 16, "hel", 200},
        {"more than length", {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nhello"}, 9, 19, "hello", 200},
        {"close delimited", {"HTTP/1.0 200 OK\r\nServer: x\r\n\r\nuntil ", "the end"}, 8, 0, "until the end", 200},
        {"not found", {"HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone"}, 8, 0, "gone", 404},
        {"chunked",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"}, 8, 0, "hello", 200},
        {"chunks in pieces with extensions",
         {"HTTP/1.1 200 OK\r\ntransfer-encoding:  Chunked\r\n\r\n3;name=v\r\nabc\r", "\nA \r\n0123456789\r\n",
          "0\r\nTrailer: x\r\n\r\n"},
         8, 0, "abc0123456789", 200},
        {"chunked matching length",
         {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n"}, 8, 0,
         "ok", 200},
        {"chunked against length",
         {"HTTP/1.1 200 OK\r\nContent-Length: 9\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n"}, 9, 19,
         "ok", 200},
        {"chunk without line end",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhelloXX0\r\n\r\n"}, 9, 12, "hello", 200},
        {"empty chunk size", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n\r\n"}, 9, 11, "", 200},
        {"chunk size not a number",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\nzz\r\nlost\r\n0\r\n\r\n"}, 9, 11, "ok",
         200},
        {"closed before chunk size", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n"}, 9, 14, "ok",
         200},
        {"closed inside chunk", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9\r\nabc"}, 9, 15, "abc", 200},
        {"closed before chunk end", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r"}, 9, 15, "abc",
         200},
        {"unsupported coding", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\nxyz"}, 9, 10, "", 200},
        {"closed without a word", {}, 9, 13, "", 0},
        {"closed inside the head", {"HTTP/1.1 200 OK\r\nContent-Len"}, 9, 13, "", 0},
        {"closed after an empty line", {"\r\n"}, 9, 9, "", 0},
    };
    for (const Case& c : cases) {
        HttpResponder::Reply reply;
        reply.pieces = c.pieces;
        // The pause gives the client a chance to receive the pieces separately; a single piece
        // needs none.
        reply.pauseMs = c.pieces.size() > 1 ? 30 : 0;
        server.SetReply(reply);
        std::string body;
        uint32_t read = Get("/r", body);
        // A reader sees only two outcomes, the end of the file or a transfer error. The reason for
        // a failure has to be taken from GetResult on the client.
        EXPECT_EQ(read, c.result == 0 ? uint32_t(PFILE_ERR_EOF) : uint32_t(PHTTPFILE_ERR_TRANSFER)) << c.name;
        EXPECT_FALSE(client.IsBusy()) << c.name;
        EXPECT_EQ(client.GetState(), c.state) << c.name;
        EXPECT_EQ(client.GetResult(), c.result) << c.name;
        EXPECT_EQ(body, c.body) << c.name;
        EXPECT_EQ(client.GetStatusCode(), c.status) << c.name;
    }
}

TEST_F(HttpClientTest, StatusLineAndHeaders)
{
    // Covers loose header syntax: a tab and spaces before a value are dropped, a line without a
    // colon is skipped, and of two headers whose names differ only in case the first one is found.
    // The reason phrase keeps its inner spaces.
    server.SetReply("HTTP/1.1 404 Not Found Here\r\nX-One:\t  first\r\nno colon line\r\nx-one: second\r\n"
                    "Content-Length: 0\r\n\r\n");
    std::string body;
    EXPECT_EQ(Get("/", body), uint32_t(PFILE_ERR_EOF));
    EXPECT_EQ(client.GetStatusCode(), 404u);
    EXPECT_EQ(Utf8(client.GetHttpVersion()), "HTTP/1.1");
    EXPECT_EQ(Utf8(client.GetReason()), "Not Found Here");
    PString value;
    ASSERT_TRUE(client.FindHeader(u"x-ONE", value));
    EXPECT_EQ(Utf8(value), "first");
    EXPECT_FALSE(client.FindHeader(u"no colon line", value));
    EXPECT_FALSE(client.FindHeader(u"HTTP/1.1 404 Not Found Here", value));
}

TEST_F(HttpClientTest, GetRequestHead)
{
    server.SetReply(HttpResponder::Response("ok"));
    PHttpRequest request;
    std::string url = server.Url("/a/b?c");
    url.insert(7, "user:secret@");
    request.SetUrl(Wide(url));
    request.AddParameter(u"center", u"51.5,-0.1");
    request.AddParameter(u"size", u"64x64");
    PHttpFile* raw = Send(request);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(Utf8(client.GetHost()), "127.0.0.1");
    EXPECT_EQ(client.GetPort(), server.GetPort());
    // GetPath keeps the query that was part of the URL but not the added parameters, which appear
    // only in the request line.
    EXPECT_EQ(Utf8(client.GetPath()), "/a/b?c");
    std::string body;
    EXPECT_EQ(ReadAll(*raw, body), uint32_t(PFILE_ERR_EOF));
    EXPECT_EQ(body, "ok");

    ASSERT_TRUE(server.WaitForRequests(1, 2000));
    HttpResponder::Request got = server.GetRequests()[0];
    // The path already has a "?", so the parameters are joined on with "&". The comma in the value
    // becomes %2C, while the dot and the minus stay as they are.
    EXPECT_EQ(got.requestLine, "GET /a/b?c&center=51.5%2C-0.1&size=64x64 HTTP/1.1");
    // Compares the complete head, so an added, missing or reordered header line fails the test.
    EXPECT_EQ(got.head, "GET /a/b?c&center=51.5%2C-0.1&size=64x64 HTTP/1.1\r\nHost: 127.0.0.1:" +
                            std::to_string(server.GetPort()) +
                            "\r\nUser-Agent: PHttpClient\r\nConnection: close\r\n");
    EXPECT_EQ(got.head.find("secret"), std::string::npos);
}

TEST_F(HttpClientTest, PostsFormAndMultipartBodies)
{
    server.SetReply(HttpResponder::Response("stored"));
    PHttpRequest request;
    request.SetUrl(Wide(server.Url("/upload")));
    request.SetMethod(PHTTP_METHOD_POST);
    request.AddParameter(u"panalytics_data", u"<a b=\"1\"/>&\u00e9");
    PHttpFile* raw = Send(request);
    ASSERT_NE(raw, nullptr);
    std::string body;
    EXPECT_EQ(ReadAll(*raw, body), uint32_t(PFILE_ERR_EOF));
    EXPECT_EQ(body, "stored");

    // A body bigger than one send piece, with bytes that are not text.
    std::string blob;
    // The values run from 0 to 250 and so include zero, CR and LF. The period of 251 does not
    // divide into buffer sizes that are powers of two, so a piece that is repeated or shifted
    // changes the comparison.
    for (int i = 0; i < 10000; ++i)
        blob.push_back(static_cast<char>(i % 251));
    // Without the reset, the form parameter of the first request would turn up as an extra part in
    // the second body.
    request.Reset();
    request.SetUrl(Wide(server.Url("/files")));
    request.SetMethod(PHTTP_METHOD_POST);
    request.AddParameter(u"kind", u"log");
    request.AddDataParameter(u"upload", u"trace.zip", blob.data(), static_cast<uint32_t>(blob.size()));
    raw = Send(request);
    ASSERT_NE(raw, nullptr);
    body.clear();
    EXPECT_EQ(ReadAll(*raw, body), uint32_t(PFILE_ERR_EOF));
    EXPECT_EQ(client.GetResult(), PHTTP_OK);

    ASSERT_TRUE(server.WaitForRequests(2, 2000));
    std::vector<HttpResponder::Request> got = server.GetRequests();
    EXPECT_EQ(got[0].requestLine, "POST /upload HTTP/1.1");
    EXPECT_EQ(got[0].headers["content-type"], "application/x-www-form-urlencoded");
    EXPECT_EQ(got[0].body, "panalytics_data=%3Ca%20b%3D%221%22%2F%3E%26%C3%A9");
    EXPECT_EQ(got[0].headers["content-length"], std::to_string(got[0].body.size()));

    const std::string& type = got[1].headers["content-type"];
    const std::string prefix = "multipart/form-data; boundary=";
    // Has to be an ASSERT: substr below throws if the header is shorter than the prefix.
    ASSERT_EQ(type.compare(0, prefix.size(), prefix), 0) << type;
    std::string boundary = type.substr(prefix.size());
    // The boundary is generated by the client, so it is taken from the header and put into the
    // expected text. Only the part with a file name carries a Content-Type, here derived from
    // ".zip".
    EXPECT_EQ(got[1].body,
              "--" + boundary + "\r\nContent-Disposition: form-data; name=\"kind\"\r\n\r\nlog\r\n--" + boundary +
                  "\r\nContent-Disposition: form-data; name=\"upload\"; filename=\"trace.zip\"\r\n"
                  "Content-Type: application/zip\r\n\r\n" +
                  blob + "\r\n--" + boundary + "--\r\n");
}

TEST_F(HttpClientTest, RequestsThatCannotBeBuilt)
{
    // Both requests have a valid URL, so SendRequest accepts them and hands out a file. The
    // failure appears once the client is stepped: a GET cannot carry a data parameter, and 5 is
    // not a method it knows.
    struct Case {
        int method;
        bool fileParameter;
        uint32_t result;
    } cases[] = {
        {PHTTP_METHOD_GET, true, PHTTP_ERR_ENCODE},
        {5, false, PHTTP_ERR_METHOD},
    };
    static const char data[] = "d";
    for (const Case& c : cases) {
        PHttpRequest request;
        request.SetUrl(Wide(server.Url("/")));
        request.SetMethod(c.method);
        if (c.fileParameter)
            request.AddDataParameter(u"f", u"f.bin", data, 1);
        ASSERT_NE(Send(request), nullptr);
        EXPECT_TRUE(StepWhileBusy(client));
        EXPECT_EQ(client.GetState(), PHTTP_STATE_FAILED);
        EXPECT_EQ(client.GetResult(), c.result);
    }
    // Nothing of a request that could not be built may reach the server as a request.
    EXPECT_EQ(server.GetRequests().size(), 0u);
}

TEST_F(HttpClientTest, UrlsRefusedBeforeAnyTraffic)
{
    // Rejected forms are a scheme other than http, no scheme at all, an empty host, a port above
    // 65535, a colon without a port, and a line break in the path, which would otherwise end the
    // request line early.
    struct Case {
        const char* url;
        uint32_t result;
    } cases[] = {
        {"https://127.0.0.1/", PHTTP_ERR_SCHEME},  {"ftp://127.0.0.1/", PHTTP_ERR_SCHEME},
        {"127.0.0.1/index.html", PHTTP_ERR_URL},   {"http://", PHTTP_ERR_URL},
        {"http:///path", PHTTP_ERR_URL},           {"http://127.0.0.1:99999/", PHTTP_ERR_URL},
        {"http://127.0.0.1:/", PHTTP_ERR_URL},     {"http://127.0.0.1/a\r\nX-Evil: 1", PHTTP_ERR_URL},
    };
    for (const Case& c : cases) {
        PHttpRequest request;
        request.SetUrl(Wide(c.url));
        PHttpFile* raw = nullptr;
        EXPECT_EQ(client.SendRequest(request, &raw), c.result) << c.url;
        EXPECT_EQ(raw, nullptr) << c.url;
        // A refused URL leaves the client idle instead of failed, with no file to delete. The
        // error is kept, and a later Step returns it again without starting anything.
        EXPECT_EQ(client.GetState(), PHTTP_STATE_IDLE) << c.url;
        EXPECT_EQ(client.GetResult(), c.result) << c.url;
        EXPECT_EQ(client.Step(), c.result) << c.url;
    }
    EXPECT_EQ(server.GetConnectionCount(), 0);
}

TEST_F(HttpClientTest, UrlParts)
{
    // The scheme is matched without regard to case, a missing port means 80 and a missing path
    // "/". Credentials end at the "@" before the host, so the one in "/x@y" remains in the path.
    struct Case {
        const char* url;
        const char* host;
        int port;
        const char* path;
    } cases[] = {
        {"http://127.0.0.1", "127.0.0.1", 80, "/"},
        {"HTTP://127.0.0.1:8080/a/b?c", "127.0.0.1", 8080, "/a/b?c"},
        {"http://me:pw@127.0.0.1:81/x@y", "127.0.0.1", 81, "/x@y"},
        // A "://" far into the text belongs to the query.
        {"127.0.0.1/go?to=http://x", "127.0.0.1", 80, "/go?to=http://x"},
    };
    client.SetAsyncLookup(false);
    for (const Case& c : cases) {
        PHttpRequest request;
        request.SetUrl(Wide(c.url));
        PHttpFile* raw = nullptr;
        // Calls SendRequest directly because Send expects PHTTP_OK. Nothing has to listen on these
        // ports, so the connect may fail at once. A file is handed out even then, and the parsed
        // parts can be read.
        uint32_t result = client.SendRequest(request, &raw);
        file.reset(raw);
        EXPECT_NE(raw, nullptr) << c.url;
        EXPECT_TRUE(result == PHTTP_OK || result == PHTTP_ERR_SOCKET) << c.url;
        EXPECT_EQ(Utf8(client.GetHost()), c.host) << c.url;
        EXPECT_EQ(client.GetPort(), c.port) << c.url;
        EXPECT_EQ(Utf8(client.GetPath()), c.path) << c.url;
        // Cancelling also clears the parsed parts, which is why the port reads -1 afterwards.
        client.Cancel();
        EXPECT_EQ(client.GetPort(), -1);
    }
}

TEST_F(HttpClientTest, RefusedPort)
{
    PHttpRequest request;
    request.SetUrl(Wide("http://127.0.0.1:" + std::to_string(UnusedTcpPort()) + "/"));
    PHttpFile* raw = nullptr;
    uint32_t started = client.SendRequest(request, &raw);
    file.reset(raw);
    ASSERT_NE(raw, nullptr);
    EXPECT_TRUE(StepWhileBusy(client));
    // A connection that never came about leaves the client idle, unlike a bad response, which ends
    // in the failed state. The file still exists, and reading it gives the transfer error.
    EXPECT_EQ(client.GetState(), PHTTP_STATE_IDLE);
    // Refused at once when the connect starts (5), or when it is polled (6).
    EXPECT_EQ(client.GetResult(), started == PHTTP_OK ? uint32_t(PHTTP_ERR_CONNECT) : uint32_t(PHTTP_ERR_SOCKET));
    std::string body;
    EXPECT_EQ(ReadAll(*raw, body), uint32_t(PHTTPFILE_ERR_TRANSFER));
}

TEST_F(HttpClientTest, ServerThatNeverAnswersKeepsClientWaitingUntilCancelled)
{
    HttpResponder::Reply reply;
    reply.hold = true;
    server.SetReply(reply);
    client.SetTimeout(20);
    PHttpFile* raw = SendGet("/slow");
    ASSERT_NE(raw, nullptr);
    // The request goes out as the client is stepped.
    uint64_t end = PTimeGetMonotonicMs() + 5000;
    // WaitForRequests with a zero timeout only polls. A longer wait would stall here, because the
    // request cannot go out while this thread is not stepping the client.
    while (!server.WaitForRequests(1, 0) && PTimeGetMonotonicMs() < end)
        client.Step();
    ASSERT_TRUE(server.WaitForRequests(1, 0));
    uint64_t longest = 0;
    for (int i = 0; i < 15; ++i) {
        uint64_t start = PTimeGetMonotonicMs();
        // Waiting is not an error: a step that finds no answer returns PHTTP_OK and leaves the
        // state unchanged.
        EXPECT_EQ(client.Step(), PHTTP_OK);
        uint64_t took = PTimeGetMonotonicMs() - start;
        longest = took > longest ? took : longest;
    }
    // A step that waited for the server would never come back.
    EXPECT_LT(longest, 2000u);
    EXPECT_EQ(client.GetState(), PHTTP_STATE_RECEIVING_HEAD);
    EXPECT_TRUE(client.IsBusy());
    // Starts at a nonzero value so that the 0 checked below must have been written by Read.
    // PFILE_OK with no bytes means "nothing yet", which is different from the end of the file.
    uint32_t got = 5;
    char c;
    EXPECT_EQ(raw->Read(&c, 1, &got), PFILE_OK);
    EXPECT_EQ(got, 0u);
    client.Cancel();
    EXPECT_EQ(client.GetState(), PHTTP_STATE_IDLE);
    EXPECT_EQ(client.GetResult(), PHTTP_ERR_CANCELLED);
    EXPECT_FALSE(client.IsBusy());
    EXPECT_EQ(raw->Read(&c, 1, &got), PHTTPFILE_ERR_TRANSFER);
}

TEST_F(HttpClientTest, ResponseFileFollowsTheTransfer)
{
    HttpResponder::Reply reply;
    reply.pieces = {"HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\n", "abc", "def"};
    reply.pauseMs = 50;
    server.SetReply(reply);
    PHttpFile* raw = SendGet("/");
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->GetType(), PFILE_TYPE_HTTP);
    int64_t size = -1;
    // The size is not available before the response head has arrived, although IsOpen is already
    // true.
    EXPECT_EQ(raw->GetSize(&size), uint32_t(PFILE_ERR_NOT_OPEN));
    EXPECT_FALSE(raw->IsEof());
    EXPECT_TRUE(raw->IsOpen());
    EXPECT_FALSE(client.HasReceivedBody());

    char c;
    uint32_t got = 7;
    EXPECT_EQ(raw->Read(&c, 1, &got), PFILE_OK);
    EXPECT_EQ(got, 0u);
    ASSERT_TRUE(StepUntilBody(client));
    EXPECT_EQ(raw->GetSize(&size), PFILE_OK);
    // This is the declared Content-Length. GetSize still works because the body is not complete
    // yet; the same call fails further down once it is.
    EXPECT_EQ(size, 6);

    std::string body;
    EXPECT_EQ(ReadAll(*raw, body), uint32_t(PFILE_ERR_EOF));
    EXPECT_EQ(body, "abcdef");
    EXPECT_TRUE(raw->IsEof());
    EXPECT_FALSE(raw->IsOpen());
    // Once the body is complete the file is no longer the client's current one.
    EXPECT_EQ(raw->GetSize(&size), uint32_t(PHTTPFILE_ERR_TRANSFER));

    // Preset so that the 0 below proves that a refused Write sets the count.
    uint32_t written = 9;
    int64_t position = 0;
    EXPECT_EQ(raw->Write("x", 1, &written), uint32_t(PFILE_ERR_NOT_SUPPORTED));
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(raw->Seek(0, PFILE_SEEK_SET), uint32_t(PFILE_ERR_NOT_SUPPORTED));
    EXPECT_EQ(raw->Tell(&position), uint32_t(PFILE_ERR_NOT_SUPPORTED));
    EXPECT_EQ(raw->SetSize(0), uint32_t(PFILE_ERR_NOT_SUPPORTED));
    EXPECT_EQ(raw->Flush(), uint32_t(PFILE_ERR_NOT_SUPPORTED));
    // Even Open and Close are refused: a response file comes into being through SendRequest and is
    // given up by deleting it.
    EXPECT_EQ(raw->Open(u"x", PFILE_ACCESS_READ, PFILE_OPEN_EXISTING), uint32_t(PFILE_ERR_NOT_SUPPORTED));
    EXPECT_EQ(raw->Close(), uint32_t(PFILE_ERR_NOT_SUPPORTED));
}

TEST_F(HttpClientTest, LinesOfTheBodyThroughTheFileInterface)
{
    server.SetReply("HTTP/1.1 200 OK\r\n\r\nfirst line\nsecond\n");
    PHttpFile* raw = SendGet("/");
    ASSERT_NE(raw, nullptr);
    // The transfer runs to its end before the first read, so the lines below come from what the
    // client has buffered. With no length given, the close of the connection ends the body.
    // ReadLine keeps the line feed.
    ASSERT_TRUE(StepWhileBusy(client));
    PByteString line;
    ASSERT_EQ(raw->ReadLine(line), PFILE_OK);
    EXPECT_STREQ(line.GetText(), "first line\n");
    ASSERT_EQ(raw->ReadLine(line), PFILE_OK);
    EXPECT_STREQ(line.GetText(), "second\n");
    EXPECT_EQ(raw->ReadLine(line), uint32_t(PFILE_ERR_EOF));
}

TEST_F(HttpClientTest, DeletingTheResponseFileDropsTheTransfer)
{
    HttpResponder::Reply reply;
    reply.pieces = {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nstart", "rest never read"};
    reply.pauseMs = 300;
    server.SetReply(reply);
    PHttpFile* raw = SendGet("/");
    ASSERT_NE(raw, nullptr);
    ASSERT_TRUE(StepUntilBody(client));
    // Only "start", 5 of the 100 declared bytes, is needed before the reader goes away. The client
    // then ends as finished, neither cancelled nor failed for a short body, and keeps the status
    // code.
    file.reset();
    EXPECT_TRUE(StepWhileBusy(client));
    EXPECT_EQ(client.GetState(), PHTTP_STATE_FINISHED);
    EXPECT_EQ(client.GetStatusCode(), 200u);

    // The client serves the next request normally.
    server.SetReply(HttpResponder::Response("again"));
    std::string body;
    EXPECT_EQ(Get("/", body), uint32_t(PFILE_ERR_EOF));
    EXPECT_EQ(body, "again");
}

TEST_F(HttpClientTest, OversizedResponsesAreRefused)
{
    // The limit applies to the running total. Chunks of 6 and 5 bytes make 11, so the first is
    // delivered and the second refused. A declared length of 11 is refused before any byte is
    // passed on, and the largest 64-bit chunk size must not slip through by wrapping around.
    struct Case {
        const char* name;
        std::string raw;
        const char* body;
    } cases[] = {
        {"declared length", "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n0123456789A", ""},
        {"close delimited", "HTTP/1.1 200 OK\r\n\r\n0123456789ABCDEF", ""},
        {"chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n6\r\n012345\r\n5\r\nabcde\r\n0\r\n\r\n",
         "012345"},
        {"huge chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFF\r\nab", ""},
        {"endless header line", "HTTP/1.1 200 OK\r\nX: " + std::string(PHttpClient::kMaxHeadSize + 10, 'x'), ""},
        {"endless head", "HTTP/1.1 200 OK\r\n" + [] {
             // Every line is short, so it is the total size of the head that exceeds the limit,
             // not the length of one line.
             std::string lines;
             while (lines.size() <= PHttpClient::kMaxHeadSize)
                 lines += "X-Filler: 0123456789012345678901234567890123456789\r\n";
             return lines;
         }(),
         ""},
    };
    client.SetMaxBodySize(10);
    for (const Case& c : cases) {
        server.SetReply(c.raw);
        std::string body;
        EXPECT_EQ(Get("/", body), uint32_t(PHTTPFILE_ERR_TRANSFER)) << c.name;
        EXPECT_EQ(client.GetState(), PHTTP_STATE_FAILED) << c.name;
        EXPECT_EQ(client.GetResult(), PHTTP_ERR_TOO_LARGE) << c.name;
        EXPECT_EQ(body, c.body) << c.name;
    }
    // Exactly ten bytes still pass, so the limit is inclusive, and the earlier refusals have left
    // the client usable.
    server.SetReply(HttpResponder::Response("0123456789"));
    std::string body;
    EXPECT_EQ(Get("/", body), uint32_t(PFILE_ERR_EOF));
    EXPECT_EQ(body, "0123456789");
}

TEST_F(HttpClientTest, HostNamesResolvedThroughTheLookup)
{
    DnsResponder dns;
    dns.Add("dash.example.test", {"127.0.0.1"});
    client.GetLookup().SetServers(Wide(dns.GetServer()));
    server.SetReply(HttpResponder::Response("resolved"));

    PHttpRequest request;
    std::string port = std::to_string(server.GetPort());
    request.SetUrl(Wide("http://dash.example.test:" + port + "/p"));
    PHttpFile* raw = Send(request);
    ASSERT_NE(raw, nullptr);
    // Nothing has stepped the client since Send, so the lookup is still pending. The reads in
    // ReadAll carry it through resolving, connecting and receiving.
    EXPECT_EQ(client.GetState(), PHTTP_STATE_RESOLVING);
    std::string body;
    EXPECT_EQ(ReadAll(*raw, body), uint32_t(PFILE_ERR_EOF));
    EXPECT_EQ(body, "resolved");
    ASSERT_TRUE(server.WaitForRequests(1, 2000));
    // The Host header carries the name from the URL, not the address it resolved to.
    EXPECT_EQ(server.GetRequests()[0].headers["host"], "dash.example.test:" + port);

    request.SetUrl(Wide("http://nowhere.example.test:" + port + "/p"));
    ASSERT_NE(Send(request), nullptr);
    EXPECT_TRUE(StepWhileBusy(client));
    EXPECT_EQ(client.GetState(), PHTTP_STATE_IDLE);
    EXPECT_EQ(client.GetResult(), PHTTP_ERR_LOOKUP);
    // The one connection belongs to the first request; a failed lookup opens none.
    EXPECT_EQ(server.GetConnectionCount(), 1);
}

}  // namespace
