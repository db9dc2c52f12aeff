#pragma once
// Thread ids: the kernel's id of the calling thread, never 0.

#include <cstdint>

uint32_t PThreadGetCurrentId();
