#pragma once
// The two folders the serial layer reads, made private to a test: a device
// folder (what "/dev" is to the ports) and a tty class folder (what
// "/sys/class/tty" is to the port list), laid out as the kernel lays them
// out. Several PtyPairs can put their links into the device folder, so one
// port search meets simulators, silent lines and missing devices side by
// side. Pointing the serial layer at the folders is the test's part
// (PSerialSetDeviceDirectory, PSerialSetTtyClassDirectory).

#include <string>

class SimSerialFolders {
public:
    SimSerialFolders();
    // Removes both folders and everything in them.
    ~SimSerialFolders();
    SimSerialFolders(const SimSerialFolders&) = delete;
    SimSerialFolders& operator=(const SimSerialFolders&) = delete;

    bool IsValid() const { return !m_Root.empty(); }
    const std::string& GetDeviceDirectory() const { return m_Devices; }
    const std::string& GetTtyClassDirectory() const { return m_Classes; }

    // A class entry; device: with a device behind it; type: the serial
    // core's "type" attribute (0 means no UART), none when null.
    void AddClassEntry(const std::string& name, bool device, const char* type = nullptr);
    // A serial port with a UART: class entry with device and type 4 (the
    // device node, a PtyPair's link, is added separately).
    void AddUart(const std::string& name) { AddClassEntry(name, true, "4"); }
    // A listed port whose device node points at nothing (an unplugged
    // adapter whose link stayed behind).
    void AddDanglingPort(const std::string& name);

private:
    std::string m_Root;
    std::string m_Devices;
    std::string m_Classes;
};
