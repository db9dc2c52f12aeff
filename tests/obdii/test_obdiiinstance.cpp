/*
 * These tests check what an instance creates, what it merely holds and what it deletes, and in
 * which order. The fakes append to one shared log from their destructors, most of them with a
 * snapshot of what the instance still holds at that moment, so the log shows both the order of
 * release and the state seen by each object. Tests that use the log clear it first. The full
 * lifetime, script engines included, runs in a child process because shutting the engines down
 * can't be undone.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "obdii/obdiiauxinput.h"
#include "obdii/obdiicallbacks.h"
#include "obdii/obdiidtc.h"
#include "obdii/obdiienvironment.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiiinterface.h"
#include "obdii/obdiimessage.h"
#include "obdii/obdiipidlist.h"
#include "obdii/obdiipidscriptobject.h"
#include "obdii/obdiiplugin.h"
#include "obdii/obdiipublicscriptobject.h"
#include "obdii/obdiiscanmode.h"
#include "obdii/obdiivehicleselection.h"
#include "obdii/pscriptengine.h"
#include "obdii/pscriptobject.h"
#include "obdii/pvehiclemoduleinfo.h"
#include "sim/obdii/fakeobdiiauxinput.h"
#include "sim/obdii/fakeobdiiinterface.h"

namespace {

// What each fake saw of its instance when it was deleted.
std::vector<std::string> g_Deleted;

// A snapshot of which members the instance still holds, in member order.
std::string Holding(const ObdiiInstance* instance)
{
    // A fake aux input may be built without an instance, and its destructor still calls this
    // function.
    if (!instance)
        return "(none)";
    // The result has twelve fixed positions, a letter for a member that is present and a dash for
    // one that is null. A change in the order here means rewriting the expected strings in the
    // tests.
    std::string held;
    held += instance->GetEnvironment() ? 'E' : '-';
    held += instance->GetDtcHelper() ? 'T' : '-';
    held += instance->GetDtcList() ? 'D' : '-';
    held += instance->GetPidList() ? 'P' : '-';
    held += instance->GetMonitorHelper() ? 'O' : '-';
    held += instance->GetModuleInfo() ? 'M' : '-';
    held += instance->GetCallbacks() ? 'C' : '-';
    held += instance->GetVehicleSelection() ? 'V' : '-';
    held += instance->GetScanMode() ? 'S' : '-';
    held += instance->GetDedicatedAuxInput() ? 'A' : '-';
    // The reply buffers share one letter, as do the two script contexts below, so a dash means
    // that at least one of the pair is gone.
    held += instance->GetFirstReplyBuffer() && instance->GetSecondReplyBuffer() ? 'R' : '-';
    held += instance->GetPidScriptContext() && instance->GetPublicScriptContext() ? 'J' : '-';
    return held;
}

// Logs only its name, as it has no instance to take a snapshot of.
class FakeInterface : public FakeObdiiInterface {
public:
    ~FakeInterface() override { g_Deleted.push_back("interface"); }
};

class FakeAuxInput : public FakeObdiiAuxInput {
public:
    FakeAuxInput(ObdiiInstance* instance, uint32_t type, const char* name)
        : FakeObdiiAuxInput(instance, type), m_Name(name)
    {
    }
    // The base class part is still alive while this body runs, so GetInstance can be called here.
    ~FakeAuxInput() override { g_Deleted.push_back(m_Name + " " + Holding(GetInstance())); }

private:
    std::string m_Name;
};

// Keeps its own instance pointer for the snapshot in its destructor. That destructor can run while
// the instance itself is being torn down, so the snapshot relies on released members already
// reading as null.
class FakeScanMode : public ObdiiScanMode {
public:
    FakeScanMode(ObdiiInstance* instance, const char* name) : ObdiiScanMode(instance), m_Instance(instance), m_Name(name) {}
    ~FakeScanMode() override { g_Deleted.push_back(m_Name + " " + Holding(m_Instance)); }

private:
    ObdiiInstance* m_Instance;
    std::string m_Name;
};

// Works like the fake scan mode, but is handed to the plug-in list, whose entries the instance
// deletes in the order they were added.
class FakePlugin : public ObdiiPlugin {
public:
    FakePlugin(ObdiiInstance* instance, const char* name) : m_Instance(instance), m_Name(name) {}
    ~FakePlugin() override { g_Deleted.push_back(m_Name + " " + Holding(m_Instance)); }

private:
    ObdiiInstance* m_Instance;
    std::string m_Name;
};

// The tests look only at how many replies a buffer holds, so the content of this one plays no part
// in the checks.
ObdiiMessage Reply()
{
    ObdiiMessage message;
    const uint8_t data[] = {0x41, 0x00, 0xBE, 0x1F, 0xA8, 0x13};
    message.SetData(sizeof data, data);
    return message;
}

TEST(ObdiiInstanceTest, CreatedWithItsOwnedMembersAndNothingConnected)
{
    ObdiiInstance instance;
    PString language;
    instance.GetLanguage(language);
    EXPECT_EQ(std::u16string(language.GetText()), u"EN");
    instance.SetLanguage(u"DE");
    instance.GetLanguage(language);
    EXPECT_EQ(std::u16string(language.GetText()), u"DE");

    // The dashes stand for the scan mode, the dedicated aux input and the script contexts. The
    // first two have to be set by the caller, and the contexts appear only after
    // InitScriptEngines.
    EXPECT_EQ(Holding(&instance), "ETDPOMCV--R-");
    EXPECT_EQ(instance.GetPidList()->GetCount(), 0u);
    EXPECT_EQ(instance.GetModuleInfo()->GetModuleCount(), 0u);
    EXPECT_EQ(instance.GetDtcList()->GetCount(), 0u);
    EXPECT_EQ(instance.GetCallbacks()->ConnectionStatus(7, 5), 1);
    EXPECT_EQ(instance.GetFirstReplyBuffer()->GetCount(), 0u);
    // The two buffers must be separate objects, otherwise a reply added to one would turn up in
    // the other.
    EXPECT_NE(instance.GetFirstReplyBuffer(), instance.GetSecondReplyBuffer());
    EXPECT_EQ(instance.GetInterface(), nullptr);
    EXPECT_EQ(instance.GetCurrentDiagnosticSystem(), nullptr);
    EXPECT_EQ(instance.GetPluginList().GetCount(), 0u);
    EXPECT_EQ(instance.GetAuxInputCount(), 0u);
    EXPECT_EQ(instance.GetDatabaseCount(), 0u);
    EXPECT_EQ(instance.GetPidScriptObject(), nullptr);
    EXPECT_EQ(instance.GetPublicScriptObject(), nullptr);
}

// Changing the interface drops the replies waiting in both buffers, on attaching and on detaching
// alike.
TEST(ObdiiInstanceTest, InterfaceIsHeldNotOwnedAndEmptiesTheReplyBuffers)
{
    g_Deleted.clear();
    FakeInterface* adapter = new FakeInterface();
    {
        ObdiiInstance instance;
        instance.GetFirstReplyBuffer()->Add(Reply());
        instance.GetSecondReplyBuffer()->Add(Reply());
        instance.SetInterface(adapter);
        EXPECT_EQ(instance.GetInterface(), adapter);
        EXPECT_EQ(instance.GetFirstReplyBuffer()->GetCount(), 0u);
        EXPECT_EQ(instance.GetSecondReplyBuffer()->GetCount(), 0u);

        instance.GetFirstReplyBuffer()->Add(Reply());
        instance.SetInterface(nullptr);
        EXPECT_EQ(instance.GetFirstReplyBuffer()->GetCount(), 0u);
        // The adapter is attached again so that the instance is destroyed while holding one. The
        // empty log after the block shows that it was not deleted.
        instance.SetInterface(adapter);
    }
    EXPECT_TRUE(g_Deleted.empty());
    delete adapter;
}

// The instance owns both of these members, so setting a new one deletes the old one, and setting
// null deletes without replacement.
TEST(ObdiiInstanceTest, ScanModeAndDedicatedAuxInputAreReplacedByDeleting)
{
    g_Deleted.clear();
    ObdiiInstance instance;
    FakeScanMode* first = new FakeScanMode(&instance, "scan1");
    instance.SetScanMode(first);
    instance.SetScanMode(first);  // the same one again is not deleted
    EXPECT_TRUE(g_Deleted.empty());
    instance.SetScanMode(new FakeScanMode(&instance, "scan2"));
    instance.SetScanMode(nullptr);
    EXPECT_EQ(instance.GetScanMode(), nullptr);

    FakeAuxInput* dedicated = new FakeAuxInput(&instance, kObdiiAuxInputPlx, "aux1");
    instance.SetDedicatedAuxInput(dedicated);
    instance.SetDedicatedAuxInput(dedicated);
    instance.SetDedicatedAuxInput(new FakeAuxInput(&instance, kObdiiAuxInputAem, "aux2"));
    EXPECT_EQ(instance.GetDedicatedAuxInput()->GetType(), uint32_t(kObdiiAuxInputAem));
    // The snapshots show that the new pointer is stored before the old object is deleted: scan1
    // sees S because scan2 is already in place, while scan2 sees a dash because null is. The
    // second aux input is absent from the log, as the instance still holds it here.
    EXPECT_EQ(g_Deleted, (std::vector<std::string>{"scan1 ETDPOMCVS-R-", "scan2 ETDPOMCV--R-", "aux1 ETDPOMCV-AR-"}));
}

// Entries in this list belong to the caller, which is why objects on the stack can be added.
TEST(ObdiiInstanceTest, AuxInputListIsFilledAndEmptiedByTheCaller)
{
    g_Deleted.clear();
    ObdiiInstance instance;
    FakeAuxInput lm1(&instance, kObdiiAuxInputInnovateMts, "lm1");
    FakeAuxInput plxA(&instance, kObdiiAuxInputPlx, "plxA");
    FakeAuxInput plxB(&instance, kObdiiAuxInputPlx, "plxB");
    instance.AddAuxInput(&lm1);
    instance.AddAuxInput(&plxA);
    instance.AddAuxInput(&plxB);

    EXPECT_EQ(instance.GetAuxInputCount(), 3u);
    EXPECT_EQ(instance.GetAuxInputAt(1), &plxA);
    // An index equal to the count is already out of range and gives null.
    EXPECT_EQ(instance.GetAuxInputAt(3), nullptr);
    // With two entries of the same type, the one added first is found.
    EXPECT_EQ(instance.FindAuxInputByType(kObdiiAuxInputPlx), &plxA);
    EXPECT_EQ(instance.FindAuxInputByType(kObdiiAuxInputInnovateMts), &lm1);
    EXPECT_EQ(instance.FindAuxInputByType(kObdiiAuxInputZeitronix), nullptr);

    // Taking an entry hands it back without deleting it and closes the gap. Two entries remain, so
    // index 2 is now past the end and plxB becomes the first of its type.
    EXPECT_EQ(instance.TakeAuxInputAt(1), &plxA);
    EXPECT_EQ(instance.TakeAuxInputAt(2), nullptr);
    EXPECT_EQ(instance.GetAuxInputCount(), 2u);
    EXPECT_EQ(instance.FindAuxInputByType(kObdiiAuxInputPlx), &plxB);
    EXPECT_TRUE(g_Deleted.empty());

    // The databases follow the same rule; the instance never looks inside.
    int a = 0, b = 0;
    ObdiiDatabase* first = reinterpret_cast<ObdiiDatabase*>(&a);
    ObdiiDatabase* second = reinterpret_cast<ObdiiDatabase*>(&b);
    instance.AddDatabase(first);
    instance.AddDatabase(second);
    EXPECT_EQ(instance.GetDatabaseCount(), 2u);
    EXPECT_EQ(instance.GetDatabaseAt(1), second);
    EXPECT_EQ(instance.GetDatabaseAt(2), nullptr);
    EXPECT_EQ(instance.TakeDatabaseAt(0), first);
    EXPECT_EQ(instance.TakeDatabaseAt(1), nullptr);
    EXPECT_EQ(instance.GetDatabaseAt(0), second);
    EXPECT_EQ(instance.TakeDatabaseAt(0), second);
    EXPECT_EQ(instance.GetDatabaseCount(), 0u);

    // The aux inputs are declared after the instance and are destroyed before it, so the list is
    // emptied first to leave no dangling pointers in it.
    while (instance.GetAuxInputCount())
        instance.TakeAuxInputAt(0);
}

// Compiles and runs one piece of script and returns false if either step fails, which includes an
// exception the script doesn't catch.
bool RunIn(PScriptContext* context, PScriptObject* global, const char16_t* source)
{
    PScript script;
    bool ok = script.Compile(context, global, source, u"probe", 1) && script.Execute(context, global);
    // The script is destroyed whether or not it compiled or ran, so the result is saved first.
    script.Destroy(context);
    return ok;
}

// The whole life of an instance: both engines up and usable, everything it
// owns released in order, and what the facade owns left alone.
void InstanceLifetime()
{
    g_Deleted.clear();
    FakeInterface* adapter = new FakeInterface();
    FakeAuxInput* listed = nullptr;
    {
        ObdiiInstance instance;
        // The fatal checks stop the function here, because the contexts and global objects are
        // used below. Fatal checks need a function returning void, so the outcome reaches the
        // caller through the test framework.
        ASSERT_EQ(instance.InitScriptEngines(), kObdiiStatusSuccess);
        ASSERT_NE(instance.GetPidScriptContext(), nullptr);
        ASSERT_NE(instance.GetPublicScriptContext(), nullptr);
        ASSERT_NE(instance.GetPidScriptObject(), nullptr);
        ASSERT_NE(instance.GetPublicScriptObject(), nullptr);
        EXPECT_NE(instance.GetPidScriptContext(), instance.GetPublicScriptContext());
        // A second call keeps the running engines.
        PScriptContext* pidContext = instance.GetPidScriptContext();
        EXPECT_EQ(instance.InitScriptEngines(), kObdiiStatusSuccess);
        EXPECT_EQ(instance.GetPidScriptContext(), pidContext);

        // Two separate engines: a global of one is not seen by the other.
        EXPECT_TRUE(RunIn(instance.GetPidScriptContext(), instance.GetPidScriptObject(),
                          u"var onlyHere = [1, 2, 3].indexOf(2);"));
        // The variable holds 1, the position of 2 in the array. A second script that still sees it
        // shows that globals outlive the script that made them.
        EXPECT_TRUE(RunIn(instance.GetPidScriptContext(), instance.GetPidScriptObject(),
                          u"if (onlyHere !== 1) throw 'lost';"));
        // Reading a name that was never declared throws in JavaScript, so the failed run shows
        // that the public engine has no such global.
        EXPECT_FALSE(RunIn(instance.GetPublicScriptContext(), instance.GetPublicScriptObject(),
                           u"onlyHere;"));

        instance.SetInterface(adapter);
        // This input gets no instance because it is deleted after the instance is gone, when a
        // snapshot through a stale pointer would be invalid.
        listed = new FakeAuxInput(nullptr, kObdiiAuxInputAem, "listed");
        instance.AddAuxInput(listed);
        instance.GetPluginList().Add(new FakePlugin(&instance, "plugin1"));
        instance.GetPluginList().Add(new FakePlugin(&instance, "plugin2"));
        instance.SetScanMode(new FakeScanMode(&instance, "scan"));
        instance.SetDedicatedAuxInput(new FakeAuxInput(&instance, kObdiiAuxInputPlx, "dedicated"));
    }
    // Environment, trouble-code list, parameter list, module store and
    // callbacks go before the plug-ins; then the vehicle selection, the scan
    // mode, the dedicated aux input, the reply buffers and last the script
    // engines.
    EXPECT_EQ(g_Deleted, (std::vector<std::string>{"plugin1 -------VSARJ", "plugin2 -------VSARJ",
                                                   "scan ---------ARJ", "dedicated ----------RJ"}));
    // Neither listed nor the adapter was in the log after the instance's destruction, so both are
    // still alive and are the test's to delete.
    g_Deleted.clear();
    delete listed;
    delete adapter;
    EXPECT_EQ(g_Deleted, (std::vector<std::string>{"listed (none)", "interface"}));

    // The last runtime shut the engine down for good; a new instance cannot
    // build its engines and says so, and what it made is released with it.
    ObdiiInstance late;
    EXPECT_EQ(late.InitScriptEngines(), kObdiiStatusScriptEngineInitFailed);
    // A failed start leaves both contexts null, so no half-built engine can be reached through the
    // instance.
    EXPECT_EQ(late.GetPidScriptContext(), nullptr);
    EXPECT_EQ(late.GetPublicScriptContext(), nullptr);
}

// The last runtime shuts the engine down for the rest of the process, so the
// lifetime runs in a freshly started copy of the test program.
void InstanceLifetimeInChild()
{
    // A fatal failure returns from here without calling exit, and the parent's exit check then
    // fails because the child didn't end as expected.
    ASSERT_NO_FATAL_FAILURE(InstanceLifetime());
    // Checks that failed without being fatal don't stop the run, so they are turned into exit code
    // 1 here. Otherwise the parent would see a success.
    std::exit(testing::Test::HasFailure() ? 1 : 0);
}

TEST(ObdiiInstanceTest, EnginesComeUpAndEverythingGoesDownInOrder)
{
    // The threadsafe style starts the test program again for the child instead of only forking, so
    // the engine shutdown happens there and later tests in the parent are not affected.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(InstanceLifetimeInChild(), testing::ExitedWithCode(0), "");
}

}  // namespace
