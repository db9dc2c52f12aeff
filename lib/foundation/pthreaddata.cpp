#include "foundation/pthreaddata.h"

#include <mutex>
#include <vector>

#include "foundation/platform/pthreadid.h"

namespace {

// Every live table, so that a thread that ends can drop its values from all
// of them. Recursive because a value's destructor may itself end with a
// table being destroyed on the same thread.
struct TableRegistry {
    std::recursive_mutex mutex;
    std::vector<PThreadData*> tables;
    uint64_t generation = 0;  // changes whenever a table leaves
};

TableRegistry& Registry()
{
    // Never destroyed: threads may end, and static tables be destroyed, in
    // any order at process exit.
    static TableRegistry* registry = new TableRegistry;
    return *registry;
}

}  // namespace

// Destroyed when its thread ends; armed once the thread has a value anywhere.
struct PThreadDataExitHook {
    bool armed = false;
    ~PThreadDataExitHook()
    {
        if (!armed)
            return;
        uint32_t id = PThreadGetCurrentId();
        TableRegistry& registry = Registry();
        std::lock_guard<std::recursive_mutex> lock(registry.mutex);
        bool again = true;
        while (again) {
            again = false;
            uint64_t generation = registry.generation;
            for (size_t i = 0; i < registry.tables.size(); ++i) {
                if (registry.tables[i]->RemoveForThread(id) && registry.generation != generation) {
                    again = true;  // the list changed under us: start over
                    break;
                }
            }
        }
    }
};

namespace {
thread_local PThreadDataExitHook t_ExitHook;
}

PThreadData::PThreadData() : m_Mutex(PMutexCreate(1))
{
    TableRegistry& registry = Registry();
    std::lock_guard<std::recursive_mutex> lock(registry.mutex);
    registry.tables.push_back(this);
}

PThreadData::~PThreadData()
{
    {
        TableRegistry& registry = Registry();
        std::lock_guard<std::recursive_mutex> lock(registry.mutex);
        for (size_t i = 0; i < registry.tables.size(); ++i) {
            if (registry.tables[i] == this) {
                registry.tables.erase(registry.tables.begin() + i);
                break;
            }
        }
        ++registry.generation;
    }
    // Let an operation in progress on another thread finish.
    PMutexLock(m_Mutex);
    PMutexUnlock(m_Mutex);
    m_Values.RemoveAll();
    m_ThreadIds.RemoveAll();
    PMutexDestroy(m_Mutex);
}

void* PThreadData::GetForCurrentThread()
{
    uint32_t id = PThreadGetCurrentId();
    PMutexLocker lock(m_Mutex);
    int index;
    if (m_ThreadIds.Find(id, &index))
        return m_Values.GetPtr(index);
    void* value = CreateValue();
    if (!value)
        return nullptr;
    m_Values.Add(value);
    m_ThreadIds.Add(id);
    t_ExitHook.armed = true;
    return value;
}

bool PThreadData::HasForCurrentThread(void** value)
{
    uint32_t id = PThreadGetCurrentId();
    PMutexLocker lock(m_Mutex);
    int index;
    if (!m_ThreadIds.Find(id, &index))
        return false;
    if (value)
        *value = m_Values.GetPtr(index);
    return true;
}

bool PThreadData::RemoveForCurrentThread()
{
    return RemoveForThread(PThreadGetCurrentId());
}

bool PThreadData::RemoveForThread(uint32_t threadId)
{
    PMutexLocker lock(m_Mutex);
    int index;
    if (!m_ThreadIds.Find(threadId, &index))
        return false;
    void* value = m_Values.GetPtr(index);
    m_Values.RemoveAt(index);
    m_ThreadIds.RemoveAt(index);
    DestroyValue(value);
    return true;
}

void PThreadData::DestroyAll()
{
    PMutexLocker lock(m_Mutex);
    // Each entry leaves the table before its value is destroyed, so a
    // DestroyValue that looks at the table sees a consistent one.
    while (m_Values.GetCount() > 0) {
        void* value = m_Values.GetPtr(0);
        m_Values.RemoveAt(0);
        m_ThreadIds.RemoveAt(0);
        DestroyValue(value);
    }
    m_Values.RemoveAll();
    m_ThreadIds.RemoveAll();
}

TextConvThreadData::~TextConvThreadData()
{
    DestroyAll();
}

void* TextConvThreadData::CreateValue()
{
    return new TextConvBuffers;
}

void TextConvThreadData::DestroyValue(void* value)
{
    delete static_cast<TextConvBuffers*>(value);
}

TextConvThreadData& TextConvThreadData::Get()
{
    static TextConvThreadData instance;
    return instance;
}

namespace {
TextConvBuffers* CurrentBuffers()
{
    return static_cast<TextConvBuffers*>(TextConvThreadData::Get().GetForCurrentThread());
}
}  // namespace

const char* ToUtf8Temp(const PChar* wide)
{
    if (!wide)
        return nullptr;
    TextConvBuffers* buffers = CurrentBuffers();
    WideToUtf8(wide, buffers->utf8);
    return buffers->utf8.GetText();
}

const PChar* FromUtf8Temp(const char* utf8)
{
    if (!utf8)
        return nullptr;
    TextConvBuffers* buffers = CurrentBuffers();
    Utf8ToWide(utf8, buffers->wide);
    return buffers->wide.GetText();
}
