#pragma once
// The loaded touch screens of a ".zphs" skin-set archive. Here: opening the
// archive's main INI file and its main section, the action handler through
// which the set's objects reach the controller, and the list of values the
// shown screens need. The screens themselves (dashboards, objects, drawing,
// input) arrive with the skin-set reader. UI thread only.

#include <cstdint>
#include <functional>

#include "core/skinsetinternalvariables.h"
#include "foundation/parray.h"
#include "foundation/pstring.h"

class PArchive;

// (code, first, second): see AppController::OnSkinSetAction.
typedef std::function<void(uint32_t code, const PString& first, const PString& second)> SkinSetActionHandler;

class SkinSet {
public:
    void SetActionHandler(SkinSetActionHandler handler) { m_ActionHandler = std::move(handler); }
    // Raises an action towards the controller; nothing without a handler.
    void RaiseAction(uint32_t code, const PString& first, const PString& second);

    // Loads from an open archive whose main INI file holds the main section;
    // false (and nothing loaded) when either is missing.
    bool Load(PArchive* archive, const PString& mainIniFile, const PString& mainSection);
    void Unload();
    bool IsLoaded() const { return m_Loaded; }
    const PString& GetMainScreenName() const { return m_MainScreen; }

    // The value names the loaded screens need, for data logging.
    void GetNeededValueNames(PArrayString& names) const;
    // Refreshes the values of the shown dashboards.
    void RefreshShownDashboards();

    // The brightness every dashboard can read; back to 100 at Unload.
    SkinSetInternalVariables& GetInternalVariables() { return m_InternalVariables; }

private:
    SkinSetActionHandler m_ActionHandler;
    bool m_Loaded = false;
    PString m_MainScreen;
    PArrayString m_NeededValueNames;
    SkinSetInternalVariables m_InternalVariables;
};
