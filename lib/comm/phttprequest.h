#pragma once
// One HTTP request before it goes to the client: URL, method and named
// parameters, and the encoders that turn the parameters into a query string
// ("application/x-www-form-urlencoded") or a "multipart/form-data" body held
// in a temporary file. Every text is sent as UTF-8.

#include <cstdint>

#include "foundation/parray.h"
#include "foundation/pstring.h"

class PFileTemporary;

enum : int {
    PHTTP_METHOD_GET = 0,
    PHTTP_METHOD_POST = 1,
};

// Kinds of PHttpRequestParameter.
enum : int {
    PHTTP_PARAMETER_TEXT = 0,
    PHTTP_PARAMETER_FILE = 1,  // a file read from a path
    PHTTP_PARAMETER_DATA = 2,  // a block of bytes in memory
};

struct PHttpRequestParameter {
    int kind = PHTTP_PARAMETER_TEXT;
    PString name;
    PString value;     // kind 0
    PString fileName;  // kinds 1 and 2: the name announced to the server
    PString path;      // kind 1
    const void* data = nullptr;  // kind 2, not owned
    uint32_t dataLength = 0;
};

class PHttpRequest {
public:
    enum { kDefaultBoundaryLength = 40 };

    PHttpRequest();
    PHttpRequest(const PHttpRequest& other);
    PHttpRequest& operator=(const PHttpRequest& other);
    virtual ~PHttpRequest();

    // Back to the constructor's values; deletes every parameter.
    void Reset();

    PString& GetUrl() { return m_Url; }
    const PString& GetUrl() const { return m_Url; }
    void SetUrl(const PString& url) { m_Url = url; }
    int GetMethod() const { return m_Method; }
    void SetMethod(int method) { m_Method = method; }
    int GetBoundaryLength() const { return m_BoundaryLength; }

    // A text field; always true.
    bool AddParameter(const PString& name, const PString& value);
    // A file field whose content is read from path when the body is built.
    bool AddFileParameter(const PString& name, const PString& fileName, const PString& path);
    // A file field whose content is the caller's bytes; they must stay valid
    // until the body is built.
    bool AddDataParameter(const PString& name, const PString& fileName, const void* data, uint32_t length);

    bool HasParameters() const { return m_Parameters.GetCount() > 0; }
    bool HasFileParameters() const;
    uint32_t GetParameterCount() const { return m_Parameters.GetCount(); }
    const PHttpRequestParameter& GetParameter(uint32_t index) const;

    // name=value pairs joined by '&'; false when a parameter is a file.
    bool BuildUrlEncodedForm(PByteString& out, PByteString& contentType, uint32_t& length) const;
    // The body in a new temporary file (owned by the caller) positioned at
    // its start; false leaves no file behind.
    bool BuildMultipartBody(PFileTemporary*& out, PByteString& contentType, uint32_t& length) const;
    PByteString MakeBoundary() const;
    static PByteString GetMimeType(const PString& fileName);

private:
    void CopyFrom(const PHttpRequest& other);
    void DeleteParameters();

    PString m_Url;
    int m_Method;
    int m_BoundaryLength;
    PArrayPointer m_Parameters;  // PHttpRequestParameter*, owned
};

// Bytes found in keep or alsoKeep (may be null) are copied, every other byte
// becomes "%" and two upper-case hexadecimal digits.
PByteString PercentEncode(const PByteString& bytes, const char* keep, const char* alsoKeep);
// The UTF-8 of text with everything but letters, digits and -_.!~*'() encoded.
PString UrlEncode(const PString& text);
// Reads file from its position to its end, deletes it and answers the bytes
// as UTF-8 text; a null file gives an empty text.
PString ReadTemporaryFileAsText(PFileTemporary* file);
