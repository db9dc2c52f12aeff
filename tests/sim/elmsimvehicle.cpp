/*
 * Works out what a simulated car answers and how each answer looks on its bus. ElmSimEcu::Answer
 * turns request bytes into zero or more whole messages, and ElmSimFrameMessage turns one message
 * into CAN frames or a single frame with header and check byte. Answer shapes its messages by the
 * can flag and the framing goes by the protocol number, so both must describe the same bus. Time
 * is passed in, and clearing codes changes the ECU, so answers depend on the moment and on earlier
 * requests.
 */
#include "sim/elmsimvehicle.h"

#include <algorithm>

bool ElmSimIsCan(int protocol)
{
    // The range test relies on the four standard CAN numbers being consecutive (6 to 9); the ST
    // numbers lie outside it and are named one by one.
    return (protocol >= kElmSimCan11At500 && protocol <= kElmSimCan29At250) || protocol == kElmSimStMsCan ||
           protocol == kElmSimStSwCan;
}

bool ElmSimIsCan29(int protocol)
{
    // The two ST CAN buses use 11-bit identifiers, so they give false here and are framed with
    // canId.
    return protocol == kElmSimCan29At500 || protocol == kElmSimCan29At250;
}

bool ElmSimIsIso(int protocol)
{
    return protocol == kElmSimIso9141 || protocol == kElmSimKwpSlow || protocol == kElmSimKwpFast;
}

// The ISO buses report a fixed 10400 here, whatever isoBaud the vehicle has.
uint32_t ElmSimBusRate(int protocol)
{
    switch (protocol) {
    case kElmSimJ1850Pwm:
        return 41600;
    case kElmSimJ1850Vpw:
        return 10400;
    case kElmSimIso9141:
    case kElmSimKwpSlow:
    case kElmSimKwpFast:
        return 10400;
    case kElmSimCan11At500:
    case kElmSimCan29At500:
        return 500000;
    case kElmSimCan11At250:
    case kElmSimCan29At250:
        return 250000;
    case kElmSimStMsCan:
        return 125000;
    case kElmSimStSwCan:
        return 33333;
    default:
        return 0;
    }
}

namespace {

// Support bitmap of the PID block that starts at base: bit 31 of the first
// byte is PID base + 1; the last bit says a later block exists.
std::vector<uint8_t> SupportBitmap(const std::map<uint8_t, std::vector<uint8_t>>& pids, uint8_t base)
{
    // With Typical's PIDs and the computed PID 0x01, block 0 gives 98 19 00 03: PID 0x04 sets bit
    // 28, PID 0x1F bit 1, and the PIDs above 0x20 set bit 0.
    uint32_t bits = 0;
    for (const auto& p : pids) {
        int pid = p.first;
        if (pid > base && pid <= base + 32)
            bits |= 1u << (32 - (pid - base));
        // Any higher PID sets this bit, even one several blocks on, so a host that follows the
        // chain gets across an empty block.
        if (pid > base + 32)
            bits |= 1u;
    }
    return {static_cast<uint8_t>(bits >> 24), static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 8),
            static_cast<uint8_t>(bits)};
}

}  // namespace

std::vector<uint8_t> ElmSimRamp::At(int64_t nowNs) const
{
    // The minimum keeps half above zero for the division below, even with a period of 0.
    const uint64_t period = std::max<uint64_t>(periodMs, 2) * 1000000ull;
    const uint64_t phase = static_cast<uint64_t>(nowNs < 0 ? 0 : nowNs) % period;
    const uint64_t half = period / 2;
    const uint64_t rise = phase < half ? phase : period - phase;
    // A high at or below low holds the value at low instead of wrapping the unsigned difference.
    const uint64_t span = high > low ? high - low : 0;
    // For 3200 to 12000 over 20 s, at 5 s rise is half of half, so the value is 3200 + 4400 =
    // 7600, sent as 1D B0. At 15 s it is the same on the way down.
    const uint32_t value = low + static_cast<uint32_t>(span * rise / half);
    std::vector<uint8_t> bytes(static_cast<size_t>(width));
    // Highest byte first. The value has 32 bits, so width must not exceed 4.
    for (int i = 0; i < width; ++i)
        bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
    return bytes;
}

