#pragma once
// The installed font files as the system's font list gives them: one
// display name per file, the face's full name followed by " (TrueType)" or
// " (OpenType)" ("DejaVu Sans Bold (TrueType)"), and the file's path
// (absolute, or relative to the fonts folder). The names sort a family's
// regular file before its "Bold" one, so a prefix match finds it first.
//
// The list comes from fontconfig's listing of installed fonts (not its
// substitution, which always answers and would hide the built-in faces and
// the fallback). Tests inject a list of their own.

#include "foundation/parray.h"

// Fills names and paths (pairs at the same index); false when the list
// cannot be read.
typedef bool (*PGFontListSource)(PArrayString& names, PArrayString& paths);

// The installed fonts, from the injected source or else fontconfig. The
// arrays are emptied first.
bool PGFontListRead(PArrayString& names, PArrayString& paths);
// Replaces the system's list for every thread; null restores fontconfig.
void PGFontListSetSource(PGFontListSource source);
// fontconfig's list: TrueType and CFF (OpenType) files, the first face of
// each file only (the font is opened at face index 0).
bool PGFontListReadFontconfig(PArrayString& names, PArrayString& paths);
