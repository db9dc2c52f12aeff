#pragma once
// Every dashboard object a file can hold is made here, by its stored type id.

#include <cstdint>

class ZephObject;

// A new object of the type with its default settings (a dashboard comes
// with its two default layers); null for an id no class answers to.
ZephObject* CreateObjectByType(int32_t typeId);
