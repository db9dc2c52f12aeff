/*
 * Compares one or two bound values with text constants and uses the result to pick the child that
 * is drawn and hit. Values enter through RefreshValue or the SetValue methods, Evaluate turns them
 * into a bool, GetSelectedChild turns that into the first or second child, and Render and
 * GetHitPath work on that child alone. A test value, while set, overrides the comparisons.
 * IsSecondJoined gates the second comparison in refreshing, value names, evaluation and the file
 * elements alike.
 */
#include "zephra/zephcondition.h"

#include <wx/intl.h>
#include <wx/propgrid/propgrid.h>
#include <wx/propgrid/props.h>

#include "foundation/pnumber.h"
#include "foundation/wx/pstringwx.h"
#include "zephra/zephchoicelist.h"
#include "zephra/zephgrid.h"
#include "zephra/zephxml.h"

namespace {

// Built at the first call, so no list is constructed during program start-up, and shared by both
// operator rows. wxTRANSLATE only marks a label for extraction; the list does the translating.
ZephChoiceList& OperatorChoices()
{
    static ZephChoiceList list({{wxTRANSLATE("Equal"), ZEPH_CONDITION_EQUAL},
                                {wxTRANSLATE("Not Equal"), ZEPH_CONDITION_NOT_EQUAL},
                                {wxTRANSLATE("Greater Than"), ZEPH_CONDITION_GREATER},
                                {wxTRANSLATE("Greater Than Or Equal"), ZEPH_CONDITION_GREATER_OR_EQUAL},
                                {wxTRANSLATE("Less Than"), ZEPH_CONDITION_LESS},
                                {wxTRANSLATE("Less Than Or Equal"), ZEPH_CONDITION_LESS_OR_EQUAL}},
                               ZEPH_CONDITION_EQUAL);
    return list;
}

ZephChoiceList& LogicChoices()
{
    static ZephChoiceList list({{wxTRANSLATE("None"), ZEPH_LOGIC_NONE},
                                {wxTRANSLATE("And"), ZEPH_LOGIC_AND},
                                {wxTRANSLATE("Or"), ZEPH_LOGIC_OR}},
                               ZEPH_LOGIC_NONE);
    return list;
}

}  // namespace

ZephCondition::ZephCondition()
    : m_Operator1(ZEPH_CONDITION_EQUAL), m_ConditionValue1(u"0"), m_CaseSensitive1(false),
      m_LogicOperator2(ZEPH_LOGIC_NONE), m_Operator2(ZEPH_CONDITION_EQUAL), m_ConditionValue2(u"0"),
      m_CaseSensitive2(false), m_TestValue(-1)
{
}

// The test value is the one field not taken over: a copy of a condition held at 100 starts at -1
// and follows its own bindings.
ZephCondition::ZephCondition(const ZephCondition& other)
    : ZephObject(other), m_Operator1(other.m_Operator1), m_ConditionValue1(other.m_ConditionValue1),
      m_CaseSensitive1(other.m_CaseSensitive1), m_LogicOperator2(other.m_LogicOperator2),
      m_Operator2(other.m_Operator2), m_ConditionValue2(other.m_ConditionValue2),
      m_CaseSensitive2(other.m_CaseSensitive2), m_TestValue(-1), m_Value1(other.m_Value1), m_Value2(other.m_Value2)
{
}

ZephCondition& ZephCondition::operator=(const ZephCondition& other)
{
    // Without this guard, assigning an object to itself would drop its test value, since the code
    // below resets it.
    if (this == &other)
        return *this;
    ZephObject::operator=(other);
    m_Operator1 = other.m_Operator1;
    m_ConditionValue1 = other.m_ConditionValue1;
    m_CaseSensitive1 = other.m_CaseSensitive1;
    m_LogicOperator2 = other.m_LogicOperator2;
    m_Operator2 = other.m_Operator2;
    m_ConditionValue2 = other.m_ConditionValue2;
    m_CaseSensitive2 = other.m_CaseSensitive2;
    m_TestValue = -1;
    m_Value1 = other.m_Value1;
    m_Value2 = other.m_Value2;
    return *this;
}

