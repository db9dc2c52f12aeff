// The selected vehicle: identity, owned systems in priority order,
// variables and ECU variants.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "obdii/obdiidatabase.h"
#include "obdii/obdiidiagnosticsystem.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiivehicleselection.h"
#include "pidtestkit.h"

namespace {

using pidtest::Utf8;

// Counts its own destruction, so that the test sees who deletes systems.
class CountedSystem : public ObdiiDiagnosticSystem {
public:
    // The last argument is a counter in the fixture, shared by the systems it adds. The system
    // keeps just the pointer, and name and priority are set at once because the selection sorts by
    // them.
    CountedSystem(ObdiiDatabase* database, const char16_t* name, uint32_t priority, int* deleted)
        : ObdiiDiagnosticSystem(database), m_Deleted(deleted)
    {
        SetName(name);
        SetPriority(priority);
    }
    // Runs when the selection deletes the system through its base pointer, so the counter rises by
    // one per deletion.
    ~CountedSystem() override { ++*m_Deleted; }

private:
    int* m_Deleted;
};

class VehicleSelectionTest : public ::testing::Test {
protected:
    // Reads the systems by index, so the result shows the order in which the selection holds them.
    std::vector<std::string> Order()
    {
        std::vector<std::string> names;
        for (uint32_t i = 0; i < selection.GetDiagnosticSystemCount(); ++i)
            names.push_back(Utf8(selection.GetDiagnosticSystem(i)->GetName()));
        return names;
    }
    // Hands a bare pointer to the selection and keeps none. The selection has to delete the
    // system, which the tests check through the counter.
    void Add(const char16_t* name, uint32_t priority)
    {
        selection.AddDiagnosticSystem(new CountedSystem(&database, name, priority, &deleted));
    }

    ObdiiInstance instance;
    // Declaration order matters here: the database takes the instance, and the systems in the
    // selection take the database. Destruction runs the other way, so the selection goes before
    // the database.
    ObdiiDatabase database{&instance};
    ObdiiVehicleSelection selection;
    int deleted = 0;
};

TEST_F(VehicleSelectionTest, SelectKeepsTheIdentityAndDropsTheOldVehicle)
{
    EXPECT_FALSE(selection.IsVehicleSelected());
    EXPECT_EQ(selection.Select(u"2007", u"O'Hare Motors", u"Falcon", u"2.4L", u"OHARE_FALCON_2007", 0x81),
              kObdiiStatusSuccess);
    Add(u"ECM", 1);
    Add(u"TCM", 2);
    // The variable and the variant are there to give the next Select something to forget.
    selection.AddVehicleVariable(u"A", u"1");
    selection.AddEcuVariant(u"TURBO");
    EXPECT_TRUE(selection.IsVehicleSelected());
    EXPECT_EQ(Utf8(selection.GetYear()), "2007");
    EXPECT_EQ(Utf8(selection.GetMake()), "O'Hare Motors");
    EXPECT_EQ(Utf8(selection.GetModel()), "Falcon");
    EXPECT_EQ(Utf8(selection.GetType()), "2.4L");
    EXPECT_EQ(Utf8(selection.GetObdiiKey()), "OHARE_FALCON_2007");
    EXPECT_EQ(selection.GetVehicleFlags(), 0x81u);

    // A new selection deletes the old systems and forgets everything else.
    selection.Select(u"2009", u"Brightwater", u"Heron", u"1.6L", u"BW", 0);
    // ECM and TCM make two deletions, done by Select itself without a call to Clear.
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(selection.GetDiagnosticSystemCount(), 0u);
    // An index past the end gives null, here index 0 of an empty list.
    EXPECT_EQ(selection.GetDiagnosticSystem(0), nullptr);
    EXPECT_FALSE(selection.HasVehicleVariable(u"A"));
    EXPECT_EQ(selection.GetEcuVariants().GetCount(), 0u);
    EXPECT_EQ(Utf8(selection.GetMake()), "Brightwater");

    Add(u"ECM", 1);
    selection.Clear();
    // Two systems went with the second Select and one more with Clear, which makes three.
    EXPECT_EQ(deleted, 3);
    EXPECT_FALSE(selection.IsVehicleSelected());
    EXPECT_EQ(Utf8(selection.GetObdiiKey()), "");
    EXPECT_EQ(selection.GetVehicleFlags(), 0u);
}

TEST_F(VehicleSelectionTest, SystemsSortByPriorityAndAreFoundWithCase)
{
    // Added out of order on purpose, so that plain insertion order would give C, A, B and fail.
    Add(u"C", 3);
    Add(u"A", 1);
    Add(u"B", 2);
    EXPECT_EQ(Order(), (std::vector<std::string>{"A", "B", "C"}));
    // Equal priorities keep the order they were added in.
    Add(u"B2", 2);
    // A2 has priority 1 and goes behind A, which was there first, but ahead of B with priority 2.
    Add(u"A2", 1);
    EXPECT_EQ(Order(), (std::vector<std::string>{"A", "A2", "B", "B2", "C"}));

    // Names of systems are compared with case, so b2 does not find B2. Names of vehicle variables,
    // tested below, ignore case.
    EXPECT_EQ(Utf8(selection.FindDiagnosticSystem(u"B2")->GetName()), "B2");
    EXPECT_EQ(selection.FindDiagnosticSystem(u"b2"), nullptr);
    EXPECT_EQ(selection.FindDiagnosticSystem(u"D"), nullptr);
}

TEST_F(VehicleSelectionTest, VehicleVariables)
{
    // The values cover the number forms: $ marks hexadecimal, so $1F is 31. Without it the digits
    // are read as decimal up to the first other character, so 12abc gives 12 and 0x1F gives 0,
    // still with success.
    selection.AddVehicleVariable(u"HEX", u"$1F");
    selection.AddVehicleVariable(u"DEC", u"31");
    selection.AddVehicleVariable(u"CPREFIX", u"0x1F");
    selection.AddVehicleVariable(u"TRAILING", u"12abc");
    selection.AddVehicleVariable(u"FLOAT", u"2.5e1");
    selection.AddVehicleVariable(u"dup", u"first");
    selection.AddVehicleVariable(u"DUP", u"second");

    struct Case {
        const char16_t* name;
        bool present;
        uint32_t number;
    };
    const Case cases[] = {
        {u"HEX", true, 31},     {u"hex", true, 31},       {u"DEC", true, 31},  {u"CPREFIX", true, 0},
        {u"TRAILING", true, 12}, {u"ABSENT", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.name));
        // Starts at a value that no case expects, so the 0 for ABSENT shows that a failed lookup
        // also writes its output.
        uint32_t number = 77;
        EXPECT_EQ(selection.GetVehicleVariableUint32(c.name, number), c.present);
        EXPECT_EQ(number, c.number);
    }

    PString text(u"stale");
    EXPECT_TRUE(selection.GetVehicleVariableString(u"Dup", text));
    // The names dup, DUP and Dup are the same variable, and the value added first wins.
    EXPECT_EQ(Utf8(text), "first");
    EXPECT_FALSE(selection.GetVehicleVariableString(u"ABSENT", text));
    EXPECT_EQ(Utf8(text), "");
    double value = 7;
    EXPECT_TRUE(selection.GetVehicleVariableFloat64(u"float", value));
    // The text 2.5e1 is read with its exponent, 2.5 times 10.
    EXPECT_EQ(value, 25.0);
    EXPECT_FALSE(selection.GetVehicleVariableFloat64(u"ABSENT", value));
    EXPECT_EQ(value, 0.0);
}

}  // namespace
