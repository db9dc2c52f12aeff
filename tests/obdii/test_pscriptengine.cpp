/*
 * Checks the classes that wrap the SpiderMonkey engine by running small scripts through them and
 * comparing results, error texts and timings. Most tests share a fixture that builds a runtime,
 * then a context on it, then a global object; scripts are compiled against that global and
 * executed in scopes whose prototype is the global. Failures come back as false plus a text in the
 * context, so a test reads that text before its next compile or run replaces it. The engine is
 * state shared by the process, so tests that shut it down or leave objects behind run in child
 * processes. The last test drives the watchdog by itself, without an engine.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <jsapi.h>

#include <js/Class.h>
#include <js/Context.h>
#include <js/Object.h>
#include <js/PropertyAndElement.h>
#include <js/Realm.h>
#include <js/Symbol.h>
#include <js/friend/ErrorMessages.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/pstring.h"
#include "obdii/obdiilog.h"
#include "obdii/pscriptengine.h"
#include "obdii/pscriptobject.h"
#include "obdii/pscriptwatchdog.h"

namespace {

// The engine starts once per process and cannot start again after a
// shutdown, so the tests keep one runtime for the whole program (released
// at exit); the shutdown test runs its own process.
void KeepEngineRunning()
{
    // Both statics are initialised on the first call, keeper before created, so later calls only
    // repeat the check. A failed ASSERT leaves just this function, which is why callers wrap the
    // call in ASSERT_NO_FATAL_FAILURE.
    static PScriptRuntime keeper;
    static bool created = keeper.Create(65536);
    ASSERT_TRUE(created);
}

// Copies the converted text into a std::string, because the UTF-8 temporary that GetText() points
// into is gone once the return statement ends.
std::string Text(const PString& text)
{
    return std::string(WideToUtf8String(text.GetText()).GetText());
}

// Uses the steady clock, so a change of the system time during a test cannot distort the measured
// span.
double ElapsedMs(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// One engine as the instance builds it: runtime, context, global object.
class ScriptEngine : public ::testing::Test {
protected:
    // The order matters: the context is created on the runtime and the global on the context. With
    // the keeper runtime alive first, the fixture's own runtime is not the last one when a test
    // ends, and the engine stays up for the next test.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(KeepEngineRunning());
        ASSERT_TRUE(runtime.Create(65536));
        ASSERT_TRUE(context.Create(&runtime, 4096));
        ASSERT_TRUE(global.Create(&context, true, true));
    }

    // Compiles and runs a script in a fresh scope over the global.
    bool Run(const char16_t* source, const char16_t* name = u"test", PScriptObject* scope = nullptr)
    {
        PScript script;
        if (!script.Compile(&context, &global, source, name, 1))
            return false;
        // Declared outside the if so that scope still points to a live object when the script
        // executes.
        PScriptObject fresh;
        if (!scope) {
            if (!fresh.CreateWithPrototype(&context, &global))
                return false;
            scope = &fresh;
        }
        // The result is stored so the script can be destroyed first. The error text belongs to the
        // context, and callers read it after Run has returned.
        bool ok = script.Execute(&context, scope);
        script.Destroy(&context);
        return ok;
    }

    // A property of an engine object as a number (NaN when missing).
    double NumberOf(PScriptObject& object, const char* name)
    {
        JSContext* cx = context.GetJsContext();
        JS::RootedObject obj(cx, object.GetJsObject());
        // Property access has to happen inside the realm the object belongs to; the guard leaves
        // it again on return.
        JSAutoRealm realm(cx, obj);
        JS::RootedValue value(cx);
        // The lookup follows the prototype chain, so a value on the shared global is found through
        // a scope as well. NaN compares unequal to every number, so a missing property fails an
        // EXPECT_EQ instead of passing as 0.
        if (!JS_GetProperty(cx, obj, name, &value) || !value.isNumber())
            return std::nan("");
        return value.toNumber();
    }

    // Unlike NumberOf this ignores the prototype chain, which lets a test tell a variable of the
    // scope from one of the shared global. A lookup that fails counts as not found.
    bool HasOwn(PScriptObject& object, const char* name)
    {
        JSContext* cx = context.GetJsContext();
        JS::RootedObject obj(cx, object.GetJsObject());
        JSAutoRealm realm(cx, obj);
        bool found = false;
        return JS_HasOwnProperty(cx, obj, name, &found) && found;
    }

    // Members are destroyed in reverse order: global, then context, then runtime. Keep this
    // declaration order, since each one is built on the one above it.
    PScriptRuntime runtime;
    PScriptContext context;
    PScriptObject global;
};

// A global object whose own initialisation can be made to fail.
class CountingObject : public PScriptObject {
public:
    explicit CountingObject(bool result) : m_Result(result) {}
    bool InitObject(PScriptContext*) override
    {
        // Counts the calls, so a test can tell an initialisation that failed from one that was not
        // attempted.
        ++calls;
        return m_Result;
    }
    int calls = 0;

private:
    bool m_Result;
};

TEST_F(ScriptEngine, GlobalObjectCarriesItsNativeObjectAndInitialisationIsOptional)
{
    // The engine object holds a pointer back to its native wrapper, so the wrapper must stay at
    // the same address while the two are connected.
    EXPECT_EQ(PScriptGetPrivate(global.GetJsObject()), &global);
    EXPECT_EQ(runtime.GetJsContext(), context.GetJsContext());
    EXPECT_NE(runtime.GetJsRuntime(), nullptr);

    // With both flags true, Create calls InitObject once and passes its false on as its own
    // result. With both flags false, as for the next object, InitObject is not called and Create
    // succeeds although no standard classes exist.
    CountingObject failing(false);
    EXPECT_FALSE(failing.Create(&context, true, true));
    EXPECT_EQ(failing.calls, 1);

    CountingObject plain(true);
    ASSERT_TRUE(plain.Create(&context, false, false));
    EXPECT_EQ(plain.calls, 0);
    PScript script;
    // Without standard classes there is no Math until they are asked for.
    ASSERT_TRUE(script.Compile(&context, &plain, u"var m = typeof Math;", u"plain", 1));
    // The typeof operator yields 'undefined' for an unknown name instead of throwing, so the
    // script succeeds without Math.
    ASSERT_TRUE(script.Execute(&context, &plain));
    EXPECT_FALSE(HasOwn(plain, "Math"));
    ASSERT_TRUE(plain.InitStandardClasses(&context));
    EXPECT_TRUE(HasOwn(plain, "Math"));
    script.Destroy(&context);

    // Nothing to build on: no engine context, or a prototype without an
    // engine object.
    PScriptObject unconnected;
    PScriptContext none;
    EXPECT_FALSE(unconnected.Create(&none, true, true));
    EXPECT_FALSE(unconnected.CreateWithPrototype(&none, &global));
    // The object serves as its own prototype here: it has no engine object after the failed
    // attempts, so there is nothing to inherit from.
    EXPECT_FALSE(unconnected.CreateWithPrototype(&context, &unconnected));
    EXPECT_EQ(unconnected.GetJsObject(), nullptr);
}

TEST_F(ScriptEngine, DestroyedNativeObjectIsDetachedFromItsEngineObject)
{
    JSContext* cx = context.GetJsContext();
    // The root keeps the engine object alive after its native wrapper is gone; without it the
    // collector could free the object before the check below.
    JS::RootedObject survivor(cx);
    {
        PScriptObject native;
        ASSERT_TRUE(native.Create(&context, false, false));
        // Taken inside the block because the wrapper is destroyed at its end. The engine object
        // outlives it and must then give null instead of a dangling pointer.
        survivor = native.GetJsObject();
        EXPECT_EQ(PScriptGetPrivate(survivor), &native);
    }
    EXPECT_EQ(PScriptGetPrivate(survivor), nullptr);

    // Objects without a reserved slot have no private data to give.
    JSAutoRealm realm(cx, global.GetJsObject());
    JS::RootedObject plain(cx, JS_NewPlainObject(cx));
    int marker = 0;
    // The store has to be ignored on such an object. The marker's address gives the following
    // check a non-null value that would show up if it had been kept.
    PScriptSetPrivate(plain, &marker);
    EXPECT_EQ(PScriptGetPrivate(plain), nullptr);
}

TEST_F(ScriptEngine, ScriptFeaturesOfPidScriptsWork)
{
    struct Case {
        const char16_t* name;
        const char16_t* source;
    };
    // Each script throws when a result is off, which makes Run return false. In forEach the sum is
    // 1*0 + 2*1 + 3*2 = 8. In JSON the reviver doubles numbers, so [1, 2] becomes [2, 4], while
    // brackets inside a string do not count as nesting. The thrown 'deep' is no SyntaxError, so it
    // is thrown again and fails the case if the parse should succeed.
    const Case cases[] = {
        {u"indexOf", u"if (!([1, 2, 3].indexOf(2) == 1 && [1, 2, 1].lastIndexOf(1) == 2 && [1].indexOf(5) == -1)) throw 'x';"},
        {u"forEach", u"var s = 0; [1, 2, 3].forEach(function (v, i) { s += v * i; }); if (s != 8) throw 'x';"},
        {u"extras",
         u"var a = [1, 2, 3];"
         u"if (a.map(function (v) { return v * 2; }).join() != '2,4,6') throw 'map';"
         u"if (a.filter(function (v) { return v > 1; }).length != 2) throw 'filter';"
         u"if (!a.some(function (v) { return v == 3; }) || !a.every(function (v) { return v > 0; })) throw 'some';"},
        {u"Math",
         u"if (!(Math.max(1, 5, 3) == 5 && Math.min(4, 2) == 2 && Math.round(2.5) == 3 && Math.floor(-1.5) == -2"
         u" && Math.pow(2, 10) == 1024 && Math.abs(-3) == 3 && Math.sqrt(16) == 4"
         u" && Math.abs(Math.sin(Math.PI / 2) - 1) < 1e-12)) throw 'x';"},
        {u"strings",
         u"if (!('abcdef'.substr(1, 3) == 'bcd' && 'abcdef'.substring(2, 4) == 'cd' && 'abc'.charCodeAt(1) == 98"
         u" && 'abc'.charAt(2) == 'c' && 'a,b,c'.split(',').length == 3 && 'Abc'.toUpperCase() == 'ABC'"
         u" && 'AbC'.toLowerCase() == 'abc' && 'xyz'.indexOf('z') == 2 && 'a-b'.replace('-', '+') == 'a+b'"
         u" && String.fromCharCode(65, 66) == 'AB' && 'abc'.length == 3)) throw 'x';"},
        {u"numbers",
         u"if (!(parseInt('0x1F') == 31 && parseInt('ff', 16) == 255 && parseFloat('1.5e2') == 150"
         u" && isNaN(parseInt('x')) && (255).toString(16) == 'ff' && (12.345).toFixed(1) == '12.3'"
         u" && Number('42') == 42)) throw 'x';"},
        {u"regexp", u"if (/(\\d+)/.exec('ab12')[1] != '12' || !/^P0/.test('P0123')) throw 'x';"},
        {u"undeclared", u"total = 5; total += 1; if (total != 6) throw 'x';"},
        {u"recursion", u"function r(n) { return n ? r(n - 1) + 1 : 0; } if (r(1000) != 1000) throw 'x';"},
        {u"JSON",
         u"var o = JSON.parse('{\"a\": [1, 2], \"s\": \"[[[\"}', function (k, v) { return typeof v == 'number' ? v * 2 : v; });"
         u"if (o.a[1] != 4 || o.s != '[[[' || JSON.stringify(o) != '{\"a\":[2,4],\"s\":\"[[[\"}') throw 'x';"
         u"try { JSON.parse('['.repeat(1001)); throw 'deep'; } catch (e) { if (!(e instanceof SyntaxError)) throw e; }"},
    };
    for (const Case& c : cases) {
        // Run makes a new scope per case, so the undeclared total and the top-level variables of
        // one case do not reach the next.
        EXPECT_TRUE(Run(c.source, c.name)) << Text(c.name) << ": " << Text(context.GetErrorText());
        EXPECT_EQ(Text(context.GetErrorText()), "");
    }
}

TEST_F(ScriptEngine, FreshScopesKeepTopLevelVariablesApartAndReachTheSharedGlobal)
{
    PScript shared;
    // Executed on the global itself, so factor and Twice land there and later scopes find them
    // through their prototype.
    ASSERT_TRUE(shared.Compile(&context, &global, u"var factor = 4; function Twice(v) { return v * 2; }", u"shared", 1));
    ASSERT_TRUE(shared.Execute(&context, &global));

    // Twice(4) + 4 gives scaled = 12. The variable leaked is assigned without var: were it created
    // on the shared global, the second run would find it and count to 2. The throw on the first
    // line catches a counter left over in the same way.
    const char16_t* source =
        u"if (typeof counter != 'undefined') throw 'counter of an earlier run';"
        u"var counter = 1;"
        u"leaked = (typeof leaked == 'undefined') ? 1 : leaked + 1;"
        u"var scaled = Twice(factor) + this.factor;"
        u"function GetRequiredPids() { counter = counter + 10; }";
    PScript script;
    // Compiled once and executed in two scopes, so a compiled script must not be tied to the scope
    // of its first run.
    ASSERT_TRUE(script.Compile(&context, &global, source, u"perrun", 1));
    for (int run = 0; run < 2; ++run) {
        PScriptObject scope;
        ASSERT_TRUE(scope.CreateWithPrototype(&context, &global));
        ASSERT_TRUE(script.Execute(&context, &scope)) << Text(context.GetErrorText());
        EXPECT_TRUE(HasOwn(scope, "counter"));
        EXPECT_EQ(NumberOf(scope, "leaked"), 1) << "run " << run;
        EXPECT_EQ(NumberOf(scope, "scaled"), 12);
        // Functions the run defined are called in its scope.
        ASSERT_TRUE(context.CallFunction(&scope, u"GetRequiredPids")) << Text(context.GetErrorText());
        // The run set counter to 1 and the called function added 10 to that same variable. An 11
        // in both rounds shows the function works on the scope of its own run.
        EXPECT_EQ(NumberOf(scope, "counter"), 11);
        // Functions of the shared global are reachable through the scope.
        EXPECT_TRUE(context.CallFunction(&scope, u"Twice"));
    }
    EXPECT_FALSE(HasOwn(global, "counter"));
    EXPECT_FALSE(HasOwn(global, "leaked"));
    EXPECT_FALSE(HasOwn(global, "GetRequiredPids"));

    script.Destroy(&context);
    shared.Destroy(&context);
}

TEST_F(ScriptEngine, CallFunctionOfAnUndefinedNameFails)
{
    PScriptObject scope;
    ASSERT_TRUE(scope.CreateWithPrototype(&context, &global));
    // No script is running at this point, so the expected text has NULL(0) where a script name and
    // line would stand.
    EXPECT_FALSE(context.CallFunction(&scope, u"GetRequiredPids"));
    EXPECT_EQ(Text(context.GetErrorText()),
              "NULL(0) : ERROR " + std::to_string(JSMSG_NOT_FUNCTION) + ": GetRequiredPids is not a function");

    // Runs in the given scope so the variable is still there for the call: a name that exists but
    // holds a number is refused too.
    ASSERT_TRUE(Run(u"var notAFunction = 3;", u"x", &scope));
    EXPECT_FALSE(context.CallFunction(&scope, u"notAFunction"));
    EXPECT_FALSE(context.CallFunction(&global, u"GetRequiredPids"));
}

TEST_F(ScriptEngine, ErrorTextsFollowTheReportFormats)
{
    context.SetTimeoutMs(120000);  // deep recursion must end by the stack, also on a loaded machine
    // A syntax error on the second line of a script whose first line is 3.
    PScript broken;
    EXPECT_FALSE(broken.Compile(&context, &global, u"var ok = 1;\nvar x = ;", u"SAE.BROKEN", 3));
    EXPECT_EQ(broken.GetJsScript(), nullptr);
    // The first line counts as 3, so an error on the second is reported at 3 + 1 = 4. The error
    // number and message are left open here.
    EXPECT_TRUE(std::regex_match(Text(context.GetErrorText()), std::regex(R"(SAE\.BROKEN\(4\) : ERROR \d+: .+)")))
        << Text(context.GetErrorText());
    // Name and source are available even though compiling failed and there is no engine script.
    EXPECT_EQ(broken.GetName(), "SAE.BROKEN");
    EXPECT_EQ(broken.GetSource(), "var ok = 1;\nvar x = ;");

    struct Case {
        const char16_t* source;
        std::string expected;
    };
    // The numbers come from the engine's own message list, so the expected texts follow it when an
    // engine update renumbers its messages.
    const std::string uncaught = std::to_string(JSMSG_UNCAUGHT_EXCEPTION);
    const Case cases[] = {
        {u"var a = 1;\nundefinedName + 1;",
         "run(2) : ERROR " + std::to_string(JSMSG_NOT_DEFINED) + ": undefinedName is not defined"},
        {u"throw 'bad';", "run(1) : EXCEPTION " + uncaught + ": uncaught exception: bad"},
        {u"throw new Error('worse');", "run(1) : EXCEPTION " + uncaught + ": uncaught exception: Error: worse"},
        {u"function r(n) { return r(n + 1) + 1; } r(0);",
         "run(1) : ERROR " + std::to_string(JSMSG_OVER_RECURSED) + ": too much recursion"},
    };
    // Errors the engine raises appear as ERROR with their own number. Values a script throws, even
    // an Error object, appear as EXCEPTION with the number for uncaught exceptions.
    for (const Case& c : cases) {
        EXPECT_FALSE(Run(c.source, u"run"));
        EXPECT_EQ(Text(context.GetErrorText()), c.expected);
    }

    // Warnings fill the text without failing; a run clears it first.
    PScript warned;
    ASSERT_TRUE(warned.Compile(&context, &global, u"function f() { return 1; f(); }", u"warned", 1));
    EXPECT_EQ(Text(context.GetErrorText()),
              "warned(1) : WARNING " + std::to_string(JSMSG_STMT_AFTER_RETURN) + ": unreachable code after return statement");
    // Executing clears the warning that compiling left, so a caller who wants to show warnings
    // must read the text between the two steps.
    EXPECT_TRUE(warned.Execute(&context, &global));
    EXPECT_EQ(Text(context.GetErrorText()), "");
    warned.Destroy(&context);
    EXPECT_EQ(warned.GetJsScript(), nullptr);
    // A destroyed script has no engine script left, and executing it is refused with false.
    EXPECT_FALSE(context.Execute(&warned, &global));
}

TEST_F(ScriptEngine, PromiseReactionsAndAsyncFunctionsFinishWithinTheRun)
{
    struct Case {
        const char16_t* source;
        const char* failure;  // the error text's pattern; null when the run succeeds
    } cases[] = {
        {u"var r = 0; Promise.resolve(2).then(function (v) { r = v; });", nullptr},
        {u"var r = 0; async function f() { await null; r = 2; } f();", nullptr},
        {u"var r = 0; Promise.reject(1).catch(function () { r = 2; });", nullptr},
        {u"var r = 0; Promise.resolve().then(function () { return Promise.resolve(2); }).then(function (v) { r = v; });",
         nullptr},
        // A rejection nobody handles fails the run like an uncaught exception.
        {u"var r = 2;\nPromise.reject(new Error('late'));",
         R"(async\(2\) : EXCEPTION \d+: uncaught exception: Error: late)"},
        {u"var r = 2; async function f() { await null; throw 'bad'; } f();",
         R"(async\(0\) : EXCEPTION \d+: uncaught exception: bad)"},
        {u"var r = 2; Promise.resolve().then(function () { undefinedName(); });",
         R"(async\(1\) : ERROR \d+: undefinedName is not defined)"},
    };
    for (const Case& c : cases) {
        PScriptObject scope;
        ASSERT_TRUE(scope.CreateWithPrototype(&context, &global));
        bool ok = Run(c.source, u"async", &scope);
        EXPECT_EQ(ok, c.failure == nullptr) << Text(c.source);
        if (c.failure) {
            EXPECT_TRUE(std::regex_match(Text(context.GetErrorText()), std::regex(c.failure)))
                << Text(context.GetErrorText());
        } else {
            EXPECT_EQ(NumberOf(scope, "r"), 2) << Text(c.source);
        }
    }
    // Jobs left by a failed run do not run in the next one.
    PScriptObject scope;
    // Both runs share this scope, so a leftover job that assigned late would leave it here, where
    // the last check looks.
    ASSERT_TRUE(scope.CreateWithPrototype(&context, &global));
    EXPECT_FALSE(Run(u"Promise.resolve().then(function () { late = 1; }); throw 'stop';", u"x", &scope));
    EXPECT_TRUE(Run(u"var next = 1;", u"y", &scope));
    EXPECT_FALSE(HasOwn(scope, "late"));
}

TEST_F(ScriptEngine, NumericSeparatorsAreRefusedBeforeCompiling)
{
    // The inner group captures the line digit, which is compared separately below because one of
    // the sources starts with a line break.
    const std::string text = "\\((\\d)\\) : ERROR " + std::to_string(JSMSG_ILLEGAL_CHARACTER) +
                             ": numeric separators are not supported";
    // The first sent the engine's tokenizer into an endless loop.
    for (const char16_t* source : {u"x=1_\u00e9;", u"x = 1_000;", u"\nx = 0x1_F;", u"x = .5_1;", u"x = 1e1_0;",
                                   u"x = `${1_0}`;", u"x = a / 2_3;", u"x = 1n_;"}) {
        // The separators sit in different kinds of code: decimal, hexadecimal, fraction, exponent,
        // BigInt, and an expression inside a template. In a / 2_3 the slash is a division, so what
        // follows it is still a number.
        PScript script;
        EXPECT_FALSE(script.Compile(&context, &global, source, u"SEP", 1)) << Text(source);
        std::smatch line;
        // A named string is needed here: the match results point into it, so a temporary would
        // leave them dangling.
        std::string error = Text(context.GetErrorText());
        ASSERT_TRUE(std::regex_match(error, line, std::regex("SEP" + text))) << error;
        EXPECT_EQ(line[1], source[0] == u'\n' ? "2" : "1");
        EXPECT_EQ(script.GetJsScript(), nullptr);
    }
    // Underscores that are no separators compile.
    for (const char16_t* source :
         {u"var a_1 = 1; var s = '1_2' + \"3_4\"; // 5_6", u"/* 7_8 */ var r = /1_2/.test('x');",
          u"var t = `9_0 ${a_1} 1_2`;", u"var o = {k_2: 1}; o.k_2 = 2;", u"var h = 0x1F, e = 1e-3, f = 1.5;"}) {
        // Here the underscore between digits belongs to a string, comment, regular expression,
        // template text or name. The check must therefore tell a slash that opens /1_2/ from a
        // division, and the text of a template from the code inside its ${}.
        PScript script;
        EXPECT_TRUE(script.Compile(&context, &global, source, u"OK", 1))
            << Text(source) << ": " << Text(context.GetErrorText());
        script.Destroy(&context);
    }
}

