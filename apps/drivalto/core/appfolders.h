#pragma once
// Where the program's own files are: its folder, and beside it the
// read-only data folder "<program folder>/../share/drivalto" (the same
// layout in the build tree and under the install prefix).

#include "foundation/pstring.h"

// The folder of the running executable, without a trailing separator.
PString GetProgramFolder();
// The read-only data folder, without a trailing separator.
PString GetProgramDataFolder();
