#pragma once
// What the stack has learnt about the vehicle's modules (ECUs): per module
// its address, display name and the protocol it answered on, and a list of
// typed data items (type 1 is the VIN under the name "VIN"). The store does
// not interpret the types.
//
// The store is an XML document in memory:
//
//   <root_element>
//     <vehicle_module_info_v1>
//       <ecu_list>
//         <ecu module_address="7e8" module_name="..." protocol="14">
//           <ecu_data_info data_name="VIN" data_type="1" data_value="..."/>
//
// Addresses and protocols are lower-case hexadecimal without prefix. Modules
// and items keep the order they were added in; one module per address, one
// item per (type, name, value).
//
// Every operation holds the store's recursive lock, so one store may be
// filled on the worker thread and read on another.

#include <cstdint>

#include "foundation/pmutex.h"
#include "foundation/pstring.h"
#include "foundation/pxml.h"
#include "obdii/obdiiprotocolcode.h"

class PXmlTinyXml;

// The VIN's data type.
constexpr uint32_t kModuleDataTypeVin = 1;

class PVehicleModuleInfo {
public:
    PVehicleModuleInfo();
    virtual ~PVehicleModuleInfo();
    PVehicleModuleInfo(const PVehicleModuleInfo&) = delete;
    PVehicleModuleInfo& operator=(const PVehicleModuleInfo&) = delete;

    // Forgets every module: a new document holding the root element only.
    void Clear();

    uint32_t GetModuleCount();
    // 0 when there is no module at that index.
    uint32_t GetModuleAddress(uint32_t index);
    bool HasModule(uint32_t address);
    // Renames the module of that address, or appends a new one.
    void SetModule(uint32_t address, const PString& name, ObdiiProtocolCode protocol);

    // 0 when there is no such module.
    uint32_t GetModuleDataCount(uint32_t address);
    // False when the module or the item does not exist. An item missing an
    // attribute gets it first with its default: name "Unknown", type 0,
    // value "None".
    bool GetModuleData(uint32_t address, uint32_t index, uint32_t& type, PString& name, PString& value);
    // Names and values compare with case.
    bool HasModuleData(uint32_t address, uint32_t type, const PString& name, const PString& value);
    // Appends the item unless the module already has it; nothing when the
    // module does not exist (SetModule comes first).
    void AddModuleData(uint32_t address, uint32_t type, const PString& name, const PString& value);

    // The document as XML text.
    bool SaveToString(PString& text);

private:
    // Null when the list is not there and create is false.
    PXmlElement GetEcuList(bool create);
    PXmlElement FindModule(uint32_t address);
    uint32_t ReadModuleAddress(PXmlElement module);

    PMutexHolder m_Lock;
    PXmlTinyXml* m_Document;
};
