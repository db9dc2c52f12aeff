#pragma once
// A data-acquisition plug-in: a table of entry points the facade calls next
// to the adapter. The instance's plug-in list owns its plug-ins and deletes
// them with it; the plug-in wrappers extend this class with the entry points.

class ObdiiPlugin {
public:
    ObdiiPlugin() = default;
    virtual ~ObdiiPlugin() = default;
    ObdiiPlugin(const ObdiiPlugin&) = delete;
    ObdiiPlugin& operator=(const ObdiiPlugin&) = delete;
};
