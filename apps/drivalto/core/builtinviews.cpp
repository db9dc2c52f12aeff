// The three built-in views the controller feeds from the data log.

#include "core/inclinometerview.h"
#include "core/racetrackview.h"
#include "core/skidpadview.h"
#include "logfile/logfilebase.h"

void InclinometerView::UpdateFromDataLog(LogFileBase* dataLog, uint64_t)
{
    PidValueRecord roll, pitch;
    if (dataLog && dataLog->GetCurrentFrameValueByDataId(u"ROTATION_ROLL", roll) &&
        dataLog->GetCurrentFrameValueByDataId(u"ROTATION_PITCH", pitch))
        SetAttitude(roll.MetricValue, pitch.MetricValue);
}

void InclinometerView::SetAttitude(double roll, double pitch)
{
    if (roll == m_Roll && pitch == m_Pitch)
        return;
    m_Roll = roll;
    m_Pitch = pitch;
    m_Dirty = true;
}

void SkidPadView::UpdateFromDataLog(LogFileBase* dataLog, uint64_t frameTime)
{
    PidValueRecord forward, lateral;
    if (dataLog && dataLog->GetCurrentFrameValueByDataId(u"ACCEL_FORWARD", forward) &&
        dataLog->GetCurrentFrameValueByDataId(u"ACCEL_LATERAL", lateral))
        AddSample(lateral.MetricValue, forward.MetricValue, frameTime + lateral.TimeStamp);
}

void SkidPadView::AddSample(double lateral, double forward, uint64_t time)
{
    if (time == m_SampleTime)
        return;
    m_LateralG = lateral;
    m_ForwardG = forward;
    m_SampleTime = time;
    m_TrailLateral.Add(lateral);
    m_TrailForward.Add(forward);
    m_Dirty = true;
}

void SkidPadView::Reset()
{
    m_LateralG = m_ForwardG = 0.0;
    m_SampleTime = 0;
    m_TrailLateral.RemoveAll();
    m_TrailForward.RemoveAll();
    m_Dirty = true;
}

void SkidPadView::SetShowResetButton(bool show)
{
    if (show != m_ShowResetButton)
        m_Dirty = true;
    m_ShowResetButton = show;
}

void RaceTrackView::Reset()
{
    m_Tracking = false;
    m_Dirty = true;
    ++m_ResetCount;
}

// Fixes are followed once the GPS parameters are read here.
void RaceTrackView::UpdateFromDataLog(LogFileBase*, uint64_t) {}
