#pragma once
// Where the program's files live, environment expansion, and the file probes
// the open rules of the file family stand on.

#include "foundation/pstring.h"

// "/".
PString PPathSeparator();
// The variable's value, or null when it is not set. The text lives in one
// process-wide buffer and stays valid until the next call: one thread at a time.
const PChar* PEnvGetVariable(const PChar* name);
// Replaces "%NAME%", "$(NAME)", "${NAME}" and "$NAME" by the variable's value;
// references to unset variables stay as written; "\%" and "\$" give the bare
// character.
PString PPathExpandEnvironment(const PString& text);
// HOME, else HOMEDRIVE + HOMEPATH, else USERPROFILE, else "."; expanded.
PString PPathGetHomeFolder(bool withSeparator);
// Where the settings file is kept: the home folder.
PString PPathGetSettingsFolder(bool withSeparator);
// The application-data folder (the vehicle database lives there):
// $XDG_DATA_HOME/drivalto, by default ~/.local/share/drivalto, created private
// (0700) when missing.
PString PPathGetAppDataFolder(bool withSeparator);
// The program's per-user configuration folder: $XDG_CONFIG_HOME/drivalto, by
// default ~/.config/drivalto, created private (0700) when missing.
PString PPathGetConfigFolder(bool withSeparator);
// False only when the path or one of its folders does not exist; any other
// failure of the status query counts as existing.
bool PFileExists(const PString& path);
// Creates the file, or truncates it to 0 bytes; false when it cannot be opened
// for writing.
bool PFileCreateEmpty(const PString& path);
// Deletes a file (not a folder); true on success.
bool PFileRemove(const PString& path);
