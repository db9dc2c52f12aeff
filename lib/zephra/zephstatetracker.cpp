/*
 * Shows one child at a time, chosen by comparing the ids of the state items with the tracker's
 * current state. NextState and SetTestValue both end in SetCurrentState, which accepts a state
 * only if FindCurrentItem finds an item for it. Render and GetHitPath look the item up again on
 * each call and then ask its IsVisible, which reads the current state back from the parent
 * tracker. The editor and the XML reader assign the state directly, without that lookup.
 */
#include "zephra/zephstatetracker.h"

#include <cmath>

#include <wx/intl.h>
#include <wx/propgrid/advprops.h>
#include <wx/propgrid/propgrid.h>
#include <wx/propgrid/props.h>

#include "foundation/wx/pstringwx.h"
#include "zephra/zephgrid.h"
#include "zephra/zephxml.h"

namespace {

// The editor offers the two states of a push button; any other text is
// accepted as typed. The offered texts are state ids, not translated.
wxPGChoices StateChoices()
{
    wxPGChoices choices;
    choices.Add(wxS("Depressed"));
    choices.Add(wxS("NotDepressed"));
    return choices;
}

// Rows of free text with offered choices: a choice picked from the list is
// held as its position, so the row is read by the text it shows.
void AppendStateRow(wxPropertyGrid* grid, const wxString& label, const wxString& name, const PString& state)
{
    wxPGChoices choices = StateChoices();
    grid->Append(new wxEditEnumProperty(label, name, choices, PStringToWx(state)));
}

}  // namespace

// ---- the tracker ----

ZephStateTracker::ZephStateTracker() = default;

ZephStateTracker::ZephStateTracker(const ZephStateTracker& other)
    : ZephObject(other), m_DefaultState(other.m_DefaultState), m_CurrentState(other.m_CurrentState)
{
}

ZephStateTracker& ZephStateTracker::operator=(const ZephStateTracker& other)
{
    if (this == &other)
        return *this;
    ZephObject::operator=(other);
    m_DefaultState = other.m_DefaultState;
    m_CurrentState = other.m_CurrentState;
    return *this;
}

ZephStateTracker::~ZephStateTracker() = default;

int32_t ZephStateTracker::GetTypeId() const
{
    return ZEPH_TYPE_STATE_TRACKER;
}

PString ZephStateTracker::GetTypeName() const
{
    return ZephTranslatedTypeName(ZEPH_TYPE_STATE_TRACKER);
}

ZephObject* ZephStateTracker::Clone() const
{
    return new ZephStateTracker(*this);
}

bool ZephStateTracker::CanAddChild(const ZephObject* candidate) const
{
    return candidate != nullptr && candidate->GetTypeId() == ZEPH_TYPE_STATE_ITEM;
}

ZephStateItem* ZephStateTracker::FindCurrentItem() const
{
    for (ZephObject* child = GetFirstChild(); child != nullptr; child = child->GetNext()) {
        ZephStateItem* item = dynamic_cast<ZephStateItem*>(child);
        // With the ids "On" and "ON" in this order, both states find the first item.
        if (item != nullptr && item->GetStateId().CompareNoCase(m_CurrentState) == 0)
            return item;
    }
    return nullptr;
}

PArrayString ZephStateTracker::GetStateIds() const
{
    PArrayString ids;
    for (ZephObject* child = GetFirstChild(); child != nullptr; child = child->GetNext()) {
        const ZephStateItem* item = dynamic_cast<const ZephStateItem*>(child);
        // Other children are skipped, so a position in this list counts items only and is not a
        // child position.
        if (item != nullptr)
            ids.Add(item->GetStateId());
    }
    return ids;
}

int32_t ZephStateTracker::SetCurrentState(const PString& state)
{
    // FindCurrentItem searches by m_CurrentState, so the new state has to be stored before the
    // lookup. This copy lets a failed lookup put the old one back.
    PString previous = m_CurrentState;
    if (state != m_CurrentState) {
        m_CurrentState = state;
        SetModified(true);
    }
    const ZephStateItem* item = FindCurrentItem();
    if (item == nullptr) {
        m_CurrentState = previous;
        return 0;
    }
    // An item found in another spelling would not show (items compare
    // exactly), so the state takes the item's own spelling.
    if (item->GetStateId() != m_CurrentState) {
        m_CurrentState = item->GetStateId();
        SetModified(true);
    }
    return 1;
}

int32_t ZephStateTracker::NextState()
{
    PArrayString ids = GetStateIds();
    if (ids.GetCount() == 0)
        return 0;
    int found = -1;
    uint32_t next = 0;
    // A match at position 1 gives 2; no match leaves next at 0. With three ids, a match at
    // position 2 gives 3, which wraps to 0 below.
    if (ids.Find(m_CurrentState, &found, false) && found >= 0)
        next = static_cast<uint32_t>(found) + 1;
    if (next >= ids.GetCount())
        next = 0;
    return SetCurrentState(ids[next]);
}

