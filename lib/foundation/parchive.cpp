/*
 * Keeps the process-wide extraction limit in an atomic, so one thread may change it while another
 * extracts.
 */
#include "foundation/parchive.h"

#include <atomic>

namespace {

std::atomic<uint64_t> g_ExtractSizeLimit{kPArchiveDefaultExtractSizeLimit};

}  // namespace

void PArchiveSetExtractSizeLimit(uint64_t bytes) { g_ExtractSizeLimit.store(bytes, std::memory_order_relaxed); }

uint64_t PArchiveGetExtractSizeLimit() { return g_ExtractSizeLimit.load(std::memory_order_relaxed); }
