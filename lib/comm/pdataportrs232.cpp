/*
 * Drives a serial line through the platform calls and turns their result codes into the booleans
 * and trace texts of the port interface. Open checks the identifier, opens the device and
 * configures it before storing the descriptor, so m_Fd is valid only for a line that is ready.
 * Both read operations go through ReadDevice, which remembers whether the line was probably left
 * empty; writes and flushes set that guess again. The port listing applies the same name test as
 * the factory.
 */
#include "comm/pdataportrs232.h"

#include <poll.h>

#include <cerrno>

#include "comm/platform/pfdwait.h"
#include "comm/platform/pserialdevice.h"

namespace {

// The longest device path a port identifier may produce.
const int kMaxDevicePath = 259;

void TraceReadFailed(int error)
{
    DataPortTrace(u"ReadFile() failed. GetLastError() = %lu.\n", static_cast<unsigned long>(error));
}

}  // namespace

bool IsSerialPortName(const PString& name)
{
    // Tested before the length, so a path of any length counts as serial here; whether it leads to
    // a terminal is settled when it is opened.
    if (name.StartsWith(u"/"))
        return true;
    if (name.GetLength() < 3)
        return false;
    PString head = name.Left(3);
    // Case matters for "rfcomm" only: "COM3", "com3" and "ttyS0" pass, "RFCOMM0" does not.
    return head.CompareNoCase(u"COM") == 0 || head.CompareNoCase(u"tty") == 0 || head.CompareNoCase(u"cu.") == 0 ||
           name.StartsWith(u"rfcomm");
}

PDataPortRs232Termios::~PDataPortRs232Termios()
{
    // Closing belongs in this destructor because Close is pure virtual in the base class.
    Close();
}

bool PDataPortRs232Termios::Open(const PString& portId)
{
    // A second open would overwrite m_Fd and lose the descriptor it holds, so the caller has to
    // close first.
    if (m_Fd >= 0) {
        DataPortTrace(u"Port handle not INVALID_HANDLE_VALUE. Must be already open. Returning FALSE...\n");
        return false;
    }
    if (portId.IsEmpty()) {
        DataPortTrace(u"Port identifier is empty! Returning FALSE...\n");
        return false;
    }

    // A short identifier names a node of the device folder and nothing
    // else; an absolute path must lead to a terminal under /dev.
    const bool absolute = portId[0] == u'/';
    PString path;
    if (!absolute) {
        path = Utf8ToWideString(PSerialGetDeviceDirectory());
        path.Append(u'/');
    }
    path.Append(portId);
    int error = 0;
    // Refusals made here use errno values too, so GetOpenError gives one kind of reason. The limit
    // covers the whole path: with "/dev/" in front, 254 characters are left for the identifier.
    if (!absolute && (portId.FindChar(u'/') >= 0 || portId.Find(u"..") >= 0))
        error = EINVAL;
    else if (path.GetLength() > kMaxDevicePath)
        error = ENAMETOOLONG;
    int fd = -1;
    if (error == 0) {
        const PByteString bytes = WideToUtf8String(path.GetText());
        fd = absolute ? PSerialOpenTerminalPath(bytes.GetText(), &error) : PSerialOpen(bytes.GetText(), &error);
    }
    m_OpenError = error;
    if (fd < 0) {
        // The trace texts name Win32 calls, but the number is an errno value of this system.
        DataPortTrace(u"CreateFile(\"%s\") failed. GetLastError() = %lu.\n", path.GetText(),
                      static_cast<unsigned long>(error));
        return false;
    }

    // A terminal opens in cooked mode with echo; adapters need the raw line
    // from the first byte on, at whatever speed the device had.
    uint32_t result = PSerialConfigure(fd, 0, PSERIAL_PARITY_NONE, &error);
    if (result != PSERIAL_CONFIG_DONE) {
        if (result == PSERIAL_CONFIG_READ_FAILED)
            DataPortTrace(u"GetCommState() failed. GetLastError() = %lu.\n", static_cast<unsigned long>(error));
        else
            DataPortTrace(u"SetCommState() failed. GetLastError() = %lu.\n", static_cast<unsigned long>(error));
        m_OpenError = error;
        // m_Fd is not set yet, so nothing else would close this descriptor. The object stays
        // closed and Open can be tried again.
        PSerialClose(fd);
        return false;
    }
    m_OpenError = 0;
    m_Fd = fd;
    // The name is the identifier as given, "ttyUSB0" and not "/dev/ttyUSB0", and it remains after
    // Close.
    m_Name = portId;
    m_Description = portId;
    return true;
}

bool PDataPortRs232Termios::Close()
{
    // Without this, a port opened again would first hand out bytes of the earlier session.
    DiscardReadAhead();
    PSerialClose(m_Fd);
    // The destructor closes again after an explicit Close; -1 keeps it from passing on a number
    // that may belong to another file by then.
    m_Fd = -1;
    return true;
}

