#include "obdii/obdiiinstance.h"

#include <mutex>
#include <vector>

#include "obdii/obdiiauxinput.h"
#include "obdii/obdiicallbacks.h"
#include "obdii/obdiidtc.h"
#include "obdii/obdiidtchelper.h"
#include "obdii/obdiienvironment.h"
#include "obdii/obdiimessage.h"
#include "obdii/obdiimonitorhelper.h"
#include "obdii/obdiipidlist.h"
#include "obdii/obdiipidscriptobject.h"
#include "obdii/obdiiplugin.h"
#include "obdii/obdiipublicscriptobject.h"
#include "obdii/obdiiscanmode.h"
#include "obdii/obdiivehicleselection.h"
#include "obdii/pscriptengine.h"
#include "obdii/pscriptobject.h"
#include "obdii/pvehiclemoduleinfo.h"

namespace {

// Each engine collects garbage after this many bytes and grows its stack in
// chunks of this size.
const uint32_t kScriptRuntimeBytes = 65536;
const uint32_t kScriptStackChunkBytes = 4096;

// One engine: a runtime, a context in it and the global object scripts run
// against, made by the caller. A failed step leaves what was made for
// DestroyEngine.
template <class Global, class MakeGlobal>
bool CreateEngine(PScriptRuntime*& runtime, PScriptContext*& context, Global*& global, MakeGlobal makeGlobal)
{
    runtime = new PScriptRuntime();
    if (!runtime->Create(kScriptRuntimeBytes))
        return false;
    context = new PScriptContext();
    if (!context->Create(runtime, kScriptStackChunkBytes))
        return false;
    global = makeGlobal();
    return global->Create(context, true, true);
}

template <class Global>
void DestroyEngine(PScriptRuntime*& runtime, PScriptContext*& context, Global*& global)
{
    delete global;
    global = nullptr;
    if (context) {
        context->Destroy();
        delete context;
        context = nullptr;
    }
    if (runtime) {
        runtime->Destroy(true);
        delete runtime;
        runtime = nullptr;
    }
}

// The entry of a handed-in list, null past its end.
void* EntryAt(const PArrayPointer& list, uint32_t index)
{
    return index < list.GetCount() ? list.GetPtr(index) : nullptr;
}

// Removes the entry and gives it back to the caller, who owns it again.
void* TakeEntryAt(PArrayPointer& list, uint32_t index)
{
    void* entry = EntryAt(list, index);
    if (entry)
        list.RemoveAt(index);
    return entry;
}

// Deletes the object held unless it is the one coming in. The member is
// set first, so the outgoing object never sees itself still held.
template <class T>
void ReplaceOwned(T*& held, T* next)
{
    if (next == held)
        return;
    T* old = held;
    held = next;
    delete old;
}

// What instances torn down away from their engine thread left behind. Held
// from static storage, so it is still reachable (not a leak) at exit.
struct AbandonedEngines {
    PScriptRuntime* runtimes[2];
    PScriptContext* contexts[2];
    ObdiiPidScriptObject* pidScriptObject;
    ObdiiPublicScriptObject* publicScriptObject;
    ObdiiPidList* parameters;
};

std::mutex g_AbandonedLock;
std::vector<AbandonedEngines>* g_Abandoned = nullptr;

}  // namespace

ObdiiInstance::ObdiiInstance()
    : m_Language(u"EN"),
      m_Environment(nullptr),
      m_Interface(nullptr),
      m_CurrentDiagnosticSystem(nullptr),
      m_DtcHelper(nullptr),
      m_DtcList(nullptr),
      m_PidList(nullptr),
      m_MonitorHelper(nullptr),
      m_ModuleInfo(nullptr),
      m_Callbacks(nullptr),
      m_VehicleSelection(nullptr),
      m_ScanMode(nullptr),
      m_DedicatedAuxInput(nullptr),
      m_FirstReplyBuffer(nullptr),
      m_SecondReplyBuffer(nullptr),
      m_PidScriptRuntime(nullptr),
      m_PidScriptContext(nullptr),
      m_PidScriptObject(nullptr),
      m_PublicScriptRuntime(nullptr),
      m_PublicScriptContext(nullptr),
      m_PublicScriptObject(nullptr)
{
    m_Environment = new ObdiiEnvironment(this);
    m_DtcHelper = new ObdiiDtcHelper();
    m_DtcList = new ObdiiDtcList();
    m_PidList = new ObdiiPidList();
    m_MonitorHelper = new ObdiiMonitorHelper();
    m_ModuleInfo = new PVehicleModuleInfo();
    m_Callbacks = new ObdiiCallbacks();
    m_VehicleSelection = new ObdiiVehicleSelection();
    m_FirstReplyBuffer = new ObdiiMessageList();
    m_SecondReplyBuffer = new ObdiiMessageList();
}