std::vector<std::vector<uint8_t>> ElmSimEcu::Answer(const std::vector<uint8_t>& request, bool can, int64_t nowNs)
{
    // The match is on the complete request and comes before any built-in handling, so an explicit
    // answer to 04 leaves the codes and the lamp as they are.
    auto explicitAnswer = answers.find(request);
    if (explicitAnswer != answers.end())
        return explicitAnswer->second;
    if (request.empty())
        return {};
    uint8_t service = request[0];

    if (service == 0x01 && request.size() == 2) {
        uint8_t pid = request[1];
        // The monitor status is part of every emissions ECU.
        std::map<uint8_t, std::vector<uint8_t>> known = mode01;
        // Added to the local copy, not to mode01, so the status follows the current state and the
        // support bitmap still lists PID 0x01.
        if (emissions && !known.count(0x01)) {
            auto stored = dtcs.find(0x03);
            // The count has seven bits because the top bit is the lamp: two stored codes with the
            // lamp on give 0x82.
            const size_t count = stored == dtcs.end() ? 0 : std::min<size_t>(stored->second.size(), 0x7F);
            known[0x01] = {static_cast<uint8_t>((mil ? 0x80 : 0x00) | count), 0x07, monitorsSupported,
                           static_cast<uint8_t>(monitorsIncomplete & monitorsSupported)};
        }
        auto ramp = ramps.find(pid);
        // Only the requested PID's ramp is put in here. The bitmap sees other moving PIDs through
        // their mode01 values, which SetRamp makes sure exist.
        if (ramp != ramps.end())
            known[pid] = ramp->second.At(nowNs);
        auto value = known.find(pid);
        if (value != known.end()) {
            std::vector<uint8_t> reply = {0x41, pid};
            reply.insert(reply.end(), value->second.begin(), value->second.end());
            return {reply};
        }
        // A block is answered when it is the first or an earlier block
        // points to it; ECUs stay silent for PIDs they do not know.
        if (pid % 0x20 == 0) {
            std::vector<uint8_t> bitmap = SupportBitmap(known, pid);
            // Typical answers 0x40 because its PIDs 0x42 and 0x4D set the last bit of block 0x20,
            // but stays silent for 0x60, as nothing lies beyond 0x4D.
            bool announced = pid == 0 || (SupportBitmap(known, static_cast<uint8_t>(pid - 0x20))[3] & 1) != 0;
            if (announced) {
                std::vector<uint8_t> reply = {0x41, pid};
                reply.insert(reply.end(), bitmap.begin(), bitmap.end());
                return {reply};
            }
        }
        return {};
    }

    // The service number is also the key into dtcs. An ECU without codes still answers: 43 00 on
    // CAN, 43 and six zero bytes on the other buses.
    if ((service == 0x03 || service == 0x07 || service == 0x0A) && request.size() == 1) {
        auto list = dtcs.find(service);
        std::vector<uint16_t> codes;
        if (list != dtcs.end())
            codes = list->second;
        uint8_t positive = static_cast<uint8_t>(service + 0x40);
        if (can) {
            // CAN puts the number of codes before them: Typical's two stored codes give 43 02 04
            // 20 01 71.
            std::vector<uint8_t> reply = {positive, static_cast<uint8_t>(codes.size())};
            for (uint16_t code : codes) {
                reply.push_back(static_cast<uint8_t>(code >> 8));
                reply.push_back(static_cast<uint8_t>(code));
            }
            return {reply};
        }
        // Byte buses carry three codes a message, padded with zeros.
        std::vector<std::vector<uint8_t>> replies;
        size_t i = 0;
        // The body runs at least once, which produces the all-zero message for an empty list; four
        // codes make two messages.
        do {
            std::vector<uint8_t> reply = {positive};
            for (int k = 0; k < 3; ++k, ++i) {
                uint16_t code = i < codes.size() ? codes[i] : 0;
                reply.push_back(static_cast<uint8_t>(code >> 8));
                reply.push_back(static_cast<uint8_t>(code));
            }
            replies.push_back(reply);
        } while (i < codes.size());
        return replies;
    }

    if (service == 0x04 && request.size() == 1) {
        dtcs.erase(0x03);
        dtcs.erase(0x07);
        mil = false;
        // With the default monitors, PID 0x01 then reads 00 07 65 65.
        monitorsIncomplete = monitorsSupported;
        return {{0x44}};
    }

    if (service == 0x09 && request.size() == 2 && request[1] == 0x02 && !vin.empty()) {
        if (can) {
            // With a 17-character VIN this is 20 bytes, which ElmSimFrameMessage splits into three
            // frames.
            std::vector<uint8_t> reply = {0x49, 0x02, 0x01};
            reply.insert(reply.end(), vin.begin(), vin.end());
            return {reply};
        }
        // Five numbered messages of four bytes, the text right-aligned.
        std::vector<uint8_t> padded(20 > vin.size() ? 20 - vin.size() : 0, 0);
        // 17 characters get three leading zeros, so message 1 is 49 02 01 00 00 00 and the first
        // character, and message 5 ends with the last one.
        padded.insert(padded.end(), vin.begin(), vin.end());
        std::vector<std::vector<uint8_t>> replies;
        for (size_t k = 0; k * 4 < padded.size(); ++k) {
            std::vector<uint8_t> reply = {0x49, 0x02, static_cast<uint8_t>(k + 1)};
            for (size_t j = 0; j < 4; ++j)
                reply.push_back(k * 4 + j < padded.size() ? padded[k * 4 + j] : 0);
            replies.push_back(reply);
        }
        return replies;
    }
    // Other requests get silence rather than a negative response, including Mode $01 requests for
    // several PIDs at once.
    return {};
}

