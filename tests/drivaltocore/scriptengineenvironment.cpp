// The script engine starts once a process and shuts down for good with its
// last runtime. Each test's worker makes and ends its own runtime, so with
// all the tests in one process the first to end would leave the rest without
// an engine. A runtime of the main thread, made before the first test and
// ended after the last, keeps it running in between.
#include <gtest/gtest.h>

#include "obdii/pscriptengine.h"

namespace {

class ScriptEngineEnvironment : public testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(m_Keeper.Create(65536)); }
    void TearDown() override { m_Keeper.Destroy(true); }

private:
    PScriptRuntime m_Keeper;
};

testing::Environment* const g_Environment = testing::AddGlobalTestEnvironment(new ScriptEngineEnvironment);

}  // namespace
