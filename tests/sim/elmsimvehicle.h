#pragma once
// The vehicle behind a simulated ELM-type adapter: which bus it speaks, its
// ECUs and what they answer, and how one answer travels as frames on each
// bus. The adapter side (printing, timing, commands) is ElmSimEngine's.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

// The adapter's protocol numbers (1-9 as ATSP takes them) and the OBDLink ST
// protocol numbers as 1000 + n.
enum : int {
    kElmSimAuto = 0,
    kElmSimJ1850Pwm = 1,
    kElmSimJ1850Vpw = 2,
    kElmSimIso9141 = 3,
    kElmSimKwpSlow = 4,
    kElmSimKwpFast = 5,
    kElmSimCan11At500 = 6,
    kElmSimCan29At500 = 7,
    kElmSimCan11At250 = 8,
    kElmSimCan29At250 = 9,
    kElmSimStMsCan = 1053,  // 11-bit CAN at 125 kbit/s on pins 3 and 11
    kElmSimStSwCan = 1063,  // single-wire CAN at 33.3 kbit/s
};

bool ElmSimIsCan(int protocol);
bool ElmSimIsCan29(int protocol);
bool ElmSimIsIso(int protocol);  // ISO 9141 and both ISO 14230 inits
// Bus bit rate; 0 for an unknown number.
uint32_t ElmSimBusRate(int protocol);

// A value that moves by itself: a raw value of width bytes (big-endian)
// running from low up to high and back down (a triangle) once per period,
// on the simulator's clock.
struct ElmSimRamp {
    uint32_t low = 0, high = 0;
    uint32_t periodMs = 20000;
    int width = 1;
    std::vector<uint8_t> At(int64_t nowNs) const;
};

// One control unit. Answers are the data bytes of whole messages (service
// byte first); the bus framing is added when they are sent.
struct ElmSimEcu {
    uint16_t canId = 0x7E8;  // 11-bit response identifier; it takes requests on canId - 8
    uint8_t address = 0x10;  // source address on 29-bit CAN and the other buses
    uint32_t replyDelayUs = 5000;  // from the end of the request to its first frame (paced runs)
    uint8_t padding = 0x00;        // fill of short CAN frames

    // Explicit answers by request bytes; they take precedence over the rest.
    std::map<std::vector<uint8_t>, std::vector<std::vector<uint8_t>>> answers;
    // Mode $01 values by PID; the support PIDs $00, $20, ... are computed
    // from them unless given here or in answers.
    std::map<uint8_t, std::vector<uint8_t>> mode01;
    // Stored (03), pending (07) and permanent (0A) trouble codes as 16-bit
    // values (P0420 = 0x0420).
    std::map<uint8_t, std::vector<uint16_t>> dtcs;
    std::string vin;  // Mode $09 PID $02 when not empty
    // An emissions ECU answers PID $01 (unless mode01 or answers give it)
    // from its state: the lamp and the count of stored codes, its
    // continuous monitors (complete) and these spark-ignition monitors
    // (catalyst, evaporative system, O2 sensor and heater), which Mode $04
    // sets incomplete again.
    bool emissions = true;
    bool mil = false;
    uint8_t monitorsSupported = 0x65;
    uint8_t monitorsIncomplete = 0x00;
    // Mode $01 values that move by themselves; a PID here answers its ramp
    // instead of its mode01 value.
    std::map<uint8_t, ElmSimRamp> ramps;

    // A fixed value: ends the PID's ramp.
    void SetPid(uint8_t pid, std::vector<uint8_t> value)
    {
        ramps.erase(pid);
        mode01[pid] = std::move(value);
    }
    // A moving value; the PID's mode01 value (its lowest value when it has
    // none) is what it answers once the ramp is stopped.
    void SetRamp(uint8_t pid, const ElmSimRamp& ramp)
    {
        ramps[pid] = ramp;
        if (!mode01.count(pid))
            mode01[pid] = ramp.At(0);
    }
    // Every PID answers its fixed mode01 value.
    void StopRamps() { ramps.clear(); }
    void SetAnswer(std::vector<uint8_t> request, std::vector<std::vector<uint8_t>> replies)
    {
        answers[std::move(request)] = std::move(replies);
    }
    // The messages this ECU sends for a request at the time; none when it
    // stays silent. Mode $04 clears the stored and pending codes (permanent
    // codes stay, as on a real ECU), puts the lamp out and answers $44.
    std::vector<std::vector<uint8_t>> Answer(const std::vector<uint8_t>& request, bool can, int64_t nowNs);
};

struct ElmSimVehicle {
    int protocol = kElmSimCan11At500;
    // ISO 9141/14230 ECUs talk only after an initialisation (false: ISO 9141
    // without init, which answers a bypassed bus).
    bool busInitNeeded = true;
    uint8_t isoInitAddress = 0x33;  // the address its 5-baud init listens for
    uint32_t isoBaud = 10400;
    double batteryVolts = 12.3;
    // Trying one of these protocols ends in ERR94 (and adapter defaults).
    std::set<int> err94Protocols;
    std::vector<ElmSimEcu> ecus;

    // A 500 kbit/s 11-bit CAN car with one engine ECU at 7E8 answering a few
    // Mode $01 PIDs, two stored codes with the lamp on, and engine speed,
    // road speed, load and air flow slowly moving (a test that needs fixed
    // values sets them, or stops the ramps: then they read 1726 rpm,
    // 50 km/h, 40 % and 3.5 g/s).
    static ElmSimVehicle Typical();
    // Every ECU answers its fixed values.
    void StopRamps()
    {
        for (ElmSimEcu& ecu : ecus)
            ecu.StopRamps();
    }
};

// One frame on the bus: identifier or header bytes, payload, and (on the
// byte buses) the check byte the adapter shows with headers on.
struct ElmSimFrame {
    uint32_t canId = 0;            // CAN only
    std::vector<uint8_t> header;   // non-CAN: three header bytes
    std::vector<uint8_t> payload;  // CAN: the eight data bytes, PCI first; others: the data
    int check = -1;                // non-CAN: checksum or CRC
};

// Frames of one message from an ECU as the bus carries them.
std::vector<ElmSimFrame> ElmSimFrameMessage(int protocol, const ElmSimEcu& ecu, const std::vector<uint8_t>& data);
// Byte-bus checks: the ISO 9141/14230 sum and the SAE J1850 CRC.
uint8_t ElmSimChecksum(const std::vector<uint8_t>& bytes);
uint8_t ElmSimJ1850Crc(const std::vector<uint8_t>& bytes);
