// The J2534 driver's library binding: finding and choosing the installed
// device, loading its pass-thru library and binding the entry points of its
// API version, opening and closing the device, its version texts, the
// interface ping, Ioctl calls and the texts of the pass-thru return codes.

#include "obdii/obdiiinterfacej2534.h"

#include <cerrno>
#include <cstring>
#include <type_traits>

#include "obdii/obdiicallbacks.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiij2534registry.h"
#include "obdii/obdiiinterfacej2534common.h"
#include "obdii/obdiilog.h"

namespace {

// What a library may write as its last-error text.
constexpr size_t kLastErrorTextBytes = 2000;

// The position in this table is the return code itself: entry 0 is the success text, entry 7 the
// undefined error and entry 26, the last, the invalid device id. GetJ2534ErrorText indexes it
// directly, so an entry inserted or moved would shift the text of each code after it.
const PChar* const kErrorTexts[] = {
    u"Function call successful.",
    u"Device cannot support requested functionality mandated in SAE-J2534. Device is not fully SAE-J2534 compliant.",
    u"Invalid ChannelID value.",
    u"Invalid ProtocolID value, unsupported ProtocolID, or there is a resource conflict (i.e. trying to connect to "
    u"multiple protocols that are mutually exclusive such as J1850PWM and J1850VPW, or CAN and SCI A, etc.).",
    u"NULL pointer supplied where a valid pointer is required.",
    u"Invalid value for Ioctl parameter.",
    u"Invalid flag values.",
    u"Undefined error, use PassThruGetLastError for text description.",
    u"Unable to communicate with the device.",
    u"Timeout.\nPassThruReadMsg: No message available to read or could not read the specified number of messages. "
    u"The actual number of messages read is placed in <NumMsgs>.\nPassThruWriteMsg: Device could not write the "
    u"specified number of messages. The actual number of messages sent on the vehicle network is placed in "
    u"<NumMsgs>.",
    u"Invalid message structure pointed to by pMsg.",
    u"Invalid TimeInterval value.",
    u"Exceeded maximum number of message IDs or allocated space.",
    u"Invalid MsgID value.",
    u"Device is currently open.",
    u"Invalid IoctlID value.",
    u"Protocol message buffer empty, no messages available to read.",
    u"Protocol message buffer full. All the messages specified may not have been transmitted.",
    u"Indicates a buffer overflow occured and messages were lost.",
    u"Invalid pin number, pin number already in use, or voltage already applied to a different pin.",
    u"Channel number is currently connected.",
    u"Protocol type in the message does not match the protocol associated with Channel ID.",
    u"Invalid Filter ID value.",
    u"No flow control filter set or matched (for protocolID ISO15765 only).",
    u"A CAN ID in pPatternMsg or pFlowControlMsg matches either ID in an existing FLOW_CONTROL_FILTER.",
    u"The desired baud rate cannot be achieved within the tolerance specified in SAE-J2534 Section 6.5.",
    u"Device ID invalid.",
};

// An 8-bit text the library wrote into a buffer of size bytes, read no
// further than the buffer even when the library left no terminator.
PString LibraryText(const char* buffer, size_t size)
{
    PString text;
    // strnlen stops at the first zero byte or at size, whichever comes first. A buffer holding
    // "1.02" and a zero converts 4 characters, and one with no zero at all converts exactly size
    // bytes.
    Utf8ToWideN(buffer, text, static_cast<int>(strnlen(buffer, size)));
    return text;
}

}  // namespace

// Construction loads nothing. The API version stays 0, which matches neither 02.02 nor 04.04,
// until LoadJ2534Library or the device choice sets it.
ObdiiInterfaceJ2534::ObdiiInterfaceJ2534(const PString& adapterName)
    : ObdiiInterface(adapterName),
      m_J2534ApiVersion(0),
      m_J2534DeviceId(0),
      m_J2534ChannelId(0),
      m_J2534Protocol(0),
      m_J2534ConnectFlags(0),
      m_J2534BaudRate(0),
      m_J2534CanMixedFormat(0),
      m_ObdiiProtocol(0),
      m_WaitClock(PTimeGetMonotonicMs)
{
}