// Natives for the tests below; they act on the context under test.
PScriptContext* g_NativeContext = nullptr;

// An engine native gets no pointer of the test's own, so it finds the context through the global
// variable, which has to be set before a script calls it.
bool ResetTimerNative(JSContext*, unsigned argc, JS::Value* vp)
{
    g_NativeContext->ResetTimer();
    // A native that returns true must have set its return value.
    JS::CallArgsFromVp(argc, vp).rval().setUndefined();
    return true;
}

// Returning false without a pending exception stops the script in a way its catch blocks cannot
// intercept, and gives the engine no error to report.
bool QuietFailureNative(JSContext*, unsigned, JS::Value*)
{
    return false;
}

TEST_F(ScriptEngine, EndlessLoopStopsAfterTheTimeOutWithTheScriptName)
{
    auto start = std::chrono::steady_clock::now();
    // The fixture sets no limit, so this run ends by the default one. The expected text names the
    // script but, unlike other errors, no line.
    EXPECT_FALSE(Run(u"var i = 0;\nfor (;;) { i++; }", u"SAE.ENDLESS"));
    double elapsed = ElapsedMs(start);
    EXPECT_EQ(Text(context.GetErrorText()),
              "SAE.ENDLESS : Script timed out. Execution did not complete within the timeout period.");
    EXPECT_GT(elapsed, 1000.0);
    EXPECT_LT(elapsed, 5000.0);  // a little more than the limit; loose for loaded machines
    EXPECT_GT(context.GetBranchCount(), 0);

    // The engine runs the next script normally.
    EXPECT_TRUE(Run(u"var v = 1;")) << Text(context.GetErrorText());

    // A time-out in a called function names the script that defined it.
    PScriptObject scope;
    ASSERT_TRUE(scope.CreateWithPrototype(&context, &global));
    // Run destroys its script before returning, yet the function lives on in the scope and still
    // knows the name of the script that defined it.
    ASSERT_TRUE(Run(u"function Spin() { while (true) {} }", u"SAE.SPIN", &scope));
    EXPECT_FALSE(context.CallFunction(&scope, u"Spin"));
    EXPECT_EQ(Text(context.GetErrorText()),
              "SAE.SPIN : Script timed out. Execution did not complete within the timeout period.");
}

