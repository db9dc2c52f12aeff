/*
 * Moves bytes between the protocol drivers and a port's Do* operations, tracing what passes and
 * counting what arrives. ReadByte fills the read-ahead buffer with one DoRead and serves bytes
 * from it, Read drains that buffer before it asks the device, and Flush empties it, so the three
 * share one pair of indexes. A read that found nothing may go on through the peer check, which is
 * kept process-wide beside the trace callback. The rest turns names into ports: serial names are
 * opened here, network names are split and passed on, and the reason for a failed serial open is
 * kept per thread.
 */
#include "comm/pdataport.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "comm/pdataportrs232.h"
#include "comm/psocket.h"
#include "comm/platform/pbluetooth.h"
#include "comm/platform/pserialdevice.h"
#include "foundation/ptime.h"

namespace {

// Set once at start-up but read from the Innovate reader thread too, so the
// pair is atomic; the user value is stored before the callback is published.
std::atomic<PDataPortTraceCallback> g_TraceCallback{nullptr};
std::atomic<bool> g_TraceEnabled{true};
std::atomic<int> g_TraceUserValue{0};
std::atomic<PDataPortPeerOwesCheck> g_PeerOwes{nullptr};

// How long a read goes on while the peer owes bytes, and the slices it
// reads in between asking.
const uint64_t kPeerOwesLimitMs = 10000;
const uint32_t kPeerOwesSliceMs = 5;

// Runs read (which takes a time-out) again while a simulated peer owes
// bytes; true once it got some. After the peer has caught up, one more
// slice lets what it wrote last cross the line.
template <typename ReadFn>
bool ReadWhilePeerOwes(ReadFn read)
{
    PDataPortPeerOwesCheck owes = g_PeerOwes.load(std::memory_order_acquire);
    // Without a check, or when the peer owes nothing, the first time-out stands and no further
    // read is made.
    if (!owes || !owes())
        return false;
    const uint64_t start = PTimeGetMonotonicMs();
    // The limit is tested only between slices, so the wait can overrun it by the length of a read.
    // When the limit ends the loop, the last read below still runs.
    do {
        if (read(kPeerOwesSliceMs))
            return true;
    } while (owes() && PTimeGetMonotonicMs() - start < kPeerOwesLimitMs);
    return read(kPeerOwesSliceMs);
}

bool IsPrintable(uint8_t b)
{
    return b >= 32 && b < 128;
}

void TraceByte(const PChar* name, const PChar* direction, uint8_t b)
{
    if (IsPrintable(b))
        DataPortTrace(u"%s: %s: 0x%02X [%c]\n", name, direction, static_cast<unsigned>(b), static_cast<int>(b));
    else
        DataPortTrace(u"%s: %s: 0x%02X\n", name, direction, static_cast<unsigned>(b));
}

void TraceBuffer(const PChar* name, const PChar* direction, const uint8_t* data, uint32_t count)
{
    PString text;
    text.Format(u"%s: %s: BUF:", name, direction);
    // A byte takes five characters in the hex part and one between the brackets, so 16 bytes need
    // 96 besides the prefix. The 32 covers the brackets and the total, even with a ten-digit
    // count.
    text.Reserve(text.GetLength() + static_cast<int>(count) * 6 + 32);
    for (uint32_t i = 0; i < count; ++i) {
        static const PChar kHex[] = u"0123456789ABCDEF";
        // Byte 0x3F gives the digits 3 and F and is appended as a space and 0x3F. The length of 5
        // leaves the closing 0 out.
        PChar hex[6] = {u' ', u'0', u'x', kHex[data[i] >> 4], kHex[data[i] & 15], 0};
        text.Append(hex, 5);
    }
    text.Append(u" [");
    for (uint32_t i = 0; i < count; ++i)
        text.Append(IsPrintable(data[i]) ? static_cast<PChar>(data[i]) : u'.');
    PString tail;
    tail.Format(u"] %u bytes total\n", count);
    text.Append(tail);
    DataPortTrace(u"%s\n", text.GetText());
}

}  // namespace

PDataPort::PDataPort(uint32_t flags) : m_Flags(flags)
{
    // The text names no port because GetName is still pure virtual while this constructor runs.
    if (flags & PDATAPORT_FLAG_NO_ASYNC_IO)
        DataPortTrace(u"WARNING: Asynchronous data port I/O has been disabled!");
}

PDataPort::~PDataPort() = default;

