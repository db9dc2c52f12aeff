#pragma once
// GUID values in the standard layout with their text form. New GUIDs are
// random version-4 values from the kernel's generator.

#include <cstdint>

#include "foundation/pstring.h"

class PGuid {
public:
    PGuid() = default;
    ~PGuid() = default;

    bool Set(uint32_t data1, uint16_t data2, uint16_t data3, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3,
             uint8_t b4, uint8_t b5, uint8_t b6, uint8_t b7);
    // "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" in lower case; with braces
    // wrapped in "{" and "}".
    PString ToString(bool braces) const;
    // A new GUID from the system generator, else from PGuidCreateRandom.
    // Always true.
    bool Create();

    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    uint8_t Data4[8] = {0, 0, 0, 0, 0, 0, 0, 0};
};

// A version-4 GUID from the kernel's generator without blocking; false when
// the generator cannot answer now.
bool PGuidCreateSystem(PGuid* guid);
// A version-4 GUID from the kernel's generator, waiting for it to be seeded
// if need be; the random device when that call is missing. Always true.
bool PGuidCreateRandom(PGuid* guid);