TEST_F(ScriptEngine, ResetTimerGivesARunItsTimeAgainAndQuietNativeFailuresLeaveNoText)
{
    g_NativeContext = &context;
    JSContext* cx = context.GetJsContext();
    {
        // The block ends the realm guard before the scripts run. Defined on the global, the
        // natives are reachable from the fresh scopes through the prototype.
        JS::RootedObject obj(cx, global.GetJsObject());
        JSAutoRealm realm(cx, obj);
        ASSERT_TRUE(JS_DefineFunction(cx, obj, "ResetTimer", ResetTimerNative, 0, 0));
        ASSERT_TRUE(JS_DefineFunction(cx, obj, "QuietFailure", QuietFailureNative, 0, 0));
    }
    // The two spells add up to 1200 ms, beyond the 1000 ms the endless loop is expected to last at
    // least. The reset between them starts the time again, so each spell of 600 ms is measured by
    // itself.
    EXPECT_TRUE(Run(u"function busy(ms) { var end = Date.now() + ms; while (Date.now() < end) {} }"
                    u"busy(600); ResetTimer(); busy(600);"))
        << Text(context.GetErrorText());

    // Leaves an error text on purpose: the empty text after the next run then shows that the old
    // one was cleared, not that there was none.
    EXPECT_FALSE(Run(u"throw 'first';"));
    EXPECT_FALSE(Run(u"QuietFailure();"));
    EXPECT_EQ(Text(context.GetErrorText()), "");
    // The context dies with the fixture, so the pointer must not outlast this test.
    g_NativeContext = nullptr;
}

