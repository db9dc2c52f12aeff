#pragma once
// The application under test: one per test process, brought up as the
// program's start-up does (controller, core, worker thread, both run loops,
// main frame) over a fresh temporary home, and the ELM simulator on loopback
// TCP that its data port names. Nothing of the application is faked: the
// core, the vehicle database, the data log and the OBD-II stack are the real
// ones.
//
// A window test derives its fixture from GuiAppTest:
//
//     TEST_F(GuiAppTest, Something) {
//         ASSERT_TRUE(Connect());
//         GuiClick(frame()->FindWindow(10008));
//         ...
//     }
//
// The application stays up between the tests of a process and ends with it;
// each test starts disconnected, the simulator back to its vehicle below.
// ctest runs every test in a process of its own.

#include <string>

#include <gtest/gtest.h>

#include "sim/elmsimulator.h"

class AppController;
class AppCore;
class AppSettings;
class DrivaltoApp;
class DrivaltoFrame;

// The codes the simulated engine ECU (7E8) reports: stored P0420 and P0301,
// pending P0171, permanent P0420; clearing removes the stored and pending
// ones. Its engine speed, road speed, load and air flow move slowly.
ElmSimVehicle GuiSimulatedVehicle();

// The application of this process, brought up at the first call; null when
// there is no display or start-up failed (the test then fails or skips).
// The settings are a returning user's (agreement accepted, interface type
// "ELM"), the data port is the simulator's, and automatic reconnection is
// off so that a test decides when the vehicle is connected.
DrivaltoApp* GuiApplication();
// The simulator the application's data port names; serving from the first
// call of GuiApplication on.
ElmSimulator& GuiSimulator();

class GuiAppTest : public ::testing::Test {
protected:
    // Brings the application up (or finds it up), disconnected, with the
    // simulator's vehicle reset and its transcript cleared. When the toolkit
    // in this process already runs something else, the test runs again in a
    // process of its own and is skipped here.
    void SetUp() override;
    void TearDown() override;

    DrivaltoApp* app() const { return m_App; }
    DrivaltoFrame* frame() const;
    AppController& controller() const;
    AppCore& core() const;
    AppSettings& settings() const;
    ElmSimulator& sim() const { return GuiSimulator(); }

    // Opens the connection as the connect command does and waits for it;
    // true when the core is connected.
    bool Connect(int timeoutMs = 30000);
    // Closes it and waits; true when the core is disconnected.
    bool Disconnect(int timeoutMs = 10000);
    // Waits until the worker has neither queued nor runs a task of the name.
    bool WaitForWorkerIdle(const char16_t* task, int timeoutMs = 30000);
    // How many times the simulator received the command line (e.g. "03").
    int CountReceived(const std::string& command);

private:
    DrivaltoApp* m_App = nullptr;
};