ObdiiInterfaceJ2534::~ObdiiInterfaceJ2534()
{
    // This clears the binding and unloads the library but makes no pass-thru call, so an open
    // device has to be closed with CloseJ2534Device before the driver is destroyed.
    ResetJ2534Binding();
}

uint32_t ObdiiInterfaceJ2534::GetInterfaceType()
{
    return kObdiiInterfaceTypeJ2534;
}

PString& ObdiiInterfaceJ2534::GetName(PString& name)
{
    name = u"J2534";
    return name;
}

PString& ObdiiInterfaceJ2534::GetDescription(PString& description)
{
    // The name is set only when a device is picked from the registered list, and ResetJ2534Binding
    // empties it again, so a refused library leaves no description behind.
    description = m_J2534DeviceName;
    return description;
}

void ObdiiInterfaceJ2534::SetWaitClock(PStopwatch::Clock clock)
{
    m_WaitClock = clock ? clock : PTimeGetMonotonicMs;
}

bool ObdiiInterfaceJ2534::LoadJ2534Library(const PString& path)
{
    if (path.IsEmpty())
        return EnumJ2534DevicesAndLoadDllWin32();
    // A configured library is taken for an 04.04 one: the settings say
    // nothing of its version.
    m_J2534ApiVersion = kJ2534ApiVersion0404;
    // The version has to be set before this call, because LoadJ2534DllWin32 reads it to decide
    // which set of entry points to bind.
    return LoadJ2534DllWin32(path);
}

bool ObdiiInterfaceJ2534::EnumJ2534DevicesAndLoadDllWin32()
{
    ObdiiLogPrint(kObdiiLogDriver, u"EnumJ2534DevicesAndLoadDllWin32()");
    PArrayString names;
    PArrayString libraries;
    PArrayUint32 versions;
    PArrayString leftOut;
    // Names, libraries and versions are parallel arrays: one index describes one device in all
    // three, so both enumerations have to keep them in step. The left-out list is separate and
    // serves only the text for the case that no device is found.
    EnumJ2534Devices0404(names, libraries, versions, &leftOut);
    EnumJ2534Devices0202(names, libraries, versions, &leftOut);
    if (names.GetCount() == 0) {
        ObdiiLogTranslated(kObdiiLogError, u"Error: No J2534 devices found!");
        if (ObdiiInstance* instance = GetInstance())
            instance->SetConnectionFailureText(J2534NoDevicesText(leftOut));
        return false;
    }

    // A single device is taken without asking. With three names the answers 0 to 2 are accepted,
    // while 3 or -1 ends the connection. A missing instance or missing callbacks gives -1 as well,
    // so several devices with nobody to ask also count as a cancel.
    int32_t chosen = 0;
    if (names.GetCount() > 1) {
        ObdiiInstance* instance = GetInstance();
        ObdiiCallbacks* callbacks = instance ? instance->GetCallbacks() : nullptr;
        chosen = callbacks ? callbacks->AskUserChoice(
                                 ObdiiTranslate(u"Please select the J2534 device you would like to connect with:"),
                                 ObdiiTranslate(u"Select J2534 Device"), names)
                           : -1;
        // Any answer that is not an entry counts as a cancel: the list is
        // the client's to show, not to index.
        if (chosen < 0 || static_cast<uint32_t>(chosen) >= names.GetCount()) {
            ObdiiLogTranslated(kObdiiLogError, u"Error: User cancelled the connection!");
            // Nothing has been loaded or stored at this point, so there is no binding to undo.
            // Unlike the case of no devices, a cancel sets no connection failure text here.
            return false;
        }
    }
    const uint32_t index = static_cast<uint32_t>(chosen);
    ObdiiLogTranslated(kObdiiLogError, u"Connecting using J2534 device: %s", names.GetAt(index).GetText());
    // Version and name are stored before the load because the binding depends on the version. If
    // the library is then refused, RefuseJ2534Library clears both again.
    m_J2534ApiVersion = versions[index];
    m_J2534DeviceName = names.GetAt(index);
    return LoadJ2534DllWin32(libraries.GetAt(index));
}