ZephCondition::~ZephCondition() = default;

int32_t ZephCondition::GetTypeId() const
{
    return ZEPH_TYPE_CONDITION;
}

PString ZephCondition::GetTypeName() const
{
    return ZephTranslatedTypeName(ZEPH_TYPE_CONDITION);
}

ZephObject* ZephCondition::Clone() const
{
    return new ZephCondition(*this);
}

bool ZephCondition::CanAddChild(const ZephObject* candidate) const
{
    if (candidate == nullptr)
        return false;
    int32_t type = candidate->GetTypeId();
    return type != ZEPH_TYPE_DASHBOARD && type != ZEPH_TYPE_LAYER && type != ZEPH_TYPE_STATE_ITEM;
}

// ---- values ----

void ZephCondition::RefreshValue(Zephboard* dashboard)
{
    if (m_Value1.UpdateValue(dashboard))
        SetModified(true);
    // The join test stands first so that short-circuiting leaves binding 2 untouched while it is
    // not joined. GetValueNames applies the same test, so binding 2 is asked for its names just
    // when it is refreshed here.
    if (IsSecondJoined() && m_Value2.UpdateValue(dashboard))
        SetModified(true);
}

void ZephCondition::SetValueNumber(double value)
{
    if (m_Value1.SetNumber(value, true))
        SetModified(true);
}

void ZephCondition::SetValueText(const PString& text)
{
    if (m_Value1.SetText(text))
        SetModified(true);
}

void ZephCondition::SetDataSmoothing(bool enable, int32_t unused, bool interpolation, uint64_t maxIntervalMs)
{
    m_Value1.SetDataSmoothing(enable, unused, interpolation, maxIntervalMs);
    m_Value2.SetDataSmoothing(enable, unused, interpolation, maxIntervalMs);
}

PArrayString ZephCondition::GetValueNames() const
{
    PArrayString names;
    m_Value1.AddValueNames(names);
    if (IsSecondJoined())
        m_Value2.AddValueNames(names);
    return names;
}

void ZephCondition::SetTestValue(Zephboard*, double percent)
{
    // Repeating the current percentage leaves the modified flag alone. Passing -1 hands the
    // decision back to the live values.
    if (DoubleAlmostEqualUlps(percent, m_TestValue, 2))
        return;
    m_TestValue = percent;
    SetModified(true);
}

ZephObdiiValue* ZephCondition::GetObdiiValue()
{
    return &m_Value1;
}

// ---- evaluation ----

bool ZephCondition::CompareText(int32_t op, const PString& boundText, const PString& constant, bool caseSensitive)
{
    // The sign of c orders the bound text against the constant, so each operator tests c against
    // 0. The order goes by character, not by numeric size: "10" against "9" gives c < 0, because
    // '1' sorts before '9', and Less Than holds.
    int c = caseSensitive ? boundText.Compare(constant) : boundText.CompareNoCase(constant);
    switch (op) {
    case ZEPH_CONDITION_EQUAL:
        return c == 0;
    case ZEPH_CONDITION_NOT_EQUAL:
        return c != 0;
    case ZEPH_CONDITION_GREATER:
        return c > 0;
    case ZEPH_CONDITION_GREATER_OR_EQUAL:
        return c >= 0;
    case ZEPH_CONDITION_LESS:
        return c < 0;
    case ZEPH_CONDITION_LESS_OR_EQUAL:
        return c <= 0;
    default:
        return false;
    }
}

bool ZephCondition::CompareNumber(int32_t op, double bound, const PString& constant)
{
    // C-locale reading: a decimal comma locale must not turn "0.5" into 0.
    double right = constant.ToDouble();
    // The tolerance covers the two equality operators alone: a bound 0.1 + 0.2 is one unit in the
    // last place away from 0.3 and still counts as equal. The ordering operators compare exactly,
    // so Greater Than holds for that pair too.
    switch (op) {
    case ZEPH_CONDITION_EQUAL:
        return DoubleAlmostEqualUlps(bound, right, 2);
    case ZEPH_CONDITION_NOT_EQUAL:
        return !DoubleAlmostEqualUlps(bound, right, 2);
    case ZEPH_CONDITION_GREATER:
        return bound > right;
    case ZEPH_CONDITION_GREATER_OR_EQUAL:
        return bound >= right;
    case ZEPH_CONDITION_LESS:
        return bound < right;
    case ZEPH_CONDITION_LESS_OR_EQUAL:
        return bound <= right;
    default:
        return false;
    }
}

