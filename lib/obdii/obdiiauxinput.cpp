/*
 * Creates aux-device drivers from a type and a port name, and gives drivers with a port of their
 * own their common port handling. Create finds the type's creator, opens a port unless the device
 * is read through the adapter's link, builds the driver and hands it to the instance. Creators
 * registered at run time sit in a map behind a lock and are asked before the built-in table. A
 * stream driver owns its port: it sets the line, flushes at each change of logging state, reads
 * bursts and can replace a serial port that has gone.
 */
#include "obdii/obdiiauxinput.h"

#include <map>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "comm/pdataport.h"
#include "comm/pdataportrs232.h"
#include "obdii/obdiiauxburst.h"
#include "obdii/obdiiauxinputaem.h"
#include "obdii/obdiiauxinputlm1.h"
#include "obdii/obdiiauxinputplx.h"
#include "obdii/obdiiauxinputproceiver.h"
#include "obdii/obdiiauxinputtechedge.h"
#include "obdii/obdiiauxinputzeitronix.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiilog.h"
#include "obdii/obdiiscanmode.h"

const PChar kObdiiProceiverWifiEndpoint[] = u"udp://192.168.4.1:4444";

namespace {

// A driver row of the factory. create makes the driver over the port the
// factory opened (null where the device reads through the adapter's link),
// which the driver takes over. It allocates with new (std::nothrow): without
// memory it answers null, the port is still the factory's, and the factory
// deletes it and answers 800.
struct AuxDriverType {
    uint32_t type;
    ObdiiAuxInput* (*create)(ObdiiInstance* instance, PDataPort* port);
};

// The drivers by type id. Every aux-device driver adds its row; a type that
// is not here is refused as unknown before any port is opened.
template <class Driver>
ObdiiAuxInput* CreateOnPort(ObdiiInstance* instance, PDataPort* port)
{
    return new (std::nothrow) Driver(instance, port);
}

// Without a port the MTS chain is read through the Innovate adapter's link.
ObdiiAuxInput* CreateInnovateMts(ObdiiInstance* instance, PDataPort* port)
{
    ObdiiAuxInputLM1* driver = new (std::nothrow) ObdiiAuxInputLM1(instance, port);
    if (driver && !port)
        driver->SetReadFromObdiiDevice(true);
    return driver;
}

// A PLX for which no port was opened reads through the adapter's link.
template <>
ObdiiAuxInput* CreateOnPort<ObdiiAuxInputPLX>(ObdiiInstance* instance, PDataPort* port)
{
    if (!port)
        return new (std::nothrow) ObdiiAuxInputPLX(instance);
    return new (std::nothrow) ObdiiAuxInputPLX(instance, port);
}

const std::vector<AuxDriverType>& AuxDriverTypes()
{
    // Built on the first call; the language lets one thread do this while others wait.
    static const std::vector<AuxDriverType> types = {
        {kObdiiAuxInputInnovateMts, CreateInnovateMts},
        {kObdiiAuxInputAem, CreateOnPort<ObdiiAuxInputAEM>},
        {kObdiiAuxInputTechEdge, CreateOnPort<ObdiiAuxInputTechEdge>},
        {kObdiiAuxInputPlx, CreateOnPort<ObdiiAuxInputPLX>},
        {kObdiiAuxInputZeitronix, CreateOnPort<ObdiiAuxInputZeitronix>},
        {kObdiiAuxInputProceiver, CreateOnPort<ObdiiAuxInputProceiver>},
    };
    return types;
}

struct AuxTypeName {
    const PChar* name;
    uint32_t type;
};

// A new driver needs a row here as well as in AuxDriverTypes: without it the type can be created
// by its id but has no name.
const AuxTypeName kAuxTypeNames[] = {
    {u"Innovate MTS", kObdiiAuxInputInnovateMts}, {u"AEM", kObdiiAuxInputAem},
    {u"TechEdge", kObdiiAuxInputTechEdge},        {u"PLX", kObdiiAuxInputPlx},
    {u"Zeitronix", kObdiiAuxInputZeitronix},      {u"Proceiver", kObdiiAuxInputProceiver},
};

// Held for every access to g_TestTypes, since a registration may change the map while another
// thread looks a type up.
std::mutex g_TestTypesLock;
std::map<uint32_t, ObdiiAuxInputTestCreator> g_TestTypes;

ObdiiAuxInputTestCreator FindTestType(uint32_t type)
{
    std::lock_guard<std::mutex> hold(g_TestTypesLock);
    auto it = g_TestTypes.find(type);
    // Answers a copy, so that the creator can be called after the lock is released, even if its
    // entry is erased meanwhile.
    return it == g_TestTypes.end() ? ObdiiAuxInputTestCreator() : it->second;
}

// The creator of the type's driver; empty when none is built.
ObdiiAuxInputTestCreator FindCreator(uint32_t type)
{
    // Asked first, so a registered creator takes the place of a built-in driver with the same id.
    if (ObdiiAuxInputTestCreator create = FindTestType(type))
        return create;
    for (const AuxDriverType& row : AuxDriverTypes()) {
        if (row.type == type)
            return row.create;
    }
    return ObdiiAuxInputTestCreator();
}

}  // namespace

