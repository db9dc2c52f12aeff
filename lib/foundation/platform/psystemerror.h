#pragma once
// The system's own words for why a call failed.

#include "foundation/pstring.h"

// The text the C library gives an errno value ("No space left on device").
PString PSystemErrorText(int error);
