#pragma once
// The adapter the session installs when the user connects aux inputs only:
// the connection counts as open and the worker serves the aux inputs, while
// nothing is ever sent to or received from a vehicle. Its protocol is 0, so
// every send is refused by the protocol check, and the vehicle ping and the
// keep-alive pass it by.

#include "obdii/obdiiinterface.h"

class ObdiiInterfaceDummy : public ObdiiInterface {
public:
    ObdiiInterfaceDummy();
    ~ObdiiInterfaceDummy() override;

    ObdiiStatusCode OpenConnection(ObdiiProtocolCode protocol) override;
    ObdiiStatusCode CloseConnection() override;
    ObdiiProtocolCode GetProtocol() override;
    ObdiiStatusCode PingInterface() override;
    ObdiiStatusCode ReEstablishVehicleCommunications() override;
    uint32_t GetInterfaceType() override;
    PString& GetName(PString& name) override;
    PString& GetDescription(PString& description) override;

protected:
    bool RealSendObdiiMessage(const ObdiiMessage& message) override;
    bool RealReceivePendingObdiiMessages(uint32_t timeoutMs) override;
};
