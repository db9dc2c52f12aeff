/*
 * Swaps the driver's process-wide serial folders and Wi-Fi settings for private ones, replacing
 * the settings as a whole through get and set calls.
 */
#include "sim/obdii/elmsearchsetup.h"

#include "comm/platform/pserialdevice.h"
#include "obdii/obdiiinterfaceelm32x.h"
#include "sim/loopbackpeer.h"

ElmSearchSetup::ElmSearchSetup()
{
    PSerialSetDeviceDirectory(m_Folders.GetDeviceDirectory().c_str());
    PSerialSetTtyClassDirectory(m_Folders.GetTtyClassDirectory().c_str());
    ObdiiElm32xSettings settings;
    for (auto& endpoint : settings.wifiEndpoints) {
        endpoint.address = u"127.0.0.1";
        endpoint.port = UnusedTcpPort();
    }
    ObdiiElm32xSetSettings(settings);
}

ElmSearchSetup::~ElmSearchSetup()
{
    // Clears the ports while the folder they were created in still exists.
    m_Ports.clear();
    ObdiiElm32xSetSettings(ObdiiElm32xSettings());
    PSerialSetDeviceDirectory(nullptr);
    PSerialSetTtyClassDirectory(nullptr);
}

PtyPair& ElmSearchSetup::AddSerialPort(const char* name)
{
    // Held by pointer so that the returned reference survives later growth of m_Ports;
    // RemoveSerialPorts ends it.
    m_Ports.emplace_back(new PtyPair(name, m_Folders.GetDeviceDirectory()));
    m_Folders.AddUart(name);
    return *m_Ports.back();
}

void ElmSearchSetup::PointWifiEndpoint(uint32_t endpoint, uint16_t port)
{
    // Starts from the current settings so that the other endpoints keep theirs.
    ObdiiElm32xSettings settings = ObdiiElm32xGetSettings();
    settings.wifiEndpoints[endpoint].address = u"127.0.0.1";
    settings.wifiEndpoints[endpoint].port = port;
    ObdiiElm32xSetSettings(settings);
}
