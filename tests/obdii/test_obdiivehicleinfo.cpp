// Vehicle information against the fake adapter: the VIN methods, the Mode
// $09 helper and data blocks.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "obdii/obdiicanframehelper.h"
#include "obdii/obdiidatabase.h"
#include "obdii/obdiidatablock.h"
#include "obdii/obdiidiagnosticsystem.h"
#include "obdii/obdiienvironment.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiilog.h"
#include "obdii/obdiimessage.h"
#include "obdii/obdiimode09helper.h"
#include "obdii/obdiivehicleinfomanager.h"
#include "obdii/obdiivehicleselection.h"
#include "obdii/pvehiclemoduleinfo.h"
#include "sim/obdii/fakeobdiiinterface.h"
#include "sim/obdii/obdiifixturedatabase.h"

namespace {

// Seventeen characters, which the tests cut up by protocol: 1+4+4+4+4 in the J1850 Mode $09
// replies, 5+6+6 in GM blocks 1-3, 6+6+5 in the GM $2A blocks, and five reads of four bytes for
// Ford, the last one padded.
const char kVin[] = "1G1JC5444R7252367";

// Global because the log callback is a plain function and has no object to write to. SetUp empties
// it before each test.
std::vector<std::pair<uint32_t, std::u16string>> g_Lines;

// The line holds its own copy of the text, so it stays readable after the logger has finished with
// its buffer.
void CaptureLog(uint32_t level, const PChar* text)
{
    g_Lines.emplace_back(level, text);
}

// Narrows each unit with a cast, so it gives a true result only for ASCII text. It reads up to the
// terminating zero, and a null pointer is not allowed.
std::string Ascii(const PChar* text)
{
    std::string ascii;
    for (; *text; ++text)
        ascii += static_cast<char>(*text);
    return ascii;
}

// Turns "1G" into "31 47", the form in which the fake adapter's replies are written.
std::string HexOf(const std::string& ascii)
{
    return FakeHexText(reinterpret_cast<const uint8_t*>(ascii.data()), static_cast<uint32_t>(ascii.size()));
}

// The module names the systems of the tests know: each system reads one
// table of a fixture database, made once for the whole program.
const std::string& ModuleNameDatabasePath()
{
    // Both statics are set up on the first call, and later calls return the same path. The fixture
    // object comes first because the path is built from it, and it lives until the program ends.
    static ObdiiFixtureDatabase fixtures;
    // The two tables overlap on 7E8 under different names, so a test can tell which system's name
    // was taken. 10 is known only to the first table and 18 only to the second.
    static const std::string path = fixtures.Build(
        "modules.db", {"testvehicles.sql"},
        "CREATE TABLE MODULES_ONE (RANGE_START TEXT, RANGE_END TEXT, NAME TEXT);"
        "INSERT INTO MODULES_ONE VALUES ('10', '10', 'PCM'), ('7E8', '7E8', 'ECM');"
        "CREATE TABLE MODULES_TWO (RANGE_START TEXT, RANGE_END TEXT, NAME TEXT);"
        "INSERT INTO MODULES_TWO VALUES ('18', '18', 'TCM'), ('7E8', '7E8', 'Engine (second)');");
    return path;
}

// A CAN adapter whose ECU answers in raw frames, which the adapter passes
// through its frame helper as a driver does.
class CanFramesAdapter : public FakeObdiiInterface {
public:
    // Only sets up the answer; nothing is on the bus until a matching request is sent. Each later
    // match starts the same frames afresh, and a second call replaces both request and frames.
    void AnswerWithFrames(const char* request, std::vector<std::string> frames)
    {
        m_Request = FakeHex(request);
        m_Frames = std::move(frames);
    }

protected:
    // The base class sends first, so the request is recorded and may be refused as usual; a
    // refused one puts no frames on the bus.
    bool RealSendObdiiMessage(const ObdiiMessage& message) override
    {
        const bool sent = FakeObdiiInterface::RealSendObdiiMessage(message);
        // Compares only the start of the message, so a longer request with the same first bytes
        // matches too. The length test has to come first, because std::equal reads as many bytes
        // from the message as m_Request holds.
        if (sent && message.GetDataLength() >= m_Request.size() &&
            std::equal(m_Request.begin(), m_Request.end(), message.GetData()))
            m_OnTheBus.assign(m_Frames.begin(), m_Frames.end());
        return sent;
    }
    // Feeds frames to the helper until one completes a message. The first and middle frames of a
    // long reply yield 0 and the loop goes on; frames behind the completing one wait for the next
    // call. With nothing delivered, the base class gets its turn with the time-out.
    bool RealReceivePendingObdiiMessages(uint32_t timeoutMs) override
    {
        uint32_t delivered = 0;
        while (!m_OnTheBus.empty() && delivered == 0) {
            delivered = m_Helper.ProcessCanFrame(FakeCanFrame(m_OnTheBus.front().c_str()), this);
            m_OnTheBus.pop_front();
        }
        return delivered ? true : FakeObdiiInterface::RealReceivePendingObdiiMessages(timeoutMs);
    }

private:
    ObdiiCanFrameHelper m_Helper;
    std::vector<uint8_t> m_Request;
    std::vector<std::string> m_Frames;
    // Frames still to be delivered. A new match overwrites what is left.
    std::deque<std::string> m_OnTheBus;
};

// One connected vehicle: the fake adapter on a protocol, its instance with
// a short response time-out and one diagnostic system that knows the
// engine controllers' names.
template <class Adapter = FakeObdiiInterface>
struct Rig {
    // The adapter gets its instance, clock and protocol before it is attached, so the instance
    // never sees a half-prepared one. The short time-out matters for the many cases where an ECU
    // stays silent.
    explicit Rig(ObdiiProtocolCode protocol)
    {
        instance.GetEnvironment()->SetNumber(kObdiiEnvResponseTimeout, 20);
        fake.SetInstance(&instance);
        fake.SetClock(FakeObdiiClock::Now);
        fake.SetProtocol(protocol);
        instance.SetInterface(&fake);
        // EXPECT_TRUE is needed here, since the ASSERT macros contain a return statement that a
        // constructor cannot hold.
        EXPECT_TRUE(database.Open(Utf8ToWideString(ModuleNameDatabasePath().c_str()), PString()));
        system = NewSystem(u"MODULES_ONE");
        instance.GetVehicleSelection()->AddDiagnosticSystem(system);
    }
    // Detaches the adapter while both objects are still whole. The members are then destroyed in
    // reverse order, so the instance goes before the adapter it had pointed to.
    ~Rig() { instance.SetInterface(nullptr); }

