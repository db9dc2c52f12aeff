#pragma once
// The Superchips Vivid Linq dongle as a byte machine, without a port: bytes
// in, bytes out. It speaks the Linq message protocol (0xB5, index, type, two
// values, length, payload, 0xBE and the CRC-8 checksum, all big-endian):
// every function request is acknowledged (F function/0x55AA), then answered
// by status messages; every status, message or error it sends waits for the
// host's acknowledgement (at most half a second) before the next goes out.
//
// Functions: 1 back to the main loop; 5 data acquisition (configure, start,
// stop, the supported-PID masks), the stream being 16-byte "DA" frames at
// each PID's configured interval; 10 vehicle information, 11/1 the dongle's
// status and 12/7 the trouble codes, each as an XML file in pages; 11/5
// reboot; 12/5 clear the codes. While the vehicle moves, the functions it
// refuses answer E 0/529 instead of their acknowledgement. Replies are due at
// once; only the stream and the acknowledgement waits run on time. Not
// thread-safe: its server holds a lock.

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

struct SuperchipsSimVehicle {
    std::string vin;
    std::vector<std::string> ecuPartNumbers;
    // The stored trouble codes, one list per ECU element of the file.
    std::vector<std::vector<std::string>> dtcs;
    // The Mode $01 values the dongle samples, by PID (1 to 4 bytes each).
    std::map<uint32_t, std::vector<uint8_t>> values;
    // The supported-PID masks of PIDs 01-20, 21-40 and 41-60; empty: made
    // from the sampled PIDs.
    std::vector<uint32_t> masks;
    bool moving = false;
    // The functions refused while the vehicle moves.
    std::set<uint16_t> refusedWhileMoving = {10, 12};
    std::string statusText = "Vehicle connected";
    std::string vehicleType = "Gasoline";

    // A car with a VIN, two ECUs, a stored code in each, and engine speed,
    // vehicle speed and coolant temperature sampled.
    static SuperchipsSimVehicle Standard();
};

enum class SuperchipsSimFault {
    kBadChecksum,    // the next message goes out once with a wrong checksum, then whole
    kBadEndByte,     // the same with a wrong end byte
    kNoAcknowledge,  // the next function requests go unanswered altogether
    kLostPage,       // the next XML file leaves out its second page (its only one when it has one)
    kSilence,        // the dongle stops answering (count: requests ignored)
};

// One message as it crossed the line.
struct SuperchipsSimMessage {
    uint16_t index = 0;
    char type = 0;
    uint16_t value1 = 0;
    uint16_t value2 = 0;
    std::vector<uint8_t> payload;
    std::vector<uint8_t> bytes;  // the whole message as received

    bool Is(char t, uint16_t v1, uint16_t v2) const { return type == t && value1 == v1 && value2 == v2; }
    // "F 0005/0001 #0002" and the payload's bytes in hexadecimal.
    std::string Text() const;
};

// One PID of the DAQ configuration.
struct SuperchipsSimDaqEntry {
    uint8_t mode = 0;
    uint32_t number = 0;
    uint8_t length = 0;
    uint16_t intervalMs = 0;
};

class SuperchipsSimEngine {
public:
    // How long a message waits for the host's acknowledgement.
    static constexpr int64_t kAcknowledgeWaitNs = 500000000;

    SuperchipsSimEngine();

    SuperchipsSimVehicle& Vehicle() { return m_Vehicle; }
    // Bytes per XML page (at least 1).
    void SetXmlPageSize(size_t bytes) { m_PageSize = bytes ? bytes : 1; }
    // The file a function sends instead of the one made from the vehicle
    // (any bytes: a test's own document, or none at all); empty: made.
    void SetDocument(uint16_t function, const std::string& text) { m_Documents[function] = text; }
    void InjectFault(SuperchipsSimFault fault, int count = 1);
    // Bytes put on the line as they stand, at once.
    void SendRaw(const std::vector<uint8_t>& bytes);

    void Receive(const uint8_t* bytes, size_t count, int64_t nowNs);
    void TakeDue(int64_t nowNs, std::vector<uint8_t>& out);
    int64_t NextEventNs() const;

    // What the host sent, whole and with a good checksum, in order.
    const std::vector<SuperchipsSimMessage>& HostMessages() const { return m_HostMessages; }
    void ClearHostMessages() { m_HostMessages.clear(); }
    // Host messages dropped for their checksum or end byte.
    int GetDamagedHostMessageCount() const { return m_DamagedHostMessages; }
    // Messages of the dongle the host did not acknowledge in time.
    int GetUnacknowledgedCount() const { return m_Unacknowledged; }
    bool IsStreaming() const { return m_Streaming; }
    const std::vector<SuperchipsSimDaqEntry>& GetDaqConfiguration() const { return m_Daq; }
    int GetRebootCount() const { return m_Reboots; }
    // DAQ frames sent since the stream started.
    uint64_t GetFrameCount() const { return m_Frames; }

private:
    struct Outgoing {
        std::vector<uint8_t> bytes;
        bool needsAcknowledge;
        char type;
        uint16_t value1;
    };

    void Queue(char type, uint16_t value1, uint16_t value2, const std::vector<uint8_t>& payload = {});
    void Execute(const SuperchipsSimMessage& request, int64_t nowNs);
    void ExecuteDaq(uint16_t subFunction, const std::vector<uint8_t>& payload, int64_t nowNs);
    void SendDocument(uint16_t function, const std::string& text);
    std::string StatusDocument() const;
    std::string VehicleDocument() const;
    std::string DtcDocument() const;
    std::vector<uint32_t> Masks() const;
    void Reboot();
    bool TakeFault(SuperchipsSimFault fault);
    void AppendFrame(const SuperchipsSimDaqEntry& entry, int64_t nowNs, std::vector<uint8_t>& out);

    SuperchipsSimVehicle m_Vehicle;
    size_t m_PageSize = 64;
    std::map<uint16_t, std::string> m_Documents;
    std::map<SuperchipsSimFault, int> m_Faults;

    std::vector<uint8_t> m_Input;
    std::vector<SuperchipsSimMessage> m_HostMessages;
    int m_DamagedHostMessages = 0;

    uint16_t m_Index = 1;
    std::vector<uint8_t> m_Raw;
    std::deque<Outgoing> m_Queue;
    // The message sent last that waits for its acknowledgement.
    bool m_Awaiting = false;
    char m_AwaitedType = 0;
    uint16_t m_AwaitedValue1 = 0;
    int64_t m_AwaitDeadlineNs = 0;
    int m_Unacknowledged = 0;

    std::vector<SuperchipsSimDaqEntry> m_Daq;
    bool m_Streaming = false;
    int64_t m_StreamStartNs = 0;
    std::vector<int64_t> m_NextFrameNs;
    uint64_t m_Frames = 0;
    int m_Reboots = 0;
};

// The Linq checksum worked out bit by bit (no table).
uint8_t SuperchipsSimChecksum(const uint8_t* bytes, size_t count);
// A whole message on the wire.
std::vector<uint8_t> SuperchipsSimEncode(uint16_t index, char type, uint16_t value1, uint16_t value2,
                                         const std::vector<uint8_t>& payload);
