#pragma once
// User-interface texts of the core pass through the toolkit's message
// catalogues like every window's texts; without a catalogue the text comes
// back unchanged.

#include "foundation/pstring.h"

PString AppTranslate(const PChar* text);