// Expects m_J2534ApiVersion to be set already; any value other than 02.02 is bound as 04.04. The
// binding is all or nothing: the first function that cannot be resolved refuses the whole library,
// and true is returned only when every entry point of the version is in place.
bool ObdiiInterfaceJ2534::LoadJ2534DllWin32(const PString& path)
{
    ObdiiLogPrint(kObdiiLogDriver, u"LoadJ2534DllWin32()");
    ObdiiLogPrint(kObdiiLogDriver, u"Loading SAE-J2534 library %s...", path.GetText());
    const uint32_t loaded = m_J2534Library.Load(path);
    // Logged before the result is checked, so the log names the resolved file for a failed load
    // too, whenever the library object knows it.
    if (!m_J2534Library.GetRealPath().IsEmpty())
        ObdiiLogPrint(kObdiiLogInfo, u"SAE-J2534 library file: %s", m_J2534Library.GetRealPath().GetText());
    if (loaded != 0) {
        ObdiiLogTranslated(kObdiiLogError, u"ERROR: Cannot load SAE-J2534 library: %s. Error code %u.", path.GetText(),
                           loaded);
        ObdiiLogPrint(kObdiiLogError, u"%s", m_J2534Library.GetErrorText().GetText());
        RefuseJ2534Library(path, m_J2534Library.GetErrorText());
        return false;
    }

    // Each entry point by its name, with the failure text of its own.
    auto bind = [&](const char* name, const PChar* failure, auto& slot) {
        uint32_t error = 0;
        // The function type comes from the slot. decltype(slot) is a reference to the pointer
        // type, and removing the reference yields the type to resolve, so a slot declared with the
        // wrong signature would bind without complaint here.
        slot = m_J2534Library.ResolveFunction<std::remove_reference_t<decltype(slot)>>(name, error);
        if (slot)
            return true;
        ObdiiLogTranslated(kObdiiLogError, failure, path.GetText(), error);
        ObdiiLogPrint(kObdiiLogError, u"%s", m_J2534Library.GetErrorText().GetText());
        PString reason;
        // The function name is an 8-bit string inside a wide format, hence %hs where the other
        // texts use %s.
        reason.Format(ObdiiTranslate(u"It lacks the function %hs.").GetText(), name);
        // Refusing clears the whole table, not just this slot. If PassThruIoctl, the last one, is
        // missing, all those bound before it are null again and the library is unloaded.
        RefuseJ2534Library(path, reason);
        return false;
    };
    // A reference to the member rather than a copy, so the slots filled here are the ones a
    // refusal clears.
    ObdiiJ2534EntryPoints& e = m_EntryPoints;
    bool bound = false;
    if (m_J2534ApiVersion == kJ2534ApiVersion0202) {
        // The 02.02 interface has neither function, so pointers from an earlier 04.04 binding must
        // not linger. OpenJ2534Device and CloseJ2534Device return before using them for this
        // version.
        e.PassThruOpen = nullptr;
        e.PassThruClose = nullptr;
        bound = bind("PassThruConnect",
                     u"ERROR: Cannot find PassThruConnect function in SAE-J2534 library: %s. Error code %u.",
                     e.PassThruConnect0202) &&
                bind("PassThruSetProgrammingVoltage",
                     u"ERROR: Cannot find PassThruSetProgrammingVoltage function in SAE-J2534 library: %s. Error "
                     u"code %u.",
                     e.PassThruSetProgrammingVoltage0202) &&
                bind("PassThruReadVersion",
                     u"ERROR: Cannot find PassThruReadVersion function in SAE-J2534 library: %s. Error code %u.",
                     e.PassThruReadVersion0202);
    } else {
        // PassThruConnect, PassThruSetProgrammingVoltage and PassThruReadVersion are exported
        // under the same names in both versions but take different arguments. That is why each has
        // a slot per version, and why the version must be right: the name lookup alone cannot tell
        // them apart.
        bound = bind("PassThruOpen", u"ERROR: Cannot find PassThruOpen function in SAE-J2534 library: %s. Error code %u.",
                     e.PassThruOpen) &&
                bind("PassThruClose",
                     u"ERROR: Cannot find PassThruClose function in SAE-J2534 library: %s. Error code %u.",
                     e.PassThruClose) &&
                bind("PassThruConnect",
                     u"ERROR: Cannot find PassThruConnect function in SAE-J2534 library: %s. Error code %u.",
                     e.PassThruConnect0404) &&
                bind("PassThruSetProgrammingVoltage",
                     u"ERROR: Cannot find PassThruSetProgrammingVoltage function in SAE-J2534 library: %s. Error "
                     u"code %u.",
                     e.PassThruSetProgrammingVoltage0404) &&
                bind("PassThruReadVersion",
                     u"ERROR: Cannot find PassThruReadVersion function in SAE-J2534 library: %s. Error code %u.",
                     e.PassThruReadVersion0404);
    }
    // Testing bound first matters: after a failure above, the library is already unloaded and
    // nothing more may be resolved from it. The chain stops at the first missing function, so just
    // one refusal and one failure text result.
    bound = bound &&
            bind("PassThruDisconnect",
                 u"ERROR: Cannot find PassThruDisconnect function in SAE-J2534 library: %s. Error code %u.",
                 e.PassThruDisconnect) &&
            bind("PassThruReadMsgs",
                 u"ERROR: Cannot find PassThruReadMsgs function in SAE-J2534 library: %s. Error code %u.",
                 e.PassThruReadMsgs) &&
            bind("PassThruWriteMsgs",
                 u"ERROR: Cannot find PassThruWriteMsgs function in SAE-J2534 library: %s. Error code %u.",
                 e.PassThruWriteMsgs) &&
            bind("PassThruStartPeriodicMsg",
                 u"ERROR: Cannot find PassThruStartPeriodicMsg function in SAE-J2534 library: %s. Error code %u.",
                 e.PassThruStartPeriodicMsg) &&
            bind("PassThruStopPeriodicMsg",
                 u"ERROR: Cannot find PassThruStopPeriodicMsg function in SAE-J2534 library: %s. Error code %u.",
                 e.PassThruStopPeriodicMsg) &&
            bind("PassThruStartMsgFilter",
                 u"ERROR: Cannot find PassThruStartMsgFilter function in SAE-J2534 library: %s. Error code %u.",
                 e.PassThruStartMsgFilter) &&
            bind("PassThruStopMsgFilter",
                 u"ERROR: Cannot find PassThruStopMsgFilter function in SAE-J2534 library: %s. Error code %u.",
                 e.PassThruStopMsgFilter) &&
            bind("PassThruGetLastError",
                 u"ERROR: Cannot find PassThruGetLastError function in SAE-J2534 library: %s. Error code %u.",
                 e.PassThruGetLastError) &&
            bind("PassThruIoctl", u"ERROR: Cannot find PassThruIoctl function in SAE-J2534 library: %s. Error code %u.",
                 e.PassThruIoctl);
    if (!bound)
        return false;
    ObdiiLogPrint(kObdiiLogDriver, u"SAE-J2534 library %s loaded successfully!", path.GetText());
    // Recorded only once the last entry point is bound, so a library that was refused never
    // appears as the current path.
    m_J2534LibraryPath = path;
    return true;
}

