/*
 * Builds a parameter definition from code. The constructor fills in a complete default through the
 * same setters a test calls, and Sae then overrides the request, the field width and, when given,
 * the script and ECU. Each setter overwrites the values it covers and returns the object, so calls
 * can be chained.
 */
#include "sim/obdii/fakeobdiipid.h"

FakeObdiiPid::FakeObdiiPid(ObdiiInstance* instance, const PString& uniqueId) : ObdiiPidObdii(instance)
{
    m_UniqueId = uniqueId;
    Request(kObdiiRequestTypeMode01, 0);
    Target(0, true);
    Field(0, 7, 8);
    DataType(kObdiiDataTypeUnm);
    Protocols(ALL_OBDII);
}

FakeObdiiPid* FakeObdiiPid::Sae(ObdiiInstance* instance, const PString& uniqueId, uint8_t pid, uint32_t bitLength,
                                const PChar* conversion, uint32_t ecu)
{
    // The caller gets the raw pointer and adds it to the instance's parameter list itself.
    FakeObdiiPid* parameter = new FakeObdiiPid(instance, uniqueId);
    parameter->Request(kObdiiRequestTypeMode01, pid).Field(0, 7, bitLength);
    if (conversion)
        parameter->Script(kObdiiPidScriptConversion, conversion);
    if (ecu)
        parameter->AddValidEcu(ecu);
    return parameter;
}

FakeObdiiPid& FakeObdiiPid::Request(uint32_t obdiiType, uint32_t parameterId)
{
    m_ObdiiType = obdiiType;
    m_ParameterId = parameterId;
    return *this;
}

FakeObdiiPid& FakeObdiiPid::Field(uint32_t startByte, uint32_t startBit, uint32_t bitLength)
{
    m_StartByte = startByte;
    m_StartBit = startBit;
    m_BitLength = bitLength;
    return *this;
}

FakeObdiiPid& FakeObdiiPid::Target(uint32_t address, bool functional, uint8_t extendedAddress)
{
    // Omitted arguments are written too: Target(0x7E0) after the constructor's Target(0, true)
    // turns functional off and sets the extended address to 0.
    m_TargetAddress = address;
    m_Functional = functional;
    m_ExtendedAddress = extendedAddress;
    return *this;
}

FakeObdiiPid& FakeObdiiPid::Length(uint32_t pidLength)
{
    m_PidLength = pidLength;
    return *this;
}

FakeObdiiPid& FakeObdiiPid::Type(int32_t pidType)
{
    m_PidType = pidType;
    return *this;
}

FakeObdiiPid& FakeObdiiPid::DataType(uint32_t dataType)
{
    m_DataType = dataType;
    return *this;
}

FakeObdiiPid& FakeObdiiPid::Protocols(ObdiiProtocolCode code)
{
    // The constructor has already put the ALL_OBDII set here, so it is emptied before the new code
    // is expanded into it.
    m_ValidProtocols.RemoveAll();
    ObdiiExpandProtocolList(code, m_ValidProtocols);
    return *this;
}

FakeObdiiPid& FakeObdiiPid::Script(uint32_t slot, const PString& source)
{
    m_Scripts[slot] = source;
    return *this;
}