bool ZephCondition::Compare(int32_t op, const PString& constant, bool caseSensitive, const ZephObdiiValue& value) const
{
    // The binding's type decides, not the look of the constant: "10" stays text for a text value.
    // Numbers ignore the case flag.
    if (value.IsTextType())
        return CompareText(op, value.GetTextValue(), constant, caseSensitive);
    return CompareNumber(op, value.GetNumericValue(), constant);
}

bool ZephCondition::Evaluate() const
{
    // A test value other than -1 settles the result before either comparison runs: 50 gives true,
    // 49 gives false, whatever the bindings hold.
    if (!DoubleAlmostEqualUlps(m_TestValue, -1, 2))
        return m_TestValue >= 50;
    bool first = Compare(m_Operator1, m_ConditionValue1, m_CaseSensitive1, m_Value1);
    if (!IsSecondJoined())
        return first;
    bool second = Compare(m_Operator2, m_ConditionValue2, m_CaseSensitive2, m_Value2);
    switch (m_LogicOperator2) {
    case ZEPH_LOGIC_AND:
        return first && second;
    case ZEPH_LOGIC_OR:
        return first || second;
    // A code such as 7 is not None, so it counts as joined and gets this far; binding 2 is then
    // refreshed and written although it has no say here.
    default:
        return first;
    }
}

ZephObject* ZephCondition::GetTrueChild() const
{
    return GetFirstChild();
}

// Null with fewer than two children, so a condition with a single child shows nothing while it is
// false.
ZephObject* ZephCondition::GetFalseChild() const
{
    ZephObject* first = GetFirstChild();
    return first != nullptr ? first->GetNext() : nullptr;
}

ZephObject* ZephCondition::GetSelectedChild() const
{
    return Evaluate() ? GetTrueChild() : GetFalseChild();
}

// ---- drawing ----

void ZephCondition::Render(ZephRenderInfo* info)
{
    ZephObject* selected = GetSelectedChild();
    if (selected == nullptr || !selected->IsVisible(false))
        return;
    RenderChild(info, selected);
    ZephObject::Render(info);
}

// The child's outline is returned unmapped, because a condition applies no matrix of its own. The
// result can be null, where a container returns an empty path, so callers must check. The path
// belongs to the caller: ZephContainer::Render destroys it.
cairo_path_t* ZephCondition::GetHitPath(ZephRenderInfo* info)
{
    ZephObject* selected = GetSelectedChild();
    if (selected == nullptr || !selected->IsVisible(false))
        return nullptr;
    return selected->GetHitPath(info);
}

// ---- editor rows ----

void ZephCondition::FillPropertyGrid(wxPropertyGrid* grid)
{
    // The row names must match those in OnPropertyChanged, which finds the rows by name. The
    // second group is offered even while the logic operator is None.
    ZephObject::FillPropertyGrid(grid);
    grid->Append(new wxPropertyCategory(_("Condition 1")));
    OperatorChoices().AppendRow(grid, _("Operator"), wxS("Condition_Operator1"), m_Operator1);
    grid->Append(
        new wxStringProperty(_("Condition Value"), wxS("Condition_ConditionValue1"), PStringToWx(m_ConditionValue1)));
    grid->Append(new wxBoolProperty(_("Case Sensitive"), wxS("Condition_CaseSensitive1"), m_CaseSensitive1));
    grid->Append(new wxPropertyCategory(_("Condition 2")));
    LogicChoices().AppendRow(grid, _("Logic Operator"), wxS("Condition_LogicOperator2"), m_LogicOperator2);
    OperatorChoices().AppendRow(grid, _("Operator"), wxS("Condition_Operator2"), m_Operator2);
    grid->Append(
        new wxStringProperty(_("Condition Value"), wxS("Condition_ConditionValue2"), PStringToWx(m_ConditionValue2)));
    grid->Append(new wxBoolProperty(_("Case Sensitive"), wxS("Condition_CaseSensitive2"), m_CaseSensitive2));
    m_Value1.FillPropertyGrid(grid, 1);
    m_Value2.FillPropertyGrid(grid, 2);
}

