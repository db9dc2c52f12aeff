#pragma once
// The user-defined values one skin set's screens share: a number and a text
// per name, written by actions, sliders and dashboards and read by
// dashboards. Names match on their first 99 characters without regard to
// case; a name's record (empty text, 0) is made the first time it is read or
// written.
//
// UI thread only, like the skin set.

#include "foundation/phashtable.h"
#include "foundation/pstring.h"

class SkinSet;
class Zephboard;

class SkinSetUserValues {
public:
    enum { kMaxKeyLength = 99 };

    explicit SkinSetUserValues(SkinSet* skinSet);
    ~SkinSetUserValues();
    SkinSetUserValues(const SkinSetUserValues&) = delete;
    SkinSetUserValues& operator=(const SkinSetUserValues&) = delete;

    void SetText(const PString& name, const PString& text);
    void SetNumber(const PString& name, double number);
    // The stored text, valid until the values are cleared.
    const PString& GetText(const PString& name);
    double GetNumber(const PString& name);
    void Clear();
    uint32_t GetCount() const { return m_Values.GetCount(); }
    SkinSet* GetSkinSet() const { return m_SkinSet; }

    // Binds the dashboard's user-value callbacks (set text, set number, get
    // text, get number) to the user values of skinSet.
    static void BindCallbacks(Zephboard* dashboard, SkinSet* skinSet);

private:
    struct Record {
        PString text;
        double number = 0.0;
    };
    Record* Get(const PString& name);

    SkinSet* m_SkinSet;
    PHashTable m_Values;  // key -> owned Record
};