void ObdiiInterfaceJ2534::RefuseJ2534Library(const PString& path, const PString& reason)
{
    // Entry points bound before the refusal would still lead into the
    // library, and a later close would call them.
    ResetJ2534Binding();
    // Without an instance there is nowhere to keep the text, and the failure shows in the log
    // alone.
    if (ObdiiInstance* instance = GetInstance()) {
        PString text;
        text.Format(ObdiiTranslate(u"The J2534 library \"%s\" cannot be loaded.\n%s").GetText(), path.GetText(),
                    reason.GetText());
        instance->SetConnectionFailureText(text);
    }
}

// Releases the library and leaves the entry points as they are. Code that may still call through
// them should use ResetJ2534Binding, which clears the table as well. The result is always true.
bool ObdiiInterfaceJ2534::UnloadJ2534DllWin32()
{
    ObdiiLogPrint(kObdiiLogDriver, u"UnloadJ2534DllWin32()");
    m_J2534Library.Unload();
    return true;
}

void ObdiiInterfaceJ2534::ResetJ2534Binding()
{
    // The table is emptied before the library is unloaded at the end, so no pointer into unmapped
    // code remains. Callers that find a null slot report ERR_NULL_PARAMETER instead of calling it.
    m_EntryPoints = ObdiiJ2534EntryPoints();
    m_J2534LibraryPath.Clear();
    m_J2534DeviceName.Clear();
    m_J2534ApiVersion = 0;
    UnloadJ2534DllWin32();
}

