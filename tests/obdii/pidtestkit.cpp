#include "pidtestkit.h"

#include <tinyxml.h>

#include "obdii/pscriptobject.h"

namespace pidtest {

namespace {

std::vector<std::pair<uint32_t, std::string>> g_Lines;

void CaptureLine(uint32_t level, const PChar* text)
{
    g_Lines.emplace_back(level, Utf8(PString(text)));
}

}  // namespace

void TestPid::ForgetScripts()
{
    PScriptContext* context = m_Instance ? m_Instance->GetPidScriptContext() : nullptr;
    for (uint32_t slot = 0; slot < kObdiiPidScriptCount; ++slot) {
        if (m_CompiledScripts[slot]) {
            m_CompiledScripts[slot]->Destroy(context);
            delete m_CompiledScripts[slot];
            m_CompiledScripts[slot] = nullptr;
        }
        m_Scripts[slot].Clear();
    }
}

// The information is the number of valid ECUs, written as an attribute.
void TestPid::SavePidInfo(TiXmlNode* element)
{
    pidInfoCalls.push_back("save");
    element->ToElement()->SetAttribute("ecus", int(GetValidEcuCount()));
}

void TestPid::LoadPidInfo(TiXmlNode* element)
{
    const char* ecus = element->ToElement()->Attribute("ecus");
    pidInfoCalls.push_back(std::string("load ") + (ecus ? ecus : "-"));
}

LogCapture::LogCapture()
{
    g_Lines.clear();
    ObdiiSetLogCallback(CaptureLine);
    ObdiiSetDebugLevel(255);
}

LogCapture::~LogCapture()
{
    ObdiiSetLogCallback(nullptr);
    ObdiiSetDebugLevel(0);
}

std::vector<std::pair<uint32_t, std::string>> LogCapture::Take()
{
    std::vector<std::pair<uint32_t, std::string>> lines;
    lines.swap(g_Lines);
    return lines;
}

std::vector<std::string> LogCapture::TakeTexts()
{
    std::vector<std::string> texts;
    for (const auto& line : Take())
        texts.push_back(line.second);
    return texts;
}

void KeepEngineRunning()
{
    static PScriptRuntime keeper;
    static bool created = keeper.Create(65536);
    ASSERT_TRUE(created);
}

void ScriptedInstance::SetUp()
{
    ASSERT_NO_FATAL_FAILURE(KeepEngineRunning());
    ASSERT_EQ(instance.InitScriptEngines(), kObdiiStatusSuccess);
    instance.GetPidScriptContext()->SetTimeoutMs(60000);
    instance.GetPublicScriptContext()->SetTimeoutMs(60000);
}

}  // namespace pidtest
