#pragma once
// A small HTTP/1.1 client ("http" only) that never blocks and owns no thread.
// The owner starts a request with SendRequest and calls Step from its own
// loop until IsBusy turns false; each Step does a bounded amount of work
// within the step budget. The response body arrives in a PHttpFile. Every
// request closes its connection. A transfer is good when GetResult is 0 and
// GetStatusCode is 200; another HTTP status is not a failure of the client.

#include <cstdint>

#include "comm/pdnsasync.h"
#include "comm/phttprequest.h"
#include "comm/psocket.h"
#include "foundation/parray.h"
#include "foundation/pfilememorybuffer.h"
#include "foundation/pstring.h"

class PFileTemporary;
class PHttpFile;

enum PHttpState : int {
    PHTTP_STATE_IDLE = 0,
    PHTTP_STATE_RESOLVING = 1,
    PHTTP_STATE_CONNECTING = 2,
    PHTTP_STATE_BUILDING = 3,
    PHTTP_STATE_SENDING_HEAD = 4,
    PHTTP_STATE_SENDING_BODY = 5,
    PHTTP_STATE_RECEIVING_HEAD = 6,
    PHTTP_STATE_RECEIVING_BODY = 7,
    PHTTP_STATE_FINISHED = 8,
    PHTTP_STATE_FAILED = 9,
};

enum PHttpResult : uint32_t {
    PHTTP_OK = 0,
    PHTTP_ERR_CANCELLED = 2,         // idle after a reset for a new request
    PHTTP_ERR_URL = 4,               // the URL could not be split
    PHTTP_ERR_SOCKET = 5,            // socket creation, connect start, send or receive
    PHTTP_ERR_CONNECT = 6,           // the connect failed
    PHTTP_ERR_METHOD = 7,            // neither GET nor POST
    PHTTP_ERR_BUFFER = 8,            // the receive buffer or the response file
    PHTTP_ERR_NO_HEAD = 9,           // the response head had no lines
    PHTTP_ERR_TRANSFER_CODING = 10,  // a Transfer-Encoding other than "chunked"
    PHTTP_ERR_CHUNK_SIZE = 11,       // an empty or malformed chunk-size line
    PHTTP_ERR_CHUNK_END = 12,        // chunk data not followed by CR LF
    PHTTP_ERR_CLOSED_IN_HEAD = 13,
    PHTTP_ERR_CLOSED_BEFORE_CHUNK = 14,
    PHTTP_ERR_CLOSED_IN_CHUNK = 15,
    PHTTP_ERR_CLOSED_IN_BODY = 16,   // before Content-Length bytes arrived
    PHTTP_ERR_SCHEME = 17,           // the scheme is not "http"
    PHTTP_ERR_LOOKUP = 18,           // the host name could not be resolved
    PHTTP_ERR_LENGTH = 19,           // body bytes disagree with Content-Length
    PHTTP_ERR_ENCODE = 20,           // the query string or body could not be built
    PHTTP_ERR_BODY_FILE = 21,        // the request body file could not be read
    PHTTP_ERR_TOO_LARGE = 22,        // the response exceeds the size limits
};

class PHttpClient {
public:
    enum : uint64_t { kDefaultMaxBodySize = 16 * 1024 * 1024 };
    // The longest response head and chunk-size line taken.
    enum : uint32_t { kMaxHeadSize = 65536 };

    PHttpClient();
    virtual ~PHttpClient();
    PHttpClient(const PHttpClient&) = delete;
    PHttpClient& operator=(const PHttpClient&) = delete;

    // Drops the transfer: socket, lookup, buffers, URL parts, request head
    // and body, header lines, response file. Unless keepStatus, also the
    // state, the result and the status line.
    void Reset(bool keepStatus);
    // Reset (false); the result becomes 2.
    void Cancel();
    // The step budget in ms; also the longest wait of the socket and of the
    // name lookup within one step.
    void SetTimeout(uint32_t ms);
    void SetAsyncLookup(bool async) { m_AsyncLookup = async; }
    // The most body bytes a response may have (default 16 MB); a larger body
    // ends the request with result 22.
    void SetMaxBodySize(uint64_t bytes) { m_MaxBodySize = bytes; }
    // The lookup used for host names, for its settings.
    PDnsAsync& GetLookup() { return m_Dns; }