// Needs a bound library. For 04.04 the id obtained here goes into the later version and close
// calls; for 02.02 it succeeds without any call and the stored id is not touched.
bool ObdiiInterfaceJ2534::OpenJ2534Device()
{
    ObdiiLogPrint(kObdiiLogDriver, u"OpenJ2534Device()");
    // The 02.02 interface has no device handle.
    if (m_J2534ApiVersion == kJ2534ApiVersion0202)
        return true;
    ObdiiLogPrint(kObdiiLogDriver, u"Calling PassThruOpen()");
    // The library writes an unsigned long, which is 64 bits wide on some systems, while the driver
    // keeps 32. Without the check that follows, an id of 0x100000001 would be stored as 1 and
    // later calls would address another device.
    unsigned long deviceId = 0;
    long rc = m_EntryPoints.PassThruOpen ? m_EntryPoints.PassThruOpen(nullptr, &deviceId) : ERR_NULL_PARAMETER;
    if (rc == STATUS_NOERROR && !j2534::FitsId(deviceId)) {
        // The device is open under an id this driver cannot keep: close it
        // again rather than leave it held.
        ObdiiLogTranslated(kObdiiLogError, u"ERROR: The SAE-J2534 library answered a DeviceID beyond 32 bits.");
        // No null check is needed: PassThruOpen has just succeeded, and the binding never leaves
        // it set without PassThruClose. The result is ignored because the open is reported as
        // failed either way.
        m_EntryPoints.PassThruClose(deviceId);
        // Replacing the success code sends this case through the common failure path below, which
        // logs it with the invalid device id text.
        rc = ERR_INVALID_DEVICE_ID;
    }
    if (rc != STATUS_NOERROR) {
        ObdiiLogPrint(kObdiiLogDriver, u"PassThruOpen() failed!");
        ObdiiLogTranslated(kObdiiLogError, u"Open failed!");
        LogJ2534Error(kObdiiLogError, rc);
        return false;
    }
    // Stored only after every check has passed, so a failed open leaves the previous id unchanged.
    m_J2534DeviceId = static_cast<uint32_t>(deviceId);
    ObdiiLogPrint(kObdiiLogDriver, u"PassThruOpen() successful! DeviceID = %u", m_J2534DeviceId);
    return true;
}

