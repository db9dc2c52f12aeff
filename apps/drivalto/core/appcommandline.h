#pragma once
// The program's command line: eleven switches and the option "title" with a
// text value, each written "-name" or "--name" ("-title <text>",
// "--title=<text>"). Parsed once at start-up; read from any thread after
// that. A malformed command line is reported on standard error and the
// well-formed parts still count.

#include <cstdio>

#include "foundation/parray.h"
#include "foundation/pstring.h"

class AppCommandLine {
public:
    AppCommandLine() = default;

    // argv[0] is the program. False when anything was malformed; the
    // messages are kept and, when report is given, written to it.
    bool Parse(int argc, const char* const* argv, FILE* report = stderr);
    void Clear();

    // The switch (or the option) was given.
    bool Found(const PChar* name) const;
    // The option was given; value receives its text.
    bool Found(const PChar* name, PString& value) const;
    const PArrayString& GetErrors() const { return m_Errors; }
    // Every word as given, argv[0] first (the system information lists them).
    const PArrayString& GetArguments() const { return m_Arguments; }

private:
    PArrayString m_Given;   // names in the order given
    PArrayString m_Values;  // parallel: the option's text, empty for switches
    PArrayString m_Errors;
    PArrayString m_Arguments;
};
