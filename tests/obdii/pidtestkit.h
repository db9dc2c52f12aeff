#pragma once
// What the parameter tests share: a parameter whose definition fields the
// test sets, a capture of the trace, and an instance with running script
// engines.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/pstring.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiilog.h"
#include "obdii/obdiipid.h"
#include "obdii/obdiipidlist.h"
#include "obdii/obdiirawvalue.h"
#include "obdii/pscriptengine.h"

namespace pidtest {

inline std::string Utf8(const PString& text)
{
    PByteString bytes;
    WideToUtf8N(text.GetText(), bytes, text.GetLength());
    return std::string(bytes.GetText(), size_t(bytes.GetLength()));
}

inline ObdiiRawValue Raw(std::vector<uint8_t> bytes, int32_t bitLength = 0,
                         int32_t byteOrder = ObdiiRawValue::kByteOrderBigEndian)
{
    return ObdiiRawValue(uint8_t(bytes.size()), bytes.data(), bitLength ? bitLength : int32_t(bytes.size() * 8),
                         byteOrder);
}

// A parameter whose definition the test writes, with scripted answers for
// the request steps and per-vehicle information of its own.
class TestPid : public ObdiiPid {
public:
    explicit TestPid(ObdiiInstance* instance, const char16_t* uniqueId = u"TEST.PID") : ObdiiPid(instance)
    {
        SetUniqueId(uniqueId);
    }

    void SetDataType(uint32_t type) { m_DataType = type; }
    void SetDataId(const PString& dataId) { m_DataId = dataId; }
    void SetScript(uint32_t slot, const PString& source) { m_Scripts[slot] = source; }
    bool IsCompiled(uint32_t slot) const { return m_CompiledScripts[slot] != nullptr; }
    // Releases the compiled scripts and empties the texts, so that the next
    // texts compile anew.
    void ForgetScripts();
    PScript* GetCompiled(uint32_t slot) const { return m_CompiledScripts[slot]; }
    void SetStoredEnglishPrecision(int32_t precision) { m_StoredEnglishPrecision = precision; }
    void AddEnum(uint32_t low, uint32_t high, const PString& text)
    {
        m_EnumLowValues.Add(low);
        m_EnumHighValues.Add(high);
        m_EnumTexts.Add(text);
    }
    void SetEnumDefault(const PString& text)
    {
        m_HasEnumDefault = true;
        m_EnumDefaultText = text;
    }

    // The request steps answer from these lists, repeating the last entry;
    // empty lists keep the base behaviour.
    std::vector<ObdiiStatusCode> preScanAnswers;
    std::vector<ObdiiStatusCode> postScanAnswers;
    std::vector<uint32_t> postScanBudgets;
    ObdiiRawValue postScanRaw;
    bool hasPidInfo = false;
    // False: computes only, as a calculated parameter does.
    bool usesAdapter = true;
    std::vector<std::string> pidInfoCalls;

    // The pre-scan takes this long, as one waiting for a reply does.
    uint32_t preScanWorkMs = 0;

    ObdiiStatusCode DefaultPreScan(uint32_t budgetMs) override
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(preScanWorkMs);
        while (std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_until(end);
        if (preScanAnswers.empty())
            return ObdiiPid::DefaultPreScan(budgetMs);
        return Next(preScanAnswers, m_PreScanCalls);
    }
    ObdiiStatusCode DefaultPostScan(uint32_t budgetMs) override
    {
        if (postScanAnswers.empty())
            return ObdiiPid::DefaultPostScan(budgetMs);
        postScanBudgets.push_back(budgetMs);
        SetRawValue(postScanRaw);
        return Next(postScanAnswers, m_PostScanCalls);
    }
    bool HasPidInfo() const override { return hasPidInfo; }
    bool UsesAdapter() const override { return usesAdapter; }
    void ResetPidInfo() override
    {
        pidInfoCalls.push_back("reset");
        ObdiiPid::ResetPidInfo();
    }
    void SavePidInfo(TiXmlNode* element) override;
    void LoadPidInfo(TiXmlNode* element) override;

private:
    static ObdiiStatusCode Next(const std::vector<ObdiiStatusCode>& answers, size_t& calls)
    {
        size_t index = calls < answers.size() ? calls : answers.size() - 1;
        ++calls;
        return answers[index];
    }

    size_t m_PreScanCalls = 0;
    size_t m_PostScanCalls = 0;
};

// Trace lines the stack wrote while the capture lived, at every level.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    std::vector<std::pair<uint32_t, std::string>> Take();
    // The lines only, without their levels.
    std::vector<std::string> TakeTexts();
};

// The engine starts once per process and cannot start again after its last
// runtime is gone, so a runtime is kept for the whole test program.
void KeepEngineRunning();

// An instance with both script engines up; scripts get all the time they
// need, so that a loaded machine cannot trip the run-time limit of tests
// about something else.
class ScriptedInstance : public ::testing::Test {
protected:
    void SetUp() override;
    ObdiiInstance instance;
};

}  // namespace pidtest
