/*
 * Answers each call at once from constants, with neither a port nor state of its own: opening,
 * closing, pinging and reconnecting report success, the protocol is 0, and the two message hooks
 * report failure.
 */
#include "obdii/obdiiinterfacedummy.h"

namespace {

const PChar kDummyName[] = u"DUMMY";

}  // namespace

// The base class gets an empty name; GetName and GetDescription answer from kDummyName instead.
ObdiiInterfaceDummy::ObdiiInterfaceDummy() : ObdiiInterface(PString()) {}

ObdiiInterfaceDummy::~ObdiiInterfaceDummy() = default;

ObdiiStatusCode ObdiiInterfaceDummy::OpenConnection(ObdiiProtocolCode) { return kObdiiStatusSuccess; }
ObdiiStatusCode ObdiiInterfaceDummy::CloseConnection() { return kObdiiStatusSuccess; }
ObdiiProtocolCode ObdiiInterfaceDummy::GetProtocol() { return 0; }
ObdiiStatusCode ObdiiInterfaceDummy::PingInterface() { return kObdiiStatusSuccess; }
ObdiiStatusCode ObdiiInterfaceDummy::ReEstablishVehicleCommunications() { return kObdiiStatusSuccess; }
uint32_t ObdiiInterfaceDummy::GetInterfaceType() { return kObdiiInterfaceTypeDummy; }

PString& ObdiiInterfaceDummy::GetName(PString& name)
{
    name = kDummyName;
    return name;
}

PString& ObdiiInterfaceDummy::GetDescription(PString& description)
{
    description = kDummyName;
    return description;
}

bool ObdiiInterfaceDummy::RealSendObdiiMessage(const ObdiiMessage&) { return false; }
bool ObdiiInterfaceDummy::RealReceivePendingObdiiMessages(uint32_t) { return false; }
