#pragma once
// A data-acquisition plug-in: a table of entry points the facade calls next
// to the adapter (connection open and close, every worker step, logging
// start and stop), so that a plug-in can keep its own connection and log its
// own parameters along with the vehicle's. Each wrapper answers 0, or 1006
// when the entry point reports an error, after logging the plug-in's own
// error text at level 7.
//
// Nothing in the program loads plug-ins: the instance's list stays empty and
// every walk over it does nothing. The list (a PArrayPointer of ObdiiPlugin)
// owns its plug-ins.

#include <cstdint>

#include "foundation/parray.h"
#include "foundation/pstring.h"
#include "obdii/obdiistatuscode.h"

// The plug-in's entry points, plain C functions. Each answers 0 for success
// or its own error code; the last-error function answers a UTF-8 text
// describing the latest error.
struct ObdiiPluginEntryPoints {
    const char* (*Plugin_GetLastError)() = nullptr;
    int32_t (*Plugin_OpenConnection)() = nullptr;
    int32_t (*Plugin_CloseConnection)() = nullptr;
    int32_t (*Plugin_Worker)() = nullptr;
    // count unique ids, each a zero-terminated UTF-8 text of at most 63
    // bytes in a buffer of 64.
    int32_t (*Plugin_LoggingStart)(uint32_t count, char** pidIds) = nullptr;
    int32_t (*Plugin_LoggingStop)() = nullptr;
};

class ObdiiPlugin {
public:
    ObdiiPlugin() = default;
    virtual ~ObdiiPlugin() = default;
    ObdiiPlugin(const ObdiiPlugin&) = delete;
    ObdiiPlugin& operator=(const ObdiiPlugin&) = delete;

    void SetEntryPoints(const ObdiiPluginEntryPoints& entryPoints) { m_EntryPoints = entryPoints; }
    const ObdiiPluginEntryPoints& GetEntryPoints() const { return m_EntryPoints; }
    // The unique ids of the parameters the plug-in delivers.
    PArrayString& GetPidIds() { return m_PidIds; }

    // 0, 1006 when the entry point fails, 1007 when the plug-in lacks it.
    ObdiiStatusCode OpenConnection();
    ObdiiStatusCode CloseConnection();
    ObdiiStatusCode Worker();
    // Starts logging of those of pidIds that the plug-in delivers (compared
    // without regard to case), in the order given.
    ObdiiStatusCode LoggingStart(const PArrayString& pidIds);
    ObdiiStatusCode LoggingStop();

private:
    // The common tail of every wrapper: 0 passes, any other answer is logged
    // with the plug-in's error text under failureFormat and becomes 1006.
    ObdiiStatusCode CheckResult(int32_t result, const PChar* failureFormat);

    ObdiiPluginEntryPoints m_EntryPoints;
    PArrayString m_PidIds;
};

// The instance's plug-in list.
uint32_t ObdiiPluginListGetCount(const PArrayPointer& list);
// Null at or beyond the count.
ObdiiPlugin* ObdiiPluginListGetAt(const PArrayPointer& list, uint32_t index);
// Removes and deletes the entry; false at or beyond the count.
bool ObdiiPluginListRemoveAt(PArrayPointer& list, uint32_t index);
// Removes and deletes every entry, first entry each time.
void ObdiiPluginListRemoveAll(PArrayPointer& list);
