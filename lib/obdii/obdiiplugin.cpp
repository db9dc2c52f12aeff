/*
 * Wraps a plug-in's C entry points as status-returning methods and manages the list that owns the
 * plug-ins. Each wrapper first checks that its entry point exists, calls it, and passes the answer
 * to CheckResult, which fetches the error text and logs a failure. LoggingStart also filters and
 * converts the parameter ids before its call. The list functions treat the stored pointers as
 * ObdiiPlugin objects, so nothing else may be put in the list.
 */
#include "obdii/obdiiplugin.h"

#include <cstring>
#include <memory>
#include <vector>

#include "obdii/obdiilog.h"

namespace {

// The id buffers handed to the logging start: 63 bytes of text and the
// terminator.
const uint32_t kPidIdBufferBytes = 64;

// Copies at most kPidIdBufferBytes - 1 bytes of the UTF-8 id, never ending
// inside a multi-byte sequence: a cut character would reach the plug-in as
// invalid UTF-8.
void CopyPidId(const PString& id, char* buffer)
{
    PByteString utf8;
    WideToUtf8(id.GetText(), utf8);
    uint32_t length = static_cast<uint32_t>(utf8.GetLength());
    if (length > kPidIdBufferBytes - 1) {
        length = kPidIdBufferBytes - 1;
        // The byte at length is the first one dropped. If it is a continuation byte (10xxxxxx),
        // the cut lies inside a character, so the cut moves back to that character's lead byte.
        // For a two-byte character at 62 and 63, length falls from 63 to 62 and the whole
        // character is left out.
        while (length > 0 && (static_cast<uint8_t>(utf8[static_cast<int>(length)]) & 0xC0) == 0x80)
            --length;
    }
    std::memcpy(buffer, utf8.GetText(), length);
    buffer[length] = '\0';
}

}  // namespace

ObdiiStatusCode ObdiiPlugin::CheckResult(int32_t result, const PChar* failureFormat)
{
    if (result == 0)
        return kObdiiStatusSuccess;
    PString error;
    // The last-error function is optional; without it, or when it answers null, the log line
    // carries an empty text.
    if (m_EntryPoints.Plugin_GetLastError) {
        const char* text = m_EntryPoints.Plugin_GetLastError();
        if (text)
            Utf8ToWide(text, error);
    }
    // failureFormat must hold a %u and then a %s, in that order, to match these arguments.
    ObdiiLogPrint(kObdiiLogDriver, failureFormat, static_cast<uint32_t>(result), error.GetText());
    return kObdiiStatusPluginCallFailed;
}

ObdiiStatusCode ObdiiPlugin::OpenConnection()
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiPlugin::OpenConnection()");
    if (!m_EntryPoints.Plugin_OpenConnection)
        return kObdiiStatusPluginNotLoaded;
    return CheckResult(m_EntryPoints.Plugin_OpenConnection(), u"Plugin_OpenConnection() failed. Error %u: %s.");
}

ObdiiStatusCode ObdiiPlugin::CloseConnection()
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiPlugin::CloseConnection()");
    if (!m_EntryPoints.Plugin_CloseConnection)
        return kObdiiStatusPluginNotLoaded;
    return CheckResult(m_EntryPoints.Plugin_CloseConnection(), u"Plugin_CloseConnection() failed. Error %u: %s.");
}

ObdiiStatusCode ObdiiPlugin::Worker()
{
    // Unlike the other wrappers this one logs no call, only failures, as it runs on every worker
    // step.
    if (!m_EntryPoints.Plugin_Worker)
        return kObdiiStatusPluginNotLoaded;
    return CheckResult(m_EntryPoints.Plugin_Worker(), u"Plugin_Worker() failed. Error %u: %s.");
}

ObdiiStatusCode ObdiiPlugin::LoggingStart(const PArrayString& pidIds)
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiPlugin::LoggingStart()");
    if (!m_EntryPoints.Plugin_LoggingStart)
        return kObdiiStatusPluginNotLoaded;

    // buffers owns the texts and ids points into them. Growing the vector moves the owning
    // pointers but not the character arrays, so the addresses already in ids stay valid.
    std::vector<std::unique_ptr<char[]>> buffers;
    std::vector<char*> ids;
    for (uint32_t i = 0; i < pidIds.GetCount(); ++i) {
        int index = -1;
        if (!m_PidIds.Find(pidIds.GetAt(i), &index, false))
            continue;
        buffers.emplace_back(new char[kPidIdBufferBytes]);
        CopyPidId(pidIds.GetAt(i), buffers.back().get());
        ids.push_back(buffers.back().get());
    }
    // The call is made even when no id matched, with a count of 0.
    const int32_t result = m_EntryPoints.Plugin_LoggingStart(static_cast<uint32_t>(ids.size()), ids.data());
    // The id texts end here, so a plug-in that needs them after the call has to copy them.
    buffers.clear();
    return CheckResult(result, u"Plugin_LoggingStart() failed. Error %u: %s.");
}

ObdiiStatusCode ObdiiPlugin::LoggingStop()
{
    ObdiiLogPrint(kObdiiLogDriver, u"ObdiiPlugin::LoggingStop()");
    if (!m_EntryPoints.Plugin_LoggingStop)
        return kObdiiStatusPluginNotLoaded;
    return CheckResult(m_EntryPoints.Plugin_LoggingStop(), u"Plugin_LoggingStop() failed. Error %u: %s.");
}

uint32_t ObdiiPluginListGetCount(const PArrayPointer& list)
{
    return list.GetCount();
}

ObdiiPlugin* ObdiiPluginListGetAt(const PArrayPointer& list, uint32_t index)
{
    return index < list.GetCount() ? static_cast<ObdiiPlugin*>(list.GetPtr(index)) : nullptr;
}

bool ObdiiPluginListRemoveAt(PArrayPointer& list, uint32_t index)
{
    if (index >= list.GetCount())
        return false;
    ObdiiPlugin* plugin = static_cast<ObdiiPlugin*>(list.GetPtr(index));
    // Out of the list before it goes, so nothing the plug-in does on its
    // way out finds itself still listed.
    list.RemoveAt(index);
    delete plugin;
    return true;
}

void ObdiiPluginListRemoveAll(PArrayPointer& list)
{
    // Removing index 0 moves the next entry to the front; the loop ends when the empty list
    // answers false.
    while (ObdiiPluginListRemoveAt(list, 0)) {
    }
}
