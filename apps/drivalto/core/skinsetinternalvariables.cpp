#include "core/skinsetinternalvariables.h"

#include <cmath>

namespace {

const PChar* const kBrightnessName = u"INTERNAL.BRIGHTNESS";

}  // namespace

bool SkinSetInternalVariables::IsBrightness(const PString& name)
{
    return name.CompareNoCase(kBrightnessName) == 0;
}

void SkinSetInternalVariables::SetNumber(const PString& name, double value)
{
    if (!IsBrightness(name))
        return;
    m_Brightness = value;
    if (!(m_Brightness >= kMinimumBrightness))
        m_Brightness = kMinimumBrightness;
    else if (m_Brightness > kMaximumBrightness)
        m_Brightness = kMaximumBrightness;
    if (m_Refresh)
        m_Refresh();
}

PString SkinSetInternalVariables::GetText(const PString&) const
{
    return PString();
}

double SkinSetInternalVariables::GetNumber(const PString& name) const
{
    return IsBrightness(name) ? m_Brightness : 0.0;
}
