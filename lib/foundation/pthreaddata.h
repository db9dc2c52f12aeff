#pragma once
// Per-thread value tables. A subclass says how a thread's value is made and
// destroyed; the table gives each thread its own value on first use, keyed by
// thread id and guarded by the table's mutex.
//
// A thread's values are destroyed when the thread ends, in every table, so a
// later thread that receives a recycled id starts with nothing.
//
// CreateValue and DestroyValue run with the table's mutex held. They may use
// other tables but must not create or destroy a PThreadData.

#include <cstdint>

#include "foundation/parray.h"
#include "foundation/pmutex.h"
#include "foundation/pstring.h"

class PThreadData {
public:
    PThreadData();
    // Subclass destructors call DestroyAll first: the values can only be
    // destroyed while the subclass still exists.
    virtual ~PThreadData();
    PThreadData(const PThreadData&) = delete;
    PThreadData& operator=(const PThreadData&) = delete;

    // A new value for the calling thread.
    virtual void* CreateValue() = 0;
    virtual void DestroyValue(void* value) = 0;

    // The calling thread's value, created through CreateValue on first use.
    // Null only when CreateValue gave null (nothing is then recorded).
    void* GetForCurrentThread();
    // True when the calling thread has a value (given in *value when asked);
    // creates nothing.
    bool HasForCurrentThread(void** value = nullptr);
    // Destroys the calling thread's value and forgets it; false when it had none.
    bool RemoveForCurrentThread();
    // Destroys every thread's value, first entry first.
    void DestroyAll();

private:
    friend struct PThreadDataExitHook;
    bool RemoveForThread(uint32_t threadId);

    PMutex m_Mutex;
    PArrayPointer m_Values;
    PArrayUint32 m_ThreadIds;
};

// One thread's conversion results for ToUtf8Temp and FromUtf8Temp.
struct TextConvBuffers {
    PByteString utf8;
    PString wide;
};

class TextConvThreadData : public PThreadData {
public:
    TextConvThreadData() = default;
    ~TextConvThreadData() override;

    void* CreateValue() override;
    void DestroyValue(void* value) override;

    // The process-wide instance.
    static TextConvThreadData& Get();
};

// The UTF-8 form of a wide text in the calling thread's buffer; null for a
// null input. Valid until this thread's next ToUtf8Temp or until the thread ends.
const char* ToUtf8Temp(const PChar* wide);
// The UTF-16 form of a UTF-8 text in the calling thread's buffer; null for a
// null input. Valid until this thread's next FromUtf8Temp or until the thread ends.
const PChar* FromUtf8Temp(const char* utf8);