void ZephStateTracker::SetTestValue(Zephboard*, double percent)
{
    PArrayString ids = GetStateIds();
    uint32_t count = ids.GetCount();
    if (count == 0)
        return;
    // With three items, 50 gives 1.4985 and selects item 1, while 100 gives 2.997 and selects item
    // 2; dividing by 100 would give 3, past the end. Truncation goes towards zero, so -10 gives
    // -0.2997 and still selects item 0, but -50 gives -1 and is rejected below.
    double index = std::trunc(percent * (1.0 / 100.1) * count);
    // Also false for a value that is not a number.
    if (!(index >= 0 && index < count))
        return;
    SetCurrentState(ids[static_cast<uint32_t>(index)]);
}

void ZephStateTracker::Render(ZephRenderInfo* info)
{
    ZephStateItem* item = FindCurrentItem();
    // The false asks for the effective visibility, in which the item also compares its id with the
    // current state, case included, so a found item can still be hidden.
    if (item == nullptr || !item->IsVisible(false))
        return;
    RenderChild(info, item);
    ZephObject::Render(info);
}

cairo_path_t* ZephStateTracker::GetHitPath(ZephRenderInfo* info)
{
    // The same choice as in Render, so only the item that is drawn can be hit.
    ZephStateItem* item = FindCurrentItem();
    if (item == nullptr || !item->IsVisible(false))
        return nullptr;
    return item->GetHitPath(info);
}

void ZephStateTracker::FillPropertyGrid(wxPropertyGrid* grid)
{
    ZephObject::FillPropertyGrid(grid);
    grid->Append(new wxPropertyCategory(_("State Tracker")));
    // OnPropertyChanged reads the rows back by these names, so the two must stay the same.
    AppendStateRow(grid, _("Default State"), wxS("StateTracker_DefaultState"), m_DefaultState);
    AppendStateRow(grid, _("Current State"), wxS("StateTracker_CurrentState"), m_CurrentState);
}

void ZephStateTracker::OnPropertyChanged(wxPropertyGrid* grid)
{
    ZephObject::OnPropertyChanged(grid);
    m_DefaultState = PString(ZephGridGetRowText(grid, wxS("StateTracker_DefaultState")));
    m_CurrentState = PString(ZephGridGetRowText(grid, wxS("StateTracker_CurrentState")));
}

void ZephStateTracker::WriteXmlAttributes(TiXmlElement* properties)
{
    ZephObject::WriteXmlAttributes(properties);
    ZephXmlWriteText(properties, u"default_state", m_DefaultState.GetText());
}

void ZephStateTracker::ReadXmlAttributes(PXml* doc, PXmlElement properties)
{
    ZephObject::ReadXmlAttributes(doc, properties);
    m_DefaultState = ZephXmlReadText(doc, properties, u"default_state");
    // A plain copy without a lookup, so it does not depend on the items being loaded.
    m_CurrentState = m_DefaultState;
}

// ---- the item ----

ZephStateItem::ZephStateItem() : m_StateId(u"MyState") {}

ZephStateItem::~ZephStateItem() = default;

int32_t ZephStateItem::GetTypeId() const
{
    return ZEPH_TYPE_STATE_ITEM;
}

PString ZephStateItem::GetTypeName() const
{
    return ZephTranslatedTypeName(ZEPH_TYPE_STATE_ITEM);
}

ZephObject* ZephStateItem::Clone() const
{
    return new ZephStateItem(*this);
}

bool ZephStateItem::IsVisible(bool ownFlagOnly) const
{
    // The tracker is consulted only for the effective visibility, and a parent of another kind
    // makes the cast null and skips the test. The base rule still has to agree afterwards.
    if (!ownFlagOnly) {
        const ZephStateTracker* tracker = dynamic_cast<const ZephStateTracker*>(GetParent());
        if (tracker != nullptr && m_StateId != tracker->GetCurrentState())
            return false;
    }
    return ZephContainer::IsVisible(ownFlagOnly);
}

void ZephStateItem::SetStateId(const PString& stateId)
{
    m_StateId = stateId;
    // The tracker's current state does not follow, so renaming the item on show hides it until its
    // new id is set as the state.
    SetModified(true);
}

void ZephStateItem::FillPropertyGrid(wxPropertyGrid* grid)
{
    ZephContainer::FillPropertyGrid(grid);
    grid->Append(new wxPropertyCategory(_("State Item")));
    AppendStateRow(grid, _("State Id"), wxS("StateItem_StateId"), m_StateId);
}

void ZephStateItem::OnPropertyChanged(wxPropertyGrid* grid)
{
    ZephContainer::OnPropertyChanged(grid);
    m_StateId = PString(ZephGridGetRowText(grid, wxS("StateItem_StateId")));
}

void ZephStateItem::WriteXmlAttributes(TiXmlElement* properties)
{
    ZephContainer::WriteXmlAttributes(properties);
    ZephXmlWriteText(properties, u"state_id", m_StateId.GetText());
}

void ZephStateItem::ReadXmlAttributes(PXml* doc, PXmlElement properties)
{
    ZephContainer::ReadXmlAttributes(doc, properties);
    m_StateId = ZephXmlReadText(doc, properties, u"state_id");
}
