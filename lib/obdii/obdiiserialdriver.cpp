/*
 * Opens an adapter that sits on a serial line, with the steps that differ between drivers passed
 * in as callbacks; the port travels between the steps inside the driver object, and the first step
 * that fails ends the opening.
 */
#include "obdii/obdiiserialdriver.h"

#include "comm/pdataport.h"
#include "obdii/obdiiadapterhelpers.h"
#include "obdii/obdiiinterface.h"
#include "obdii/obdiilog.h"

ObdiiStatusCode ObdiiSearchSerialAdapter(ObdiiInterface& driver, const std::function<bool()>& detect)
{
    ObdiiLogTranslated(kObdiiLogError, u"Searching for %s interface...", driver.GetAdapterName().GetText());
    return ObdiiSearchSerialPorts(driver, detect) ? kObdiiStatusSuccess : kObdiiStatusInterfaceNotFound;
}

ObdiiStatusCode ObdiiOpenSerialOnlyConnection(ObdiiInterface& driver, const PChar* notSerialText,
                                              const std::function<ObdiiStatusCode()>& search,
                                              const std::function<bool()>& detect,
                                              const std::function<ObdiiStatusCode()>& establish)
{
    if (!driver.GetDataPort()) {
        const ObdiiStatusCode result = search();
        if (result != kObdiiStatusSuccess)
            return result;
    }
    // Fetched after the search because search reports by its status alone and leaves the port it
    // found in the driver; success from it must therefore mean that a port is set.
    PDataPort* port = driver.GetDataPort();
    if (port->GetPortType() != PDATAPORT_TYPE_RS232) {
        ObdiiLogPrint(kObdiiLogDriver, u"%s", notSerialText);
        return kObdiiStatusInvalidDataPortType;
    }
    port->Flush();
    if (!detect())
        return kObdiiStatusInterfaceCommFailure;
    return establish();
}