bool PDataPortRs232Termios::SetParameters(uint32_t baudRate, uint32_t, uint32_t parity, uint32_t, bool)
{
    // These starting values are the answer for a closed port, which is reported like a failed
    // system call.
    int error = EBADF;
    uint32_t result = PSERIAL_CONFIG_READ_FAILED;
    if (m_Fd >= 0) {
        // Speed 0 would hang the line up instead of setting a rate.
        if (baudRate == 0) {
            error = EINVAL;
            result = PSERIAL_CONFIG_WRITE_FAILED;
        } else {
            result = PSerialConfigure(m_Fd, baudRate, parity, &error);
        }
    }
    if (result == PSERIAL_CONFIG_READ_FAILED) {
        DataPortTrace(u"GetCommState() failed. GetLastError() = %lu.\n", static_cast<unsigned long>(error));
        return false;
    }
    if (result == PSERIAL_CONFIG_WRITE_FAILED) {
        DataPortTrace(u"SetCommState() failed. GetLastError() = %lu.\n", static_cast<unsigned long>(error));
        return false;
    }
    return true;
}

uint32_t PDataPortRs232Termios::ReadDevice(uint8_t* buffer, uint32_t count, uint32_t timeoutMs, uint32_t* got)
{
    // A reply comes in pieces (a byte at a time at the adapter's line rate):
    // after a read that emptied the line, a second read would only find
    // nothing before the wait, one more system call for every piece.
    int error = 0;
    uint32_t result = PSerialRead(m_Fd, buffer, count, timeoutMs, got, &error, m_LineEmpty);
    if (result == PSERIAL_FAILED)
        TraceReadFailed(error);
    // A read of 512 that got 12 took all there was, so the next one waits first. One that got all
    // 512 may have left more, so the next one asks the line at once.
    m_LineEmpty = result != PSERIAL_DONE || *got < count;
    return result;
}

bool PDataPortRs232Termios::DoReadByte(uint8_t* out, uint32_t timeoutMs)
{
    uint32_t got = 0;
    return ReadDevice(out, 1, timeoutMs, &got) == PSERIAL_DONE && got == 1;
}

bool PDataPortRs232Termios::DoRead(uint8_t* buffer, uint32_t count, uint32_t* got, uint32_t timeoutMs)
{
    // A single byte is enough for success; the read-ahead switched on in the constructor relies on
    // this.
    return ReadDevice(buffer, count, timeoutMs, got) == PSERIAL_DONE && *got >= 1;
}

bool PDataPortRs232Termios::DoWriteByte(uint8_t value)
{
    return DoWrite(&value, 1);
}

bool PDataPortRs232Termios::DoWrite(const uint8_t* data, uint32_t count)
{
    int error = 0;
    // An answer can only follow what is sent now, so the next read waits before it tries the line.
    m_LineEmpty = true;
    uint32_t result = PSerialWrite(m_Fd, data, count, kWriteGuardMs, &error);
    if (result == PSERIAL_TIMEOUT)
        DataPortTrace(u"WriteFile() timeout. GetLastError() = %lu.\n", static_cast<unsigned long>(error));
    else if (result == PSERIAL_FAILED)
        DataPortTrace(u"WriteFile() failed. GetLastError() = %lu.\n", static_cast<unsigned long>(error));
    return result == PSERIAL_DONE;
}

bool PDataPortRs232Termios::IsGone()
{
    if (m_Fd < 0)
        return true;
    // Bytes received before the device went are still to be read, so the port is not reported gone
    // until they are taken.
    if (HasBufferedInput())
        return false;
    short events = 0;
    // The wait of 0 only looks at the present state. Hang-up and error conditions are reported by
    // poll without being asked for, so POLLIN alone is requested.
    return PFdWait(m_Fd, POLLIN, 0, &events) > 0 && (events & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void PDataPortRs232Termios::DoFlush()
{
    int error = 0;
    m_LineEmpty = true;
    if (m_Fd >= 0)
        PSerialFlush(m_Fd, &error);
}

PArrayString EnumValidPorts()
{
    DataPortTrace(u"PDataPortRs232Win32::EnumValidPorts()");
    PArrayString found;
    PSerialEnumerate(PSerialGetTtyClassDirectory(), &found);
    // Drops names the factory would not open as serial ports, such as "hvc0", and keeps the order
    // found; EnumerateDataPorts does the sorting.
    PArrayString ports;
    for (uint32_t i = 0; i < found.GetCount(); ++i)
        if (IsSerialPortName(found.GetAt(i)))
            ports.Add(found.GetAt(i));
    return ports;
}
