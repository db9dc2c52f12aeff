/*
 * Performs one plain HTTP/1.1 GET or POST at a time as a state machine that the caller advances.
 * SendRequest splits the URL and starts the name lookup or the connect; repeated calls of Step
 * then connect, build and send the request, and receive the head and body. Received bytes queue in
 * m_Receive, from which lines are taken for the head and chunk sizes, and pieces of body are moved
 * to the PHttpFile given to the caller. Fail ends a request by setting state and result together:
 * idle if it ends before a connection stands, failed afterwards.
 */
#include "comm/phttpclient.h"

#include <cstring>

#include "comm/phttpfile.h"
#include "foundation/pfiletemporary.h"
#include "foundation/pstopwatch.h"

namespace {

// Body data moves in pieces of at most this many bytes.
const uint32_t kPiece = 4096;

// A scheme separator this far into the text belongs to something else (a
// URL inside a query, say); the whole text is then an "http" address.
const int kMaxSchemeLength = 10;

// Turns both a bare line feed and a carriage return with line feed into an empty line, so either
// form ends the head.
PByteString WithoutLineBreaks(const PByteString& line)
{
    PByteString out;
    out.Reserve(line.GetLength());
    for (int i = 0; i < line.GetLength(); ++i)
        if (line[i] != '\r' && line[i] != '\n')
            out.Append(line[i]);
    return out;
}

// Covers the codes below 0x20, which include tab, carriage return and line feed, and also DEL.
bool HasControlCharacter(const PString& text)
{
    for (int i = 0; i < text.GetLength(); ++i)
        if (text[i] < 0x20 || text[i] == 0x7F)
            return true;
    return false;
}

// A chunk size: hexadecimal digits only, at most 16 of them (64 bits).
bool ParseChunkSize(const PByteString& text, uint64_t* size)
{
    // Sixteen digits of four bits fill 64 bits exactly, so the shift below never loses a digit.
    // Empty text is refused and does not count as 0.
    if (text.IsEmpty() || text.GetLength() > 16)
        return false;
    uint64_t value = 0;
    for (int i = 0; i < text.GetLength(); ++i) {
        char c = text[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        // For "1a3" the value goes 1, then 26, then 419.
        value = value << 4 | static_cast<uint64_t>(digit);
    }
    *size = value;
    return true;
}

// Text of nothing but blanks comes out empty, which ParseChunkSize then refuses.
PByteString TrimBlanks(const PByteString& text)
{
    int start = 0;
    int end = text.GetLength();
    while (start < end && (text[start] == ' ' || text[start] == '\t'))
        ++start;
    while (end > start && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    return text.Mid(start, end - start);
}

}  // namespace

PHttpClient::PHttpClient()
    : m_UserAgent(u"PHttpClient"), m_AsyncLookup(true), m_Budget(0), m_MaxBodySize(kDefaultMaxBodySize),
      m_State(PHTTP_STATE_IDLE), m_Result(PHTTP_OK), m_Starved(false), m_Port(-1), m_Response(nullptr),
      m_HeadSent(0), m_BodyFile(nullptr), m_BodyLength(0), m_BodySent(0), m_HeadBytes(0), m_ContentLength(-1),
      m_Chunked(false), m_InChunk(false), m_ChunkSize(0), m_ChunkConsumed(0), m_BodyReceived(0)
{
    m_Receive.OpenFifo();
    Reset(false);
}

PHttpClient::~PHttpClient()
{
    Reset(false);
}

// Drops connection, lookup, queue and request data, while settings such as the time budget, user
// agent and size limit stay. With keepStatus the outcome of the last request also survives: state,
// result, status line fields and body count. The response file is only forgotten, not deleted,
// because SendRequest gave it to the caller.
void PHttpClient::Reset(bool keepStatus)
{
    m_Socket.Close();
    m_Dns.Cancel();
    if (m_Receive.IsOpen())
        m_Receive.Empty();
    else
        m_Receive.OpenFifo();
    m_Scheme.Clear();
    m_Host.Clear();
    m_Port = -1;
    m_Path.Clear();
    ClearRequestData();
    m_HeaderLines.RemoveAll();
    m_HeadBytes = 0;
    m_ContentLength = -1;
    m_Chunked = false;
    m_InChunk = false;
    m_ChunkSize = 0;
    m_ChunkConsumed = 0;
    m_Response = nullptr;
    if (!keepStatus) {
        m_State = PHTTP_STATE_IDLE;
        m_Result = PHTTP_OK;
        m_HttpVersion.Clear();
        m_StatusCode.Clear();
        m_Reason.Clear();
        m_BodyReceived = 0;
    }
}

void PHttpClient::Cancel()
{
    Reset(false);
    // Has to follow Reset, which sets the result to PHTTP_OK.
    m_Result = PHTTP_ERR_CANCELLED;
}

// The budget limits each wait of the socket and the lookup, and also how long Step keeps receiving
// in one call. With 0 nothing waits.
void PHttpClient::SetTimeout(uint32_t ms)
{
    m_Budget = ms;
    m_Socket.SetWaitTime(ms);
    m_Dns.SetWaitTime(ms);
}

// Returns the result it stores, so a caller can fail and return in one statement. ReceiveMore also
// uses it to finish normally, with the finished state and PHTTP_OK.
uint32_t PHttpClient::Fail(int state, uint32_t result)
{
    m_State = state;
    m_Result = result;
    return result;
}

uint32_t PHttpClient::GetStatusCode() const
{
    return m_StatusCode.ToUnsigned(10);
}

bool PHttpClient::FindHeader(const PString& name, PString& value) const
{
    for (uint32_t i = 1; i < m_HeaderLines.GetCount(); ++i) {
        const PString& line = m_HeaderLines[i];
        int colon = line.FindChar(u':');
        if (colon < 0)
            continue;
        if (line.Left(colon).CompareNoCase(name) == 0) {
            value = line.Mid(colon + 1, line.GetLength());
            value.TrimLeft(u" \t");
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Starting a request

uint32_t PHttpClient::SplitUrl(const PString& url)
{
    // A line break in the host or path would end the request line or the
    // Host header early and let the rest pass as headers of its own.
    if (HasControlCharacter(url))
        return PHTTP_ERR_URL;
    int separator = url.Find(u"://");
    if (separator < 0)
        return PHTTP_ERR_URL;
    PString rest;
    if (separator < kMaxSchemeLength) {
        m_Scheme = url.Left(separator);
        rest = url.Mid(separator + 3, url.GetLength());
    } else {
        m_Scheme = u"http";
        rest = url;
    }
    // After the scheme, "host:8080/a?b" gives the path "/a?b" and leaves "host:8080", from which
    // the colon separates port 8080. The path is cut off first so that a colon or at sign inside
    // it is not taken for part of the host.
    int slash = rest.FindChar(u'/');
    if (slash >= 0) {
        m_Path = rest.Mid(slash, rest.GetLength());
        rest = rest.Left(slash);
    } else {
        m_Path = u"/";
    }
    if (rest.IsEmpty())
        return PHTTP_ERR_URL;
    // User and password are never sent.
    int at = rest.FindChar(u'@');
    if (at >= 0)
        rest = rest.Mid(at + 1, rest.GetLength());
    int colon = rest.FindChar(u':');
    if (colon >= 0) {
        int port = rest.Mid(colon + 1, rest.GetLength()).ToInt();
        // A number outside the port range would otherwise wrap to some
        // other port.
        if (port < 1 || port > 65535)
            return PHTTP_ERR_URL;
        m_Port = port;
        m_Host = rest.Left(colon);
    } else {
        m_Host = rest;
        m_Port = m_Scheme.CompareNoCase(u"https") == 0 ? 443 : 80;
    }
    return PHTTP_OK;
}

// Ends any earlier request first. *response is untouched when the URL or scheme is refused, but it
// is set before Connect, so the caller holds a file even if Connect then fails. PHTTP_OK means
// only that the request has started; Step does the rest.
uint32_t PHttpClient::SendRequest(const PHttpRequest& request, PHttpFile** response)
{
    Cancel();
    m_Request = request;
    if (SplitUrl(m_Request.GetUrl()) != PHTTP_OK) {
        // SplitUrl may have filled some fields before it failed, and they must not look like a
        // valid target.
        m_Scheme.Clear();
        m_Host.Clear();
        m_Path.Clear();
        m_Port = -1;
        return Fail(PHTTP_STATE_IDLE, PHTTP_ERR_URL);
    }
    if (m_Scheme.CompareNoCase(u"http") != 0)
        return Fail(PHTTP_STATE_IDLE, PHTTP_ERR_SCHEME);
    m_Response = new PHttpFile(this);
    *response = m_Response;
    return Connect();
}

// The socket is created without the send-all flag, so the sending steps must cope with partial
// sends. Numeric hosts need no lookup and go straight to connecting, as do names when the
// asynchronous lookup is off; those are resolved within this call.
uint32_t PHttpClient::Connect()
{
    if (m_Socket.Create(PSOCKET_KIND_TCP, PSOCKET_FLAG_NONBLOCKING) != PSOCKET_OK)
        return Fail(PHTTP_STATE_IDLE, PHTTP_ERR_SOCKET);
    m_Socket.SetWaitTime(m_Budget);
    m_Dns.SetWaitTime(m_Budget);
    if (!m_AsyncLookup || PSocket::IsNumericIPv4(m_Host)) {
        PSocketAddress address;
        if (PSocket::ResolveHostName(m_Host, address) != PSOCKET_OK)
            return Fail(PHTTP_STATE_IDLE, PHTTP_ERR_LOOKUP);
        return StartConnect(address.GetAddress());
    }
    if (!m_Dns.Start(m_Host, PDNS_TYPE_A))
        return Fail(PHTTP_STATE_IDLE, PHTTP_ERR_LOOKUP);
    // A name found in the hosts file is already answered at this point. The state is the same, and
    // StepResolving goes on at once because the lookup is not busy.
    m_State = PHTTP_STATE_RESOLVING;
    return m_Result = PHTTP_OK;
}

// SplitUrl has limited the port to 1 to 65535, so the cast to 16 bits loses nothing.
uint32_t PHttpClient::StartConnect(const PString& address)
{
    PSocketAddress target(address, static_cast<uint16_t>(m_Port), PSOCKET_ADDRESS_IPV4);
    if (m_Socket.Connect(target, false) != PSOCKET_OK)
        return Fail(PHTTP_STATE_IDLE, PHTTP_ERR_SOCKET);
    m_State = PHTTP_STATE_CONNECTING;
    return m_Result = PHTTP_OK;
}

// The client owns the body file and deletes it here, both on Reset and before a new request is
// built.
void PHttpClient::ClearRequestData()
{
    m_Head.Clear();
    m_HeadSent = 0;
    m_ContentType.Clear();
    m_BodyBytes.Clear();
    delete m_BodyFile;
    m_BodyFile = nullptr;
    m_BodyLength = 0;
    m_BodySent = 0;
}

// Builds the whole head in memory, and for POST the body too, because the head must state the
// body's length. On an error the head is left half built; StepBuilding then fails the request, so
// it is never sent.
uint32_t PHttpClient::BuildRequest()
{
    ClearRequestData();

    int method = m_Request.GetMethod();
    if (method == PHTTP_METHOD_GET)
        m_Head = "GET ";
    else if (method == PHTTP_METHOD_POST)
        m_Head = "POST ";
    else
        return PHTTP_ERR_METHOD;
    PByteString path = WideToUtf8String(m_Path.GetText());
    m_Head.Append(path);
    // GET carries its parameters in the request line: path "/a?x=1" with form "y=2" becomes
    // "/a?x=1&y=2". POST puts them in the body.
    if (method == PHTTP_METHOD_GET && m_Request.HasParameters()) {
        PByteString form;
        PByteString type;
        uint32_t length = 0;
        if (!m_Request.BuildUrlEncodedForm(form, type, length))
            return PHTTP_ERR_ENCODE;
        // A path that already carries a query gets the parameters added to it.
        m_Head.Append(path.FindChar('?') >= 0 ? '&' : '?');
        m_Head.Append(form);
    }
    m_Head.Append(" HTTP/1.1\r\n");
    PByteString line;
    PByteString host = WideToUtf8String(m_Host.GetText());
    // Servers behind virtual hosting need the port to pick the site.
    if (m_Port != 80)
        line.Format("Host: %s:%d\r\n", host.GetText(), m_Port);
    else
        line.Format("Host: %s\r\n", host.GetText());
    m_Head.Append(line);
    line.Format("User-Agent: %s\r\n", WideToUtf8String(m_UserAgent.GetText()).GetText());
    m_Head.Append(line);
    // Each request has its own connection. The server closing it also marks the end of a body sent
    // without a length.
    m_Head.Append("Connection: close\r\n");
    if (method == PHTTP_METHOD_POST) {
        // A multipart body is written to m_BodyFile and any other to m_BodyBytes. StepSendingBody
        // picks the source by whether the file exists, and m_BodyLength must match it exactly.
        bool built = m_Request.HasFileParameters()
                         ? m_Request.BuildMultipartBody(m_BodyFile, m_ContentType, m_BodyLength)
                         : m_Request.BuildUrlEncodedForm(m_BodyBytes, m_ContentType, m_BodyLength);
        if (!built)
            return PHTTP_ERR_ENCODE;
        line.Format("Content-Type: %s\r\n", m_ContentType.GetText());
        m_Head.Append(line);
        line.Format("Content-Length: %u\r\n", m_BodyLength);
        m_Head.Append(line);
    }
    m_Head.Append("\r\n");
    return PHTTP_OK;
}

// ---------------------------------------------------------------------------
// Stepping

uint32_t PHttpClient::Step()
{
    switch (m_State) {
    case PHTTP_STATE_RESOLVING:
        return StepResolving();
    case PHTTP_STATE_CONNECTING:
        return StepConnecting();
    case PHTTP_STATE_BUILDING:
        return StepBuilding();
    case PHTTP_STATE_SENDING_HEAD:
        return StepSendingHead();
    case PHTTP_STATE_SENDING_BODY:
        return StepSendingBody();
    case PHTTP_STATE_RECEIVING_HEAD:
    case PHTTP_STATE_RECEIVING_BODY: {
        PStopwatch watch;
        watch.Start();
        uint32_t result;
        do {
            m_Starved = false;
            result = m_State == PHTTP_STATE_RECEIVING_HEAD ? StepReceivingHead() : StepReceivingBody();
            // Finishing and failing both leave the receiving states, so this also stops the loop
            // on every error.
            if (m_State != PHTTP_STATE_RECEIVING_HEAD && m_State != PHTTP_STATE_RECEIVING_BODY)
                break;
            // Without a budget there is no time to wait for more data.
            if (m_Budget == 0 && m_Starved)
                break;
        } while (watch.GetElapsedMs() <= m_Budget);
        return result;
    }
    default:
        return m_Result;
    }
}

// The busy state is asked again after the step, because that step may have completed the lookup.
// Only the first address is tried.
uint32_t PHttpClient::StepResolving()
{
    if (m_Dns.IsBusy())
        m_Dns.Step();
    if (m_Dns.IsBusy())
        return m_Result = PHTTP_OK;
    if (!m_Dns.Succeeded() || m_Dns.GetAddresses().GetCount() == 0)
        return Fail(PHTTP_STATE_IDLE, PHTTP_ERR_LOOKUP);
    return StartConnect(m_Dns.GetAddresses()[0]);
}

// Keeps no time limit of its own: a connect stays pending until the socket reports an end or the
// caller cancels.
uint32_t PHttpClient::StepConnecting()
{
    uint32_t result = m_Socket.PollConnect();
    if (result == PSOCKET_OK) {
        m_State = PHTTP_STATE_BUILDING;
        return m_Result = PHTTP_OK;
    }
    if (result == PSOCKET_ERR_IN_PROGRESS)
        return m_Result = PHTTP_OK;
    return Fail(PHTTP_STATE_IDLE, PHTTP_ERR_CONNECT);
}

uint32_t PHttpClient::StepBuilding()
{
    uint32_t result = BuildRequest();
    if (result != PHTTP_OK)
        return Fail(PHTTP_STATE_FAILED, result);
    m_State = PHTTP_STATE_SENDING_HEAD;
    return m_Result = PHTTP_OK;
}

// A send may take only part of the head. If 200 of 300 bytes go out, the next step sends the last
// 100 from offset 200. A full socket is no error; the step is simply repeated.
uint32_t PHttpClient::StepSendingHead()
{
    uint32_t length = static_cast<uint32_t>(m_Head.GetLength());
    if (m_HeadSent >= length) {
        m_BodySent = 0;
        m_State = PHTTP_STATE_SENDING_BODY;
        return m_Result = PHTTP_OK;
    }
    uint32_t sent = 0;
    uint32_t result =
        m_Socket.Send(reinterpret_cast<const uint8_t*>(m_Head.GetText()) + m_HeadSent, length - m_HeadSent, &sent);
    if (result != PSOCKET_OK && result != PSOCKET_ERR_WOULD_BLOCK)
        return Fail(PHTTP_STATE_FAILED, PHTTP_ERR_SOCKET);
    m_HeadSent += sent;
    return m_Result = PHTTP_OK;
}

uint32_t PHttpClient::StepSendingBody()
{
    // A GET has a body length of 0 and passes straight through to receiving.
    if (m_BodySent >= m_BodyLength) {
        m_HeaderLines.RemoveAll();
        m_HeadBytes = 0;
        m_State = PHTTP_STATE_RECEIVING_HEAD;
        return m_Result = PHTTP_OK;
    }
    uint32_t remaining = m_BodyLength - m_BodySent;
    uint32_t sent = 0;
    uint32_t result;
    if (m_BodyFile) {
        uint8_t piece[kPiece];
        uint32_t got = 0;
        uint32_t want = remaining < kPiece ? remaining : kPiece;
        // The position is set anew every time because the socket may take less than was read. If
        // it takes 1000 of a 4096 byte piece, the next step reads again from 1000. A file that
        // ends before m_BodyLength is an error, as the head has promised that many bytes.
        if (m_BodyFile->Seek(m_BodySent, PFILE_SEEK_SET) != PFILE_OK ||
            m_BodyFile->Read(piece, want, &got) != PFILE_OK || got == 0)
            return Fail(PHTTP_STATE_FAILED, PHTTP_ERR_BODY_FILE);
        result = m_Socket.Send(piece, got, &sent);
    } else {
        result = m_Socket.Send(reinterpret_cast<const uint8_t*>(m_BodyBytes.GetText()) + m_BodySent, remaining, &sent);
    }
    if (result != PSOCKET_OK && result != PSOCKET_ERR_WOULD_BLOCK)
        return Fail(PHTTP_STATE_FAILED, PHTTP_ERR_SOCKET);
    m_BodySent += sent;
    return m_Result = PHTTP_OK;
}

// Appends what one receive brings to the queue. What a closed connection means depends on the
// place, so the caller passes the state and result for it: the normal end of a body without a
// length, an error elsewhere.
uint32_t PHttpClient::ReceiveMore(int closedState, uint32_t closedResult)
{
    // Has to come before the receive: only together with this answer does an empty receive tell a
    // closed peer from one that has sent nothing yet.
    bool readable = m_Socket.WaitReadable();
    uint8_t piece[kPiece];
    uint32_t got = 0;
    uint32_t result = m_Socket.Receive(piece, kPiece, &got);
    if (got > 0) {
        uint32_t written = 0;
        if (m_Receive.Write(piece, got, &written) != PFILE_OK || written != got)
            return Fail(PHTTP_STATE_FAILED, PHTTP_ERR_BUFFER);
        return m_Result = PHTTP_OK;
    }
    // Readable with nothing to read: the peer has closed the connection.
    if (readable || m_Socket.PollConnect() != PSOCKET_OK)
        return Fail(closedState, closedResult);
    if (result != PSOCKET_OK && result != PSOCKET_ERR_WOULD_BLOCK)
        return Fail(PHTTP_STATE_FAILED, PHTTP_ERR_SOCKET);
    // Tells Step that no data was there, so that without a budget it returns instead of looping.
    m_Starved = true;
    return m_Result = PHTTP_OK;
}

int64_t PHttpClient::Buffered()
{
    int64_t size = 0;
    return m_Receive.GetDataSize(&size) == PFILE_OK ? size : 0;
}

// Counts the line feed too, so "OK\r\n" gives 4 and a blank line at least 1. That leaves 0 free to
// mean that no complete line has arrived.
uint32_t PHttpClient::BufferedLineLength()
{
    int64_t size = Buffered();
    const uint8_t* data = m_Receive.GetData();
    if (size <= 0 || !data)
        return 0;
    const void* feed = std::memchr(data, '\n', static_cast<size_t>(size));
    return feed ? static_cast<uint32_t>(static_cast<const uint8_t*>(feed) - data + 1) : 0;
}

bool PHttpClient::ReadBufferedLine(PByteString& line)
{
    uint32_t length = BufferedLineLength();
    if (length == 0)
        return false;
    line = PByteString(reinterpret_cast<const char*>(m_Receive.GetData()), static_cast<int>(length));
    // The line has been copied; what is read here only takes it off the queue.
    uint8_t scratch[kPiece];
    // A line can be longer than the scratch buffer: one of 5000 bytes leaves in reads of 4096 and
    // 904.
    while (length > 0) {
        uint32_t got = 0;
        if (m_Receive.Read(scratch, length < kPiece ? length : kPiece, &got) != PFILE_OK || got == 0)
            return false;
        length -= got;
    }
    return true;
}

// Returns true with a line, or false with *result set for the caller to return. False is not
// always an error: with PHTTP_OK it means that the line is incomplete and a later step tries
// again. The size test keeps a peer that never sends a line feed from filling the queue without
// end.
bool PHttpClient::TakeLine(uint32_t closedResult, PByteString& line, uint32_t* result)
{
    if (BufferedLineLength() == 0) {
        // Everything buffered belongs to one unfinished line.
        if (Buffered() >= kMaxHeadSize)
            *result = Fail(PHTTP_STATE_FAILED, PHTTP_ERR_TOO_LARGE);
        else
            *result = ReceiveMore(PHTTP_STATE_FAILED, closedResult);
        return false;
    }
    PByteString raw;
    if (!ReadBufferedLine(raw)) {
        *result = Fail(PHTTP_STATE_FAILED, PHTTP_ERR_BUFFER);
        return false;
    }
    // Counts the bytes with their line breaks, so a head of many short lines meets the limit as
    // well.
    m_HeadBytes += static_cast<uint32_t>(raw.GetLength());
    line = WithoutLineBreaks(raw);
    return true;
}

// Takes one line per step and stores it until the blank line that ends the head. A blank line
// right at the start means there is no status line to parse.
uint32_t PHttpClient::StepReceivingHead()
{
    PByteString line;
    uint32_t result;
    if (!TakeLine(PHTTP_ERR_CLOSED_IN_HEAD, line, &result))
        return result;
    if (m_HeadBytes > kMaxHeadSize)
        return Fail(PHTTP_STATE_FAILED, PHTTP_ERR_TOO_LARGE);
    if (!line.IsEmpty()) {
        m_HeaderLines.Add(Utf8ToWideString(line.GetText()));
        return m_Result = PHTTP_OK;
    }
    if (m_HeaderLines.GetCount() == 0)
        return Fail(PHTTP_STATE_FAILED, PHTTP_ERR_NO_HEAD);
    // Set before ParseHead, which may fail; the other way round, the failed state would be
    // overwritten.
    m_State = PHTTP_STATE_RECEIVING_BODY;
    return ParseHead();
}

uint32_t PHttpClient::ParseHead()
{
    const PString& status = m_HeaderLines[0];
    // "HTTP/1.1 404 Not Found" splits into "HTTP/1.1", "404" and "Not Found". The code does not
    // affect the result: a 404 is received like a 200, and the caller has to look at
    // GetStatusCode.
    m_HttpVersion = status.TextBeforeChar(u' ');
    PString after = status.TextAfterChar(u' ');
    m_StatusCode = after.TextBeforeChar(u' ');
    m_Reason = after.TextAfterChar(u' ');

    PString value;
    // -1 stands for no length given, so that a stated length of 0 remains a valid empty body.
    m_ContentLength = FindHeader(u"Content-Length", value) ? static_cast<int64_t>(value.ToLong(10)) : -1;
    if (m_ContentLength > 0 && static_cast<uint64_t>(m_ContentLength) > m_MaxBodySize)
        return Fail(PHTTP_STATE_FAILED, PHTTP_ERR_TOO_LARGE);
    if (FindHeader(u"Transfer-Encoding", value)) {
        // FindHeader leaves trailing blanks, which would spoil the comparison. Any other coding,
        // or a list of several, is refused because the body would reach the caller still encoded.
        value.TrimRight(u" \t");
        if (value.CompareNoCase(u"chunked") != 0)
            return Fail(PHTTP_STATE_FAILED, PHTTP_ERR_TRANSFER_CODING);
        m_Chunked = true;
    }
    m_BodyReceived = 0;
    return m_Result = PHTTP_OK;
}

// Moves one piece of at most kPiece bytes, so callers repeat it for more. On success m_Result is
// left for the caller to set.
uint32_t PHttpClient::MoveToResponse(uint32_t count, uint32_t* moved)
{
    *moved = 0;
    if (!m_Response)
        return Fail(PHTTP_STATE_FAILED, PHTTP_ERR_BUFFER);
    uint8_t piece[kPiece];
    uint32_t got = 0;
    if (m_Receive.Read(piece, count < kPiece ? count : kPiece, &got) != PFILE_OK || got == 0)
        return Fail(PHTTP_STATE_FAILED, PHTTP_ERR_BUFFER);
    // Tested before the append, so the response never grows beyond the limit, even when no length
    // was announced.
    if (m_BodyReceived + got > m_MaxBodySize)
        return Fail(PHTTP_STATE_FAILED, PHTTP_ERR_TOO_LARGE);
    if (!m_Response->Append(piece, got))
        return Fail(PHTTP_STATE_FAILED, PHTTP_ERR_BUFFER);
    *moved = got;
    m_BodyReceived += got;
    return PHTTP_OK;
}

// Once the pointer is dropped, MoveToResponse fails instead of writing to a file that may no
// longer exist.
void PHttpClient::ForgetResponse()
{
    m_Response = nullptr;
}

// Chunked coding takes precedence over a length. Otherwise queued data is moved first, and only an
// empty queue leads to more receiving or to the end. With a length of 5000 and 4096 bytes
// received, a closed connection is an error; at 5000 the body is finished without waiting for the
// close.
uint32_t PHttpClient::StepReceivingBody()
{
    if (m_Chunked)
        return m_InChunk ? StepInsideChunk() : StepChunkSize();
    int64_t buffered = Buffered();
    if (buffered > 0) {
        uint32_t moved = 0;
        uint32_t result = MoveToResponse(buffered < kPiece ? static_cast<uint32_t>(buffered) : kPiece, &moved);
        if (result != PHTTP_OK)
            return result;
        if (m_ContentLength != -1 && static_cast<int64_t>(m_BodyReceived) > m_ContentLength)
            return Fail(PHTTP_STATE_FAILED, PHTTP_ERR_LENGTH);
        return m_Result = PHTTP_OK;
    }
    // Without a length the body ends when the server closes the connection.
    if (m_ContentLength == -1)
        return ReceiveMore(PHTTP_STATE_FINISHED, PHTTP_OK);
    int64_t received = static_cast<int64_t>(m_BodyReceived);
    if (received > m_ContentLength)
        return Fail(PHTTP_STATE_FAILED, PHTTP_ERR_LENGTH);
    if (received < m_ContentLength)
        return ReceiveMore(PHTTP_STATE_FAILED, PHTTP_ERR_CLOSED_IN_BODY);
    ForgetResponse();
    m_State = PHTTP_STATE_FINISHED;
    return m_Result = PHTTP_OK;
}

// Reads the line that opens a chunk: "1F4;name=x" is cut at the semicolon and gives 500 bytes.
uint32_t PHttpClient::StepChunkSize()
{
    PByteString line;
    uint32_t result;
    if (!TakeLine(PHTTP_ERR_CLOSED_BEFORE_CHUNK, line, &result))
        return result;
    uint64_t size = 0;
    // A size that is not a number must not pass as 0, the last chunk: that
    // would end a cut body as a complete one. Extensions after ';' are ignored.
    if (!ParseChunkSize(TrimBlanks(line.TextBeforeChar(';')), &size))
        return Fail(PHTTP_STATE_FAILED, PHTTP_ERR_CHUNK_SIZE);
    m_ChunkSize = size;
    m_ChunkConsumed = 0;
    m_InChunk = true;
    if (size != 0) {
        // The first test keeps the sum in the second from wrapping: a size of sixteen F digits
        // plus 10 bytes already received would come to 9 and pass.
        if (size > m_MaxBodySize || m_BodyReceived + size > m_MaxBodySize)
            return Fail(PHTTP_STATE_FAILED, PHTTP_ERR_TOO_LARGE);
        return m_Result = PHTTP_OK;
    }
    // The last chunk; trailer lines after it are not read.
    m_InChunk = false;
    ForgetResponse();
    // If the head gave a length as well, the chunks together must add up to it.
    if (m_ContentLength == -1 || m_ContentLength == static_cast<int64_t>(m_BodyReceived)) {
        m_State = PHTTP_STATE_FINISHED;
        return m_Result = PHTTP_OK;
    }
    return Fail(PHTTP_STATE_FAILED, PHTTP_ERR_LENGTH);
}

// Works in two phases: first the data, until m_ChunkConsumed reaches m_ChunkSize, then the line
// break that closes the chunk.
uint32_t PHttpClient::StepInsideChunk()
{
    int64_t buffered = Buffered();
    if (buffered == 0)
        return ReceiveMore(PHTTP_STATE_FAILED, PHTTP_ERR_CLOSED_IN_CHUNK);
    if (m_ChunkConsumed < m_ChunkSize) {
        // Takes the smallest of what the chunk still lacks, what is queued and one piece. With 200
        // bytes missing and 1000 queued it moves 200; more would put the line break and the next
        // size line into the body.
        uint64_t count = m_ChunkSize - m_ChunkConsumed;
        if (count > static_cast<uint64_t>(buffered))
            count = static_cast<uint64_t>(buffered);
        if (count > kPiece)
            count = kPiece;
        uint32_t moved = 0;
        uint32_t result = MoveToResponse(static_cast<uint32_t>(count), &moved);
        if (result != PHTTP_OK)
            return result;
        m_ChunkConsumed += moved;
        return m_Result = PHTTP_OK;
    }
    // The two closing bytes can arrive separately, so nothing is taken until both are there.
    if (buffered < 2)
        return ReceiveMore(PHTTP_STATE_FAILED, PHTTP_ERR_CLOSED_IN_CHUNK);
    char end[2];
    uint32_t got = 0;
    if (m_Receive.Read(end, 2, &got) != PFILE_OK || got != 2)
        return Fail(PHTTP_STATE_FAILED, PHTTP_ERR_BUFFER);
    if (end[0] != '\r' || end[1] != '\n')
        return Fail(PHTTP_STATE_FAILED, PHTTP_ERR_CHUNK_END);
    // Sends the next step back to StepChunkSize for the following size line.
    m_InChunk = false;
    m_ChunkSize = 0;
    m_ChunkConsumed = 0;
    return m_Result = PHTTP_OK;
}
