#pragma once
// The ELM simulator as the scan benchmarks serve it: an ELM327 v1.5 whose
// line starts at the case's rate, paced or answering as fast as it can, on
// a loopback TCP port or a pseudo-terminal.

#include <cstdint>
#include <memory>
#include <string>

#include "sim/elmsimulator.h"
#include "sim/ptypair.h"

// The rate the adapter's line starts at: the case's, 38400 when it names none.
inline uint32_t BenchElmPowerOnRate(uint32_t baud)
{
    return baud ? baud : 38400;
}

// The data port the program is to use, empty when the simulator could not
// serve; pty keeps a pseudo-terminal pair.
inline std::string BenchServeElm(ElmSimulator& sim, std::unique_ptr<PtyPair>& pty, bool tcp, uint32_t baud, bool paced)
{
    ElmSimIdentity identity = ElmSimIdentity::Elm327(1, 5);
    identity.powerOnRate = BenchElmPowerOnRate(baud);
    sim.SetIdentity(identity);
    sim.SetPaced(paced);
    if (tcp)
        return sim.ServeTcp() ? sim.GetTcpName() : std::string();
    pty.reset(new PtyPair("ttyELM0"));
    if (!pty->IsValid() || !sim.ServePty(pty.get()))
        return std::string();
    return pty->GetDirectory() + "/" + pty->GetPortName();
}
