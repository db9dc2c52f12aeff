/*
 * Reads and writes one shared variable, the display brightness. A write is clamped before the
 * refresh, so dashboards that ask back through GetNumber meanwhile already get the limited value.
 * Without a skin set, just the number changes.
 */
#include "core/skinsetinternalvariables.h"

#include "core/skinset.h"

namespace {

const PChar kBrightnessName[] = u"INTERNAL.BRIGHTNESS";

}  // namespace

void SkinSetInternalVariables::SetNumber(const PString& name, double value)
{
    if (name.CompareNoCase(kBrightnessName) != 0)
        return;
    m_Brightness = value;
    // Written so that NaN, which fails every comparison, ends at the floor.
    if (!(m_Brightness >= kMinSetBrightness))
        m_Brightness = kMinSetBrightness;
    if (m_Brightness > kMaxSetBrightness)
        m_Brightness = kMaxSetBrightness;
    if (m_SkinSet)
        m_SkinSet->RefreshValues();
}

PString SkinSetInternalVariables::GetText(const PString&) const
{
    return PString();
}

double SkinSetInternalVariables::GetNumber(const PString& name) const
{
    return name.CompareNoCase(kBrightnessName) == 0 ? m_Brightness : 0.0;
}
