#pragma once
// One screen of a skin set: a dashboard and the INI file that names the
// screen and lists its interactive objects in hit-test order.
//
//   [Screen]
//   ScreenId=Main                 required; compared without regard to case
//   Disabled=0                    cannot be switched to
//   Hidden=0                      skipped by next / previous switching
//   DisablePrerendering=0         not drawn ahead of time
//   Object=Section                once per object (see skinsetobject.h)
//
// UI thread only, like the skin set.

#include <cairo.h>

#include <cstdint>

#include "foundation/parray.h"
#include "foundation/pinifile.h"
#include "foundation/pstring.h"

class PFile;
class SkinSet;
class SkinSetObject;
class Zephboard;

class SkinSetScreen {
public:
    SkinSetScreen() = default;
    ~SkinSetScreen();
    SkinSetScreen(const SkinSetScreen&) = delete;
    SkinSetScreen& operator=(const SkinSetScreen&) = delete;

    // Reads the INI file and the dashboard (both open files, the caller's)
    // and the objects. overBackground marks the dashboard as drawn over
    // another picture. Failures are reported on the skin set's error stack.
    bool Load(SkinSet* skinSet, PFile* iniFile, PFile* dashboardFile, const PString& iniEntry,
              const PString& dashboardEntry, bool overBackground);
    // A screen without a dashboard reports that instead of drawing.
    void Render(cairo_t* context, int32_t width, int32_t height);
    void RefreshValues();
    void ForgetValues();
    void Clear();

    Zephboard* GetDashboard() const { return m_Dashboard; }
    SkinSet* GetSkinSet() const { return m_SkinSet; }
    PIniFile& GetIni() { return m_Ini; }
    const PString& GetScreenId() const { return m_ScreenId; }
    const PString& GetIniEntryName() const { return m_IniEntry; }
    const PString& GetDashboardEntryName() const { return m_DashboardEntry; }
    bool IsDisabled() const { return m_Disabled; }
    bool IsHidden() const { return m_Hidden; }
    bool IsPrerenderingDisabled() const { return m_PrerenderingDisabled; }
    uint32_t GetObjectCount() const { return m_Objects.GetCount(); }
    SkinSetObject* GetObject(uint32_t index) const;
    // The first object whose id matches without regard to case.
    SkinSetObject* FindObject(const PString& objectId) const;

private:
    SkinSet* m_SkinSet = nullptr;
    PIniFile m_Ini;
    Zephboard* m_Dashboard = nullptr;
    PString m_IniEntry;
    PString m_DashboardEntry;
    PString m_ScreenId;
    bool m_Disabled = false;
    bool m_Hidden = false;
    bool m_PrerenderingDisabled = false;
    PArrayPointer m_Objects;  // owned SkinSetObject
};
