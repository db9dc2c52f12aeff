#include "sim/obdii/fakescripthost.h"

#include <algorithm>

#include "obdii/obdiicallbacks.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiipid.h"
#include "obdii/obdiipidlist.h"
#include "obdii/obdiipublicscriptobject.h"

namespace {

FakeScriptHost* g_Host = nullptr;

int32_t AnswerRequest(uint32_t request, const PString& id, const void* extra, uint32_t* kind, int64_t* integer,
                      double* number, PString* text)
{
    return g_Host ? g_Host->Answer(request, id, extra, kind, integer, number, text) : 0;
}

std::string Utf8(const PString& text)
{
    PByteString bytes;
    WideToUtf8N(text.GetText(), bytes, text.GetLength());
    return std::string(bytes.GetText(), size_t(bytes.GetLength()));
}

PString Wide(const std::string& text)
{
    return Utf8ToWideString(text.c_str());
}

}  // namespace

FakeScriptHost::FakeScriptHost(ObdiiInstance& instance) : m_Instance(instance)
{
    g_Host = this;
    instance.GetCallbacks()->Set(kObdiiCallbackScriptHostRequest,
                                 reinterpret_cast<ObdiiCallbackFunction>(AnswerRequest));
}

FakeScriptHost::~FakeScriptHost()
{
    m_Instance.GetCallbacks()->Set(kObdiiCallbackScriptHostRequest, nullptr);
    g_Host = nullptr;
}

std::string FakeScriptHost::Key(const std::string& text)
{
    std::string key = text;
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return key;
}

void FakeScriptHost::SetValue(const std::string& id, double english, double metric, uint32_t stamp)
{
    Value& value = m_Values[Key(id)];
    value = Value();
    value.english = english;
    value.metric = metric;
    value.stamp = stamp;
}

void FakeScriptHost::SetText(const std::string& id, const std::string& text, uint32_t stamp)
{
    Value& value = m_Values[Key(id)];
    value = Value();
    value.numeric = false;
    value.englishText = value.metricText = text;
    value.stamp = stamp;
}

void FakeScriptHost::RemoveValue(const std::string& id)
{
    m_Values.erase(Key(id));
}

const FakeScriptHost::Value* FakeScriptHost::FindValue(const std::string& id) const
{
    auto found = m_Values.find(Key(id));
    return found == m_Values.end() ? nullptr : &found->second;
}

void FakeScriptHost::SetVehicleSetting(const std::string& name, const std::string& value, const std::string& unit)
{
    m_VehicleSettings[Key(name)] = {value, unit};
}

void FakeScriptHost::RemoveVehicleSetting(const std::string& name)
{
    m_VehicleSettings.erase(Key(name));
}

void FakeScriptHost::SetUnitSetting(const std::string& name, const std::string& value)
{
    m_UnitSettings[Key(name)] = value;
}

void FakeScriptHost::RemoveUnitSetting(const std::string& name)
{
    m_UnitSettings.erase(Key(name));
}

int32_t FakeScriptHost::Answer(uint32_t request, const PString& id, const void* extra, uint32_t* kind,
                               int64_t* integer, double* number, PString* text)
{
    ++requests;
    if (declineAll)
        return 0;
    if (!garbage.empty() && request >= kObdiiHostRequestValueEnglish) {
        *kind = kObdiiHostValueText;
        *text = Wide(garbage);
        return 1;
    }
    const std::string key = Key(Utf8(id));
    switch (request) {
    case kObdiiHostRequestCurrentFrame:
        *kind = kObdiiHostValueInteger;
        *integer = 0;
        return 1;
    case kObdiiHostRequestValueEnglish:
    case kObdiiHostRequestValueMetric:
    case kObdiiHostRequestTimeStamp: {
        auto found = m_Values.find(key);
        if (found == m_Values.end())
            return 0;
        const Value& value = found->second;
        const bool english = request == kObdiiHostRequestValueEnglish;
        if (request == kObdiiHostRequestTimeStamp) {
            *kind = kObdiiHostValueInteger;
            *integer = value.stamp;
        } else if (value.numeric) {
            *kind = kObdiiHostValueNumber;
            *number = english ? value.english : value.metric;
        } else {
            *kind = kObdiiHostValueText;
            *text = Wide(english ? value.englishText : value.metricText);
        }
        return 1;
    }
    case kObdiiHostRequestUnitFormatSetting: {
        auto found = m_UnitSettings.find(key);
        if (found == m_UnitSettings.end())
            return 0;
        *kind = kObdiiHostValueText;
        *text = Wide(found->second);
        return 1;
    }
    case kObdiiHostRequestVehicleSettingQualified:
    case kObdiiHostRequestVehicleSetting:
    case kObdiiHostRequestVehicleSettingUnits: {
        // As the application does: the kind is text whether or not the
        // vehicle has the setting; the answer tells which.
        *kind = kObdiiHostValueText;
        auto found = m_VehicleSettings.find(key);
        if (found == m_VehicleSettings.end())
            return 0;
        if (request == kObdiiHostRequestVehicleSettingQualified &&
            Key(found->second.second) != Key(Utf8(*static_cast<const PString*>(extra))))
            return 0;
        *text = Wide(request == kObdiiHostRequestVehicleSettingUnits ? found->second.second : found->second.first);
        return 1;
    }
    default:
        return 0;
    }
}

std::vector<ObdiiPid*> FakeScriptHost::WithRequired(ObdiiPidList* list, const std::vector<std::string>& ids)
{
    std::vector<ObdiiPid*> pids;
    std::vector<std::string> pending = ids;
    while (!pending.empty()) {
        ObdiiPid* pid = list->FindById(Wide(pending.back()));
        pending.pop_back();
        if (!pid || std::find(pids.begin(), pids.end(), pid) != pids.end())
            continue;
        pids.push_back(pid);
        pid->FindRequiredPids();
        for (uint32_t i = 0; i < pid->GetRequiredPidList().GetCount(); ++i)
            pending.push_back(Utf8(pid->GetRequiredPidList().GetAt(i)));
    }
    return pids;
}

ObdiiStatusCode FakeScriptHost::RunFrame(const std::vector<ObdiiPid*>& pids, uint32_t stamp)
{
    std::vector<ObdiiPid*> order = pids;
    std::stable_sort(order.begin(), order.end(),
                     [](ObdiiPid* a, ObdiiPid* b) { return a->GetParameterId() < b->GetParameterId(); });
    ObdiiStatusCode result = kObdiiStatusSuccess;
    withoutValue.clear();
    for (ObdiiPid* pid : order) {
        const std::string id = Utf8(pid->GetUniqueId());
        pid->PrepareScaledValue();
        ObdiiStatusCode status = pid->RunScaleValue();
        if (status == kObdiiStatusEnglishValueNotSet && pid->GetPidType() == 4) {
            withoutValue.push_back(id);
            continue;
        }
        if (status != kObdiiStatusSuccess) {
            if (result == kObdiiStatusSuccess)
                result = status;
            continue;
        }
        const PidValueRecord& value = pid->GetScaledValue();
        if (value.PidValueType == 1)
            SetValue(id, value.EnglishValue, value.MetricValue, stamp);
        else {
            SetText(id, Utf8(value.EnglishValueString), stamp);
            m_Values[Key(id)].metricText = Utf8(value.MetricValueString);
        }
    }
    return result;
}