    // Starts the request. A new response file goes to *response as soon as
    // the URL is accepted; the caller owns it from then on, also when the
    // connect fails.
    uint32_t SendRequest(const PHttpRequest& request, PHttpFile** response);
    uint32_t Step();

    bool IsBusy() const { return m_State >= PHTTP_STATE_RESOLVING && m_State <= PHTTP_STATE_RECEIVING_BODY; }
    int GetState() const { return m_State; }
    uint32_t GetResult() const { return m_Result; }
    uint32_t GetStatusCode() const;
    const PString& GetHttpVersion() const { return m_HttpVersion; }
    const PString& GetReason() const { return m_Reason; }
    bool HasReceivedBody() const { return m_BodyReceived > 0; }
    int64_t GetContentLength() const { return m_ContentLength; }
    // The value of the first header line named name (any letter case),
    // without leading blanks and tabs.
    bool FindHeader(const PString& name, PString& value) const;
    // The URL parts of the current request; port -1 until known.
    const PString& GetScheme() const { return m_Scheme; }
    const PString& GetHost() const { return m_Host; }
    int GetPort() const { return m_Port; }
    const PString& GetPath() const { return m_Path; }

private:
    friend class PHttpFile;

    uint32_t SplitUrl(const PString& url);
    uint32_t Connect();
    uint32_t StartConnect(const PString& address);
    // The request head and body with its content type.
    void ClearRequestData();
    uint32_t BuildRequest();
    uint32_t Fail(int state, uint32_t result);

    uint32_t StepResolving();
    uint32_t StepConnecting();
    uint32_t StepBuilding();
    uint32_t StepSendingHead();
    uint32_t StepSendingBody();
    uint32_t StepReceivingHead();
    uint32_t StepReceivingBody();
    uint32_t StepChunkSize();
    uint32_t StepInsideChunk();

    uint32_t ReceiveMore(int closedState, uint32_t closedResult);
    uint32_t ParseHead();
    // Moves up to count buffered bytes to the response file.
    uint32_t MoveToResponse(uint32_t count, uint32_t* moved);
    int64_t Buffered();
    // The length of the first buffered line with its line feed; 0 when no
    // complete line is buffered.
    uint32_t BufferedLineLength();
    bool ReadBufferedLine(PByteString& line);
    // The next buffered line without its line breaks, counted into the head
    // size. Without a complete line: receives more (closedResult when the
    // server has closed) and answers false with the step's result.
    bool TakeLine(uint32_t closedResult, PByteString& line, uint32_t* result);
    void ForgetResponse();

    PSocket m_Socket;
    PDnsAsync m_Dns;
    PString m_UserAgent;
    bool m_AsyncLookup;
    uint32_t m_Budget;
    uint64_t m_MaxBodySize;
    int m_State;
    uint32_t m_Result;
    // Set by a receive that found nothing to read, so that a step with a
    // budget of 0 stops instead of polling again.
    bool m_Starved;
    PFileMemoryBuffer m_Receive;

    PHttpRequest m_Request;
    PString m_Scheme;
    PString m_Host;
    int m_Port;
    PString m_Path;
    PHttpFile* m_Response;

    PByteString m_Head;
    uint32_t m_HeadSent;
    PByteString m_ContentType;
    PByteString m_BodyBytes;
    PFileTemporary* m_BodyFile;
    uint32_t m_BodyLength;
    uint32_t m_BodySent;

    PArrayString m_HeaderLines;
    uint32_t m_HeadBytes;
    PString m_HttpVersion;
    PString m_StatusCode;
    PString m_Reason;
    int64_t m_ContentLength;
    bool m_Chunked;
    bool m_InChunk;
    uint64_t m_ChunkSize;
    uint64_t m_ChunkConsumed;
    uint64_t m_BodyReceived;
};
