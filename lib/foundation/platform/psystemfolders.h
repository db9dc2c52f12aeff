#pragma once
// The folders the system hands each user: where per-user program data lives
// (the XDG base directories) and where scratch files go.

#include "foundation/pstring.h"

// $XDG_DATA_HOME when it holds an absolute path, else <home>/.local/share;
// without a trailing separator.
PString PSystemDataHome();
// $XDG_CONFIG_HOME when it holds an absolute path, else <home>/.config;
// without a trailing separator.
PString PSystemConfigHome();
// $TMPDIR when it is set and not empty, else "/tmp"; without a trailing
// separator (unless it is the root).
PString PSystemTempFolder();
// Creates every missing folder of the path with mode 0700, as the base
// directories of a user must be; folders that exist keep their mode. True
// when the path is a folder afterwards.
bool PSystemCreatePrivateFolders(const PString& path);
