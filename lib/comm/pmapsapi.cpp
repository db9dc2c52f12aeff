/*
 * Turns map settings into a static-map web request and the PNG answer into an image, without
 * blocking the owner's refresh loop. StartRequest checks and builds the request and hands it to
 * the HTTP client; each Poll then gives the client one step, and once the client is idle ReadImage
 * collects the body and decodes it. m_Status carries the state between calls, and the setters here
 * go through Cancel, so a changed setting drops the running request and needs a new StartRequest.
 * The last two methods give the map scale for drawing on the image.
 */
#include "comm/pmapsapi.h"

#include <climits>
#include <cmath>

#include "comm/phttpfile.h"
#include "foundation/pfilememorybuffer.h"

namespace {

const PChar kEndpointPath[] = u"/maps/api/staticmap";

// A point on the Greenwich meridian at the equator: no place in particular
// until the owner sets one.
constexpr double kDefaultLatitude = 0.0;
constexpr double kDefaultLongitude = 0.0;

// Types 0 and 1 both end at the road map; BuildRequest has refused values outside 0 to 4 before it
// asks.
const PChar* MapTypeName(int type)
{
    switch (type) {
    case 2:
        return u"satellite";
    case 3:
        return u"terrain";
    case 4:
        return u"hybrid";
    }
    return u"roadmap";
}

const PChar* BoolText(bool value)
{
    return value ? u"true" : u"false";
}

}  // namespace

int IncrementIfNegative(int v)
{
    return v < 0 ? v + 1 : v;
}

int AbsoluteInt(int v)
{
    // INT_MIN has no positive counterpart, so negating it would overflow.
    if (v == INT_MIN)
        return INT_MAX;
    return v < 0 ? -v : v;
}

PMapsApi::PMapsApi()
    : m_Zoom(kDefaultZoom),
      m_Latitude(kDefaultLatitude),
      m_Longitude(kDefaultLongitude),
      m_Width(kDefaultSize),
      m_Height(kDefaultSize),
      m_MapType(0),
      m_Mobile(true),
      m_Sensor(true),
      m_Response(nullptr),
      m_TimeBudget(0),
      m_Status(PMAPSAPI_STATUS_NOTHING_REQUESTED)
{
}

PMapsApi::~PMapsApi()
{
    DeleteResponse();
}

// Clearing the pointer lets Cancel, ReadImage and the destructor call this in any order without
// deleting twice.
void PMapsApi::DeleteResponse()
{
    delete m_Response;
    m_Response = nullptr;
}

void PMapsApi::SetServiceUrl(const PString& url)
{
    Cancel();
    m_ServiceUrl = url;
    while (m_ServiceUrl.EndsWithChar(u'/'))
        m_ServiceUrl.RemoveLast(1);
}

void PMapsApi::SetApiKey(const PString& key)
{
    Cancel();
    m_ApiKey = key;
}

void PMapsApi::SetZoom(int zoom)
{
    Cancel();
    m_Zoom = zoom;
}

void PMapsApi::SetCenter(double latitude, double longitude)
{
    Cancel();
    m_Latitude = latitude;
    m_Longitude = longitude;
}

void PMapsApi::SetSize(uint32_t width, uint32_t height)
{
    Cancel();
    m_Width = width;
    m_Height = height;
}

void PMapsApi::SetMapType(int type)
{
    Cancel();
    m_MapType = type;
}

void PMapsApi::Cancel()
{
    // The client stops before the response goes, because SendRequest was given the address of
    // m_Response. m_Image is left alone.
    m_Client.Cancel();
    DeleteResponse();
    m_Status = PMAPSAPI_STATUS_IDLE;
}