ObdiiAuxInput::~ObdiiAuxInput() = default;

ObdiiStatusCode ObdiiAuxInput::FastDownloadStart(uint32_t) { return kObdiiStatusNotImplemented; }
ObdiiStatusCode ObdiiAuxInput::FastDownloadWorker(uint32_t) { return kObdiiStatusNotImplemented; }
// True, so that a caller waiting for the end of a download is not held up by a driver that has
// none.
bool ObdiiAuxInput::IsFastDownloadComplete() { return true; }
ObdiiStatusCode ObdiiAuxInput::FastDownloadStop() { return kObdiiStatusNotImplemented; }

PArrayString ObdiiAuxInput::GetTypeNames()
{
    PArrayString names;
    for (const AuxTypeName& entry : kAuxTypeNames)
        names.Add(entry.name);
    return names;
}

bool ObdiiAuxInput::IsTypeName(const PString& typeName)
{
    for (const AuxTypeName& entry : kAuxTypeNames) {
        if (typeName == entry.name)
            return true;
    }
    return false;
}

bool ObdiiAuxInput::IsPortName(const PString& portName)
{
    // Looks at the name alone, not at whether it suits a type. Create gives WIFI a meaning for PLX
    // and Proceiver, and OBDII one for Innovate MTS; with other types these names go to
    // OpenDataPortByName as they are.
    return portName.CompareNoCase(u"WIFI") == 0 || portName.CompareNoCase(u"OBDII") == 0 || IsDataPortName(portName);
}

ObdiiStatusCode ObdiiAuxInput::CreateFromTypeName(const PString& portName, const PString& typeName,
                                                  ObdiiInstance* instance, bool dedicated)
{
    for (const AuxTypeName& entry : kAuxTypeNames) {
        if (typeName == entry.name)
            return Create(portName, entry.type, instance, dedicated);
    }
    return kObdiiStatusUnknownAuxInputType;
}

ObdiiStatusCode ObdiiAuxInput::Create(const PString& portName, uint32_t type, ObdiiInstance* instance,
                                      bool dedicated)
{
    // Without a driver there is nothing to give the port to: it is not
    // opened at all.
    ObdiiAuxInputTestCreator create = FindCreator(type);
    // A missing instance gets the same code as an unknown type; the code below uses the instance
    // without a check.
    if (!create || !instance)
        return kObdiiStatusUnknownAuxInputType;

    // For these two pairs the port stays null, which tells the creator to read through the
    // adapter's link. PLX on WIFI therefore opens nothing, while Proceiver on WIFI opens the fixed
    // UDP endpoint.
    const bool sharesAdapterLink = (type == kObdiiAuxInputPlx && portName.CompareNoCase(u"WIFI") == 0) ||
                                   (type == kObdiiAuxInputInnovateMts && portName.CompareNoCase(u"OBDII") == 0);
    PDataPort* port = nullptr;
    if (!sharesAdapterLink) {
        PString name = portName;
        if (type == kObdiiAuxInputProceiver && portName.CompareNoCase(u"WIFI") == 0)
            name = kObdiiProceiverWifiEndpoint;
        const uint32_t flags = instance->IsAsyncDataPortIoDisabled() ? uint32_t(PDATAPORT_FLAG_NO_ASYNC_IO) : 0u;
        port = OpenDataPortByName(name, flags);
        if (!port)
            return kObdiiStatusDataPortOpenFailed;
    }

    ObdiiAuxInput* auxInput = create(instance, port);
    if (!auxInput) {
        // No driver took the port over, so it is still owned here. On a shared link it is null,
        // and deleting null does nothing.
        delete port;
        return kObdiiStatusUnknownAuxInputType;
    }
    if (dedicated)
        instance->SetDedicatedAuxInput(auxInput);
    else
        instance->AddAuxInput(auxInput);
    return kObdiiStatusSuccess;
}

void ObdiiRegisterTestAuxInputType(uint32_t type, ObdiiAuxInputTestCreator create)
{
    std::lock_guard<std::mutex> hold(g_TestTypesLock);
    // An empty creator ends the registration; a built-in driver with that id is then found again.
    if (create)
        g_TestTypes[type] = std::move(create);
    else
        g_TestTypes.erase(type);
}

//------------------------------------------------------------------------------
// Drivers on a port of their own

ObdiiAuxStreamInput::ObdiiAuxStreamInput(ObdiiInstance* instance, PDataPort* port, uint32_t baudRate)
    : ObdiiAuxInput(instance), m_DataPort(port), m_BaudRate(baudRate)
{
    SetUpPort();
}

