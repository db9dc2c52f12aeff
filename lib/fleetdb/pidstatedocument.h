#pragma once
// A vehicle's PID state document: which of its diagnostic systems have had
// their supported parameters validated, and the parameter settings the
// OBD-II session keeps for it. Stored as text in the vehicle's PID_INFO
// column.
//
//   <root_element>               (the first element, whatever its name)
//     <pid_info_v1>
//       <pid_settings>…</pid_settings>          (the session's, opaque here)
//       <validated_systems><system>name</system>…</validated_systems>
//
// The elements below the root are created on first use. Every operation
// holds the document's recursive mutex; whoever works on the settings
// element itself holds GetMutex while it does.

#include "foundation/parray.h"
#include "foundation/pmutex.h"
#include "foundation/pstring.h"

class TiXmlDocument;
class TiXmlElement;

class PidStateDocument {
public:
    PidStateDocument();
    ~PidStateDocument();
    PidStateDocument(const PidStateDocument&) = delete;
    PidStateDocument& operator=(const PidStateDocument&) = delete;

    // A new document: declaration and an empty "root_element".
    void Reset();
    // False, with a new document, when the text does not parse.
    bool LoadFromText(const PString& text);
    bool SaveToText(PString& text);

    void GetValidatedSystems(PArrayString& systems);
    // Names compare without regard to case.
    bool IsSystemValidated(const PString& name);
    void AddValidatedSystem(const PString& name);

    // The "pid_settings" element; valid while the caller holds GetMutex and
    // until the document is reset or loaded.
    TiXmlElement* GetPidSettingsNode();
    PMutex GetMutex() const { return m_Mutex.GetMutex(); }

private:
    TiXmlElement* InfoChild(const PChar* name);

    PMutexHolder m_Mutex;
    TiXmlDocument* m_Document;
};