// Checks and adds settings in turn, so a bad one returns with the request only partly filled; use
// it only when the result is 0. The defaults give zoom 17 (stored as -17) and size 500x500.
int PMapsApi::BuildRequest(PHttpRequest& request) const
{
    request.Reset();
    request.SetMethod(PHTTP_METHOD_GET);
    request.SetUrl(m_ServiceUrl.IsEmpty() ? PString() : m_ServiceUrl + kEndpointPath);

    // Written so that a value that is not a number fails too.
    if (!(m_Latitude >= -90.0 && m_Latitude <= 90.0) || !(m_Longitude >= -180.0 && m_Longitude <= 180.0))
        return PMAPSAPI_STATUS_BAD_CENTER;
    request.AddParameter(u"center", PString::FromFormat(u"%g,%g", m_Latitude, m_Longitude));
    if (m_Zoom > kMaxZoom || m_Zoom < kMinZoom)
        return PMAPSAPI_STATUS_BAD_ZOOM;
    request.AddParameter(u"zoom", PString::FromFormat(u"%d", AbsoluteInt(m_Zoom)));
    if (m_Width > kMaxSize || m_Height > kMaxSize)
        return PMAPSAPI_STATUS_BAD_SIZE;
    request.AddParameter(u"size", PString::FromFormat(u"%ux%u", m_Width, m_Height));
    request.AddParameter(u"format", u"png");
    if (m_MapType < 0 || m_MapType > kMaxMapType)
        return PMAPSAPI_STATUS_BAD_MAP_TYPE;
    request.AddParameter(u"maptype", MapTypeName(m_MapType));
    request.AddParameter(u"mobile", BoolText(m_Mobile));
    request.AddParameter(u"sensor", BoolText(m_Sensor));
    request.AddParameter(u"key", m_ApiKey);
    return 0;
}

int PMapsApi::StartRequest()
{
    Cancel();
    PHttpRequest request;
    int result = BuildRequest(request);
    if (result != 0) {
        m_Status = result;
        return m_Status;
    }
    m_Client.SetTimeout(m_TimeBudget);
    m_Client.SetAsyncLookup(true);
    uint32_t sent = m_Client.SendRequest(request, &m_Response);
    m_Status = sent != PHTTP_OK ? PMAPSAPI_STATUS_FAILED : PMAPSAPI_STATUS_LOADING;
    return m_Status;
}

// Does at most one client step per call. The answer is read on the first call that finds the
// client idle, and the status then leaves LOADING, so it is read once.
int PMapsApi::Poll()
{
    if (m_Status != PMAPSAPI_STATUS_LOADING)
        return m_Status;
    if (m_Client.IsBusy()) {
        m_Client.Step();
        return PMAPSAPI_STATUS_LOADING;
    }
    m_Status = ReadImage();
    return m_Status;
}

int PMapsApi::ReadImage()
{
    if (m_Client.GetStatusCode() != 200 || m_Client.GetResult() != PHTTP_OK || m_Response == nullptr) {
        DeleteResponse();
        return PMAPSAPI_STATUS_FAILED;
    }
    PFileMemoryBuffer body;
    bool ok = body.Open(PString(), PFILE_ACCESS_READ | PFILE_ACCESS_WRITE, PFILE_CREATE_ALWAYS) == PFILE_OK;
    uint8_t piece[kReadPieceSize];
    while (ok && !m_Response->IsEof()) {
        uint32_t got = 0, written = 0;
        uint32_t result = m_Response->Read(piece, sizeof piece, &got);
        if (result == PFILE_ERR_EOF)
            break;
        // A successful read of 0 bytes is no failure, the loop just asks again; a short write into
        // the buffer ends it as one.
        ok = result == PFILE_OK && (got == 0 || (body.Write(piece, got, &written) == PFILE_OK && written == got));
    }
    DeleteResponse();

    int64_t size = 0;
    ok = ok && body.Seek(0, PFILE_SEEK_SET) == PFILE_OK && body.GetSize(&size) == PFILE_OK;
    // PNG data never reaches 4 GB: the client's body limit is far below.
    if (!ok || size > UINT32_MAX ||
        !m_Image.LoadFromMemory(body.GetData(), static_cast<uint32_t>(size), PGIMAGE_KIND_PNG))
        return PMAPSAPI_STATUS_FAILED;
    return PMAPSAPI_STATUS_READY;
}

double PMapsApi::GetPixelsPerDegreeLongitude(int zoom)
{
    // Zoom -17 gives 256 x 2^17 = 33554432 pixels around the globe, about 93207 per degree.
    double span = std::ldexp(256.0, AbsoluteInt(zoom));
    return std::fabs(span / (GetMaxLongitude() - GetMinLongitude()));
}

double PMapsApi::GetPixelsPerDegreeLatitude(double latitude, int zoom)
{
    // Mercator stretches north to south by 1/cos(latitude); the constant is pi/180. At latitude 60
    // the cosine is 0.5, so a degree takes twice the pixels it takes at the equator.
    return std::fabs(GetPixelsPerDegreeLongitude(zoom) / std::cos(latitude * 0.017453292519943295));
}
