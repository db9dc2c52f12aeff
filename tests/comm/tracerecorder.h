/*
 * Installs a trace callback on construction, gathers the texts as UTF-8 and removes the callback
 * on destruction. The callback is a static function without an object pointer, so texts, user
 * value and lock are function-local statics. All recorders share them, and only one should live at
 * a time.
 */
#pragma once
// Collects the data-port trace texts while it lives.

#include <mutex>
#include <string>
#include <vector>

#include "comm/pdataport.h"

class TraceRecorder {
public:
    TraceRecorder()
    {
        Texts().clear();
        SetDataPortTraceCallback(&TraceRecorder::Receive, 7);
    }
    ~TraceRecorder() { SetDataPortTraceCallback(nullptr, 0); }

    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> lock(Lock());
        std::vector<std::string> out;
        // The swap empties the store, so a later Take or Saw finds just the texts that arrived
        // since.
        out.swap(Texts());
        return out;
    }
    // True when some text holds the fragment.
    bool Saw(const std::string& fragment)
    {
        std::lock_guard<std::mutex> lock(Lock());
        for (const std::string& t : Texts())
            if (t.find(fragment) != std::string::npos)
                return true;
        return false;
    }
    static int LastUserValue() { return UserValue(); }

private:
    static void Receive(int userValue, const PChar* text)
    {
        std::lock_guard<std::mutex> lock(Lock());
        UserValue() = userValue;
        Texts().push_back(WideToUtf8String(text).GetText());
    }
    static std::vector<std::string>& Texts()
    {
        static std::vector<std::string> texts;
        return texts;
    }
    static int& UserValue()
    {
        static int value = 0;
        return value;
    }
    static std::mutex& Lock()
    {
        static std::mutex lock;
        return lock;
    }
};
