#pragma once
// The skid-pad view drawn into the dashboard panel: lateral against forward
// acceleration with a trail. The controller feeds it every new frame; its
// drawing and maxima arrive with the dashboard panel's views.

#include <cstdint>

#include "foundation/parray.h"

class LogFileBase;

class SkidPadView {
public:
    // Takes "ACCEL_FORWARD" and "ACCEL_LATERAL" of the current frame when both
    // are there, stamped with the frame time plus the lateral value's stamp.
    void UpdateFromDataLog(LogFileBase* dataLog, uint64_t frameTime);
    void AddSample(double lateral, double forward, uint64_t time);
    void Reset();
    void SetShowResetButton(bool show);
    bool GetShowResetButton() const { return m_ShowResetButton; }
    bool IsDirty() const { return m_Dirty; }
    uint32_t GetSampleCount() const { return m_TrailLateral.GetCount(); }

private:
    double m_LateralG = 0.0;
    double m_ForwardG = 0.0;
    uint64_t m_SampleTime = 0;
    PArrayFloat64 m_TrailLateral;
    PArrayFloat64 m_TrailForward;
    bool m_ShowResetButton = true;
    bool m_Dirty = true;
};