    // The data of every request sent.
    std::vector<std::string> Sent() const
    {
        std::vector<std::string> sent;
        for (const FakeObdiiSend& send : fake.GetSends())
            sent.push_back(FakeHexText(send.message.GetData(), send.message.GetDataLength()));
        return sent;
    }

    // A system, for the vehicle selection to own, that names modules from
    // the table.
    ObdiiDiagnosticSystem* NewSystem(const char16_t* table)
    {
        // The caller must pass the result on to the vehicle selection, or it leaks. The system
        // refers to the rig's database, which all systems of one rig share.
        ObdiiDiagnosticSystem* named = new ObdiiDiagnosticSystem(&database);
        PArrayString tables;
        tables.Add(table);
        named->SetModuleNameTables(tables);
        return named;
    }

    Adapter fake;
    ObdiiInstance instance;
    // Must stay below the instance, whose address it takes while it is being built.
    ObdiiDatabase database{&instance};
    // Not owned here: the vehicle selection has it from the constructor on.
    ObdiiDiagnosticSystem* system;
    ObdiiVehicleInfoManager manager;
    // Separate from the instance's own store, so that a test can tell which of the two a value
    // went into.
    PVehicleModuleInfo store;
};

// "address type name value" of every item of the store, module by module.
std::vector<std::string> Filed(PVehicleModuleInfo& store)
{
    // Asks each module for item 0, 1, 2 and so on until GetModuleData returns false. A module
    // entry without items therefore adds no line, and a module listed twice would show its items
    // twice.
    std::vector<std::string> filed;
    for (uint32_t m = 0; m < store.GetModuleCount(); ++m) {
        const uint32_t address = store.GetModuleAddress(m);
        uint32_t type = 0;
        PString name, value;
        for (uint32_t i = 0; store.GetModuleData(address, i, type, name, value); ++i) {
            char prefix[32];
            // The longest prefix is eight hex digits, ten decimal digits and two spaces, 20
            // characters, which fits the buffer with its terminator.
            snprintf(prefix, sizeof prefix, "%X %u ", address, type);
            filed.push_back(prefix + Ascii(name.GetText()) + " " + Ascii(value.GetText()));
        }
    }
    return filed;
}

// Gives access to what Filed leaves out, the module name and the protocol.
std::string Document(PVehicleModuleInfo& store)
{
    PString text;
    store.SaveToString(text);
    return Ascii(text.GetText());
}

std::vector<FakeReply> Replies(std::initializer_list<const char*> replies)
{
    std::vector<FakeReply> out;
    for (const char* reply : replies)
        out.emplace_back(FakeHex(reply));
    return out;
}

// The VID block of a Ford PCM: its address answer, then every four bytes
// from base + offset on, the block holding the text.
void FordVidBlock(FakeObdiiInterface& fake, int ecu, const char* addressReply, uint32_t base, uint32_t offset,
                  const std::string& content)
{
    // The answer to this request tells the reader where the block starts. It must encode the same
    // base as the rules below, or the reads find no rule.
    fake.AddRule(ecu, FakeHex("22 11 00"), Replies({addressReply}));
    // One rule for each four bytes. The 17 characters of a VIN give five rules, at 0, 4, 8, 12 and
    // 16, and the last one holds a single character.
    for (uint32_t read = 0; read < content.size(); read += 4) {
        // With base 0x010000 and offset 0x80 the first address is 0x010080, so the request is 23
        // 01 00 80 and its reply 63 00 80 31 47 31 4A.
        const uint32_t address = base + offset + read;
        std::string bytes = content.substr(read, 4);
        // Fills up a short last piece with zeros, as a read is answered with four bytes.
        bytes.resize(4, '\0');
        const uint8_t request[] = {0x23, uint8_t(address >> 16), uint8_t(address >> 8), uint8_t(address)};
        // The reply repeats only the low two bytes of the address, which start at the third byte
        // of the request.
        const std::string reply = "63 " + FakeHexText(request + 2, 2) + " " + HexOf(bytes);
        fake.AddRule(ecu, std::vector<uint8_t>(request, request + 4), Replies({reply.c_str()}));
    }
}

// Log callback and debug level are global, so each test gets them set up anew and switched off
// again afterwards. Level 3 lets through the messages the tests look for, but not the block dump
// of level 5.
class VehicleInfoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_Lines.clear();
        ObdiiSetLogCallback(CaptureLog);
        ObdiiSetDebugLevel(3);
    }
    void TearDown() override
    {
        ObdiiSetLogCallback(nullptr);
        ObdiiSetDebugLevel(0);
    }
    // Compares whole lines, so the text must include the newline where the logger writes one. The
    // level of the line is ignored.
    static bool Logged(const std::u16string& text)
    {
        for (const auto& line : g_Lines) {
            if (line.second == text)
                return true;
        }
        return false;
    }
};