// Closes the device only; the library stays loaded and bound, so the device can be opened again
// without a new load.
bool ObdiiInterfaceJ2534::CloseJ2534Device()
{
    ObdiiLogPrint(kObdiiLogDriver, u"CloseJ2534Device()");
    if (m_J2534ApiVersion == kJ2534ApiVersion0202)
        return true;
    ObdiiLogPrint(kObdiiLogDriver, u"Calling PassThruClose() DeviceID = %u", m_J2534DeviceId);
    const long rc = m_EntryPoints.PassThruClose ? m_EntryPoints.PassThruClose(m_J2534DeviceId) : ERR_NULL_PARAMETER;
    if (rc != STATUS_NOERROR) {
        ObdiiLogPrint(kObdiiLogDriver, u"PassThruClose() failed!");
        ObdiiLogTranslated(kObdiiLogError, u"Close failed!");
        LogJ2534Error(kObdiiLogError, rc);
        return false;
    }
    // Zeroed only after a successful close. When the close fails, the id is kept and the call can
    // be repeated with it.
    m_J2534DeviceId = 0;
    ObdiiLogPrint(kObdiiLogDriver, u"PassThruClose() successful!");
    return true;
}

// The 02.02 call takes just the three buffers, the 04.04 call the device id in front of them, so
// for 04.04 the device has to be open first. The return code is handed back unlogged, because
// ReadJ2534Version and PingInterface report failures at different levels.
long ObdiiInterfaceJ2534::CallReadVersion(J2534VersionTexts& texts, const PChar* callName)
{
    if (m_J2534ApiVersion == kJ2534ApiVersion0202) {
        ObdiiLogPrint(kObdiiLogDriver, u"Calling %s()", callName);
        return m_EntryPoints.PassThruReadVersion0202
                   ? m_EntryPoints.PassThruReadVersion0202(texts.firmware, texts.library, texts.api)
                   : ERR_NULL_PARAMETER;
    }
    if (m_J2534ApiVersion == kJ2534ApiVersion0404) {
        ObdiiLogPrint(kObdiiLogDriver, u"Calling %s() DeviceID = %u", callName, m_J2534DeviceId);
        return m_EntryPoints.PassThruReadVersion0404
                   ? m_EntryPoints.PassThruReadVersion0404(m_J2534DeviceId, texts.firmware, texts.library, texts.api)
                   : ERR_NULL_PARAMETER;
    }
    // Reached when no version is set, as after a reset. LogJ2534Error then finds no
    // PassThruGetLastError either and falls back to the table's text for code 7.
    return ERR_FAILED;
}

bool ObdiiInterfaceJ2534::ReadJ2534Version()
{
    ObdiiLogPrint(kObdiiLogDriver, u"ReadJ2534Version()");
    J2534VersionTexts texts;
    const long rc = CallReadVersion(texts, u"ReadJ2534Version");
    if (rc != STATUS_NOERROR) {
        ObdiiLogPrint(kObdiiLogDriver, u"ReadJ2534Version() failed!");
        ObdiiLogTranslated(kObdiiLogError, u"Failed to read version!");
        LogJ2534Error(kObdiiLogError, rc);
        return false;
    }
    ObdiiLogPrint(kObdiiLogDriver, u"ReadJ2534Version() successful!");
    // sizeof gives the full buffer size here because the fields are arrays inside the struct;
    // through a plain pointer it would give the pointer's size and cut the text short.
    ObdiiLogTranslated(kObdiiLogError, u"SAE-J2534 Device Firmare Version: %s",
                       LibraryText(texts.firmware, sizeof texts.firmware).GetText());
    ObdiiLogTranslated(kObdiiLogError, u"SAE-J2534 Device DLL Version: %s",
                       LibraryText(texts.library, sizeof texts.library).GetText());
    ObdiiLogTranslated(kObdiiLogError, u"SAE-J2534 Device API Version: %s",
                       LibraryText(texts.api, sizeof texts.api).GetText());
    return true;
}