// The changed row is not passed in, so each row is read back every time and the full set from
// FillPropertyGrid has to be present: a missing operator row would read as Equal.
void ZephCondition::OnPropertyChanged(wxPropertyGrid* grid)
{
    ZephObject::OnPropertyChanged(grid);
    m_Operator1 = OperatorChoices().ReadRow(grid, wxS("Condition_Operator1"));
    m_ConditionValue1 = ZephGridGetText(grid, wxS("Condition_ConditionValue1"));
    m_CaseSensitive1 = ZephGridGetBool(grid, wxS("Condition_CaseSensitive1"));
    m_LogicOperator2 = LogicChoices().ReadRow(grid, wxS("Condition_LogicOperator2"));
    m_Operator2 = OperatorChoices().ReadRow(grid, wxS("Condition_Operator2"));
    m_ConditionValue2 = ZephGridGetText(grid, wxS("Condition_ConditionValue2"));
    m_CaseSensitive2 = ZephGridGetBool(grid, wxS("Condition_CaseSensitive2"));
    m_Value1.OnPropertyChanged(grid, 1);
    m_Value2.OnPropertyChanged(grid, 2);
}

// ---- file elements ----

void ZephCondition::WriteXmlAttributes(TiXmlElement* properties)
{
    ZephObject::WriteXmlAttributes(properties);
    ZephXmlWriteUint(properties, u"condition_operator1", static_cast<uint32_t>(m_Operator1));
    ZephXmlWriteText(properties, u"condition_value1", m_ConditionValue1.GetText());
    ZephXmlWriteBool(properties, u"condition_case_sensitive1", m_CaseSensitive1);
    m_Value1.WriteXml(properties, u"condition_obdii_value1");
    // Written before the early return, None included, because the reader uses this element to
    // decide whether the second group follows. The test value is not written.
    ZephXmlWriteUint(properties, u"condition_logic_operator2", static_cast<uint32_t>(m_LogicOperator2));
    if (!IsSecondJoined())
        return;
    ZephXmlWriteUint(properties, u"condition_operator2", static_cast<uint32_t>(m_Operator2));
    ZephXmlWriteText(properties, u"condition_value2", m_ConditionValue2.GetText());
    ZephXmlWriteBool(properties, u"condition_case_sensitive2", m_CaseSensitive2);
    m_Value2.WriteXml(properties, u"condition_obdii_value2");
}

void ZephCondition::ReadXmlAttributes(PXml* doc, PXmlElement properties)
{
    ZephObject::ReadXmlAttributes(doc, properties);
    m_Operator1 = static_cast<int32_t>(ZephXmlReadUint(doc, properties, u"condition_operator1"));
    m_ConditionValue1 = ZephXmlReadText(doc, properties, u"condition_value1");
    m_CaseSensitive1 = ZephXmlReadBool(doc, properties, u"condition_case_sensitive1");
    m_Value1.ReadXml(doc, properties, u"condition_obdii_value1");
    // IsSecondJoined tests the field assigned here, so this read has to stay ahead of the check.
    m_LogicOperator2 = static_cast<int32_t>(ZephXmlReadUint(doc, properties, u"condition_logic_operator2"));
    if (!IsSecondJoined())
        return;
    m_Operator2 = static_cast<int32_t>(ZephXmlReadUint(doc, properties, u"condition_operator2"));
    m_ConditionValue2 = ZephXmlReadText(doc, properties, u"condition_value2");
    m_CaseSensitive2 = ZephXmlReadBool(doc, properties, u"condition_case_sensitive2");
    m_Value2.ReadXml(doc, properties, u"condition_obdii_value2");
}
