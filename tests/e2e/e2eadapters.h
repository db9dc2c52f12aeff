#pragma once
// The adapters the end-to-end scenarios put in front of the program: each
// one a simulator of this tree on the port its real counterpart uses, with
// the same car behind it (an engine ECU with stored, pending and permanent
// codes that takes a clear, its VIN, and RPM and speed the scenario
// sweeps), and what the car was asked, read back in one form for all.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "e2e/e2efixture.h"
#include "sim/elmsimvehicle.h"
#include "sim/simportserver.h"

// The car every adapter carries: ElmSimVehicle::Typical's engine ECU with
// codes P0420 and P0301 stored, P0171 pending, P0420 permanent, a clear
// answered, on the bus given.
ElmSimVehicle E2eVehicle(int protocol);
extern const char kE2eVin[];
extern const double kE2eTempDaqCelsius;
extern const double kE2eEepodVolts;

class E2eAdapter {
public:
    virtual ~E2eAdapter() = default;
    // The interface type the user chooses for it ("ELM", "T16", ...).
    virtual std::string GetInterfaceType() const = 0;
    // Starts serving under folder (the test's own); the data port the
    // program is told, empty when the simulator could not start.
    virtual std::string Serve(const std::string& folder) = 0;
    virtual void Stop() = 0;
    // The requests one Read Codes sends, in order: stored, pending and
    // (on CAN, where they exist) permanent codes, or the adapter's own.
    virtual std::vector<std::string> GetCodeReads() const = 0;
    // The request that clears the codes; empty where the adapter has none.
    virtual std::string GetCodeClear() const { return "04"; }
    // The engine speed and road speed the car reports from now on.
    virtual void SetEngine(const E2eRampStep& step) = 0;
    // The requests the car received since the last clear: OBD-II ones as
    // the service and data bytes in hexadecimal without blanks ("03",
    // "010C"), an adapter's own services as its simulator names them.
    virtual std::vector<std::string> GetRequests() = 0;
    virtual void ClearRequests() = 0;
    // Files the adapter put into the test's home (a key store entry, a
    // configuration) beside the program's own.
    virtual std::vector<std::string> GetFiles() const { return {}; }
    // What the adapter's port carried and the adapter's own time since
    // the last reset; empty for one served otherwise (ELM, J2534,
    // Superchips).
    virtual SimLineCounters GetLineCounters() { return SimLineCounters(); }
    virtual void ResetLineCounters() {}

    int CountRequests(const std::string& request);
    // Waits until the request arrived (or had arrived since the clear).
    bool WaitForRequest(const std::string& request, int timeoutMs);
};

// The adapters by the name a scenario gives them: "elm-tcp" and "elm-pty"
// (the ELM simulator, paced, on a loopback port and a pseudo-terminal),
// "elm-stn-clone" (on a pseudo-terminal, a clone that claims an OBDLink
// identity and refuses the OBDLink commands),
// "innovate" and "superchips" (over TCP, as their Wi-Fi and local
// services), "t16", "gopoint", "golink", "avt838", "avt841", "ozen",
// "autotap" (on pseudo-terminals), "j2534" (the fake pass-thru
// library registered in the user's key store, its vehicle configured in a
// file the program's process reads: it ramps by replies in turn, and
// carries TempDAQ channel 1 at kE2eTempDaqCelsius and EEPod channel 1 at
// kE2eEepodVolts); null for a name not built.
std::unique_ptr<E2eAdapter> E2eMakeAdapter(const std::string& name);