bool PDataPort::ReadByte(uint8_t* out, uint32_t timeoutMs)
{
    bool ok;
    // A buffered byte is handed out without regard to the time-out. It is not counted here, since
    // the whole batch was counted when it arrived.
    if (HasBufferedInput()) {
        *out = m_ReadAhead[m_ReadAheadNext++];
        ok = true;
    } else if (m_ReadAheadEnabled) {
        uint32_t got = 0;
        // Clearing got before each attempt keeps a count left by a failed try from passing as
        // data. At least one byte is required because m_ReadAhead[0] is handed out on success.
        auto readAhead = [&](uint32_t waitMs) {
            got = 0;
            return DoRead(m_ReadAhead, kReadAheadSize, &got, waitMs) && got > 0;
        };
        ok = readAhead(timeoutMs) || ReadWhilePeerOwes(readAhead);
        if (ok) {
            // The clamp keeps the indexes inside the buffer whatever count DoRead reports. If 12
            // bytes arrive, the count becomes 12 and the next index 1: byte 0 goes to the caller
            // now and 11 wait for later calls. A failed read leaves both indexes alone, so the
            // buffer still counts as empty.
            m_ReadAheadCount = got > kReadAheadSize ? kReadAheadSize : got;
            m_ReceivedByteCount += m_ReadAheadCount;
            m_ReadAheadNext = 1;
            *out = m_ReadAhead[0];
        }
    } else {
        ok = DoReadByte(out, timeoutMs) ||
             ReadWhilePeerOwes([&](uint32_t waitMs) { return DoReadByte(out, waitMs); });
        if (ok)
            ++m_ReceivedByteCount;
    }
    if (ok && IsDataPortTraceOn())
        TraceByte(GetName(), u"RECV", *out);
    return ok;
}

bool PDataPort::WriteByte(uint8_t value)
{
    bool ok = DoWriteByte(value);
    if (ok && IsDataPortTraceOn())
        TraceByte(GetName(), u"SENT", value);
    return ok;
}

bool PDataPort::Read(uint8_t* buffer, uint32_t count, uint32_t* got, uint32_t timeoutMs)
{
    bool ok;
    // Buffered bytes are not topped up from the device. With 11 buffered and 64 asked for, the
    // call returns 11 at once and the caller reads again for the rest.
    if (HasBufferedInput() && count > 0) {
        uint32_t n = m_ReadAheadCount - m_ReadAheadNext;
        if (n > count)
            n = count;
        std::memcpy(buffer, m_ReadAhead + m_ReadAheadNext, n);
        m_ReadAheadNext += n;
        if (got)
            *got = n;
        ok = true;
    } else {
        // Reached with nothing buffered or a count of 0, so reading straight into the caller's
        // buffer cannot overtake older bytes.
        ok = DoRead(buffer, count, got, timeoutMs) ||
             ReadWhilePeerOwes([&](uint32_t waitMs) { return DoRead(buffer, count, got, waitMs); });
        if (ok && got)
            m_ReceivedByteCount += *got;
    }
    if (ok && IsDataPortTraceOn())
        TraceBuffer(GetName(), u"RECV", buffer, *got);
    return ok;
}

bool PDataPort::Write(const uint8_t* data, uint32_t count)
{
    bool ok = DoWrite(data, count);
    if (ok && IsDataPortTraceOn())
        TraceBuffer(GetName(), u"SENT", data, count);
    return ok;
}

void PDataPort::Flush()
{
    if (IsDataPortTraceOn())
        DataPortTrace(u"%s: Flushing data port...\n", GetName());
    // Bytes read ahead have already left the device, so DoFlush alone would leave an old reply to
    // be taken for the answer to the next command.
    DiscardReadAhead();
    DoFlush();
}

void SetDataPortPeerOwesCheck(PDataPortPeerOwesCheck check)
{
    g_PeerOwes.store(check, std::memory_order_release);
}

void SetDataPortTraceCallback(PDataPortTraceCallback callback, int userValue)
{
    g_TraceUserValue.store(userValue, std::memory_order_relaxed);
    g_TraceCallback.store(callback, std::memory_order_release);
}

bool IsDataPortTraceOn()
{
    // Relaxed loads are enough for a hint: DataPortTrace loads the callback again, with acquire,
    // before it calls it.
    return g_TraceEnabled.load(std::memory_order_relaxed) &&
           g_TraceCallback.load(std::memory_order_relaxed) != nullptr;
}

void SetDataPortTraceEnabled(bool on)
{
    g_TraceEnabled.store(on, std::memory_order_relaxed);
}

void DataPortTrace(const PChar* format, ...)
{
    // Loaded once, so the null test and the call use the same pointer even if another thread
    // replaces it in between. The acquire pairs with the release store and makes the user value
    // stored before it visible.
    PDataPortTraceCallback callback = g_TraceCallback.load(std::memory_order_acquire);
    if (!callback || !g_TraceEnabled.load(std::memory_order_relaxed))
        return;
    PString text;
    va_list args;
    va_start(args, format);
    text.FormatV(format, args);
    va_end(args);
    callback(g_TraceUserValue.load(std::memory_order_relaxed), text.GetText());
}