ObdiiStatusCode ObdiiInterfaceJ2534::PingInterface()
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiInterfaceJ2534::PingInterface()");
    J2534VersionTexts texts;
    // Reading the version serves as the ping: only the return code counts and the texts are
    // dropped. It shows that the library, and for 04.04 the opened device id, still answers, and
    // says nothing about the vehicle.
    const long rc = CallReadVersion(texts, u"PassThruReadVersion");
    if (rc != STATUS_NOERROR) {
        ObdiiLogPrint(kObdiiLogDriver, u"PassThruReadVersion() failed!");
        ObdiiLogPrint(kObdiiLogDriver, u"Failed to read version!");
        LogJ2534Error(kObdiiLogDriver, rc);
        ObdiiLogPrint(kObdiiLogDriver, u"Interface ping failed!");
        return kObdiiStatusInterfaceCommFailure;
    }
    ObdiiLogPrint(kObdiiLogDriver, u"Interface ping successful!");
    return kObdiiStatusSuccess;
}

bool ObdiiInterfaceJ2534::IoctlJ2534(uint32_t handle, uint32_t ioctlId, void* input, void* output)
{
    ObdiiLogPrint(kObdiiLogDriver, u"IoctlJ2534()");
    // Pointers are shown by their low 32 bits, enough to tell them apart.
    ObdiiLogPrint(kObdiiLogDriver, u"Calling PassThruIoctl(%u, %u, 0x%08x, 0x%08x)", handle, ioctlId,
                  static_cast<uint32_t>(reinterpret_cast<uintptr_t>(input)),
                  static_cast<uint32_t>(reinterpret_cast<uintptr_t>(output)));
    // The 32-bit handle and ioctl id widen to the call's types. Input and output are passed on
    // untouched, so they must have the types the given ioctl id expects.
    const long rc =
        m_EntryPoints.PassThruIoctl ? m_EntryPoints.PassThruIoctl(handle, ioctlId, input, output) : ERR_NULL_PARAMETER;
    if (rc != STATUS_NOERROR) {
        ObdiiLogPrint(kObdiiLogDriver, u"PassThruIoctl() failed!");
        // Logged at driver level rather than as an error, and the caller learns only that the call
        // failed; the code itself appears nowhere but in the log.
        LogJ2534Error(kObdiiLogDriver, rc);
        return false;
    }
    ObdiiLogPrint(kObdiiLogDriver, u"PassThruIoctl() successful!");
    return true;
}

PString ObdiiInterfaceJ2534::GetJ2534ErrorText(long code)
{
    const long count = static_cast<long>(sizeof kErrorTexts / sizeof kErrorTexts[0]);
    // The code is a signed value from the library, so both ends are checked before indexing: 26
    // gives the last entry, while 27 and -1 give the unknown text.
    return ObdiiTranslate(code >= 0 && code < count ? kErrorTexts[code] : u"Unknown return value status code.");
}

void ObdiiInterfaceJ2534::LogJ2534Error(uint32_t level, long code)
{
    ObdiiLogPrint(level, u"Error code: %d", static_cast<int>(code));
    // ERR_FAILED is the one code whose table text merely points to PassThruGetLastError, so the
    // library is asked directly. If that function is not bound, the table text below is used.
    if (code == ERR_FAILED && m_EntryPoints.PassThruGetLastError) {
        // One byte more than the library may fill, so that the text always
        // ends inside the buffer.
        char text[kLastErrorTextBytes + 1] = {};
        // The buffer starts zeroed and the return code is not looked at, so a library that writes
        // nothing yields an empty description.
        m_EntryPoints.PassThruGetLastError(text);
        // The limit is the 2000 bytes the library may fill, not the 2001 of the array; the extra
        // byte stays out of the text.
        ObdiiLogPrint(level, u"Description: %s", LibraryText(text, kLastErrorTextBytes).GetText());
        return;
    }
    ObdiiLogPrint(level, u"Description: %s", GetJ2534ErrorText(code).GetText());
}
