#pragma once
// Fetches one static map image: builds the request of a static-map web
// service (centre, zoom, size, map type, access key), fetches it with the
// polled HTTP client and decodes the PNG answer into a PGImage. The owner
// calls StartRequest once and Poll on every refresh until the status is 53
// (ready) or 52 (failed). Also the Mercator geometry for drawing on the map.
// Used by one thread; nothing is locked.
//
// The service address and the access key are the owner's settings; with no
// address set nothing is sent (StartRequest fails with 52). The key travels
// only in the request.

#include <cstdint>

#include "comm/phttpclient.h"
#include "comm/phttprequest.h"
#include "foundation/pstring.h"
#include "pgraphics/pgimage.h"

class PHttpFile;

enum PMapsApiStatus : int {
    PMAPSAPI_STATUS_NOTHING_REQUESTED = 1,
    PMAPSAPI_STATUS_IDLE = 50,  // cancelled, or a setting changed
    PMAPSAPI_STATUS_LOADING = 51,
    PMAPSAPI_STATUS_FAILED = 52,
    PMAPSAPI_STATUS_READY = 53,
    PMAPSAPI_STATUS_BAD_CENTER = 101,
    PMAPSAPI_STATUS_BAD_ZOOM = 102,
    PMAPSAPI_STATUS_BAD_SIZE = 103,
    PMAPSAPI_STATUS_BAD_MAP_TYPE = 104,
};

class PMapsApi {
public:
    enum : int {
        kDefaultZoom = -17,
        kMinZoom = -19,
        kMaxZoom = 0,
        kMaxMapType = 4,
    };
    enum : uint32_t {
        kDefaultSize = 500,
        kMaxSize = 640,
        kReadPieceSize = 1024,
    };

    PMapsApi();
    virtual ~PMapsApi();
    PMapsApi(const PMapsApi&) = delete;
    PMapsApi& operator=(const PMapsApi&) = delete;

    // The service's address, "http://host[:port]"; requests go to its path
    // "/maps/api/staticmap". Empty by default.
    void SetServiceUrl(const PString& url);
    // Each setter cancels a running request first; values are checked when
    // a request starts.
    void SetApiKey(const PString& key);
    // Stored negative (-19 to 0); the request carries the absolute value.
    void SetZoom(int zoom);
    void SetCenter(double latitude, double longitude);
    void SetSize(uint32_t width, uint32_t height);
    // 0 and 1 road map, 2 satellite, 3 terrain, 4 hybrid.
    void SetMapType(int type);
    // The client's step budget for the next request.
    void SetTimeBudget(uint32_t ms) { m_TimeBudget = ms; }

    int GetZoom() const { return m_Zoom; }
    uint32_t GetWidth() const { return m_Width; }
    uint32_t GetHeight() const { return m_Height; }
    int GetStatus() const { return m_Status; }
    // The last decoded image, kept when a later request fails or is cancelled.
    PGImage& GetImage() { return m_Image; }

    int StartRequest();
    int Poll();
    void Cancel();

    // The request of the current settings: 0, or the status 101 to 104 of
    // the first setting out of range.
    int BuildRequest(PHttpRequest& request) const;

    static uint32_t GetMaxWidth() { return kMaxSize; }
    static uint32_t GetMaxHeight() { return kMaxSize; }
    static double GetMinLongitude() { return -180.0; }
    static double GetMaxLongitude() { return 180.0; }
    // 360 degrees of longitude span 256 x 2^|zoom| pixels.
    static double GetPixelsPerDegreeLongitude(int zoom);
    static double GetPixelsPerDegreeLatitude(double latitude, int zoom);

private:
    int ReadImage();
    void DeleteResponse();

    PString m_ServiceUrl;
    PString m_ApiKey;
    int m_Zoom;
    double m_Latitude;
    double m_Longitude;
    uint32_t m_Width;
    uint32_t m_Height;
    int m_MapType;
    bool m_Mobile;
    bool m_Sensor;
    PGImage m_Image;
    PHttpClient m_Client;
    PHttpFile* m_Response;
    uint32_t m_TimeBudget;
    int m_Status;
};

// v + 1 for a negative v, else v: one zoom level further out.
int IncrementIfNegative(int v);
// |v|; the most negative int gives the largest.
int AbsoluteInt(int v);
