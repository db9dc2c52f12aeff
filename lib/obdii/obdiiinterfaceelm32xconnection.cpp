// Connection life of the ELM driver: opening, closing, pinging the adapter
// and re-establishing a lost connection. Not built yet: each answers "Not
// implemented." and the driver can only identify and set up an adapter.

#include "obdii/obdiiinterfaceelm32x.h"

ObdiiStatusCode ObdiiInterfaceElm32x::OpenConnection(ObdiiProtocolCode)
{
    return kObdiiStatusNotImplemented;
}

ObdiiStatusCode ObdiiInterfaceElm32x::CloseConnection()
{
    return kObdiiStatusNotImplemented;
}

ObdiiStatusCode ObdiiInterfaceElm32x::PingInterface()
{
    return kObdiiStatusNotImplemented;
}

ObdiiStatusCode ObdiiInterfaceElm32x::ReEstablishVehicleCommunications()
{
    return kObdiiStatusNotImplemented;
}
