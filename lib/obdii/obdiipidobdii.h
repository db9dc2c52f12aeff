#pragma once
// A parameter the OBD-II database defines for one diagnostic system: the SAE
// parameters of Mode $01 and the manufacturer parameters read by Mode $22,
// $2A, $A8 and $AA requests. Beyond the base it knows how to build its
// request for its request style, send it, match the reply and cut the raw
// value out of it, whether the vehicle supports it (from the Mode $01
// support bitmaps, the Subaru ECU-init reply or by asking), and which ECUs
// answered it, saved as per-vehicle information.
//
// The database loader creates these and fills the definition fields of the
// base; the scan engine drives the request and reply steps while a scan
// runs (through the pre-scan and post-scan slots, which hand over to the
// running scan mode), and the validation pass calls the primary
// validation. Worker thread only, under the facade's lock: the request and
// reply messages are members, so one parameter runs one exchange at a time.

#include <cstdint>

#include "foundation/parray.h"
#include "obdii/obdiimessage.h"
#include "obdii/obdiipid.h"
#include "obdii/obdiistatuscode.h"

class ObdiiInterface;

// Request styles, the OBD-II request type code of a standard parameter. The
// database names the composite ones "$22_xx_01", "$2A_01_xx_pad_ff",
// "$A8_SSM" and "$AA_GMLAN"; the others are the service byte.
enum : uint32_t {
    kObdiiRequestTypeMode01 = 0x01,
    kObdiiRequestTypeMode22 = 0x22,
    kObdiiRequestTypeMode22Sub01 = 0x22000001,
    kObdiiRequestTypeMode2A = 0x2A,
    kObdiiRequestTypeMode2APadded = 0x2A0100FF,
    kObdiiRequestTypeSubaruSsm = 0xA8000001,
    kObdiiRequestTypeGmlan = 0xAA000001,
};

class ObdiiPidObdii : public ObdiiPid {
public:
    explicit ObdiiPidObdii(ObdiiInstance* instance);
    ~ObdiiPidObdii() override;

    // Supported means at least one ECU answered; those ECUs are the
    // information saved per vehicle.
    bool IsSupported() const override;
    bool HasPidInfo() const override;
    void ResetPidInfo() override;
    // Replaces the element's children by one "ecu" child per valid ECU with
    // its address in "addr" (lower-case hexadecimal).
    void SavePidInfo(TiXmlNode* element) override;
    // Valid ECUs from the "ecu" children (name without regard to case); an
    // address of 0 is skipped.
    void LoadPidInfo(TiXmlNode* element) override;
    // While a scan mode exists these hand over to it; otherwise SendRequest
    // and ReceiveReply.
    ObdiiStatusCode DefaultPreScan(uint32_t budgetMs) override;
    ObdiiStatusCode DefaultPostScan(uint32_t budgetMs) override;
    // By the validation mode: 1 NormalValidation, 2 AggressiveValidation
    // without the supporting-ECU list, otherwise 704.
    ObdiiStatusCode DefaultPrimaryValidate() override;
    ObdiiStatusCode DefaultScaleValue() override;
    // Without a pre-scan script of its own.
    bool CanRequestAhead() const override;

    // Builds the request into the request member and sends it, announcing
    // the number of valid ECUs as the expected replies. The budget is not
    // used.
    virtual ObdiiStatusCode SendRequest(uint32_t budgetMs);
    // Waits up to the budget for the reply into the reply member and takes
    // the raw value from it: 0, 1 when nothing came yet, or the failure.
    virtual ObdiiStatusCode ReceiveReply(uint32_t budgetMs);

    // The request of this parameter's style, addressed and with its header
    // for the connection's protocol; 13 for an unknown style.
    ObdiiStatusCode GenerateRequestMessage(ObdiiMessage& message);
    // Sends without making the header again: 0, or 200 when it did not go
    // out. Unless doNotAnnounceReplies is set, a parameter with valid ECUs
    // tells the adapter how many replies to expect.
    ObdiiStatusCode SendRequestMessage(ObdiiMessage& message, bool doNotAnnounceReplies);
    // 0 with the reply, 201 when none came within the budget, 203 for a
    // negative reply, 13 for an unknown style. Mode $01 takes the primary
    // ECU's reply unless anyResponder is set (then any reply within the
    // response time-out); GMLAN takes one message and accepts it only as a
    // mixed-mode frame of this packet id.
    ObdiiStatusCode ReceiveReplyMessage(const ObdiiMessage& request, ObdiiMessage& reply, uint32_t budgetMs,
                                        bool anyResponder);
    // Cuts the raw value out of the reply, stamped relative to the running
    // scan: 0, or 13 for an unknown style.
    ObdiiStatusCode ProcessReplyMessage(const ObdiiMessage& reply);
    // Takes the raw value from a Mode $01 reply that no request of this
    // parameter asked for (an adapter that samples by itself builds it):
    // 0, 13 for a parameter of another service, 206 for a reply without
    // the PID, 202 for a reply of another service or PID.
    ObdiiStatusCode DecodeResponse(const ObdiiMessage& message);

    // Fills the instance's supported-PID replies from Mode $01 PIDs $00,
    // $20 ... as far as the ECUs say the next group exists: 0, 200 or 201
    // after three tries of one group; a self-driven adapter answers itself.
    ObdiiStatusCode RequestSupportedPids();
    // 0 when a stored bitmap marks this parameter, 402 when none does, or
    // the failure of requesting the bitmaps.
    ObdiiStatusCode IsPidSupportedThroughMode01Pid00();
    // Each ECU whose bitmap marks this parameter, once, in reply order.
    PArrayUint32 GetEcusSupportingThisPidThroughMode01Pid00();
    // From the ECU-init reply of the target ECU (requested once and kept
    // by the instance): 0, 402, 200 or 201.
    ObdiiStatusCode IsSubaruSsmPidSupportedFromEcuInit();
    // Both rebuild the valid ECUs; a parameter left without them is not
    // supported.
    ObdiiStatusCode NormalValidation();
    ObdiiStatusCode AggressiveValidation(bool useSupportingEcus);

    ObdiiMessage& GetRequestMessage() { return m_RequestMessage; }
    ObdiiMessage& GetReplyMessage() { return m_ReplyMessage; }

private:
    ObdiiInterface* GetInterface() const;
    // Data byte of the reply at which this style's value field starts,
    // counted before the start byte; false for an unknown style.
    bool GetReplyOffset(uint32_t& offset) const;
    // The parameter's valid protocols on the message, with the connection's
    // family active when it is one of them, else the first.
    void SetRequestProtocols(ObdiiMessage& message);
    // The group, byte index and mask of this parameter's support bit.
    void GetSupportBit(uint8_t& group, uint32_t& byteIndex, uint8_t& mask) const;
    bool MarksThisPid(const ObdiiMessage& reply) const;
    // Logs the check's verdict on this parameter: 0 or 402.
    ObdiiStatusCode ReportSupport(const PChar* check, bool supported) const;

    ObdiiMessage m_RequestMessage;
    ObdiiMessage m_ReplyMessage;
};