PDataPortNetAddress ParseDataPortNetAddress(const PString& name, const PChar* prefix)
{
    PDataPortNetAddress address;
    PString rest = name.TextAfter(prefix);
    // Cutting at the last colon leaves those of an IPv6 address in the host: "[::1]:35000" gives
    // port 35000 and host "[::1]", which becomes "::1" below.
    address.port = rest.TextAfterLastChar(u':').ToUnsigned(10);
    address.host = rest.TextBeforeLastChar(u':');
    int n = address.host.GetLength();
    // The length test comes first so that an empty host is not indexed.
    if (n >= 2 && address.host[0] == u'[' && address.host[n - 1] == u']') {
        address.host = address.host.Mid(1, n - 2);
        address.addressType = PDATAPORT_ADDRESS_IPV6;
    }
    return address;
}

namespace {

// Kept per thread so that opens running at the same time do not overwrite each other's reason.
thread_local int g_LastOpenError = 0;

}  // namespace

int GetDataPortOpenError()
{
    return g_LastOpenError;
}

PDataPort* OpenDataPortByName(const PString& name, uint32_t flags)
{
    static const PChar kTcp[] = u"tcp://";
    static const PChar kUdp[] = u"udp://";
    static const PChar kBluetooth[] = u"bluetoothsocket://";

    PString portName(name);
    if (flags & PDATAPORT_FLAG_ANDROID_BLUETOOTH)
        portName.ReplaceAll(u"androidbluetooth://", kBluetooth);

    // Cleared first, so that an unknown name or a failed network open reports 0 and not the errno
    // of an earlier serial open.
    g_LastOpenError = 0;
    if (IsSerialPortName(portName)) {
        PDataPortRs232Termios* port = new PDataPortRs232Termios(flags);
        if (!port->Open(portName)) {
            // The reason lives in the port object, so it has to be copied before the delete.
            g_LastOpenError = port->GetOpenError();
            delete port;
            return nullptr;
        }
        return port;
    }
    if (portName.StartsWith(kTcp))
        return OpenTcpDataPortByAddress(ParseDataPortNetAddress(portName, kTcp), flags, 10000);
    if (portName.StartsWith(kUdp))
        return OpenUdpDataPortByAddress(ParseDataPortNetAddress(portName, kUdp), flags);
    if (portName.StartsWith(kBluetooth))
        return OpenBluetoothDataPortByAddress(portName.TextAfter(kBluetooth), flags, 10000);
    return nullptr;
}

bool IsDataPortName(const PString& name)
{
    static const PChar* const kNetPrefixes[] = {u"tcp://", u"udp://"};
    if (IsSerialPortName(name)) {
        // A name accepted as serial is never empty, so its first character exists.
        if (name[0] != u'/')
            return name.Find(u"..") < 0 && name.FindChar(u'/') < 0;
        // A path that leads somewhere is judged by where it leads, as the
        // port's open judges it; one that leads nowhere yet may still name
        // the place of an adapter that is unplugged now.
        const int why = PSerialCheckTerminalPath(WideToUtf8String(name.GetText()).GetText());
        if (why != ENOENT)
            return why == 0;
        // "/dev/" is itself five characters long, so the length test asks for something after it.
        return name.Find(u"..") < 0 && name.StartsWith(u"/dev/") && name.GetLength() > 5;
    }
    for (const PChar* prefix : kNetPrefixes) {
        if (!name.StartsWith(prefix))
            continue;
        const PString rest = name.TextAfter(prefix);
        const PString portText = rest.TextAfterLastChar(u':');
        // Five digits are enough for 65535 and keep the number small. "99999" passes here and is
        // refused by the range test below.
        bool digits = !portText.IsEmpty() && portText.GetLength() <= 5;
        for (int i = 0; digits && i < portText.GetLength(); ++i)
            digits = portText[i] >= u'0' && portText[i] <= u'9';
        const PDataPortNetAddress address = ParseDataPortNetAddress(name, prefix);
        // An IPv6 address only in brackets, so that its colons are not
        // taken for the port's.
        const bool hasColon = address.host.FindChar(u':') >= 0;
        // "::1" without brackets has a colon but counts as IPv4, and "[localhost]" is typed IPv6
        // but has no colon; both fail the comparison.
        const bool host = PSocket::IsHostName(address.host) &&
                          hasColon == (address.addressType == PDATAPORT_ADDRESS_IPV6);
        return digits && host && address.port >= 1 && address.port <= 65535;
    }
    if (name.StartsWith(u"bluetoothsocket://")) {
        uint8_t address[6];
        return PBluetoothParseAddress(name.TextAfter(u"bluetoothsocket://"), address);
    }
    return false;
}

void EnumerateDataPorts(PArrayString* names, PArrayString* descriptions)
{
    if (names)
        names->RemoveAll();
    if (descriptions)
        descriptions->RemoveAll();

    PArrayString ports = EnumValidPorts();
    ports.Sort(true, true);
    if (IsDataPortTraceOn()) {
        DataPortTrace(u"Valid RS232 port list:");
        for (uint32_t i = 0; i < ports.GetCount(); ++i)
            DataPortTrace(u"Data Port: %s", ports.GetAt(i).GetText());
    }
    // Both arrays get the same sorted list, so an index means the same port in either.
    if (names)
        names->Append(ports);
    if (descriptions)
        descriptions->Append(ports);
}
