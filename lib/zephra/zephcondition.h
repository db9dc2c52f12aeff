#pragma once
// Shows one of two branches by live values: the first child while the
// condition holds, the second otherwise (a warning lamp above a threshold, a
// text that changes with a status). The condition compares bound value 1
// with a constant and may join a second comparison of bound value 2 by And
// or Or. The bound value stands on the left: Greater Than holds when the
// value is greater than the constant. Text-typed values compare as text,
// every other type as numbers. Children after the second are never shown.
//
// Nothing is cached: the branch is chosen afresh at every draw, hit test
// and visibility query, so a child of a condition is visible only while it
// is the chosen one (ZephObject::IsVisible asks GetSelectedChild).
//
// Evaluation never fails: a constant that does not begin with a number
// reads as 0 (in the C locale, whatever locale the toolkit set), an operator
// outside the table is false and a logic operator other than And or Or
// leaves comparison 1 alone.

#include "foundation/pstring.h"
#include "zephra/zephobdiivalue.h"
#include "zephra/zephobject.h"

enum ZephConditionOperator : int32_t {
    ZEPH_CONDITION_EQUAL = 1,
    ZEPH_CONDITION_NOT_EQUAL = 2,
    ZEPH_CONDITION_GREATER = 3,
    ZEPH_CONDITION_GREATER_OR_EQUAL = 4,
    ZEPH_CONDITION_LESS = 5,
    ZEPH_CONDITION_LESS_OR_EQUAL = 6,
};

enum ZephLogicOperator : int32_t {
    ZEPH_LOGIC_NONE = 1,
    ZEPH_LOGIC_AND = 2,
    ZEPH_LOGIC_OR = 3,
};

class ZephCondition : public ZephObject {
public:
    ZephCondition();
    // Every field and both bindings; the test value starts at -1.
    ZephCondition(const ZephCondition& other);
    ZephCondition& operator=(const ZephCondition& other);
    ~ZephCondition() override;

    int32_t GetTypeId() const override;
    PString GetTypeName() const override;
    ZephObject* Clone() const override;
    // Everything but a dashboard, a layer or a state item.
    bool CanAddChild(const ZephObject* candidate) const override;
    // Binding 1, and binding 2 while a logic operator joins it.
    void RefreshValue(Zephboard* dashboard) override;
    // Pushed values go to binding 1 only.
    void SetValueNumber(double value) override;
    void SetValueText(const PString& text) override;
    void SetDataSmoothing(bool enable, int32_t unused, bool interpolation, uint64_t maxIntervalMs) override;
    // Binding 1's polled name, then binding 2's while it is joined.
    PArrayString GetValueNames() const override;
    // Percent, -1 for none; from 50 up the condition holds.
    void SetTestValue(Zephboard* dashboard, double percent) override;
    ZephObdiiValue* GetObdiiValue() override;
    // The chosen child while it is visible; nothing otherwise (the other
    // child never takes its place).
    void Render(ZephRenderInfo* info) override;
    cairo_path_t* GetHitPath(ZephRenderInfo* info) override;
    // "Condition 1" and "Condition 2" rows, then both bindings' rows with
    // the indexes 1 and 2.
    void FillPropertyGrid(wxPropertyGrid* grid) override;
    void OnPropertyChanged(wxPropertyGrid* grid) override;
    // "condition_operator1", "condition_value1", "condition_case_sensitive1",
    // "condition_obdii_value1", "condition_logic_operator2", and only when
    // that is not None the second group. Reading a file whose logic operator
    // is None keeps the second group as it was.
    void WriteXmlAttributes(TiXmlElement* properties) override;
    void ReadXmlAttributes(PXml* doc, PXmlElement properties) override;

    bool Evaluate() const;
    // c: the bound text against the constant on UTF-16 code units, folded
    // to lower case unless caseSensitive.
    static bool CompareText(int32_t op, const PString& boundText, const PString& constant, bool caseSensitive);
    // Equal within 2 units in the last place; the others as plain reals.
    static bool CompareNumber(int32_t op, double bound, const PString& constant);

    ZephObject* GetTrueChild() const;
    ZephObject* GetFalseChild() const;
    ZephObject* GetSelectedChild() const;

    int32_t GetOperator1() const { return m_Operator1; }
    int32_t GetLogicOperator2() const { return m_LogicOperator2; }
    int32_t GetOperator2() const { return m_Operator2; }
    const PString& GetConditionValue1() const { return m_ConditionValue1; }
    const PString& GetConditionValue2() const { return m_ConditionValue2; }
    bool IsCaseSensitive1() const { return m_CaseSensitive1; }
    bool IsCaseSensitive2() const { return m_CaseSensitive2; }
    double GetTestValue() const { return m_TestValue; }
    ZephObdiiValue& GetValue1() { return m_Value1; }
    ZephObdiiValue& GetValue2() { return m_Value2; }

private:
    bool Compare(int32_t op, const PString& constant, bool caseSensitive, const ZephObdiiValue& value) const;
    bool IsSecondJoined() const { return m_LogicOperator2 != ZEPH_LOGIC_NONE; }

    int32_t m_Operator1;
    PString m_ConditionValue1;
    bool m_CaseSensitive1;
    int32_t m_LogicOperator2;
    int32_t m_Operator2;
    PString m_ConditionValue2;
    bool m_CaseSensitive2;
    double m_TestValue;
    ZephObdiiValue m_Value1;
    ZephObdiiValue m_Value2;
};
