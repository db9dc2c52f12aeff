/*
 * Checks the text belonging to each status code, the fallback for other codes, and the hook that
 * texts pass through on their way out. A helper turns a code into a comparable string, and the
 * table test and the gap test both run on it with no hook set. The last test installs a hook that
 * wraps texts in brackets, looks at known, unknown and free texts, and then removes it. The hook
 * is state shared by the whole program, so the other tests hold only while none is installed.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "obdii/obdiistatuscode.h"

namespace {

// Copying into a std::u16string makes EXPECT_EQ compare characters. Two char16_t pointers would be
// compared by address and differ even for equal texts.
std::u16string Text(ObdiiStatusCode code)
{
    return ObdiiGetStatusText(code).GetText();
}

// The texts the application shows, byte for byte.
TEST(ObdiiStatusCodeTest, EveryCodeHasItsText)
{
    // The rows give bare numbers instead of the kObdiiStatus constants, so a code that moved to
    // another number together with its text would still fail here. A new status needs a row of its
    // own, since nothing here notices a code that is missing from the table.
    struct Row {
        ObdiiStatusCode code;
        const char16_t* text;
    };
    const Row rows[] = {
        {0, u"Success."},
        {1, u"More processing required."},
        {10, u"Error."},
        {11, u"Out of memory."},
        {12, u"Timeout."},
        {13, u"Not implemented."},
        {14, u"Cancelled."},
        {15, u"Recursive call."},
        {50, u"Failed to initialize script engine."},
        {51, u"Not initialized."},
        {52, u"Already initialized."},
        {53, u"Not found."},
        {54, u"Index out of range."},
        {55, u"Invalid state."},
        {56, u"Error reading data."},
        {57, u"Error writing data."},
        {58, u"Not created."},
        {70, u"No vehicle selected."},
        {71, u"Invalid vehicle."},
        {72, u"Error - the vehicle must NOT be moving or running to use this feature."},
        {80, u"Invalid diagnostic system."},
        {100, u"Failed to open data port."},
        {101, u"Interface communication failure."},
        {102, u"Unknown data port type."},
        {103, u"Invalid data port type."},
        {104, u"Error detecting OBD-II protocol."},
        {105, u"Error configuring COMM port."},
        {106, u"OBD-II interface is not supported."},
        {107, u"OBD-II interface is not connected."},
        {108, u"Invalid message type."},
        {109, u"OBD-II interface not found."},
        {110, u"Invalid protocol."},
        {111, u"Invalid message filter."},
        {112, u"Invalid OBD-II interface type."},
        {113, u"The specified diagnostic protocol is not supported."},
        {114, u"Invalid diagnostic session type."},
        {115, u"Error initializing diagnostic session."},
        {116, u"Establishing OBD-II connection."},
        {117, u"Re-establishing OBD-II connection."},
        {200, u"OBD-II communication error."},
        {201, u"No OBD-II response. Try increasing the OBD-II response timeout."},
        {202, u"Unrecognized OBD-II response."},
        {203, u"General response message received."},
        {204, u"Error initializing ISO/KWP bus."},
        {205, u"Error establishing vehicle communications."},
        {206, u"OBD-II message is too short."},
        {207, u"Wrong OBD-II protocol type."},
        {300, u"Error loading config file."},
        {301, u"Error parsing config file."},
        {302, u"Error loading PID config file."},
        {303, u"Error loading SLOT config file."},
        {304, u"Error loading UNIT config file."},
        {305, u"Error loading module config file."},
        {306, u"Error loading trouble code database."},
        {307, u"Error instanciating database."},
        {308, u"Error opening database."},
        {309, u"Database query exception."},
        {310, u"Error loading diagnostic systems."},
        {311, u"Error loading parameter set."},
        {312, u"Error loading vehicle settings."},
        {400, u"Parameter not found."},
        {401, u"Parameter index out of range."},
        {402, u"Parameter is not supported."},
        {403, u"Error compiling PID script."},
        {404, u"Parameter is not an OBD-II parameter."},
        {405, u"Parameter script is empty."},
        {406, u"This parameter does not support freeze frame data."},
        {407, u"Error executing script."},
        {408, u"English value not set."},
        {409, u"Metric value not set."},
        {410, u"Invalid parameter type."},
        {600, u"Unknown environment variable."},
        {601, u"Error: environment variable type is not string."},
        {602, u"Error: environment variable type is not number."},
        {700, u"Unsupported logging mode."},
        {701, u"Unsupported scan mode."},
        {702, u"Error: no parameter values scanned."},
        {703, u"Error: parameter list is empty."},
        {704, u"Unsupported validation mode."},
        {705, u"Logging is not stopped."},
        {706, u"Logging is already stopped."},
        {707, u"Logging is already paused."},
        {708, u"Logging is not paused."},
        {709, u"Logging is not started."},
        {710, u"Logging is already started."},
        {800, u"Unknown aux input type."},
        {801, u"Aux input not connected."},
        {802, u"No aux input freeze frame value."},
        {803, u"Aux input data not valid."},
        {804, u"Aux input data not ready."},
        {900, u"Module not found."},
        {901, u"Module info value not found."},
        {902, u"Module info data type not found."},
        {1000, u"Failed to load plugin file."},
        {1001, u"Failed to get plugin API version."},
        {1002, u"Unsupported plugin API version."},
        {1003, u"Failed to get plugin function pointers."},
        {1004, u"Error initializing plugin."},
        {1005, u"Error getting plugin PID info."},
        {1006, u"Plugin API call failed."},
        {1007, u"Plugin not loaded."},
        {1008, u"Plugin is already loaded."},
        {1100, u"Invalid O2 sensor number."},
        {1200, u"Error creating Quorix server."},
        {1201, u"Host not found."},
        {1202, u"Failed to open Quorix connection."},
        {1203, u"Quorix not connected."},
        {1204, u"Unsupported Quorix command."},
        {1205, u"Invalid Quorix command parameters."},
        {1206, u"Invalid Quorix command return value."},
        {1207, u"General Quorix error."},
    };
    // EXPECT_EQ carries on after a mismatch, so one run reports every wrong row. The streamed code
    // tells which row it was, as the texts alone do not show the number.
    for (const Row& row : rows)
        EXPECT_EQ(Text(row.code), row.text) << row.code;
}

TEST(ObdiiStatusCodeTest, CodesOutsideTheTableAreUnknown)
{
    // The codes sit mostly at the edges of the gaps in the table above: 2 and 9 close off the gap
    // between 1 and 10, 16 and 49 the one between 15 and 50, and 1208 follows the last row. The
    // largest 32-bit value shows that no upper limit is assumed. A new status that takes one of
    // these numbers must be removed from this list.
    for (ObdiiStatusCode code : {2u, 9u, 16u, 49u, 59u, 69u, 81u, 118u, 199u, 208u, 313u, 411u, 500u, 603u, 711u,
                                 805u, 903u, 1009u, 1101u, 1208u, 0xFFFFFFFFu})
        EXPECT_EQ(Text(code), u"Unknown error.") << code;
}

// Has the signature the hook needs: it takes the text by reference and returns a new one. The
// brackets show that the hook ran, and that it ran once, since a second pass would give "[[x]]".
PString Bracket(const PString& text)
{
    PString out(u"[");
    out += text;
    out += u"]";
    return out;
}

TEST(ObdiiStatusCodeTest, TextsPassThroughTheTranslationHook)
{
    // With no hook installed the text comes back unchanged. This must run before the hook is set
    // below.
    EXPECT_EQ(std::u16string(ObdiiTranslate(u"Unknown Module").GetText()), u"Unknown Module");

    // Stays in force for the whole program until it is replaced, not just for this test.
    ObdiiSetTranslateHook(Bracket);
    EXPECT_EQ(Text(kObdiiStatusInvalidProtocol), u"[Invalid protocol.]");
    // 4711 has no row in the table, so this shows that the fallback text is translated like the
    // others.
    EXPECT_EQ(Text(4711), u"[Unknown error.]");
    EXPECT_EQ(std::u16string(ObdiiTranslate(PString(u"x")).GetText()), u"[x]");

    // Removing the hook keeps brackets out of the texts that later tests compare. The checks above
    // use EXPECT and not ASSERT, so a failed one does not return before this line. The check below
    // proves that the plain text is back.
    ObdiiSetTranslateHook(nullptr);
    EXPECT_EQ(Text(kObdiiStatusInvalidProtocol), u"Invalid protocol.");
}

}  // namespace
