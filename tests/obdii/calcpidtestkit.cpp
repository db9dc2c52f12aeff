/*
 * Runs script parameters against a scripted application. StubHost puts AnswerHostRequest into the
 * instance's callback table; each request a script makes is then logged in calls and answered from
 * answers. CalcPidTest builds the parameters through Item: AddScript leaves one in the instance's
 * list, while Run and Evaluate use a local one that is gone when they return.
 */
#include "calcpidtestkit.h"

#include <memory>

#include "obdii/obdiiinstance.h"
#include "obdii/obdiipidlist.h"

namespace calcpidtest {

namespace {

StubHost* g_Host = nullptr;

int32_t AnswerHostRequest(uint32_t request, const PString& id, const void* extra, uint32_t* kind, int64_t* integer,
                          double* number, PString* text)
{
    if (!g_Host)
        return 0;
    HostCall call{request, pidtest::Utf8(id), ""};
    // The request code alone decides how extra is read, so a code listed in the wrong branch would
    // cast the pointer to the wrong type.
    if (request == 2 || request == 3 || request == 10)
        call.extra = "frame " + std::to_string(*static_cast<const int32_t*>(extra));
    else if (request == 12 || request == 13)
        call.extra = "text " + pidtest::Utf8(*static_cast<const PString*>(extra));
    else if (extra)
        call.extra = "unexpected";
    // Recorded before the lookup, so declined requests show up in calls too.
    g_Host->calls.push_back(call);
    auto answer = g_Host->answers.find(request);
    // Declining leaves the output arguments untouched. With answers[2] = HostAnswer(1, 7), request
    // 2 writes kind 1, integer 7, number 0.0 and an empty text, then returns 1.
    if (answer == g_Host->answers.end() || answer->second.kind == 0)
        return 0;
    *kind = answer->second.kind;
    *integer = answer->second.integer;
    *number = answer->second.number;
    *text = Utf8ToWideString(answer->second.text.c_str());
    return 1;
}

}  // namespace

StubHost::StubHost(ObdiiInstance& instance) : m_Instance(instance)
{
    // The callback gets no context argument, so it finds its host through this global; only one
    // StubHost can serve at a time.
    g_Host = this;
    instance.GetCallbacks()->Set(kObdiiCallbackScriptHostRequest, Generic(AnswerHostRequest));
}

StubHost::~StubHost()
{
    m_Instance.GetCallbacks()->Set(kObdiiCallbackScriptHostRequest, nullptr);
    g_Host = nullptr;
}

bool Contains(const std::vector<std::string>& lines, const std::string& line)
{
    for (const std::string& l : lines)
        if (l == line)
            return true;
    return false;
}

PidScriptListItem Item(const char16_t* uniqueId, const std::u16string& script, int32_t order)
{
    PidScriptListItem item;
    item.UniqueId = uniqueId;
    item.Name = u"Test parameter";
    item.Category = u"Test";
    item.Manufacturer = u"Tests";
    item.EnglishUnits = u"mph";
    item.MetricUnits = u"km/h";
    item.Priority = 3;
    item.EnglishPrecision = 1;
    item.MetricPrecision = 2;
    item.ExecutionOrder = order;
    item.Script = PString(script.c_str());
    return item;
}

ObdiiPidScript* CalcPidTest::AddScript(const char16_t* uniqueId, const std::u16string& script, bool builtIn,
                                       int32_t order)
{
    auto* pid = new ObdiiPidScript(&instance, Item(uniqueId, script, order), builtIn);
    PString error;
    // A failed compile is reported but does not stop here: the parameter is still added and
    // returned.
    EXPECT_EQ(pid->CompileScript(error), kObdiiStatusSuccess) << pidtest::Utf8(error);
    instance.GetPidList()->Add(pid);
    return pid;
}

ObdiiStatusCode CalcPidTest::Run(const std::u16string& script, std::string* message, bool builtIn)
{
    ObdiiPidScript pid(&instance, Item(u"CALC.TEST", script), builtIn);
    PString text;
    ObdiiStatusCode status = pid.CompileScript(text);
    // The run is skipped after a failed compile, so text then still holds the compiler's message.
    if (status == kObdiiStatusSuccess)
        status = pid.RunPublicScript(pid.GetCompiledScript(), text);
    if (message)
        *message = pidtest::Utf8(text);
    return status;
}

std::string CalcPidTest::Evaluate(const std::u16string& expression)
{
    // The parentheses keep a comma inside one expression. Null is tested first because typeof null
    // is 'object'. For 1+2 the script stores "number:3" as the English value, which is read back
    // below.
    std::u16string source = u"var v = (" + expression +
                            u");\n"
                            u"Obdii.PidValue.English = v === null ? 'null' : typeof v + ':' + String(v);\n"
                            u"Obdii.PidValue.Metric = 0;\n";
    ObdiiPidScript pid(&instance, Item(u"CALC.EVALUATE", source), false);
    PString message;
    if (pid.CompileScript(message) != kObdiiStatusSuccess)
        return "(not compiled)";
    if (pid.RunPublicScript(pid.GetCompiledScript(), message) != kObdiiStatusSuccess)
        return "(failed)";
    return pidtest::Utf8(pid.GetScaledValue().EnglishValueString);
}

}  // namespace calcpidtest