ElmSimVehicle ElmSimVehicle::Typical()
{
    ElmSimVehicle vehicle;
    ElmSimEcu engine;
    // The fixed values come before the ramps because SetPid ends a PID's ramp, while SetRamp keeps
    // the fixed value to fall back on.
    engine.SetPid(0x04, {0x66});                    // load
    engine.SetPid(0x05, {0x7B});                    // coolant
    engine.SetPid(0x0C, {0x1A, 0xF8});              // rpm
    engine.SetPid(0x0D, {0x32});                    // speed
    engine.SetPid(0x10, {0x01, 0x5E});              // air flow
    engine.SetPid(0x1F, {0x00, 0x8C});              // run time
    engine.SetPid(0x42, {0x36, 0x3C});              // module voltage
    engine.SetPid(0x4D, {0x00, 0x00});              // time with MIL on
    engine.SetPid(0x24, {0x80, 0x00, 0x80, 0x00});  // O2 sensor lambda and voltage
    engine.dtcs[0x03] = {0x0420, 0x0171};
    engine.mil = true;
    engine.vin = "1G1JC5444R7252367";
    // A slow drive around town: idle to 3000 rpm over 20 s, 0 to 100 km/h
    // over 40 s, the load and the air flow with the engine speed.
    ElmSimRamp rpm;
    // Raw engine speed is in quarter turns per minute; the fixed 1A F8 is 6904, or 1726 rpm.
    rpm.low = 800 * 4;
    rpm.high = 3000 * 4;
    rpm.width = 2;
    engine.SetRamp(0x0C, rpm);
    ElmSimRamp speed;
    speed.high = 100;
    speed.periodMs = 40000;
    engine.SetRamp(0x0D, speed);
    ElmSimRamp load;
    // 0x33 to 0x99 is 20 to 60 % of 255. Load and air flow keep the default 20 s period, so they
    // peak together with the engine speed.
    load.low = 0x33;
    load.high = 0x99;
    engine.SetRamp(0x04, load);
    ElmSimRamp airFlow;
    // In hundredths of a gram per second: 2.5 to 25 g/s.
    airFlow.low = 250;
    airFlow.high = 2500;
    airFlow.width = 2;
    engine.SetRamp(0x10, airFlow);
    vehicle.ecus.push_back(engine);
    return vehicle;
}

