#pragma once
// The abstract vehicle adapter driver. The session holds exactly one while a
// connection is open, talks to it only through this class and deletes it
// after closing. The drivers extend this base with the connection, message
// and filter operations.

#include <cstdint>

// Driver type ids answered by GetInterfaceType.
enum : uint32_t {
    kObdiiInterfaceTypeBase = 0,
    kObdiiInterfaceTypeElm = 1,
    kObdiiInterfaceTypeT16 = 2,
    kObdiiInterfaceTypeAutotap = 3,
    kObdiiInterfaceTypeJ2534 = 4,
    kObdiiInterfaceTypeOzen = 5,
    kObdiiInterfaceTypeAvt = 6,
    kObdiiInterfaceTypeInnovate = 7,
    kObdiiInterfaceTypeGolink = 8,
    kObdiiInterfaceTypeSuperchips = 9,
    kObdiiInterfaceTypeDummy = 100,
};

class ObdiiInterface {
public:
    ObdiiInterface() = default;
    // Deletes the driver and whatever it owns.
    virtual ~ObdiiInterface() = default;
    ObdiiInterface(const ObdiiInterface&) = delete;
    ObdiiInterface& operator=(const ObdiiInterface&) = delete;

    virtual uint32_t GetInterfaceType() { return kObdiiInterfaceTypeBase; }
};