TEST_F(VehicleInfoTest, J1850VehicleGivesItsVinInFiveReplies)
{
    Rig<> rig(OBDII_J1850VPW);
    const int pcm = rig.fake.AddEcu(FakeEcu::KLine(0x10));
    // The first reply carries three zero bytes before its one character and the other four carry
    // four each: 1 + 4 × 4 = 17. The third byte numbers the replies from 1 to 5.
    rig.fake.AddRule(pcm, FakeHex("09 02"),
                     Replies({"49 02 01 00 00 00 31", "49 02 02 47 31 4A 43", "49 02 03 35 34 34 34",
                              "49 02 04 52 37 32 35", "49 02 05 32 33 36 37"}));

    EXPECT_EQ(rig.manager.RetrieveVin(rig.system, &rig.store), kObdiiStatusSuccess);
    EXPECT_EQ(Filed(rig.store), std::vector<std::string>{std::string("10 1 VIN ") + kVin});
    EXPECT_NE(Document(rig.store).find("module_address=\"10\" module_name=\"PCM\" protocol=\"10\""), std::string::npos);
    // Every method ran though the first had found the VIN; the PWM ones did
    // not fit the bus and sent nothing.
    EXPECT_EQ(rig.Sent(), (std::vector<std::string>{"09 02", "3C 01", "2A 01 42", "2A 01 6B"}));
    // The session's own store is left alone while a store is handed in.
    EXPECT_EQ(rig.instance.GetModuleInfo()->GetModuleCount(), 0u);
}

TEST_F(VehicleInfoTest, CanVehicleGivesItsVinInFramesAndOnlyTheSaeMethodFits)
{
    Rig<CanFramesAdapter> rig(OBDII_ISO15765_11BIT_500);
    rig.fake.AddEcu(FakeEcu::Can11(0x7E8));
    // The length 0x14 is 20 bytes: 49 02 01 and the 17 characters. The first frame carries six of
    // them and the next two seven each. The ECU added above has no rules of its own, so the answer
    // comes only from these frames.
    rig.fake.AnswerWithFrames("09 02", {"07E8: 10 14 49 02 01 31 47 31", "07E8: 21 4A 43 35 34 34 34 52",
                                        "07E8: 22 37 32 35 32 33 36 37"});
    EXPECT_EQ(rig.manager.RetrieveVin(rig.system, &rig.store), kObdiiStatusSuccess);
    EXPECT_EQ(Filed(rig.store), std::vector<std::string>{std::string("7E8 1 VIN ") + kVin});
    // The document writes the address in lower-case hex, while Filed prints it in upper case.
    EXPECT_NE(Document(rig.store).find("module_address=\"7e8\" module_name=\"ECM\" protocol=\"14\""),
              std::string::npos);
    EXPECT_EQ(rig.Sent(), std::vector<std::string>{"09 02"});

    using Method = std::function<ObdiiStatusCode()>;
    ObdiiVehicleInfoManager& manager = rig.manager;
    ObdiiDiagnosticSystem* system = rig.system;
    // Called directly, the methods show the status that RetrieveVin does not pass on: it reported
    // success above although these do not fit a CAN bus.
    for (const Method& method : {Method([&] { return manager.RetrieveVinGmMethod1(system); }),
                                 Method([&] { return manager.RetrieveVinGmMethod2(system); }),
                                 Method([&] { return manager.RetrieveVinGmMethod3(system); }),
                                 Method([&] { return manager.RetrieveVinFordVid(system, true); }),
                                 Method([&] { return manager.RetrieveVinFordVid(system, false); })})
        EXPECT_EQ(method(), kObdiiStatusWrongProtocolType);
    // Still only the 09 02 from before, so the protocol is checked before anything is sent.
    EXPECT_EQ(rig.Sent().size(), 1u);
}

