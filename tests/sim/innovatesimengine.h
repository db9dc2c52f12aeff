#pragma once
// The Innovate OBD-II adapter (OT-2 family) as a byte machine, without a
// port: bytes in, bytes out. At power-up it streams the MTS packets of the
// sensor chain plugged into it; 'S' stops the stream (setup mode), where it
// answers its header, the connection status of the vehicle bus and the
// expert-mode entry; each expert mode (CAN, J1850, ISO 9141/KWP) sets the
// bus rate, the LED and the filters, and turns an output command into the
// vehicle's replies, each forwarded as a record, then the end byte 0xFF.
// 'b' hands over the chain's latest MTS packet with its number.
//
// Replies are due at once (the host's time-outs are not modelled); only the
// MTS stream runs on time. Not thread-safe: its server holds a lock.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The bus the vehicle speaks.
enum class InnovateSimBus { kNone, kCan11, kCan29, kJ1850Vpw, kJ1850Pwm, kIso9141, kKwp };

// One ECU of the vehicle. Its replies are keyed by the whole request data
// (01 00); a request it does not know goes unanswered.
struct InnovateSimEcu {
    // CAN: the identifier it answers on (0x7E8; 0x18DAF110); it takes
    // physical requests on the matching request identifier (0x7E0;
    // 0x18DA10F1). J1850/ISO: its source address is the low byte.
    uint32_t id = 0x7E8;
    std::map<std::vector<uint8_t>, std::vector<uint8_t>> replies;
};

// A frame the vehicle puts on the bus beside every reply set (a mixed-mode
// report, say): forwarded only when a pass filter lets it through.
struct InnovateSimExtraFrame {
    uint32_t id = 0;
    std::vector<uint8_t> data;  // up to 8 bytes, sent as they stand
};

struct InnovateSimVehicle {
    InnovateSimBus bus = InnovateSimBus::kCan11;
    uint32_t canRate = 500000;  // 250000 or 500000
    std::vector<InnovateSimEcu> ecus;
    std::vector<InnovateSimExtraFrame> extraFrames;
    // 'j' answers "not connected" this many times before the bus.
    int statusQueriesBeforeConnected = 0;
    // 'j' reports the adapter powered down.
    bool poweredDown = false;
    // The 5-baud init's reply on a K-line bus that answers it (1 or 2).
    uint8_t fiveBaudReply = 1;

    // An ECU answering 01 00 (and 09 02 with a multi-frame VIN on CAN).
    static InnovateSimVehicle Standard(InnovateSimBus bus);
};

// The adapter's identity in its setup-mode header.
struct InnovateSimIdentity {
    uint16_t firmware = 0x1105;
    std::string identifier = "OT2 ";  // 4 ASCII characters
    // Powered up streaming MTS data; else already in setup mode.
    bool streamAtPowerUp = true;
};

enum class InnovateSimFault {
    kSilence,  // the next commands get no reply
    kWrongReply,  // the first reply byte is wrong
    kCutReply,  // only the first half of the reply (the last byte at least is missing)
    kUnexpectedFirst,  // an output command's reply begins with 0x02
};

class InnovateSimEngine {
public:
    enum Mode { kMts = 1, kSetup = 2, kExpertCan = 3, kExpertJ1850 = 4, kExpertIso = 5 };
    // How often the MTS stream sends the chain's packet.
    static constexpr int64_t kStreamPeriodNs = 81920000;

    InnovateSimEngine();

    // Powers the adapter on with this identity: filters, rates and inits
    // are forgotten.
    void SetIdentity(const InnovateSimIdentity& identity);
    InnovateSimVehicle& Vehicle() { return m_Vehicle; }
    // The chain's new packet (raw MTS bytes, up to 254); its number moves on
    // (1 to 255). Empty: no chain, number 0.
    void SetMtsPacket(const std::vector<uint8_t>& bytes);
    uint8_t GetMtsPacketNumber() const { return m_PacketNumber; }
    void InjectFault(InnovateSimFault fault, int count = 1);

    void Receive(const uint8_t* bytes, size_t count, int64_t nowNs);
    // What is due by now: replies at once, the MTS stream on its period.
    void TakeDue(int64_t nowNs, std::vector<uint8_t>& out);
    int64_t NextEventNs() const;

    Mode GetMode() const { return m_Mode; }
    // Bytes received since construction.
    uint64_t GetReceivedByteCount() const { return m_ReceivedBytes; }
    // Every command as received, in hexadecimal ("4F 96 FF 00 ...").
    const std::vector<std::string>& Transcript() const { return m_Transcript; }
    void ClearTranscript() { m_Transcript.clear(); }
    // The filters set now: CAN "id/mask", handshake "ecu/tester", J1850/ISO
    // "h0 h1 h2/m0 m1 m2" (hexadecimal).
    std::vector<std::string> PassFilters() const;
    std::vector<std::string> HandshakeFilters() const;
    bool IsLedOn() const { return m_Led; }
    uint8_t GetRateCode() const { return m_RateCode; }

private:
    struct CanFilter {
        uint32_t id, mask;
    };
    struct BusFilter {
        uint8_t header[3], mask[3];
    };

    // The length of the command at the front of the input, 0 when it is
    // not complete yet.
    size_t CommandLength() const;
    void Execute(const std::vector<uint8_t>& command);
    void ExecuteSetup(const std::vector<uint8_t>& command);
    void ExecuteExpert(const std::vector<uint8_t>& command);
    void OutputCan(const std::vector<uint8_t>& command);
    void OutputBus(const uint8_t* message, size_t length, uint8_t expected);
    void Reply(std::vector<uint8_t> bytes);
    bool CanFramePasses(uint32_t id) const;
    bool BusMessagePasses(const std::vector<uint8_t>& message) const;
    bool BusMatchesExpertMode() const;
    void AppendCanRecord(std::vector<uint8_t>& out, uint32_t id, const std::vector<uint8_t>& data) const;

    InnovateSimIdentity m_Identity;
    InnovateSimVehicle m_Vehicle;
    Mode m_Mode = kMts;
    std::vector<uint8_t> m_Input;
    uint64_t m_ReceivedBytes = 0;
    std::vector<uint8_t> m_Output;
    std::vector<std::string> m_Transcript;
    std::vector<CanFilter> m_PassFilters;
    std::vector<std::pair<uint32_t, uint32_t>> m_HandshakeFilters;  // ECU id, tester id
    std::vector<BusFilter> m_BusFilters;
    uint8_t m_RateCode = 0;
    bool m_Led = false;
    bool m_Initialised = false;  // the K-line init since the ISO expert mode began
    int m_StatusQueries = 0;
    std::vector<uint8_t> m_MtsPacket;
    uint8_t m_PacketNumber = 0;
    int64_t m_NextStreamNs = 0;
    std::map<InnovateSimFault, int> m_Faults;
};

// "4F 96 FF" for the bytes.
std::string InnovateSimHex(const std::vector<uint8_t>& bytes);
