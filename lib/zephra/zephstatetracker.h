#pragma once
// An object with several looks, one shown at a time: the tracker holds a
// current state and shows the first of its state items whose id is that
// state (an on-screen button drawn pressed or not, a lamp with several
// colours). The host switches states by name or steps through them; the
// editor's needle tester spreads its 0-100 range over the items.
//
// The tracker finds an item without regard to case, but an item shows only
// while its id equals the current state exactly, so a state set in another
// spelling is accepted and shows nothing.

#include "foundation/parray.h"
#include "foundation/pstring.h"
#include "zephra/zephcontainer.h"

class ZephStateItem;

class ZephStateTracker : public ZephObject {
public:
    ZephStateTracker();
    ZephStateTracker(const ZephStateTracker& other);
    ZephStateTracker& operator=(const ZephStateTracker& other);
    ~ZephStateTracker() override;

    int32_t GetTypeId() const override;
    PString GetTypeName() const override;
    ZephObject* Clone() const override;
    // State items only.
    bool CanAddChild(const ZephObject* candidate) const override;
    // Index (x / 100.1) x n, truncated: 0 to 100 spread evenly over the n
    // children and 100 selects the last. An index outside the children
    // changes nothing; the value is not kept.
    void SetTestValue(Zephboard* dashboard, double percent) override;
    // The current item while it is shown; nothing otherwise (no other item
    // takes its place).
    void Render(ZephRenderInfo* info) override;
    cairo_path_t* GetHitPath(ZephRenderInfo* info) override;
    void FillPropertyGrid(wxPropertyGrid* grid) override;
    // Both texts as they stand: the editor may hold a state no item has.
    void OnPropertyChanged(wxPropertyGrid* grid) override;
    // "default_state"; reading it sets the current state too. The current
    // state itself is never written.
    void WriteXmlAttributes(TiXmlElement* properties) override;
    void ReadXmlAttributes(PXml* doc, PXmlElement properties) override;

    const PString& GetCurrentState() const { return m_CurrentState; }
    const PString& GetDefaultState() const { return m_DefaultState; }
    // 1 when an item has the state (without regard to case); the item's id
    // is then stored as it is spelled, so it shows. 0 otherwise, and the
    // state stays as it was (an attempted change still marks the tracker
    // modified).
    int32_t SetCurrentState(const PString& state);
    // The state of the item after the first one matching the current state
    // (the first item after the last, or when none matches); 0 without
    // items.
    int32_t NextState();
    // The state ids of the children in order.
    PArrayString GetStateIds() const;
    // The first item whose id equals the current state without regard to
    // case, or null. Children that are not items never match.
    ZephStateItem* FindCurrentItem() const;

private:
    PString m_DefaultState;
    PString m_CurrentState;
};

// One look of a tracker: a container shown while its state id is the
// tracker's current state.
class ZephStateItem : public ZephContainer {
public:
    ZephStateItem();
    ZephStateItem(const ZephStateItem& other) = default;
    ZephStateItem& operator=(const ZephStateItem& other) = default;
    ~ZephStateItem() override;

    int32_t GetTypeId() const override;
    PString GetTypeName() const override;
    ZephObject* Clone() const override;
    // Under a tracker the effective visibility also needs the id to equal
    // the tracker's current state, case counting. Under any other parent
    // the base rule alone holds.
    bool IsVisible(bool ownFlagOnly) const override;
    // The container's rows, then "StateItem_StateId" under "State Item".
    void FillPropertyGrid(wxPropertyGrid* grid) override;
    void OnPropertyChanged(wxPropertyGrid* grid) override;
    // The container's elements, then "state_id".
    void WriteXmlAttributes(TiXmlElement* properties) override;
    void ReadXmlAttributes(PXml* doc, PXmlElement properties) override;

    const PString& GetStateId() const { return m_StateId; }
    void SetStateId(const PString& stateId);

private:
    PString m_StateId;
};
