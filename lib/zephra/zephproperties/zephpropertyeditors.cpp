#include "zephra/zephproperties/zephpropertyeditors.h"

namespace {

// Empty until the editor installs its set.
ZephPropertyEditors g_Editors = {};

}  // namespace

void ZephSetPropertyEditors(const ZephPropertyEditors* editors)
{
    g_Editors = editors != nullptr ? *editors : ZephPropertyEditors{};
}

const ZephPropertyEditors& ZephGetPropertyEditors()
{
    return g_Editors;
}