TEST_F(ScriptEngine, ScriptsStayWithTheEngineTheyWereCompiledIn)
{
    PScript script;
    ASSERT_TRUE(script.Compile(&context, &global, u"var mine = 1;", u"SAE.MINE", 1));
    {
        PScriptRuntime otherRuntime;
        PScriptContext otherContext;
        PScriptObject otherGlobal;
        PScriptObject otherScope;
        ASSERT_TRUE(otherRuntime.Create(65536));
        ASSERT_TRUE(otherContext.Create(&otherRuntime, 4096));
        ASSERT_TRUE(otherGlobal.Create(&otherContext, true, true));
        // One thread, one engine context: two engines are two globals.
        EXPECT_EQ(otherRuntime.GetJsContext(), runtime.GetJsContext());

        // Creating a second engine after compiling must not redirect the script: it still runs in
        // its first global, and mine does not appear in the other.
        ASSERT_TRUE(script.Execute(&context, &global));
        EXPECT_FALSE(HasOwn(otherGlobal, "mine"));

        ASSERT_TRUE(otherScope.CreateWithPrototype(&otherContext, &otherGlobal));
        // Sharing one engine context does not make scripts interchangeable. The global they were
        // compiled for decides, and a mismatch is refused with a text in the context that was
        // asked to run them.
        EXPECT_FALSE(otherContext.Execute(&script, &otherScope));
        EXPECT_EQ(Text(otherContext.GetErrorText()), "SAE.MINE : Script was compiled for another global object.");
        // Leaving the block tears the second engine down, runtime last.
    }
    // The fixture's runtime and the keeper are still alive, so ending the second runtime leaves
    // the engine up for the first.
    EXPECT_FALSE(PScriptRuntime::IsEngineShutDown());
    EXPECT_TRUE(Run(u"var again = Math.max(1, 2);")) << Text(context.GetErrorText());
    EXPECT_TRUE(script.Execute(&context, &global));
    script.Destroy(&context);
}

