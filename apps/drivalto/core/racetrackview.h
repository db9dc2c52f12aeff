#pragma once
// The race-track view drawn into the dashboard panel: the GPS track over a
// map. The controller resets it for each new log run and feeds it every new
// frame; following fixes, the map and drawing arrive with the dashboard
// panel's views.

#include <cstdint>

class LogFileBase;

class RaceTrackView {
public:
    // A new track: nothing followed, repaint.
    void Reset();
    // Whether a track is being followed.
    bool IsTracking() const { return m_Tracking; }
    void UpdateFromDataLog(LogFileBase* dataLog, uint64_t frameTime);
    void SetShowResetButton(bool show) { m_ShowResetButton = show; }
    bool GetShowResetButton() const { return m_ShowResetButton; }
    bool IsDirty() const { return m_Dirty; }
    uint32_t GetResetCount() const { return m_ResetCount; }
    // Distances in kilometres (else miles); the controller sets it before
    // every draw from the unit settings.
    void SetMetricUnits(bool metric) { m_MetricUnits = metric; }
    bool GetMetricUnits() const { return m_MetricUnits; }

protected:
    bool m_Tracking = false;

private:
    bool m_ShowResetButton = true;
    bool m_MetricUnits = false;
    bool m_Dirty = true;
    uint32_t m_ResetCount = 0;
};
