#pragma once
// The few places where reading and writing dashboard files talks to the
// user: the busy cursor, the two password questions and the "Invalid
// Password!" box. They go through this hook set so that tools and headless
// tests load dashboards without a display; the defaults use the toolkit when
// a GUI application runs and otherwise show nothing (a password asked for
// then is answered empty, i.e. wrongly).
//
// UI thread only.

#include "foundation/pstring.h"

struct ZephUiHooks {
    // Shows the busy cursor; false when nothing was shown (then endBusy is
    // not called).
    bool (*beginBusy)();
    void (*endBusy)();
    // The text typed into a masked entry; empty when cancelled.
    PString (*askPassword)(const PString& message, const PString& caption);
    // An error box with an OK button.
    void (*showError)(const PString& message, const PString& caption);
};

// Installs a hook set for the process (copied); null restores the defaults.
void ZephSetUiHooks(const ZephUiHooks* hooks);
const ZephUiHooks& ZephGetUiHooks();

// The busy cursor for one scope.
class ZephBusyScope {
public:
    ZephBusyScope();
    ~ZephBusyScope();
    ZephBusyScope(const ZephBusyScope&) = delete;
    ZephBusyScope& operator=(const ZephBusyScope&) = delete;

private:
    void (*m_End)();
};
