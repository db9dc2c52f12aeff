#pragma once
// What the drivers of adapters on a serial line only (AVT, Ozen, Autotap)
// share beyond the adapter helpers: the port search with its own messages
// and result and the serial-only opening.

#include <functional>

#include "foundation/pstring.h"
#include "obdii/obdiistatuscode.h"

class ObdiiInterface;

// The port search: "Searching for %s interface..." (the adapter name) for
// the user, then every serial port in turn (ObdiiSearchSerialPorts). 0 with
// the port kept by the driver; 109 when no port answered, the driver then
// having no port.
ObdiiStatusCode ObdiiSearchSerialAdapter(ObdiiInterface& driver, const std::function<bool()>& detect);

// The opening of a driver whose adapter sits on a serial line only: the
// port searched for when the driver has none (search's error is the
// result), refused with 103 and the line notSerialText when it is not a
// serial line, its input flushed, the line rate detected (101 when the
// adapter does not answer at any), then the connection established.
ObdiiStatusCode ObdiiOpenSerialOnlyConnection(ObdiiInterface& driver, const PChar* notSerialText,
                                              const std::function<ObdiiStatusCode()>& search,
                                              const std::function<bool()>& detect,
                                              const std::function<ObdiiStatusCode()>& establish);