TEST_F(ScriptEngine, ValueConversionsCrossAsUtf8)
{
    JSContext* cx = context.GetJsContext();
    JS::RootedObject obj(cx, global.GetJsObject());
    // Creating strings and objects below needs a current realm.
    JSAutoRealm realm(cx, obj);

    const PString text(u"Grüße 20 °C €");
    JS::RootedValue value(cx, JS::StringValue(PScriptStringToValue(cx, text)));
    ASSERT_TRUE(value.toString());
    EXPECT_EQ(PScriptValueToString(cx, value), text);
    // The text has 13 characters but takes 18 bytes in UTF-8, so equal lengths show that the bytes
    // were decoded and not taken over one by one.
    EXPECT_EQ(JS_GetStringLength(value.toString()), size_t(text.GetLength()));

    value.setDouble(1.5);
    EXPECT_EQ(Text(PScriptValueToString(cx, value)), "1.5");
    value.setUndefined();
    EXPECT_EQ(Text(PScriptValueToString(cx, value)), "undefined");
    value.setObject(*JS_NewPlainObject(cx));
    EXPECT_EQ(Text(PScriptValueToString(cx, value)), "[object Object]");

    // A symbol cannot become text: an empty text and nothing left pending.
    JS::RootedString description(cx, JS_NewStringCopyZ(cx, "s"));
    value.setSymbol(JS::NewSymbol(cx, description));
    EXPECT_EQ(Text(PScriptValueToString(cx, value)), "");
    EXPECT_FALSE(JS_IsExceptionPending(cx));

    // Without an engine context the conversions return an empty text and a null string instead of
    // failing.
    EXPECT_EQ(PScriptValueToString(nullptr, value), PString());
    EXPECT_EQ(PScriptStringToValue(nullptr, text), nullptr);
}