TEST_F(VehicleInfoTest, GmAndFordMethodsReadTheirBlocks)
{
    enum Method { kGm1, kGm2, kGm3, kFordHigh, kFordLow };
    // Each case names a bus, what the ECU on it answers, the method to call, and both the status
    // and the VIN expected. Status and VIN are checked apart, since a method can succeed and file
    // nothing.
    struct Case {
        const char* name;
        ObdiiProtocolCode protocol;
        std::function<void(FakeObdiiInterface&, int)> vehicle;
        Method method;
        ObdiiStatusCode result;
        std::string vin;  // filed; empty for nothing
    };
    auto gmBlocks = [](const char* block1, const char* block2, const char* block3) {
        // Captures by value because the returned function runs after this call has ended. The
        // pointers stay good since the cases pass string literals.
        return [=](FakeObdiiInterface& fake, int pcm) {
            fake.AddRule(pcm, FakeHex("3C 01"), Replies({block1}));
            fake.AddRule(pcm, FakeHex("3C 02"), Replies({block2}));
            fake.AddRule(pcm, FakeHex("3C 03"), Replies({block3}));
        };
    };
    auto gmRequests = [](const char* ids, const char* reply1, const char* reply2, const char* reply3) {
        return [=](FakeObdiiInterface& fake, int pcm) {
            // Must hold three block ids, as the loop below reads exactly three. "42 43 44" makes
            // the requests 2A 01 42, 2A 01 43 and 2A 01 44.
            const std::vector<uint8_t> blocks = FakeHex(ids);
            const char* replies[] = {reply1, reply2, reply3};
            for (int i = 0; i < 3; ++i)
                fake.AddRule(pcm, {0x2A, 0x01, blocks[i]}, Replies({replies[i]}));
        };
    };
    // Puts the text at 0x010080. Counted from 0, kFordLow takes the address from bytes 4-6 of the
    // reply and kFordHigh from bytes 3-5. Read the wrong way, 62 11 00 01 00 00 BB gives 0x0000BB,
    // where no rule answers, hence the expected kObdiiStatusNoResponse.
    auto ford = [](const char* addressReply, const std::string& content) {
        return [=](FakeObdiiInterface& fake, int pcm) { FordVidBlock(fake, pcm, addressReply, 0x010000, 0x80, content); };
    };
    const std::string vin = kVin;
    // Bytes 00 and FF are dropped from GM blocks, so 35 34 00 34 FF 37 leaves "5447" and a VIN of
    // 15 characters is still filed. A $2A block that starts with 00 counts as empty and fails the
    // method. The Ford method files only a full VIN: with 16 usable characters it returns success
    // but stores nothing. A refusal gives kObdiiStatusGeneralResponse for $3C but
    // kObdiiStatusUnrecognizedResponse for $2A.
    const Case cases[] = {
        {"GM blocks 1-3", OBDII_J1850VPW,
         gmBlocks("7C 01 00 31 47 31 4A 43", "7C 02 35 34 34 34 52 37", "7C 03 32 35 32 33 36 37"), kGm1,
         kObdiiStatusSuccess, vin},
        {"GM block padding dropped", OBDII_J1850VPW,
         gmBlocks("7C 01 00 31 47 31 4A 43", "7C 02 35 34 00 34 FF 37", "7C 03 32 35 32 33 36 37"), kGm1,
         kObdiiStatusSuccess, "1G1JC5447252367"},
        {"GM block of 5 bytes", OBDII_J1850VPW,
         gmBlocks("7C 01 00 31 47 31 4A 43", "7C 02 35 34 34 34 52", "7C 03 32 35 32 33 36 37"), kGm1,
         kObdiiStatusUnrecognizedResponse, ""},
        {"GM block refused", OBDII_J1850VPW, [](FakeObdiiInterface& f, int pcm) { f.AddNegativeRule(pcm, FakeHex("3C"), 0x12); },
         kGm1, kObdiiStatusGeneralResponse, ""},
        {"GM block silent", OBDII_J1850VPW, [](FakeObdiiInterface&, int) {}, kGm1, kObdiiStatusNoResponse, ""},
        {"GM $2A B C D", OBDII_J1850VPW,
         gmRequests("42 43 44", "6A 42 31 47 31 4A 43 35", "6A 43 34 34 34 52 37 32", "6A 44 35 32 33 36 37 FF"), kGm2,
         kObdiiStatusSuccess, vin},
        {"GM $2A k l m", OBDII_J1850VPW,
         gmRequests("6B 6C 6D", "6A 6B 31 47 31 4A 43 35", "6A 6C 34 34 34 52 37 32", "6A 6D 35 32 33 36 37 31"), kGm3,
         kObdiiStatusSuccess, vin},
        {"GM $2A padding dropped", OBDII_J1850VPW,
         gmRequests("42 43 44", "6A 42 31 47 31 4A 43 35", "6A 43 34 34 34 52 37 32", "6A 44 35 32 FF 00"), kGm2,
         kObdiiStatusSuccess, "1G1JC5444R7252"},
        {"GM $2A empty block", OBDII_J1850VPW,
         gmRequests("42 43 44", "6A 42 00 47 31 4A 43 35", "6A 43 34 34 34 52 37 32", "6A 44 35 32 33 36 37 FF"), kGm2,
         kObdiiStatusUnrecognizedResponse, ""},
        {"GM $2A refused", OBDII_J1850VPW, [](FakeObdiiInterface& f, int pcm) { f.AddNegativeRule(pcm, FakeHex("2A"), 0x31); },
         kGm3, kObdiiStatusUnrecognizedResponse, ""},
        {"GM on PWM", OBDII_J1850PWM, gmBlocks("7C 01 00 31 47 31 4A 43", "7C 02", "7C 03"), kGm1,
         kObdiiStatusWrongProtocolType, ""},
        {"Ford VID, address in bytes 4-6", OBDII_J1850PWM, ford("62 11 00 AA 01 00 00", vin), kFordLow,
         kObdiiStatusSuccess, vin},
        {"Ford VID, address in bytes 3-5", OBDII_J1850PWM, ford("62 11 00 01 00 00 BB", vin), kFordHigh,
         kObdiiStatusSuccess, vin},
        {"Ford VID, address read the other way", OBDII_J1850PWM, ford("62 11 00 01 00 00 BB", vin), kFordLow,
         kObdiiStatusNoResponse, ""},
        {"Ford VID of 16 characters", OBDII_J1850PWM, ford("62 11 00 AA 01 00 00", "1G1JC5444R725236\xFF"), kFordLow,
         kObdiiStatusSuccess, ""},
        {"Ford VID address refused", OBDII_J1850PWM,
         [](FakeObdiiInterface& f, int pcm) { f.AddNegativeRule(pcm, FakeHex("22"), 0x31); }, kFordLow,
         kObdiiStatusGeneralResponse, ""},
        {"Ford VID address cut short", OBDII_J1850PWM, ford("62 11 00 AA 01 00", vin), kFordLow,
         kObdiiStatusMessageTooShort, ""},
        {"Ford VID read cut short", OBDII_J1850PWM,
         [](FakeObdiiInterface& f, int pcm) {
             f.AddRule(pcm, FakeHex("22 11 00"), Replies({"62 11 00 AA 01 00 00"}));
             // Three data bytes where a read needs four. The rule names only the service byte, so
             // it answers a read at any address.
             f.AddRule(pcm, FakeHex("23"), Replies({"63 00 80 31 47 31"}));
         },
         kFordLow, kObdiiStatusMessageTooShort, ""},
        {"Ford VID read refused", OBDII_J1850PWM,
         [](FakeObdiiInterface& f, int pcm) {
             f.AddRule(pcm, FakeHex("22 11 00"), Replies({"62 11 00 AA 01 00 00"}));
             f.AddNegativeRule(pcm, FakeHex("23"), 0x33);
         },
         kFordLow, kObdiiStatusGeneralResponse, ""},
        {"Ford on VPW", OBDII_J1850VPW, ford("62 11 00 AA 01 00 00", vin), kFordHigh, kObdiiStatusWrongProtocolType, ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // A new rig for each case, so that no rule, request or filed value carries over to the
        // next.
        Rig<> rig(test.protocol);
        test.vehicle(rig.fake, rig.fake.AddEcu(FakeEcu::KLine(0x10)));
        // Within RetrieveVin the methods file into the store handed in;
        // here, into the session's own.
        ObdiiStatusCode result = 0;
        switch (test.method) {
        case kGm1: result = rig.manager.RetrieveVinGmMethod1(rig.system); break;
        case kGm2: result = rig.manager.RetrieveVinGmMethod2(rig.system); break;
        case kGm3: result = rig.manager.RetrieveVinGmMethod3(rig.system); break;
        case kFordHigh: result = rig.manager.RetrieveVinFordVid(rig.system, true); break;
        case kFordLow: result = rig.manager.RetrieveVinFordVid(rig.system, false); break;
        }
        EXPECT_EQ(result, test.result);
        std::vector<std::string> expected;
        // An empty VIN means that the store must have no items at all, whatever the status.
        if (!test.vin.empty())
            expected.push_back("10 1 VIN " + test.vin);
        EXPECT_EQ(Filed(*rig.instance.GetModuleInfo()), expected);
        // A method that does not fit the bus must return before it sends anything.
        if (result == kObdiiStatusWrongProtocolType) {
            EXPECT_TRUE(rig.Sent().empty());
        }
    }
}

TEST_F(VehicleInfoTest, FordVidReadsWalkTheBlockFourBytesAtATime)
{
    Rig<> rig(OBDII_J1850PWM);
    const int pcm = rig.fake.AddEcu(FakeEcu::KLine(0x10));
    FordVidBlock(rig.fake, pcm, "62 11 00 AA 01 00 00", 0x010000, 0x80, kVin);
    PArrayUint8 bytes;
    // A leftover byte, to show that the read replaces the array's content and does not append to
    // it.
    bytes.Add(0xEE);
    // Six bytes take two reads, at 0x80 and 0x84. These bring eight, and the two surplus ones are
    // cut off.
    EXPECT_EQ(rig.manager.ReadFordVidBlockBytes(rig.system, bytes, 0x80, 6, false, false), kObdiiStatusSuccess);
    EXPECT_EQ(FakeHexText(bytes.GetStorage(), bytes.GetCount()), "31 47 31 4A 43 35");
    EXPECT_EQ(rig.Sent(), (std::vector<std::string>{"22 11 00", "23 01 00 80", "23 01 00 84"}));
    for (const FakeObdiiSend& send : rig.fake.GetSends()) {
        EXPECT_EQ(FakeHexText(send.message.GetHeaderBytes(), send.message.GetHeaderLength()), "64 10 F1");
        // Picks out the memory reads; the 22 request for the address is not held to a single
        // expected response.
        if (send.message.GetDataByte(0) == 0x23) {
            EXPECT_EQ(send.expectedResponses, 1);
        }
    }

    // A PTEC takes a 00 after the service; a count of 0 only finds the block.
    rig.fake.ClearRecords();
    // The rules know only the form without the extra 00, so this read gets no answer. Only the
    // request matters here, and the status is left unchecked.
    rig.manager.ReadFordVidBlockBytes(rig.system, bytes, 0x80, 1, false, true);
    EXPECT_EQ(rig.Sent(), (std::vector<std::string>{"22 11 00", "23 00 01 00 80"}));
    rig.fake.ClearRecords();
    EXPECT_EQ(rig.manager.ReadFordVidBlockBytes(rig.system, bytes, 0x80, 0, false, false), kObdiiStatusSuccess);
    EXPECT_EQ(rig.Sent(), std::vector<std::string>{"22 11 00"});
    EXPECT_EQ(bytes.GetCount(), 0u);
}

TEST_F(VehicleInfoTest, FordVidBlockIsDumpedAtDebugLevelFive)
{
    // Set before the call, and after SetUp has chosen level 3.
    ObdiiSetDebugLevel(5);
    Rig<> rig(OBDII_J1850PWM);
    const int pcm = rig.fake.AddEcu(FakeEcu::KLine(0x10));
    // 128 bytes of filler put the VIN at offset 0x80, where the method looks for it. The block is
    // then filled up to the 256 bytes of a full dump.
    std::string block(128, 'x');
    block += kVin;
    block.resize(256, '-');
    // Offset 0 this time, so the rules cover the whole block from 0x010000 to 0x0100FF in 64
    // reads.
    FordVidBlock(rig.fake, pcm, "62 11 00 AA 01 00 00", 0x010000, 0, block);
    EXPECT_EQ(rig.manager.RetrieveVinFordVid(rig.system, false), kObdiiStatusSuccess);
    EXPECT_EQ(Filed(*rig.instance.GetModuleInfo()), std::vector<std::string>{std::string("10 1 VIN ") + kVin});
    EXPECT_TRUE(Logged(u"Trying Ford VID block (bVidAddrIsHighBytes = 0) method for retrieving VIN...\n"));
    EXPECT_TRUE(Logged(u"Dumping Ford VID block..."));
    EXPECT_TRUE(Logged(u"Got 256 bytes of Ford VID block data:\n"));
    // A row shows 16 bytes, so the last character of the VIN, a 7, falls into the row for 0090.
    EXPECT_TRUE(Logged(u"0080: 31 47 31 4A 43 35 34 34 34 52 37 32 35 32 33 36 1G1JC5444R725236\n"));
    EXPECT_TRUE(Logged(u"00F0: 2D 2D 2D 2D 2D 2D 2D 2D 2D 2D 2D 2D 2D 2D 2D 2D ----------------\n"));
    // 64 reads for the dump, then 5 for the VIN, each after the address.
    EXPECT_EQ(rig.Sent().size(), 2u + 64u + 5u);

    // Below level 5 nothing is dumped.
    ObdiiSetDebugLevel(3);
    // Clears the requests of the first run, so the count below is that of the second alone: one
    // for the address and five for the VIN.
    rig.fake.ClearRecords();
    EXPECT_EQ(rig.manager.RetrieveVinFordVid(rig.system, false), kObdiiStatusSuccess);
    EXPECT_EQ(rig.Sent().size(), 1u + 5u);
}

TEST_F(VehicleInfoTest, Mode09ValuesAreFiledPerEcu)
{
    const std::string canVin = "49 02 01 " + HexOf(kVin);
    // The length is the number of value bytes expected, without the 49, the info type and the
    // count byte. With text set the bytes are filed as characters, otherwise as hex digits, so 31
    // 47 becomes "3147". A reply that is negative, too short or unprintable files nothing and ends
    // in kObdiiStatusModuleInfoValueNotFound, which differs from no reply at all.
    struct Case {
        const char* name;
        std::function<void(FakeObdiiInterface&)> vehicle;
        uint8_t infoType;
        uint32_t length;
        bool text;
        ObdiiStatusCode result;
        std::vector<std::string> filed;
    } cases[] = {
        {"two ECUs",
         [&](FakeObdiiInterface& f) {
             // Both ECUs answer the same request with different VINs, so a value filed under the
             // wrong address would show.
             f.AddRule(f.AddEcu(FakeEcu::Can11(0x7E8)), FakeHex("09 02"), Replies({canVin.c_str()}));
             f.AddRule(f.AddEcu(FakeEcu::Can11(0x7E9)), FakeHex("09 02"),
                       Replies({"49 02 01 31 46 54 46 57 31 45 46 34 42 4B 44 35 30 31 37 36"}));
         },
         0x02, 17, true, kObdiiStatusSuccess,
         {std::string("7E8 1 VIN ") + kVin, "7E9 1 VIN 1FTFW1EF4BKD50176"}},
        {"hex digits", [](FakeObdiiInterface& f) { f.AddRule(f.AddEcu(FakeEcu::Can11(0x7E8)), FakeHex("09 0A"), Replies({"49 0A 01 31 47"})); },
         0x0A, 2, false, kObdiiStatusSuccess, {"7E8 1 VIN 3147"}},
        {"a negative reply alone",
         [](FakeObdiiInterface& f) { f.AddNegativeRule(f.AddEcu(FakeEcu::Can11(0x7E8)), FakeHex("09 02"), 0x12); }, 0x02,
         17, true, kObdiiStatusModuleInfoValueNotFound, {}},
        {"a value one byte short",
         [](FakeObdiiInterface& f) { f.AddRule(f.AddEcu(FakeEcu::Can11(0x7E8)), FakeHex("09 02"), Replies({"49 02 01 31 47"})); },
         0x02, 3, true, kObdiiStatusModuleInfoValueNotFound, {}},
        {"a value of unprintable bytes",
         [](FakeObdiiInterface& f) { f.AddRule(f.AddEcu(FakeEcu::Can11(0x7E8)), FakeHex("09 02"), Replies({"49 02 01 00 FF 7F"})); },
         0x02, 3, true, kObdiiStatusModuleInfoValueNotFound, {}},
        {"no reply", [](FakeObdiiInterface& f) { f.AddEcu(FakeEcu::Can11(0x7E8)); }, 0x02, 17, true,
         kObdiiStatusNoResponse, {}},
        {"sending refused", [](FakeObdiiInterface& f) { f.SetRefuseSends(true); }, 0x02, 17, true, kObdiiStatusCommError,
         {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Rig<> rig(OBDII_ISO15765_11BIT_500);
        test.vehicle(rig.fake);
        ObdiiMode09Helper helper;
        // The 1 is the item type under which the value is filed, and it comes back as the second
        // field of Filed.
        EXPECT_EQ(helper.ReadInfoType(&rig.manager, rig.system, 1, test.infoType, test.length, test.text, u"VIN"),
                  test.result);
        EXPECT_EQ(Filed(*rig.instance.GetModuleInfo()), test.filed);
    }

    // Off CAN only seven bytes of a reply count: a longer reply's tail is
    // not part of the value.
    Rig<> rig(OBDII_ISO9141_SLOW_INIT);
    // Of the first reply only 49 04 01 41 42 43 44 counts, so 45 46 is lost. The second adds 47 48
    // 49 4A, which makes the eight bytes "ABCDGHIJ".
    rig.fake.AddRule(rig.fake.AddEcu(FakeEcu::KLine(0x10)), FakeHex("09 04"),
                     Replies({"49 04 01 41 42 43 44 45 46", "49 04 02 47 48 49 4A"}));
    ObdiiMode09Helper helper;
    EXPECT_EQ(helper.ReadInfoType(&rig.manager, rig.system, 2, 0x04, 8, true, u"CALID"), kObdiiStatusSuccess);
    EXPECT_EQ(Filed(*rig.instance.GetModuleInfo()), std::vector<std::string>{"10 2 CALID ABCDGHIJ"});
}

TEST_F(VehicleInfoTest, Mode09SwitchedOffSendsNothing)
{
    // Each round uses one of the two switches on a fresh rig, so each is shown to be enough by
    // itself.
    for (int how = 0; how < 2; ++how) {
        SCOPED_TRACE(how ? "vehicle variable" : "setting 12");
        // Without this the message logged in the first round would satisfy the check in the
        // second.
        g_Lines.clear();
        Rig<> rig(OBDII_ISO15765_11BIT_500);
        // The ECU would answer if it were asked, so the failure can only come from the switch.
        rig.fake.AddRule(rig.fake.AddEcu(FakeEcu::Can11(0x7E8)), FakeHex("09 02"), Replies({"49 02 01 31"}));
        if (how)
            rig.instance.GetVehicleSelection()->AddVehicleVariable(u"no_obdii_mode_09", u"");
        else
            rig.instance.GetEnvironment()->SetNumber(kObdiiEnvDisableMode09, 1);
        ObdiiMessageList messages;
        ObdiiMode09Helper helper;
        // The helper is tried directly and then through the manager, and both must pass on the
        // same status.
        EXPECT_EQ(helper.CollectMessages(&rig.instance, 0x02, messages), kObdiiStatusInvalidMessageType);
        EXPECT_EQ(rig.manager.RetrieveVinSae(rig.system), kObdiiStatusInvalidMessageType);
        EXPECT_TRUE(rig.Sent().empty());
        EXPECT_TRUE(Logged(u"Mode $09 has been disabled for this vehicle!\n"));
    }
}

TEST_F(VehicleInfoTest, ModuleEntriesAreNamedByTheFirstSystemThatKnowsThem)
{
    Rig<> rig(OBDII_ISO15765_29BIT_500);
    // A second system that knows the transmission, and the engine under
    // another name the first system's wins over.
    rig.instance.GetVehicleSelection()->AddDiagnosticSystem(rig.NewSystem(u"MODULES_TWO"));

    // The calls all pass the first system, yet 0x18 gets its name from the second, so the search
    // covers every system of the vehicle. 0x33 is in neither table and falls back to "Unknown
    // Module".
    rig.manager.StoreModuleValue(rig.system, 0x7E8, 1, u"VIN", u"A");
    rig.manager.StoreModuleValue(rig.system, 0x18, 1, u"VIN", u"B");
    rig.manager.StoreModuleValue(rig.system, 0x33, 1, u"VIN", u"C");
    // The entry exists already. A duplicate would show up as a second 7E8 line in the Filed check
    // below.
    rig.manager.EnsureModuleEntry(rig.system, 0x7E8);
    const std::string document = Document(*rig.manager.GetModuleStore(rig.system));
    EXPECT_NE(document.find("module_address=\"7e8\" module_name=\"ECM\" protocol=\"15\""), std::string::npos);
    EXPECT_NE(document.find("module_address=\"18\" module_name=\"TCM\""), std::string::npos);
    EXPECT_NE(document.find("module_address=\"33\" module_name=\"Unknown Module\""), std::string::npos);
    // No store was handed in through RetrieveVin, so values go into the session's own.
    EXPECT_EQ(rig.manager.GetModuleStore(rig.system), rig.instance.GetModuleInfo());
    EXPECT_EQ(Filed(*rig.instance.GetModuleInfo()), (std::vector<std::string>{"7E8 1 VIN A", "18 1 VIN B", "33 1 VIN C"}));

    EXPECT_TRUE(ObdiiVehicleInfoManager::IsVinCharacter('A'));
    EXPECT_TRUE(ObdiiVehicleInfoManager::IsVinCharacter('z'));
    EXPECT_TRUE(ObdiiVehicleInfoManager::IsVinCharacter('0'));
    // Most of these are the neighbours of the valid ranges: 2F and 3A enclose the digits, 40 and
    // 5B the capitals, 60 and 7B the small letters. C1 is 'A' with the top bit set, which must not
    // be masked away.
    for (uint32_t c : {0x00u, 0x20u, 0x2Fu, 0x3Au, 0x40u, 0x5Bu, 0x60u, 0x7Bu, 0xFFu, 0xC1u})
        EXPECT_FALSE(ObdiiVehicleInfoManager::IsVinCharacter(c)) << c;
}

TEST_F(VehicleInfoTest, DataBlocksAreReadFromTheLowByteOfTheAddress)
{
    Rig<> rig(OBDII_J1850VPW);
    const int pcm = rig.fake.AddEcu(FakeEcu::KLine(0x10));
    // Four rules for the same request. The final 1 lets a rule answer once, so the replies come in
    // the order written, and the refusal, which has no such limit, answers from the fourth read
    // on.
    rig.fake.AddRule(pcm, FakeHex("3C 01"), Replies({"7C 01 00 31 47 31 4A 43"}), 1);
    rig.fake.AddRule(pcm, FakeHex("3C 01"), Replies({"7C 02 35 34 34 34 52 37"}), 1);
    rig.fake.AddRule(pcm, FakeHex("3C 01"), Replies({"7C 01 32 35"}), 1);
    rig.fake.AddNegativeRule(pcm, FakeHex("3C 01"), 0x31);

    ObdiiDataBlock block;
    EXPECT_EQ(block.GetEcuAddress(), 0x10u);
    EXPECT_EQ(block.GetData(), nullptr);
    // Only the low byte counts: 0x110 becomes 0x10, as the address and header of the sent message
    // show below.
    block.SetEcuAddress(0x110);
    block.SetBlockNumber(1);
    EXPECT_EQ(block.Read(&rig.instance), kObdiiStatusSuccess);
    // The stored data begins after the service byte and the block number, so the leading 00 is
    // part of it.
    EXPECT_EQ(FakeHexText(block.GetData(), block.GetDataLength()), "00 31 47 31 4A 43");
    // ASSERT stops the test here, because the next lines index the first request.
    ASSERT_EQ(rig.fake.GetSends().size(), 1u);
    EXPECT_EQ(rig.fake.GetSends()[0].message.GetEcuAddress(), 0x10u);
    EXPECT_EQ(FakeHexText(rig.fake.GetSends()[0].message.GetHeaderBytes(), 3), "6C 10 F1");

    // A reply for another block is no answer; the old bytes stay.
    EXPECT_EQ(block.Read(&rig.instance), kObdiiStatusNoResponse);
    EXPECT_EQ(FakeHexText(block.GetData(), block.GetDataLength()), "00 31 47 31 4A 43");
    // A second read replaces the first.
    EXPECT_EQ(block.Read(&rig.instance), kObdiiStatusSuccess);
    EXPECT_EQ(FakeHexText(block.GetData(), block.GetDataLength()), "32 35");
    EXPECT_EQ(block.Read(&rig.instance), kObdiiStatusGeneralResponse);
    // The refused read leaves the two bytes of the read before it in place.
    EXPECT_EQ(block.GetDataLength(), 2u);
    rig.fake.SetRefuseSends(true);
    EXPECT_EQ(block.Read(&rig.instance), kObdiiStatusCommError);

    // An instance that was never given an interface. The block is not tied to one instance and
    // takes it anew with each read.
    ObdiiInstance unconnected;
    EXPECT_EQ(block.Read(&unconnected), kObdiiStatusInterfaceNotConnected);
}

}  // namespace
