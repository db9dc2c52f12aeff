/*
 * Loads calculated parameters from a zip of XML script files. For each matching entry the loader
 * opens it, parses it into an item, builds a script parameter from the item and compiles it; only
 * a parameter that compiles goes into the list and the count. An entry that fails at one of these
 * steps is dropped and the loop goes on. The client's heartbeat is served between entries.
 */
#include "obdii/obdiicalcpidfile.h"

#include "ObdiiCalcPidArchive.h"
#include "foundation/parchivezip.h"
#include "foundation/pfile.h"
#include "foundation/ptinyxmlhelpers.h"
#include "obdii/obdiicallbacks.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiilog.h"
#include "obdii/obdiipidlist.h"
#include "obdii/obdiipidscript.h"
#include "obdii/obdiistatuscode.h"

namespace {

// The heartbeat goes out once more than this has passed.
constexpr uint32_t kHeartbeatQuietMs = 49;

PString ChildText(TiXmlElement* parent, const PChar* name)
{
    return PString(TinyXmlChildElementText(parent, name));
}

}  // namespace

// The manufacturer read here is provisional when the call comes from ParsePidScriptFile, which
// replaces it with its own argument afterwards.
void ReadPidScriptFields(TiXmlElement* fields, PidScriptListItem& item)
{
    item.UniqueId = ChildText(fields, u"unique_id");
    item.Name = ChildText(fields, u"name");
    item.Category = ChildText(fields, u"category");
    item.Manufacturer = ChildText(fields, u"manufacturer");
    item.EnglishUnits = ChildText(fields, u"english_units");
    item.MetricUnits = ChildText(fields, u"metric_units");
    item.Priority = TinyXmlChildElementInt(fields, u"priority");
    item.EnglishPrecision = TinyXmlChildElementInt(fields, u"english_precision");
    item.MetricPrecision = TinyXmlChildElementInt(fields, u"metric_precision");
    item.ExecutionOrder = TinyXmlChildElementInt(fields, u"execution_order");
    item.Script = ChildText(fields, u"pid_script");
}

bool ParsePidScriptFile(PFile* file, PidScriptListItem& item, const PString& manufacturer)
{
    TiXmlDocument* document = TinyXmlLoadDecodedDocument(file);
    TiXmlElement* root = TinyXmlRootElement(document);
    // The first element of that name, whatever comes before it.
    TiXmlElement* fields = root ? root->FirstChildElement("pid_script_file") : nullptr;
    // A null root ends up here as well, so a file without a root element and one without the named
    // element are refused alike. The item is left untouched in both cases.
    if (!fields) {
        TinyXmlDeleteDocument(document);
        ObdiiLogTranslated(kObdiiLogInfo, u"Invalid CALC PID file!");
        return false;
    }
    ReadPidScriptFields(fields, item);
    item.Manufacturer = manufacturer;
    // The elements belong to the document, so it may go only after all the fields have been read.
    TinyXmlDeleteDocument(document);
    return true;
}

uint32_t ObdiiLoadCalcPidArchiveInto(ObdiiPidList* list, PFile* archive, ObdiiInstance* instance,
                                     const PString& manufacturer, PStopwatch::Clock clock)
{
    // Tested before the archive is opened: with nowhere to put the parameters, no entry is read
    // and no heartbeat is sent.
    if (!list)
        return 0;
    PStopwatch stopwatch(clock);
    stopwatch.Start();
    PArchiveZip zip;
    if (zip.Open(archive, PFILE_ACCESS_READ, false) != PFILE_OK) {
        ObdiiLogTranslated(kObdiiLogInfo, u"Failed to open CALC PID data file!");
        return 0;
    }
    zip.SetExtractFileType(PFILE_TYPE_MEMORY_BUFFER);
    // The list is passed separately, so the instance may be null here; loading then runs without
    // heartbeats.
    ObdiiCallbacks* callbacks = instance ? instance->GetCallbacks() : nullptr;

    uint32_t added = 0;
    PString name;
    for (bool found = zip.FindFirst(name, u"*.psf"); found; found = zip.FindNext(name)) {
        // Strictly more than the limit: 49 ms elapsed sends nothing, 50 ms does. The test runs
        // once per entry, so one slow entry delays the heartbeat until the next one begins.
        if (stopwatch.GetElapsedMs() > kHeartbeatQuietMs) {
            if (callbacks)
                callbacks->Heartbeat();
            stopwatch.Reset();
        }
        PFile* entry = nullptr;
        uint32_t opened = zip.OpenEntry(name, PFILE_ACCESS_READ, PFILE_OPEN_EXISTING, &entry);
        if (opened != PFILE_OK) {
            // Damaged, of a method the archive layer cannot read, or over its
            // size limit: this parameter is lost, the others still load.
            ObdiiLogPrint(kObdiiLogInfo, u"Skipping CALC PID file %s (error %u).", name.GetText(), opened);
            // Goes on to FindNext and passes over the close and delete below, which are meant for
            // an entry that was opened.
            continue;
        }
        PidScriptListItem item;
        if (ParsePidScriptFile(entry, item, manufacturer)) {
            ObdiiLogPrint(kObdiiLogInfo, u"Adding CALC PID: %s", item.UniqueId.GetText());
            ObdiiPidScript* pid = new ObdiiPidScript(instance, item, true);
            PString error;
            // Compiling comes before adding, so the list never receives a parameter whose script
            // was refused. The loader deletes a refused one itself and lets go of an added one.
            if (pid->CompileScript(error) == kObdiiStatusSuccess) {
                list->Add(pid);
                ++added;
            } else {
                delete pid;
            }
        }
        // Reached whether or not the entry parsed or compiled, so each opened entry is closed and
        // deleted before the next is looked up.
        entry->Close();
        delete entry;
    }
    zip.Close();
    ObdiiLogPrint(kObdiiLogInfo, u"Loaded %u CALC PIDs.", added);
    return added;
}

bool LoadCalcPidArchive(PFile* archive, ObdiiInstance* instance, const PString& manufacturer,
                        PStopwatch::Clock clock)
{
    // A null instance gives a null list, which the loader answers with 0, so the result is false.
    ObdiiPidList* list = instance ? instance->GetPidList() : nullptr;
    // Partial success counts: 3 parameters added out of 5 entries is still true.
    return ObdiiLoadCalcPidArchiveInto(list, archive, instance, manufacturer, clock) != 0;
}

// The size is written without a test, so the caller must pass a valid pointer. The bytes are the
// program's own and are not the caller's to free.
const uint8_t* ObdiiBuiltInCalcPidArchive(uint32_t* size)
{
    *size = ObdiiCalcPidArchiveSize;
    return ObdiiCalcPidArchive;
}