// Scripts that keep the engine in work it does not break off at once: each
// still stops soon after its limit (the hang guard is generous for loaded
// machines; bench/obdii_scripthostile.cpp measures the real figures).
TEST_F(ScriptEngine, HostileScriptsStopSoonAfterTheTimeOut)
{
    // Short, so that the four scripts finish quickly; the 5000 ms bound below leaves ample room
    // above it.
    context.SetTimeoutMs(200);
    const char16_t* sources[] = {
        u"function f() { try { f(); } catch (e) { f(); } }\nf();",
        u"for (;;) try { JSON.parse('['.repeat(100000)); } catch (e) {}",
        u"function f() { Promise.resolve().then(f); }\nf();",
        u"async function f() { for (;;) await null; }\nf();",
    };
    for (const char16_t* source : sources) {
        auto start = std::chrono::steady_clock::now();
        // The first two scripts catch whatever they can and the last two keep queuing jobs, so the
        // time-out must get past catch blocks and also apply while pending jobs are run.
        EXPECT_FALSE(Run(source, u"HOSTILE"));
        EXPECT_LT(ElapsedMs(start), 5000.0) << Text(source);
        EXPECT_EQ(Text(context.GetErrorText()),
                  "HOSTILE : Script timed out. Execution did not complete within the timeout period.")
            << Text(source);
    }
    // A single JSON.parse the engine would work on without a break is refused.
    EXPECT_FALSE(Run(u"JSON.parse('['.repeat(1 << 20));", u"DEEP"));
    EXPECT_EQ(Text(context.GetErrorText()),
              "DEEP(1) : ERROR " + std::to_string(JSMSG_JSON_BAD_PARSE) +
                  ": JSON.parse: nested too deeply at line 1 column 1001 of the JSON data");
    // The text has 1 + 2 * 8388608 + 2 = 16777219 characters. Its nesting is flat, so it is
    // refused by length, and at column 1, before any of it is parsed.
    EXPECT_FALSE(Run(u"JSON.parse('[' + '0,'.repeat(1 << 23) + '0]');", u"LONG"));
    EXPECT_EQ(Text(context.GetErrorText()),
              "LONG(1) : ERROR " + std::to_string(JSMSG_JSON_BAD_PARSE) +
                  ": JSON.parse: text too long at line 1 column 1 of the JSON data");
    EXPECT_TRUE(Run(u"var fine = 1;")) << Text(context.GetErrorText());
}

