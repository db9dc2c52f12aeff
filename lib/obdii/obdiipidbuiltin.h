#pragma once
// What the built-in parameters (the three trouble-code parameters and the
// vehicle voltage) share: they are read once per scan in the post-scan step
// of the scan engine, need no request of their own before it and no
// validation, keep nothing per vehicle and cannot be read outside a scan.
//
// Worker thread only, under the facade's lock, like every parameter.

#include <cstdint>

#include "foundation/pstring.h"
#include "obdii/obdiipid.h"
#include "obdii/obdiistatuscode.h"

class ObdiiInstance;
class ObdiiInterface;

class ObdiiPidBuiltIn : public ObdiiPid {
public:
    // 100.
    int32_t GetPidType() const override;
    bool HasPidInfo() const override;
    void ResetPidInfo() override;
    void SavePidInfo(TiXmlNode* element) override;
    void LoadPidInfo(TiXmlNode* element) override;
    ObdiiStatusCode DefaultPreScan(uint32_t budgetMs) override;
    ObdiiStatusCode DefaultPrimaryValidate() override;
    // 13.
    ObdiiStatusCode ReadValue(bool freezeFrame, uint32_t frameNumber) override;

    // When the post-scan last read the value, relative to the scan's start.
    uint32_t GetTimeStamp() const { return m_TimeStamp; }

protected:
    // Manufacturer "Built-in"; the precision is the live one of both unit
    // systems.
    ObdiiPidBuiltIn(ObdiiInstance* instance, const PChar* category, const PChar* units, int32_t precision);

    // The instance's adapter, null while not connected.
    ObdiiInterface* GetConnectedInterface() const;
    // The post-scan read the value now.
    void StampReading() { m_TimeStamp = GetScanTimeStamp(); }
    // The scaled value with the post-scan's time stamp: a number (type 1) or
    // a text (type 2) in both unit systems.
    void StoreNumber(double number);
    void StoreText(const PString& text);

private:
    uint32_t m_TimeStamp;
};
