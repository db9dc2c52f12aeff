#pragma once
// The inclinometer view drawn into the dashboard panel: roll and pitch of the
// vehicle, read as logged parameters. Its drawing arrives with the dashboard
// panel's views; the controller feeds it each new frame while it is shown.

#include <cstdint>

class LogFileBase;

class InclinometerView {
public:
    // Takes "ROTATION_ROLL" and "ROTATION_PITCH" of the current frame when
    // both are there; the frame time is not needed.
    void UpdateFromDataLog(LogFileBase* dataLog, uint64_t frameTime);
    void SetAttitude(double roll, double pitch);
    double GetRoll() const { return m_Roll; }
    double GetPitch() const { return m_Pitch; }
    bool IsDirty() const { return m_Dirty; }
    // 0 the attitude display, 1 the two dials; the on-screen menu's "Toggle
    // View" switches between them.
    void SetDisplayMode(int32_t mode)
    {
        m_DisplayMode = mode;
        m_Dirty = true;
    }
    int32_t GetDisplayMode() const { return m_DisplayMode; }

private:
    double m_Roll = 0.0;
    double m_Pitch = 0.0;
    bool m_Dirty = true;
    int32_t m_DisplayMode = 0;
};