TEST(ScriptHeapLimit, EndlessAllocationStopsWithAnErrorTextAndTheEngineRecovers)
{
    ASSERT_NO_FATAL_FAILURE(KeepEngineRunning());
    // The collected heap, and memory outside it as well: array elements,
    // string characters, array buffers (touched or not). A thread of its own
    // has an engine context (and heap limit) of its own.
    const char16_t* sources[] = {
        u"var a = [];\nfor (;;) a.push({ n: 1 });",
        u"var keep = [];\nfor (;;) keep.push(new Uint8Array(1 << 20).fill(7));",
        u"var keep = [];\nfor (;;) keep.push(new ArrayBuffer(1 << 24));",
        u"var keep = [];\nfor (var i = 0;; i++) keep.push(String(i).padStart(1 << 20));",
        u"var keep = [];\nfor (;;) keep.push(new Array(1 << 16).fill(0.5));",
        u"var t = '[' + '0,'.repeat(1 << 17) + '0]', keep = [];\nfor (;;) keep.push(JSON.parse(t));",
    };
    // Filled by the worker and read after join(), so no lock is needed.
    std::vector<std::string> texts;
    bool recovered = false;
    std::thread worker([&] {
        PScriptRuntime runtime;
        PScriptContext context;
        PScriptObject global;
        // 16u << 20 is 16777216, the same number as the bytes in one new ArrayBuffer(1 << 24) of
        // the list. If the setup fails, texts stays empty and the size check after the join
        // reports it.
        if (!runtime.Create(65536, 16u << 20) || !context.Create(&runtime, 4096) || !global.Create(&context, true, true))
            return;
        context.SetTimeoutMs(120000);  // only the memory limit may stop them
        for (const char16_t* source : sources) {
            PScript hog;
            PScriptObject scope;
            // True only if compiling and creating the scope worked and the run then failed. Any
            // other outcome records a text that cannot match the pattern, so there is still one
            // entry per source.
            bool stopped = hog.Compile(&context, &global, source, u"HOG", 1) &&
                           scope.CreateWithPrototype(&context, &global) && !hog.Execute(&context, &scope);
            texts.push_back(stopped ? Text(context.GetErrorText()) : "ran through");
            hog.Destroy(&context);
        }
        PScript small;
        PScriptObject scope;
        // Runs on the same context after the six failures, with the limit still in force, so it
        // needs the memory of the earlier scripts to be available again.
        recovered = small.Compile(&context, &global, u"var b = [1, 2, 3].join();", u"small", 1) &&
                    scope.CreateWithPrototype(&context, &global) && small.Execute(&context, &scope);
        small.Destroy(&context);
    });
    // The worker's runtime, context and global are destroyed on the worker thread before this
    // returns, as they belong to that thread.
    worker.join();
    // Must be fatal, because texts and sources are read with the same index below.
    ASSERT_EQ(texts.size(), sizeof(sources) / sizeof(sources[0]));
    for (size_t i = 0; i < texts.size(); ++i)
        EXPECT_TRUE(std::regex_match(texts[i], std::regex(R"(HOG\(\d\) : ERROR )" + std::to_string(JSMSG_OUT_OF_MEMORY) +
                                                          ": out of memory")))
            << Text(sources[i]) << ": " << texts[i];
    EXPECT_TRUE(recovered);
}

// Each scenario runs in a process of its own and exits with 0 when it held.
void ShutDownWithTheLastRuntime()
{
    PScriptRuntime first;
    PScriptRuntime second;
    // The count is exact because this process does not call KeepEngineRunning; a keeper would make
    // it 3 and would also prevent the shutdown below.
    bool ok = first.Create(65536) && second.Create(65536) && PScriptRuntime::GetLiveCount() == 2;
    // Asking for a shutdown while second is alive ends this runtime only. The Destroy calls stand
    // outside the ok chain, so they happen even after an earlier step failed.
    first.Destroy(true);
    ok = ok && !PScriptRuntime::IsEngineShutDown() && PScriptRuntime::GetLiveCount() == 1;
    PScriptContext context;
    PScriptObject global;
    PScript script;
    ok = ok && context.Create(&second, 4096) && global.Create(&context, true, true) &&
         script.Compile(&context, &global, u"var x = 1;", u"x", 1) && script.Execute(&context, &global);
    // Destroyed on purpose while the context, global and script still exist, to see what they
    // report once the engine is gone.
    second.Destroy(true);
    ok = ok && PScriptRuntime::IsEngineShutDown() && PScriptRuntime::GetLiveCount() == 0;
    // Holders left behind are harmless; the engine does not start again.
    PScriptRuntime third;
    ok = ok && !third.Create(65536) && script.GetJsScript() == nullptr && global.GetJsObject() == nullptr &&
         context.GetJsContext() == nullptr && !script.Compile(&context, &global, u"var y = 2;", u"y", 1) &&
         !context.Execute(&script, &global);
    // std::exit does not run the destructors of local objects, so the holders above are not
    // destroyed; the exit code carries the result to the parent test.
    std::exit(ok ? 0 : 1);
}

void ShutDownWithoutARuntimeToDestroy()
{
    PScriptRuntime runtime;
    PScriptRuntime never;
    bool ok = runtime.Create(65536);
    // Without the shutdown request even the last runtime leaves the engine running.
    runtime.Destroy(false);
    ok = ok && !PScriptRuntime::IsEngineShutDown();
    // A runtime that was never created can still request the shutdown, which takes effect because
    // no other is alive.
    never.Destroy(true);
    std::exit(ok && PScriptRuntime::IsEngineShutDown() ? 0 : 1);
}

