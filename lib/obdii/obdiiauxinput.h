#pragma once
// The abstract aux-device driver (wideband controllers, sensor networks):
// its channels appear as parameters. The session keeps the drivers in a list
// of its instance; the drivers extend this base with their worker and
// logging operations.

#include <cstdint>

class ObdiiInstance;

// Aux input type ids answered by GetType.
enum : uint32_t {
    kObdiiAuxInputInnovateMts = 1,
    kObdiiAuxInputAem = 2,
    kObdiiAuxInputTechEdge = 3,
    kObdiiAuxInputPlx = 4,
    kObdiiAuxInputZeitronix = 5,
    kObdiiAuxInputProceiver = 6,
};

class ObdiiAuxInput {
public:
    explicit ObdiiAuxInput(ObdiiInstance* instance) : m_Instance(instance) {}
    // Deletes the driver and its data port.
    virtual ~ObdiiAuxInput() = default;
    ObdiiAuxInput(const ObdiiAuxInput&) = delete;
    ObdiiAuxInput& operator=(const ObdiiAuxInput&) = delete;

    virtual uint32_t GetType() = 0;

    ObdiiInstance* GetInstance() const { return m_Instance; }

private:
    ObdiiInstance* m_Instance;
};
