#include "sim/obdii/t21simport.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "comm/obdiidataportt21usbhid.h"
#include "comm/platform/phidrawdevice.h"
#include "sim/t16simulator.h"

PDataPort* MakeSimulatedT21Port(T16Simulator& sim, uint32_t flags)
{
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0)
        return nullptr;
    if (!sim.ServePackets(fds[1])) {
        close(fds[0]);
        close(fds[1]);
        return nullptr;
    }
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    auto* device = new PHidRawDevice;
    int error = 0;
    const auto& descriptor = T16Simulator::T21ReportDescriptor();
    if (!device->Attach(fds[0], descriptor.data(), static_cast<uint32_t>(descriptor.size()), &error)) {
        delete device;
        return nullptr;
    }
    return new ObdiiDataPortT21UsbHid(flags, device);
}