std::vector<std::string> g_LogLines;

// Puts the level in front of the text, so a level 1 error line begins with "1 ERROR: ", the nine
// characters compared below.
void CaptureLogLine(uint32_t level, const PChar* text)
{
    g_LogLines.push_back(std::to_string(level) + " " + Text(text));
}

// Objects made on one thread and dropped on another: nothing is touched,
// each drop leaves one level-1 line, and nothing crashes. The objects are
// left for good, so this runs in a process of its own.
void DestroyOnAnotherThread()
{
    ObdiiSetDebugLevel(1);
    ObdiiSetLogCallback(CaptureLogLine);
    PScriptRuntime* runtime = new PScriptRuntime;
    PScriptContext* context = new PScriptContext;
    PScriptObject* global = new PScriptObject;
    PScript* script = new PScript;
    bool made = false;
    // The thread is joined at once, so it has ended before the objects are dropped and nothing
    // here runs in parallel.
    std::thread([&] {
        made = runtime->Create(65536) && context->Create(runtime, 4096) && global->Create(context, true, true) &&
               script->Compile(context, global, u"var x = 1;", u"x", 1) && script->Execute(context, global);
    }).join();
    delete script;
    delete global;
    context->Destroy();
    delete context;
    runtime->Destroy(true);
    delete runtime;
    // One line per attempt: the explicit destroys and the destructors.
    bool refused = g_LogLines.size() == 6;
    for (const std::string& line : g_LogLines)
        refused = refused && line.compare(0, 9, "1 ERROR: ") == 0 && line.find("other than the one") != std::string::npos;
    if (!refused) {
        for (const std::string& line : g_LogLines)
            std::fprintf(stderr, "%s", line.c_str());
    }
    // _exit skips static destructors and exit handlers, which would otherwise run while the engine
    // still holds the abandoned objects. A refused Destroy(true) must not have shut the engine
    // down either.
    _exit(made && refused && !PScriptRuntime::IsEngineShutDown() ? 0 : 1);
}

TEST(ScriptRuntime, DestroyingOnAnotherThreadIsRefused)
{
    // This style starts the test program anew for the child instead of only forking, so the child
    // does not inherit an engine that earlier tests started in the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(DestroyOnAnotherThread(), ::testing::ExitedWithCode(0), "");
}

TEST(ScriptRuntime, EngineShutsDownWithTheLastRuntimeOnly)
{
    // The engine cannot start again once shut down, hence separate processes.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ShutDownWithTheLastRuntime(), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(ShutDownWithoutARuntimeToDestroy(), ::testing::ExitedWithCode(0), "");
}

TEST(ScriptRuntime, ContextNeedsALiveRuntimeOnItsThread)
{
    ASSERT_NO_FATAL_FAILURE(KeepEngineRunning());
    PScriptRuntime none;
    PScriptContext context;
    EXPECT_FALSE(context.Create(&none, 4096));
    EXPECT_FALSE(context.Create(nullptr, 4096));

    PScriptRuntime runtime;
    ASSERT_TRUE(runtime.Create(65536));
    // Starts as true so that the check fails unless the thread really stored a refusal.
    bool createdElsewhere = true;
    std::thread([&] { createdElsewhere = context.Create(&runtime, 4096); }).join();
    EXPECT_FALSE(createdElsewhere);
    // The same context object succeeds after three refused attempts, so a failed Create leaves it
    // usable.
    EXPECT_TRUE(context.Create(&runtime, 4096));
}

// The counter is atomic because the watchdog calls this while the test thread is reading it.
void CountTick(void* data)
{
    ++*static_cast<std::atomic<int>*>(data);
}

// Without a linger the watchdog sleeps as soon as a tick finds no run; with
// one it keeps its pace, ticking for nothing, and a run armed while it
// lingers or after it fell asleep is ticked for alike.
TEST(ScriptWatchdog, TicksOnlyWhileARunIsArmed)
{
    for (uint32_t linger : {0u, 15u}) {
        SCOPED_TRACE(linger);
        // Declared before the watchdog so that it is destroyed after it; the callback writes
        // through this address.
        std::atomic<int> ticks{0};
        PScriptWatchdog watchdog(CountTick, &ticks, 2, linger);
        // Constructing the watchdog does not start it; the first Arm does, as the later IsStarted
        // check shows.
        EXPECT_FALSE(watchdog.IsStarted());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(ticks.load(), 0);

        watchdog.Arm();
        watchdog.Arm();  // a nested run
        // Arms are counted: two minus one leaves one run armed, so ticks must keep coming.
        watchdog.Disarm();
        auto start = std::chrono::steady_clock::now();
        // Polls instead of sleeping for a fixed time, so a fast machine goes on after three ticks
        // and a loaded one has up to 2000 ms.
        while (ticks.load() < 3 && ElapsedMs(start) < 2000)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_GE(ticks.load(), 3);
        EXPECT_TRUE(watchdog.IsStarted());

        watchdog.Disarm();
        // Gives a tick already under way time to land before the count is taken as settled.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        int settled = ticks.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Holds for both linger values: a lingering watchdog may wake up, but it does not call the
        // callback while no run is armed.
        EXPECT_EQ(ticks.load(), settled);

        // Lingering or idle, the watchdog ticks for the next run.
        watchdog.Arm();
        start = std::chrono::steady_clock::now();
        while (ticks.load() == settled && ElapsedMs(start) < 2000)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_GT(ticks.load(), settled);
        // Balances the last Arm, so no run is armed when the watchdog is destroyed.
        watchdog.Disarm();
    }
}

}  // namespace
