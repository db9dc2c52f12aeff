#pragma once
// What the calculated-parameter tests share: a scripted application behind
// the script-host callback, and script parameters made from a source text.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "foundation/pstring.h"
#include "obdii/obdiicallbacks.h"
#include "obdii/obdiipidscript.h"
#include "pidtestkit.h"

namespace calcpidtest {

// One answer of the application: a kind (1 integer, 2 number, 3 text) with
// its value; kind 0 declines.
struct HostAnswer {
    HostAnswer() = default;
    HostAnswer(uint32_t kind_, int64_t integer_ = 0, double number_ = 0.0, std::string text_ = std::string())
        : kind(kind_), integer(integer_), number(number_), text(std::move(text_))
    {
    }
    uint32_t kind = 0;
    int64_t integer = 0;
    double number = 0.0;
    std::string text;
};

// One request as the application saw it; extra is "frame <n>" for the
// frame requests, "text <t>" for the two-text ones, "" otherwise.
struct HostCall {
    uint32_t request;
    std::string id;
    std::string extra;
};

// The application's side of the script-host callback (slot 4): it records
// every request and answers from a table by request code.
class StubHost {
public:
    // Installs the callback in the instance's table; removed again by the
    // destructor.
    explicit StubHost(ObdiiInstance& instance);
    ~StubHost();

    std::map<uint32_t, HostAnswer> answers;
    std::vector<HostCall> calls;

private:
    ObdiiInstance& m_Instance;
};

template <class Function>
ObdiiCallbackFunction Generic(Function function)
{
    return reinterpret_cast<ObdiiCallbackFunction>(function);
}

// Whether the lines hold this one.
bool Contains(const std::vector<std::string>& lines, const std::string& line);

PidScriptListItem Item(const char16_t* uniqueId, const std::u16string& script, int32_t order = 1);

class CalcPidTest : public pidtest::ScriptedInstance {
protected:
    // A compiled script parameter the instance's list owns.
    ObdiiPidScript* AddScript(const char16_t* uniqueId, const std::u16string& script, bool builtIn = false,
                              int32_t order = 1);
    // Compiles and runs the source as a script parameter of its own (a
    // user's unless builtIn), outside the list; the message goes to
    // *message when asked for.
    ObdiiStatusCode Run(const std::u16string& script, std::string* message = nullptr, bool builtIn = false);
    // What the expression gives a script: "null", or its type and text
    // ("number:3", "string:b", "boolean:true"); "(failed)" when the run
    // fails.
    std::string Evaluate(const std::u16string& expression);
};

}  // namespace calcpidtest
