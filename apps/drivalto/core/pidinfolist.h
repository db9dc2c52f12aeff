#pragma once
// Descriptor copies handed out by the application core, so the user
// interface never holds a pointer into the core's table.

#include <cstdint>
#include <memory>
#include <vector>

#include "obdii/obdiiinternalapi.h"

class PidInfoList {
public:
    PidInfoList() = default;
    PidInfoList(const PidInfoList&) = delete;
    PidInfoList& operator=(const PidInfoList&) = delete;

    // Appends a copy of the descriptor.
    void Add(const ObdiiPidInfo& info) { m_Items.push_back(std::make_unique<ObdiiPidInfo>(info)); }
    void RemoveAt(uint32_t index) { m_Items.erase(m_Items.begin() + index); }
    void RemoveAll() { m_Items.clear(); }
    uint32_t GetCount() const { return static_cast<uint32_t>(m_Items.size()); }
    const ObdiiPidInfo& GetAt(uint32_t index) const { return *m_Items[index]; }

private:
    std::vector<std::unique_ptr<ObdiiPidInfo>> m_Items;
};