// Release order: environment, trouble-code services, trouble-code list,
// parameter list, monitor services, module store, callbacks, plug-ins,
// vehicle selection, scan mode, dedicated aux input, reply buffers, script
// engines; the lists and the language text go last with the members. Each
// pointer is cleared as it goes so that what is deleted later never sees a
// freed sibling.
ObdiiInstance::~ObdiiInstance()
{
    delete m_Environment;
    m_Environment = nullptr;
    delete m_DtcHelper;
    m_DtcHelper = nullptr;
    delete m_DtcList;
    m_DtcList = nullptr;
    delete m_PidList;
    m_PidList = nullptr;
    delete m_MonitorHelper;
    m_MonitorHelper = nullptr;
    delete m_ModuleInfo;
    m_ModuleInfo = nullptr;
    delete m_Callbacks;
    m_Callbacks = nullptr;
    ObdiiPluginListRemoveAll(m_Plugins);
    delete m_VehicleSelection;
    m_VehicleSelection = nullptr;
    SetScanMode(nullptr);
    SetDedicatedAuxInput(nullptr);
    delete m_FirstReplyBuffer;
    m_FirstReplyBuffer = nullptr;
    delete m_SecondReplyBuffer;
    m_SecondReplyBuffer = nullptr;
    DestroyScriptEngines();
}

bool ObdiiInstance::IsAsyncDataPortIoDisabled() const
{
    bool disabled = false;
    return m_Environment && m_Environment->GetBool(kObdiiEnvDisableAsyncDataPortIo, disabled) == kObdiiStatusSuccess &&
           disabled;
}

void ObdiiInstance::SetInterface(ObdiiInterface* adapter)
{
    m_Interface = adapter;
    m_FirstReplyBuffer->Clear();
    m_SecondReplyBuffer->Clear();
    // A scan that goes on across the change must not wait for a reply to
    // what it sent the adapter before.
    if (m_ScanMode)
        m_ScanMode->ForgetRequestAhead();
}

void ObdiiInstance::SetScanMode(ObdiiScanMode* scanMode)
{
    ReplaceOwned(m_ScanMode, scanMode);
}

ObdiiAuxInput* ObdiiInstance::GetAuxInputAt(uint32_t index) const
{
    return static_cast<ObdiiAuxInput*>(EntryAt(m_AuxInputs, index));
}

ObdiiAuxInput* ObdiiInstance::TakeAuxInputAt(uint32_t index)
{
    return static_cast<ObdiiAuxInput*>(TakeEntryAt(m_AuxInputs, index));
}

ObdiiAuxInput* ObdiiInstance::FindAuxInputByType(uint32_t type) const
{
    for (uint32_t i = 0; i < m_AuxInputs.GetCount(); ++i) {
        ObdiiAuxInput* auxInput = GetAuxInputAt(i);
        if (auxInput->GetType() == type)
            return auxInput;
    }
    return nullptr;
}

void ObdiiInstance::SetDedicatedAuxInput(ObdiiAuxInput* auxInput)
{
    ReplaceOwned(m_DedicatedAuxInput, auxInput);
}

ObdiiDatabase* ObdiiInstance::GetDatabaseAt(uint32_t index) const
{
    return static_cast<ObdiiDatabase*>(EntryAt(m_Databases, index));
}

ObdiiDatabase* ObdiiInstance::TakeDatabaseAt(uint32_t index)
{
    return static_cast<ObdiiDatabase*>(TakeEntryAt(m_Databases, index));
}

ObdiiStatusCode ObdiiInstance::InitScriptEngines()
{
    // The public engine is built last: its global up means both are.
    if (m_PublicScriptObject && m_PublicScriptObject->GetJsObject())
        return kObdiiStatusSuccess;
    // A half-built pair from an earlier failure is not reused.
    DestroyScriptEngines();
    if (!CreateEngine(m_PidScriptRuntime, m_PidScriptContext, m_PidScriptObject,
                      [this] { return new ObdiiPidScriptObject(this); }) ||
        !CreateEngine(m_PublicScriptRuntime, m_PublicScriptContext, m_PublicScriptObject,
                      [this] { return new ObdiiPublicScriptObject(this); }))
        return kObdiiStatusScriptEngineInitFailed;
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiInstance::DestroyScriptEngines()
{
    DestroyEngine(m_PidScriptRuntime, m_PidScriptContext, m_PidScriptObject);
    DestroyEngine(m_PublicScriptRuntime, m_PublicScriptContext, m_PublicScriptObject);
    return kObdiiStatusSuccess;
}

void ObdiiInstance::AbandonScriptEngines()
{
    if (m_PidScriptRuntime)
        m_PidScriptRuntime->Abandon();
    if (m_PublicScriptRuntime)
        m_PublicScriptRuntime->Abandon();
    AbandonedEngines left{{m_PidScriptRuntime, m_PublicScriptRuntime},
                          {m_PidScriptContext, m_PublicScriptContext},
                          m_PidScriptObject,
                          m_PublicScriptObject,
                          m_PidList};
    {
        std::lock_guard<std::mutex> hold(g_AbandonedLock);
        if (!g_Abandoned)
            g_Abandoned = new std::vector<AbandonedEngines>();
        g_Abandoned->push_back(left);
    }
    m_PidScriptRuntime = m_PublicScriptRuntime = nullptr;
    m_PidScriptContext = m_PublicScriptContext = nullptr;
    m_PidScriptObject = nullptr;
    m_PublicScriptObject = nullptr;
    m_PidList = new ObdiiPidList();
}
