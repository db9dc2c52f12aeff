#pragma once
// Serial lines through termios on device nodes: exclusive non-blocking opens,
// raw 8N1 lines at any baud rate, poll() time-outs and the list of serial
// devices the kernel has. Errors are errno values.

#include <cstdint>

#include "foundation/parray.h"
#include "foundation/pstring.h"

// Parity codes, as the serial port's SetParameters takes them.
enum : uint32_t {
    PSERIAL_PARITY_EVEN = 0,
    PSERIAL_PARITY_MARK = 1,
    PSERIAL_PARITY_NONE = 2,
    PSERIAL_PARITY_ODD = 3,
    PSERIAL_PARITY_SPACE = 4,
};

// Results of the transfers.
enum : uint32_t {
    PSERIAL_DONE = 0,
    PSERIAL_NOTHING = 1,  // a read found no byte within its time-out
    PSERIAL_TIMEOUT = 2,  // a write was not taken within its guard
    PSERIAL_FAILED = 3,
};

// Results of PSerialConfigure.
enum : uint32_t {
    PSERIAL_CONFIG_DONE = 0,
    PSERIAL_CONFIG_READ_FAILED = 1,
    PSERIAL_CONFIG_WRITE_FAILED = 2,
};

// The folder that port names are looked up in ("/dev"). Tests point it at a
// folder of links to pseudo-terminals. Set it before any port opens.
void PSerialSetDeviceDirectory(const char* directory);
const char* PSerialGetDeviceDirectory();
// The tty class folder that the serial port list is read from
// ("/sys/class/tty"); null restores it. Tests point it at a folder laid out
// like the kernel's, beside a device folder of their own.
void PSerialSetTtyClassDirectory(const char* directory);
const char* PSerialGetTtyClassDirectory();

// Opens the node for reading and writing, non-blocking and not as the
// controlling terminal, and takes it exclusively (TIOCEXCL, and an advisory
// lock that holds against privileged openers too). -1 on failure.
int PSerialOpen(const char* path, int* error);
// Opens as PSerialOpen an absolute path that, links followed, names a
// terminal under /dev (a pseudo-terminal, /dev/rfcomm0, a
// /dev/serial/by-id/... link): ENOENT when it does not resolve, EACCES when
// it resolves outside /dev or to something other than a character device,
// ENOTTY when the device is no terminal. -1 on failure.
int PSerialOpenTerminalPath(const char* path, int* error);
// Without opening anything: 0 when the path, links followed, names a
// terminal under /dev (a character device of the kernel's tty class, or a
// pseudo-terminal, which that class does not list); else ENOENT when it does
// not resolve, EACCES when it resolves outside /dev or to something other
// than a character device, ENOTTY when the device is no terminal.
int PSerialCheckTerminalPath(const char* path);
// Gives up the exclusive hold and closes; -1 is ignored.
void PSerialClose(int fd);

// Sets a raw line: 8 data bits, one stop bit, the parity code (unknown codes
// mean none; every parity but none is checked on input), no flow control,
// no character processing, DTR and RTS on. baudRate 0 keeps the current
// speed; any other rate is set exactly (rates without a standard code go
// through BOTHER). Modem lines the device cannot drive are not an error.
uint32_t PSerialConfigure(int fd, uint32_t baudRate, uint32_t parity, int* error);

// Reads up to count bytes. timeoutMs 0 takes only what has arrived; else it
// waits until at least one byte is there or the time-out passes. waitFirst
// asks the device before reading: for a caller that knows the line was
// empty a moment ago (it just wrote, flushed, or took less than it asked
// for), which spares a read that would find nothing.
uint32_t PSerialRead(int fd, uint8_t* buffer, uint32_t count, uint32_t timeoutMs, uint32_t* got, int* error,
                     bool waitFirst = false);
// Writes all bytes; the device must take them within guardMs in all.
uint32_t PSerialWrite(int fd, const uint8_t* data, uint32_t count, uint32_t guardMs, int* error);
// Discards pending input and output.
bool PSerialFlush(int fd, int* error);

// Appends the names of the entries of the tty class folder (normally
// "/sys/class/tty") that have a device behind them, in the order found. A
// serial-core port whose "type" reads 0 has no UART and is left out. Bound
// Bluetooth serial ports ("rfcomm" and a number) are virtual ttys without a
// device entry; they are listed too.
void PSerialEnumerate(const char* ttyClassDirectory, PArrayString* names);
