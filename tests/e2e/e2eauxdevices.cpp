/*
 * Runs simulated auxiliary gauges and controllers that stream readings to the program over a
 * pseudo-terminal. E2eMakeAuxDevice pairs a simulator with the channel to watch and a function
 * that sets its readings for a given time. The constructor applies that function at time 0, so
 * readings exist before Serve starts the stream, and Sweep applies it again for later times.
 * Vanish and Return take the device away and bring it back under the same port name; both rely on
 * an earlier Serve.
 */
#include "e2e/e2eauxdevices.h"

#include <cmath>

#include "sim/aemuegosimulator.h"
#include "sim/mtscontrollersimulator.h"
#include "sim/mtsstream.h"
#include "sim/plxsimulator.h"
#include "sim/proceiversimulator.h"
#include "sim/techedgesimulator.h"
#include "sim/zeitronixsimulator.h"

namespace {

// How often a device speaks: faster than the program scans, as a
// controller's stream is.
constexpr uint32_t kStreamPeriodMs = 50;

// A wave of ten seconds between -1 and 1.
double Wave(double seconds)
{
    // Starts at 0, reaches 1 at 2.5 s, crosses 0 at 5 s and reaches -1 at 7.5 s.
    return std::sin(seconds * 2 * M_PI / 10);
}

}  // namespace

E2eAuxDevice::E2eAuxDevice(std::string device, std::u16string channel, std::unique_ptr<AuxStreamSimulator> sim,
                           std::function<void(AuxStreamSimulator&, double)> sweep)
    : m_Device(std::move(device)), m_Channel(std::move(channel)), m_Sim(std::move(sim)), m_Sweep(std::move(sweep))
{
    m_Sweep(*m_Sim, 0);
}

E2eAuxDevice::~E2eAuxDevice()
{
    // Streaming ends first, then the simulator goes, while the pair it was served on still exists,
    // whatever order the members are declared in.
    m_Sim->StopStreaming();
    m_Sim.reset();
}

std::string E2eAuxDevice::Serve(const std::string& folder)
{
    m_Folder = folder;
    // The link's name is the device's, without blanks.
    std::string name = "tty";
    // Innovate MTS becomes ttyInnovateMTS.
    for (char c : m_Device)
        if (c != ' ')
            name += c;
    m_Pty.reset(new PtyPair(name.c_str(), folder));
    if (!m_Pty->IsValid() || !m_Sim->Serve(m_Pty.get()))
        return std::string();
    m_Sim->Stream(kStreamPeriodMs);
    return m_Pty->GetDirectory() + "/" + m_Pty->GetPortName();
}

void E2eAuxDevice::Sweep(double seconds)
{
    m_Sweep(*m_Sim, seconds);
}

void E2eAuxDevice::Vanish()
{
    m_Sim->Vanish();
}

bool E2eAuxDevice::Return()
{
    // The old line's link goes with it; the new one takes its name.
    const std::string name = m_Pty->GetPortName();
    // The name is copied first because this destroys its owner. A single reset with the new pair
    // would build it while the old one still held the link.
    m_Pty.reset();
    m_Pty.reset(new PtyPair(name.c_str(), m_Folder));
    return m_Pty->IsValid() && m_Sim->Serve(m_Pty.get());
}

std::unique_ptr<E2eAuxDevice> E2eMakeAuxDevice(const std::string& device)
{
    typedef std::unique_ptr<AuxStreamSimulator> Sim;
    // Takes ownership of the raw pointer at once. Each sweep casts the simulator back to its real
    // class unchecked, so the object and the lambda passed in one call must belong together.
    auto make = [&](const char16_t* channel, AuxStreamSimulator* sim,
                    std::function<void(AuxStreamSimulator&, double)> sweep) {
        return std::unique_ptr<E2eAuxDevice>(new E2eAuxDevice(device, channel, Sim(sim), std::move(sweep)));
    };
    // Lambda 0.8 to 1.2 on the wideband controllers.
    if (device == "Innovate MTS")
        return make(u"AUX.MTS.AFR", new MtsControllerSimulator(), [](AuxStreamSimulator& sim, double seconds) {
            MtsLm1Fields lm1;
            // Lambda travels in thousandths above 0.5: 1.0 is sent as 500, and the sweep runs from
            // about 300 to 700.
            lm1.lambda = static_cast<uint16_t>((1.0 + 0.2 * Wave(seconds) - 0.5) * 1000);
            lm1.afrMultiplier = 147;
            lm1.batteryDivider = 3;
            lm1.battery = 940;
            static_cast<MtsControllerSimulator&>(sim).SetPacket(MtsChain().AddLm1(lm1).Bytes());
        });
    if (device == "AEM")
        return make(u"AUX.AEM.AFR", new AemUegoSimulator(), [](AuxStreamSimulator& sim, double seconds) {
            // Runs from 14.7 x 0.8 = 11.76 to 14.7 x 1.2 = 17.64.
            static_cast<AemUegoSimulator&>(sim).SetAfr(14.7 * (1.0 + 0.2 * Wave(seconds)));
        });
    if (device == "TechEdge")
        return make(u"AUX.TECHEDGE.V1", new TechEdgeSimulator(), [](AuxStreamSimulator& sim, double seconds) {
            auto& techEdge = static_cast<TechEdgeSimulator&>(sim);
            // This voltage swings between 1.5 and 3.5, the user input below between 0.5 and 4.5,
            // so away from the crossings at 2.5 the two differ.
            techEdge.SetWideBandWord(TechEdgeSimulator::WideBandVoltageWord(2.5 + Wave(seconds)));
            techEdge.SetUserWords(TechEdgeSimulator::UserWord(2.5 + 2 * Wave(seconds)), 0, 0);
        });
    if (device == "PLX")
        return make(u"AUX.PLX.LAMBDA_0", new PlxSimulator(), [](AuxStreamSimulator& sim, double seconds) {
            PlxSetDemoReadings(static_cast<PlxSimulator&>(sim).Chain(), seconds);
        });
    if (device == "Zeitronix")
        return make(u"AUX.ZTX.AFR", new ZeitronixSimulator(), [](AuxStreamSimulator& sim, double seconds) {
            ZeitronixSimReadings readings;
            // The ratio is in tenths, 117 to 177, which fits the byte; the temperature runs from
            // 400 to 800.
            readings.afr = static_cast<uint8_t>(147 + 30 * Wave(seconds));
            readings.egt = static_cast<uint16_t>(600 + 200 * Wave(seconds));
            static_cast<ZeitronixSimulator&>(sim).SetReadings(readings);
        });
    if (device == "Proceiver")
        return make(u"AUX.PROCEIVER.RPM", new ProceiverPtySimulator(), [](AuxStreamSimulator& sim, double seconds) {
            ProceiverSetDemoReadings(static_cast<ProceiverPtySimulator&>(sim).Device(), seconds);
        });
    return nullptr;
}