void ObdiiAuxStreamInput::SetUpPort()
{
    if (!m_DataPort)
        return;
    // 8 data bits, parity code 2 (none), one stop bit.
    if (m_BaudRate != 0 && m_DataPort->GetPortType() == PDATAPORT_TYPE_RS232)
        static_cast<PDataPortRs232*>(m_DataPort)->SetParameters(m_BaudRate, 8, 2, 0, false);
    // Done for every kind of port, also where the line settings were skipped because the port is
    // not serial or the rate is 0.
    m_DataPort->Flush();
}

void ObdiiAuxStreamInput::RecoverPort()
{
    if (!m_DataPort || m_DataPort->GetPortType() != PDATAPORT_TYPE_RS232)
        return;
    // The interval clock, because this is a distance in time: setting the system's clock must not
    // delay or hasten the next look.
    const uint64_t now = GetIntervalClock()();
    if (now < m_NextPortLookMs)
        return;
    // Moved on before the port is examined, so looks that find nothing wrong and reopenings that
    // fail are spaced out too.
    m_NextPortLookMs = now + kPortLookMs;
    if (!static_cast<PDataPortRs232*>(m_DataPort)->IsGone())
        return;
    // A device plugged in again comes back under the same name; until it
    // does, the hung-up port stays (it reads nothing).
    PDataPort* fresh = OpenDataPortByName(m_DataPort->GetName(), m_DataPort->GetFlags());
    if (!fresh)
        return;
    ObdiiLogPrint(kObdiiLogDriver, u"The aux input device on %s is back; its port is open again.",
                  m_DataPort->GetName());
    // The old port goes only once the new one is open, and after the log line has used its name; a
    // failed attempt leaves m_DataPort valid.
    delete m_DataPort;
    m_DataPort = fresh;
    SetUpPort();
    // A reading cut off by the break does not continue on the new port, so its first part must not
    // be joined to new bytes.
    DiscardReceivedBytes();
}

ObdiiAuxStreamInput::~ObdiiAuxStreamInput()
{
    delete m_DataPort;
}

void ObdiiAuxStreamInput::FlushPort()
{
    if (!m_DataPort)
        return;
    m_DataPort->Flush();
    DiscardReceivedBytes();
}

bool ObdiiAuxStreamInput::ReadBurst(uint32_t chunkSize, PArrayUint8& burst)
{
    // Uses the interval clock, so that a test clock also governs when a burst ends.
    return ObdiiAuxReadBurst(m_DataPort, chunkSize, burst, GetIntervalClock());
}

uint64_t ObdiiAuxInput::GetNowMs() const
{
    return PTimeGetLocalMs();
}

bool ObdiiAuxInput::IsSilent() const
{
    const uint32_t timeout = GetReplyTimeoutMs();
    const uint64_t latest = GetLatestReadingTime();
    if (timeout == 0 || latest == 0)
        return false;
    const uint64_t now = GetNowMs();
    // The first comparison keeps the unsigned difference from wrapping when the clock was set back
    // behind the latest reading. With a timeout of 500 and a reading at 10000, the device is not
    // yet silent at 10500 but is at 10501.
    return now > latest && now - latest > timeout;
}

uint64_t ObdiiAuxStreamInput::GetLocalTimeMs() const
{
    return m_Clock ? m_Clock() : PTimeGetLocalMs();
}

// Lengths of time are measured on the monotonic clock, while GetLocalTimeMs follows the local
// time, which can jump. A clock set in m_Clock replaces both.
PStopwatch::Clock ObdiiAuxStreamInput::GetIntervalClock() const
{
    return m_Clock ? m_Clock : PTimeGetMonotonicMs;
}

// All four changes of logging state flush the port and report success, even when there is no port.
ObdiiStatusCode ObdiiAuxStreamInput::LoggingStart()
{
    FlushPort();
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiAuxStreamInput::LoggingPause()
{
    FlushPort();
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiAuxStreamInput::LoggingResume()
{
    // What the device sent during the pause would otherwise be read as if it were current.
    FlushPort();
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiAuxStreamInput::LoggingStop()
{
    FlushPort();
    return kObdiiStatusSuccess;
}

uint32_t ObdiiAuxSampleTimeOffset(const ObdiiInstance* instance, uint64_t readingTimeMs)
{
    const ObdiiScanMode* scan = instance ? instance->GetScanMode() : nullptr;
    const uint64_t scanTime = scan ? scan->GetCurrentTime() : 0;
    // Without an instance, a scan mode or a scan time the offset is 0, as it is for a reading not
    // later than the scan time, where the unsigned difference would wrap. A scan time of 1000 and
    // a reading at 1250 give 250; a reading at 900 gives 0. Both times have to come from the same
    // clock.
    if (scanTime == 0 || scanTime >= readingTimeMs)
        return 0;
    // The cast keeps the whole difference as long as it is below 2^32 ms, about 49 days.
    return static_cast<uint32_t>(readingTimeMs - scanTime);
}
