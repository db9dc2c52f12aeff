#pragma once
// PID script files (".psf") and zip archives of them: how calculated
// parameters reach the parameter list. A file is XML, plain or in the
// encoded container, whose root element (of any name) holds a
// "pid_script_file" element with one child per field of a
// PidScriptListItem ("unique_id", "name", "category", "manufacturer",
// "english_units", "metric_units", "priority", "english_precision",
// "metric_precision", "execution_order", "pid_script"). The program carries
// one archive of them, packed from data/ at build time.
//
// Files and archives are outside input: a file that is not XML, lacks the
// element, holds an empty script or one that does not compile is refused
// with its line, and the other files of an archive still load. Loading runs
// on the worker thread, which owns the public script engine the scripts are
// compiled in.

#include <cstdint>

#include "foundation/pstopwatch.h"
#include "foundation/pstring.h"

class ObdiiInstance;
class ObdiiPidList;
class PFile;
class TiXmlElement;
struct PidScriptListItem;

// Fills all eleven fields of the item from the children of a
// "pid_script_file" element: a missing text element reads empty, a missing
// number 0.
void ReadPidScriptFields(TiXmlElement* fields, PidScriptListItem& item);

// Reads the file from its current position into the item; the manufacturer
// is the given text whatever the file says. A missing text element reads
// empty, a missing number 0. False, with "Invalid CALC PID file!" at level
// 3, when the file is not XML or has no "pid_script_file" element.
bool ParsePidScriptFile(PFile* file, PidScriptListItem& item, const PString& manufacturer);

// Every "*.psf" entry of the zip, in archive order, becomes a built-in
// script parameter of the instance's list when it parses and compiles.
// Meanwhile the client's heartbeat (slot 9) is called whenever more than
// 49 ms have passed on the clock since the start or the last heartbeat.
// True when at least one parameter was added; false also when the file is
// not a zip ("Failed to open CALC PID data file!").
bool LoadCalcPidArchive(PFile* archive, ObdiiInstance* instance, const PString& manufacturer,
                        PStopwatch::Clock clock = PTimeGetMonotonicMs);
// The same into the given list; the number of parameters added.
uint32_t ObdiiLoadCalcPidArchiveInto(ObdiiPidList* list, PFile* archive, ObdiiInstance* instance,
                                     const PString& manufacturer, PStopwatch::Clock clock);

// The bytes of the archive the program carries.
const uint8_t* ObdiiBuiltInCalcPidArchive(uint32_t* size);