uint8_t ElmSimChecksum(const std::vector<uint8_t>& bytes)
{
    uint32_t sum = 0;
    for (uint8_t b : bytes)
        sum += b;
    return static_cast<uint8_t>(sum);
}

uint8_t ElmSimJ1850Crc(const std::vector<uint8_t>& bytes)
{
    uint8_t crc = 0xFF;
    for (uint8_t b : bytes) {
        crc ^= b;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80) ? static_cast<uint8_t>((crc << 1) ^ 0x1D) : static_cast<uint8_t>(crc << 1);
    }
    // The register starts at all ones and the result is inverted, as SAE J1850 requires; empty
    // input gives 0x00.
    return static_cast<uint8_t>(~crc);
}

std::vector<ElmSimFrame> ElmSimFrameMessage(int protocol, const ElmSimEcu& ecu, const std::vector<uint8_t>& data)
{
    std::vector<ElmSimFrame> frames;
    if (ElmSimIsCan(protocol)) {
        // Address 0x10 gives 18DAF110: from the ECU to the tester at F1.
        uint32_t id = ElmSimIsCan29(protocol) ? 0x18DAF100u | ecu.address : ecu.canId;
        auto frame = [&](std::vector<uint8_t> payload) {
            payload.resize(8, ecu.padding);
            ElmSimFrame f;
            f.canId = id;
            f.payload = std::move(payload);
            frames.push_back(std::move(f));
        };
        if (data.size() <= 7) {
            std::vector<uint8_t> payload = {static_cast<uint8_t>(data.size())};
            payload.insert(payload.end(), data.begin(), data.end());
            frame(payload);
            return frames;
        }
        // The first frame has twelve bits for the length, so data beyond 4095 bytes is not sent.
        size_t length = data.size() > 0xFFF ? 0xFFF : data.size();
        std::vector<uint8_t> first = {static_cast<uint8_t>(0x10 | (length >> 8)), static_cast<uint8_t>(length)};
        first.insert(first.end(), data.begin(), data.begin() + 6);
        frame(first);
        uint8_t sequence = 1;
        // The first frame took six bytes and each later one takes up to seven. A 20-byte message
        // starts 10 14 and goes on with 21 and 22; after 2F the number wraps to 20.
        for (size_t at = 6; at < length; at += 7, sequence = (sequence + 1) & 0x0F) {
            std::vector<uint8_t> next = {static_cast<uint8_t>(0x20 | sequence)};
            size_t end = at + 7 < length ? at + 7 : length;
            next.insert(next.end(), data.begin() + at, data.begin() + end);
            frame(next);
        }
        return frames;
    }

    // A byte-bus message is one frame whatever its length, which is why Answer already splits
    // codes and VIN into short messages.
    ElmSimFrame f;
    switch (protocol) {
    case kElmSimJ1850Pwm:
        f.header = {0x41, 0x6B, ecu.address};
        break;
    case kElmSimKwpSlow:
    case kElmSimKwpFast:
        // The low six bits carry the data length: three data bytes give 83 F1 10.
        f.header = {static_cast<uint8_t>(0x80 | (data.size() & 0x3F)), 0xF1, ecu.address};
        break;
    default:  // VPW and ISO 9141
        f.header = {0x48, 0x6B, ecu.address};
        break;
    }
    f.payload = data;
    // The check covers header and data: on ISO 9141, 48 6B 10 41 05 7B adds up to 0x184, so the
    // byte is 0x84.
    std::vector<uint8_t> all = f.header;
    all.insert(all.end(), data.begin(), data.end());
    f.check = (protocol == kElmSimJ1850Pwm || protocol == kElmSimJ1850Vpw) ? ElmSimJ1850Crc(all) : ElmSimChecksum(all);
    frames.push_back(std::move(f));
    return frames;
}
