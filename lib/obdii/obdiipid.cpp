/*
 * Carries one parameter through compiling, request, reply and scaling, and manages the ECU replies
 * and named state values it owns. ReadValue shows the order the steps depend on: scripts are
 * compiled first, the pre-scan follows, the post-scan repeats until it stops asking for more, and
 * only then is the raw value scaled. Each step runs the parameter's compiled script if its slot is
 * filled and otherwise falls back to a default that derived classes can override. RunScript links
 * the two worlds: it makes this parameter current on the shared script object, and the script
 * reports back through the status field. ECU replies and state values are heap objects held by
 * plain pointer containers, so they must be deleted before those containers are emptied.
 */
#include "obdii/obdiipid.h"

#include <tinyxml.h>

#include "foundation/pstopwatch.h"
#include "foundation/ptime.h"
#include "obdii/obdiienvironment.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiilog.h"
#include "obdii/obdiipidscriptobject.h"
#include "obdii/obdiiscanmode.h"
#include "obdii/pscriptengine.h"

namespace {

bool IsWhitespace(PChar c)
{
    // Only these four characters count; other Unicode blanks stay in the text.
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

}  // namespace

PString ObdiiRemoveWhitespace(const PString& text)
{
    PString result;
    for (int i = 0; i < text.GetLength(); ++i) {
        if (!IsWhitespace(text[i]))
            result.Append(text[i]);
    }
    return result;
}

void ObdiiSplitText(const PString& text, PChar separator, PArrayString& parts)
{
    parts.RemoveAll();
    int start = 0;
    // The loop runs one step past the last character so that the final piece is added without a
    // separator after it. For "a,,b" the pieces are cut at 1, 2 and 4, giving "a", "" and "b".
    for (int i = 0; i <= text.GetLength(); ++i) {
        if (i == text.GetLength() || text[i] == separator) {
            parts.Add(text.Mid(start, i - start));
            start = i + 1;
        }
    }
}

//------------------------------------------------------------------------------
// ObdiiPidStateValue

bool ObdiiPidStateValue::MatchesTags(const PArrayString& tags) const
{
    if (tags.IsEmpty())
        return false;
    // The tag text is split afresh on each call, so a change to Tags takes effect at the next
    // match.
    PArrayString own;
    ObdiiSplitText(Tags, u',', own);
    for (uint32_t i = 0; i < tags.GetCount(); ++i) {
        const PString& tag = tags.GetAt(i);
        // A value without tags splits into one empty piece, so an empty tag in the list would
        // match every untagged value if it were not skipped.
        if (tag.IsEmpty())
            continue;
        for (uint32_t k = 0; k < own.GetCount(); ++k) {
            if (tag.CompareNoCase(own.GetAt(k)) == 0)
                return true;
        }
    }
    return false;
}

//------------------------------------------------------------------------------
// Construction

ObdiiPid::ObdiiPid(ObdiiInstance* instance)
    : m_Instance(instance),
      m_PidType(0),
      m_ObdiiType(0),
      m_ParameterId(0xFFFFFFFFu),
      m_Functional(false),
      m_TargetAddress(0),
      m_ExtendedAddress(0),
      m_PidLength(0),
      m_StartByte(0),
      m_StartBit(0),
      m_BitLength(0),
      m_DataType(kObdiiDataTypeUnknown),
      m_StoredEnglishPrecision(6),
      m_StoredMetricPrecision(6),
      m_StoredPriority(1),
      m_HasEnumDefault(false),
      m_EnglishPrecision(6),
      m_MetricPrecision(6),
      m_Priority(1),
      m_ValidationMode(0),
      m_CompiledScripts{},
      m_ScriptStatus(kObdiiScriptStatusUnset)
{
    // Runs after the initialiser list because it copies the stored precisions and priority into
    // the live ones, which must already hold their defaults.
    ResetState();
}

ObdiiPid::~ObdiiPid()
{
    // Frees the ECU raw values and the state records, which the containers hold only as plain
    // pointers and would not delete themselves.
    ResetState();
    // The compiled scripts are released through the instance's context, so the instance must still
    // be alive when a parameter is destroyed.
    PScriptContext* context = m_Instance ? m_Instance->GetPidScriptContext() : nullptr;
    for (PScript*& compiled : m_CompiledScripts) {
        if (!compiled)
            continue;
        compiled->Destroy(context);
        delete compiled;
        compiled = nullptr;
    }
}

//------------------------------------------------------------------------------
// The base answers of the virtual operations

int32_t ObdiiPid::GetPidType() const
{
    return m_PidType;
}

bool ObdiiPid::IsSupported() const
{
    return false;
}

bool ObdiiPid::HasPidInfo() const
{
    return false;
}

// The valid ECUs are the only per-vehicle information the base keeps; a derived class that holds
// more has to clear that as well.
void ObdiiPid::ResetPidInfo()
{
    ClearValidEcus();
}

void ObdiiPid::SavePidInfo(TiXmlNode* element)
{
    (void)element;
}

void ObdiiPid::LoadPidInfo(TiXmlNode* element)
{
    (void)element;
}

// RunPreScan gets here when the pre-scan slot is empty and no derived class overrides the step.
// The status makes ReadValue return before any post-scan.
ObdiiStatusCode ObdiiPid::DefaultPreScan(uint32_t budgetMs)
{
    (void)budgetMs;
    ObdiiLogPrint(kObdiiLogInfo, u"Error: ObdiiPid::DefaultPreScan() called!\n");
    return kObdiiStatusNotImplemented;
}

ObdiiStatusCode ObdiiPid::DefaultPostScan(uint32_t budgetMs)
{
    (void)budgetMs;
    ObdiiLogPrint(kObdiiLogInfo, u"Error: ObdiiPid::DefaultPostScan() called!\n");
    // This is not the "more processing" status, so the loop in ReadValue ends at the first call
    // instead of polling until the time-out.
    return kObdiiStatusNotImplemented;
}

ObdiiStatusCode ObdiiPid::DefaultPrimaryValidate()
{
    ObdiiLogPrint(kObdiiLogInfo, u"Error: ObdiiPid::DefaultPrimaryValidate() called!\n");
    return kObdiiStatusNotImplemented;
}

ObdiiStatusCode ObdiiPid::FindRequiredPids()
{
    return kObdiiStatusNotImplemented;
}

//------------------------------------------------------------------------------
// Valid ECUs

int ObdiiPid::FindValidEcu(uint32_t address) const
{
    int index = -1;
    // The index is valid for both ECU arrays, since they are filled and cut in step; -1 means the
    // address is absent.
    return m_ValidEcuAddresses.Find(address, &index) ? index : -1;
}

// Takes ownership of the raw value. A null is stored too, because each address needs an entry at
// the same index in the second array. Callers check for duplicates first.
void ObdiiPid::AppendValidEcu(uint32_t address, ObdiiRawValue* rawValue)
{
    m_ValidEcuAddresses.Add(address);
    m_ValidEcuRawValues.Add(rawValue);
}

void ObdiiPid::ClearValidEcus()
{
    // Entries added without a raw value are null, and deleting null does nothing.
    for (uint32_t i = 0; i < m_ValidEcuRawValues.GetCount(); ++i)
        delete static_cast<ObdiiRawValue*>(m_ValidEcuRawValues.GetPtr(i));
    m_ValidEcuRawValues.RemoveAll();
    m_ValidEcuAddresses.RemoveAll();
}

void ObdiiPid::AddValidEcu(uint32_t address)
{
    if (FindValidEcu(address) < 0)
        AppendValidEcu(address, nullptr);
}

void ObdiiPid::AddValidEcuWithRawValue(uint32_t address, const ObdiiRawValue& rawValue)
{
    // The copy is made only once the address is known to be new, so nothing leaks on a repeat and
    // the first reply of an ECU is the one that is kept.
    if (FindValidEcu(address) < 0)
        AppendValidEcu(address, new ObdiiRawValue(rawValue));
}

bool ObdiiPid::GetValidEcuRawValue(uint32_t address, ObdiiRawValue& rawValue) const
{
    int index = FindValidEcu(address);
    // The negative index is ruled out before the cast to unsigned, where -1 would become a huge
    // index. On failure the caller's raw value is left untouched.
    const ObdiiRawValue* stored =
        index < 0 ? nullptr : static_cast<const ObdiiRawValue*>(m_ValidEcuRawValues.GetPtr(uint32_t(index)));
    if (!stored)
        return false;
    rawValue = *stored;
    return true;
}

void ObdiiPid::RemoveValidEcu(uint32_t address)
{
    int index = FindValidEcu(address);
    if (index < 0)
        return;
    // The object is deleted while its index still points at it; then the same index is removed
    // from both arrays so that later addresses keep their own raw values.
    delete static_cast<ObdiiRawValue*>(m_ValidEcuRawValues.GetPtr(uint32_t(index)));
    m_ValidEcuRawValues.RemoveAt(uint32_t(index));
    m_ValidEcuAddresses.RemoveAt(uint32_t(index));
}

//------------------------------------------------------------------------------
// Scaled value and state

uint32_t ObdiiPid::GetScanTimeStamp() const
{
    // Without a scan the base is 0 and the result is just the low 32 bits of the local clock:
    // 4294967396 ms would give 100.
    ObdiiScanMode* scan = m_Instance ? m_Instance->GetScanMode() : nullptr;
    // Subtract on the full clock and keep the low bits afterwards: cutting
    // the clock to 32 bits first would wrap the difference.
    uint64_t base = scan ? scan->GetCurrentTime() : 0;
    return static_cast<uint32_t>(PTimeGetLocalMs() - base);
}

void ObdiiPid::SetScaledValue(const PidValueRecord& value, bool stamp)
{
    m_ScaledValue.UniqueId = value.UniqueId;
    m_ScaledValue.DataId = value.DataId;
    m_ScaledValue.PidValueType = value.PidValueType;
    m_ScaledValue.EnglishValue = value.EnglishValue;
    m_ScaledValue.MetricValue = value.MetricValue;
    m_ScaledValue.EnglishValueString = value.EnglishValueString;
    m_ScaledValue.MetricValueString = value.MetricValueString;
    m_ScaledValue.TimeStamp = value.TimeStamp;
    // Comes after the copy so that the scan-relative time replaces the one in the given record.
    if (stamp)
        m_ScaledValue.TimeStamp = GetScanTimeStamp();
}

// Called by the constructor and the destructor as well as between uses. Compiled scripts are left
// in place, so a reset parameter does not need compiling again.
void ObdiiPid::ResetState()
{
    // The precision and priority setters change only the live fields, so whatever they set is lost
    // here and the stored definition applies again.
    m_EnglishPrecision = m_StoredEnglishPrecision;
    m_MetricPrecision = m_StoredMetricPrecision;
    m_Priority = m_StoredPriority;
    m_ValidationMode = 0;
    ClearValidEcus();
    m_RawValue.Reset();
    m_ScaledValue.UniqueId.Clear();
    m_ScaledValue.EnglishValueString.Clear();
    m_ScaledValue.MetricValueString.Clear();
    m_ScaledValue.PidValueType = 0;
    m_ScaledValue.EnglishValue = 0.0;
    m_ScaledValue.MetricValue = 0.0;
    m_ScaledValue.TimeStamp = 0;
    m_ScriptStatus = kObdiiScriptStatusUnset;
    RemoveAllStateValues();
}

//------------------------------------------------------------------------------
// State values

ObdiiPidStateValue* ObdiiPid::FindStateValue(const PString& name) const
{
    return m_StateValues.GetCount() ? static_cast<ObdiiPidStateValue*>(m_StateValues.Find(name)) : nullptr;
}

ObdiiPidStateValue* ObdiiPid::StateValueAt(uint32_t index) const
{
    // The table's key list keeps insertion order (its value order is that
    // of the buckets), and every name is held once.
    return static_cast<ObdiiPidStateValue*>(m_StateValues.Find(m_StateValues.GetKeyAt(index)));
}

ObdiiPidStateValue* ObdiiPid::ProvideStateValue(const PString& name)
{
    ObdiiPidStateValue* record = FindStateValue(name);
    if (!record) {
        // The table receives a plain pointer and this class stays responsible for it: every
        // removal has to delete the record as well.
        record = new ObdiiPidStateValue();
        m_StateValues.Insert(name, record);
    }
    return record;
}

void ObdiiPid::StoreStateValue(const PString& name, uint32_t type, uint32_t intValue, double floatValue,
                               const PString& stringValue, uint32_t level, const PString& tags)
{
    // Callers may hand in the record's own texts, so they are copied before
    // the record changes.
    PString keptString(stringValue);
    PString keptTags(tags);
    // An existing record is reused and all its fields are overwritten, its level and tags
    // included. The typed setters pass 0 or empty text for the kinds they do not use, so nothing
    // of an earlier type remains.
    ObdiiPidStateValue* record = ProvideStateValue(name);
    record->Name = name;
    record->Type = type;
    record->IntValue = intValue;
    record->FloatValue = floatValue;
    record->StringValue = keptString;
    record->PersistenceLevel = level;
    record->Tags = keptTags;
}

void ObdiiPid::SetDataValueInt(const PString& name, uint32_t value, uint32_t level, const PString& tags)
{
    StoreStateValue(name, kObdiiStateValueInt, value, 0.0, PString(), level, tags);
}

void ObdiiPid::SetDataValueFloat(const PString& name, double value, uint32_t level, const PString& tags)
{
    StoreStateValue(name, kObdiiStateValueFloat, 0, value, PString(), level, tags);
}

void ObdiiPid::SetDataValueString(const PString& name, const PString& value, uint32_t level, const PString& tags)
{
    StoreStateValue(name, kObdiiStateValueString, 0, 0.0, value, level, tags);
}

bool ObdiiPid::IsDataValueSet(const PString& name) const
{
    return FindStateValue(name) != nullptr;
}

ObdiiStatusCode ObdiiPid::GetDataValueInt(const PString& name, uint32_t& value) const
{
    const ObdiiPidStateValue* record = FindStateValue(name);
    // There is no conversion between kinds: a value stored as floating point is not found here,
    // even if it is a whole number. The output argument then keeps its old content.
    if (!record || record->Type != kObdiiStateValueInt)
        return kObdiiStatusNotFound;
    value = record->IntValue;
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiPid::GetDataValueFloat(const PString& name, double& value) const
{
    const ObdiiPidStateValue* record = FindStateValue(name);
    if (!record || record->Type != kObdiiStateValueFloat)
        return kObdiiStatusNotFound;
    value = record->FloatValue;
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiPid::GetDataValueString(const PString& name, PString& value) const
{
    const ObdiiPidStateValue* record = FindStateValue(name);
    if (!record || record->Type != kObdiiStateValueString)
        return kObdiiStatusNotFound;
    value = record->StringValue;
    return kObdiiStatusSuccess;
}

void ObdiiPid::SetDataValue(const PArrayString& tags, const PString& value)
{
    // Walking by index stays valid although the setters are called inside the loop: each name is
    // already in the table, so they update the record and never add or move a key.
    for (uint32_t i = 0; i < m_StateValues.GetCount(); ++i) {
        ObdiiPidStateValue* record = StateValueAt(i);
        if (!record->MatchesTags(tags))
            continue;
        // The setters take the record's own name, level and tags back in.
        if (value.StartsWithChar(u'"')) {
            // The length without the opening quote, less one more if a closing quote is there. For
            // "on" in quotes, 4 characters give 3, then 2, and Mid(1, 2) yields on. A lone quote
            // gives length 0, and the test above zero keeps it from dropping to -1.
            int length = value.GetLength() - 1;
            if (length > 0 && value.EndsWithChar(u'"'))
                --length;
            SetDataValueString(record->Name, value.Mid(1, length), record->PersistenceLevel, record->Tags);
        } else if (record->Type == kObdiiStateValueInt || record->Type == kObdiiStateValueFloat) {
            double current = record->Type == kObdiiStateValueInt ? double(record->IntValue) : record->FloatValue;
            // Blanks go first so that "+ 5" is recognised and parsed like "+5". An empty result
            // has no first character to read, hence the 0 for the sign.
            PString text = ObdiiRemoveWhitespace(value);
            PChar sign = text.IsEmpty() ? 0 : text[0];
            // The operator is cut off before parsing so that a minus is not applied twice. On a
            // current value of 10, "-3" parses as 3 and gives 7; it does not set the value to -3.
            double operand = (sign == u'+' || sign == u'-' || sign == u'*' || sign == u'/')
                                 ? text.Mid(1, text.GetLength() - 1).ToDouble()
                                 : text.ToDouble();
            double result = operand;
            if (sign == u'+')
                result = current + operand;
            else if (sign == u'-')
                result = current - operand;
            else if (sign == u'*')
                result = current * operand;
            else if (sign == u'/')
                result = current / operand;
            // Integers are stored as floating point too, so no fraction is lost: an integer 10
            // with "/4" becomes 2.5, and from then on only GetDataValueFloat finds it.
            SetDataValueFloat(record->Name, result, record->PersistenceLevel, record->Tags);
        } else {
            // Text values have no operators: an unquoted "+5" is stored as those two characters,
            // and blanks are kept.
            SetDataValueString(record->Name, value, record->PersistenceLevel, record->Tags);
        }
    }
}

template <class Match>
void ObdiiPid::RemoveStateValuesWhere(Match match)
{
    // Removing shifts the table's key list, so the names are taken first.
    PArrayString names;
    for (uint32_t i = 0; i < m_StateValues.GetCount(); ++i) {
        if (match(*StateValueAt(i)))
            names.Add(m_StateValues.GetKeyAt(i));
    }
    for (uint32_t i = 0; i < names.GetCount(); ++i) {
        // The pointer is fetched before the entry is removed, because the table is the only place
        // that holds it.
        ObdiiPidStateValue* record = FindStateValue(names.GetAt(i));
        m_StateValues.Remove(names.GetAt(i));
        delete record;
    }
}

void ObdiiPid::RemoveStateValuesByLevel(uint32_t level)
{
    RemoveStateValuesWhere([level](const ObdiiPidStateValue& record) { return record.PersistenceLevel == level; });
}

void ObdiiPid::RemoveStateValuesByTags(const PArrayString& tags)
{
    // An empty tag list matches no record, so it removes nothing rather than everything.
    RemoveStateValuesWhere([&tags](const ObdiiPidStateValue& record) { return record.MatchesTags(tags); });
}

void ObdiiPid::RemoveAllStateValues()
{
    // The keys stay in place while the records are deleted, so StateValueAt can still look up each
    // following one; the table is emptied in one go afterwards.
    for (uint32_t i = 0; i < m_StateValues.GetCount(); ++i)
        delete StateValueAt(i);
    m_StateValues.RemoveAll();
}

void ObdiiPid::SaveStateValues(PXml* document, PXmlElement element, uint32_t level)
{
    if (!document || !element)
        return;
    for (uint32_t i = 0; i < m_StateValues.GetCount(); ++i) {
        const ObdiiPidStateValue* record = StateValueAt(i);
        if (record->PersistenceLevel != level)
            continue;
        PXmlElement child = nullptr;
        // The search looks at the name and not at the level, so a child written earlier under
        // another level is reused and its level is rewritten below. It stops at the first match.
        for (PXmlElement candidate = document->FirstChildElement(element); candidate && !child;
             candidate = document->NextSiblingElement(element, candidate)) {
            const PChar* name = document->GetElementName(candidate);
            if (PString(name) == u"data_value" &&
                record->Name.CompareNoCase(document->GetAttributeText(candidate, u"name")) == 0)
                child = candidate;
        }
        if (!child)
            child = document->AddChildElement(element, u"data_value");
        document->SetAttributeText(child, u"name", record->Name.GetText());
        // All three value attributes are written whatever the type. A reused child therefore shows
        // no leftover from a time when the value had another type.
        document->SetAttributeUInt32(child, u"type", record->Type);
        document->SetAttributeUInt32(child, u"value_int", record->IntValue);
        document->SetAttributeDouble(child, u"value_float", record->FloatValue);
        document->SetAttributeText(child, u"value_string", record->StringValue.GetText());
        document->SetAttributeUInt32(child, u"persistence_level", record->PersistenceLevel);
        document->SetAttributeText(child, u"tag", record->Tags.GetText());
    }
}

void ObdiiPid::LoadStateValues(PXml* document, PXmlElement element, uint32_t level)
{
    // Comes before the null check: loading from a missing element still empties the level, so no
    // values of an earlier state survive.
    RemoveStateValuesByLevel(level);
    if (!document || !element)
        return;
    for (PXmlElement child = document->FirstChildElement(element); child;
         child = document->NextSiblingElement(element, child)) {
        if (document->GetAttributeUInt32(child, u"persistence_level") != level)
            continue;
        // The document's texts live in a ring of buffers: copy them at once.
        PString name(document->GetAttributeText(child, u"name"));
        PString tags(document->GetAttributeText(child, u"tag"));
        // Only the attribute that belongs to the type is read. The setters find records by name
        // alone, so a loaded value takes over a record of the same name from another level and
        // moves it to this one.
        switch (document->GetAttributeUInt32(child, u"type")) {
        case kObdiiStateValueInt:
            SetDataValueInt(name, document->GetAttributeUInt32(child, u"value_int"), level, tags);
            break;
        case kObdiiStateValueFloat:
            SetDataValueFloat(name, document->GetAttributeDouble(child, u"value_float"), level, tags);
            break;
        case kObdiiStateValueString:
            SetDataValueString(name, PString(document->GetAttributeText(child, u"value_string")), level, tags);
            break;
        default:
            break;
        }
    }
}

//------------------------------------------------------------------------------
// Scripts

ObdiiStatusCode ObdiiPid::CompileScripts()
{
    PScriptContext* context = m_Instance ? m_Instance->GetPidScriptContext() : nullptr;
    ObdiiPidScriptObject* global = m_Instance ? m_Instance->GetPidScriptObject() : nullptr;
    for (uint32_t i = 0; i < kObdiiPidScriptCount; ++i) {
        // Skipping filled slots makes repeated calls cheap, which ReadValue relies on, as it calls
        // this on every read.
        if (m_CompiledScripts[i] || m_Scripts[i].IsEmpty())
            continue;
        PScript* compiled = new PScript();
        if (!compiled->Compile(context, global, m_Scripts[i], m_UniqueId, 1)) {
            // The slot stays null after a failure, so the next call tries this script again. A
            // null slot also means the default step would run in its place, so callers must check
            // the status before running any step.
            compiled->Destroy(context);
            delete compiled;
            return kObdiiStatusPidScriptCompileFailed;
        }
        m_CompiledScripts[i] = compiled;
    }
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiPid::RunScript(PScript* compiled)
{
    PScriptContext* context = m_Instance ? m_Instance->GetPidScriptContext() : nullptr;
    ObdiiPidScriptObject* global = m_Instance ? m_Instance->GetPidScriptObject() : nullptr;
    // The script object is shared by the parameters of the instance, so it has to be pointed at
    // this one before anything runs.
    if (global)
        global->SetPid(this);
    // Without this, a script that never reports a status would pass on the success left by the
    // previous run.
    m_ScriptStatus = kObdiiScriptStatusUnset;

    ObdiiStatusCode result;
    bool executed = false;
    if (context) {
        // Drops an earlier error so that the text logged below belongs to this run.
        context->ClearError();
        // Top-level variables of one run land on this scope and go with it.
        PScriptObject scope;
        // With the shared object as its prototype, the scope lets the script reach that object's
        // names while its own variables stay separate. If the scope cannot be created, the script
        // is not executed.
        executed = scope.CreateWithPrototype(context, global) && context->Execute(compiled, &scope);
    }
    if (executed) {
        // A script that runs to its end can still have failed: the result is what it reported, and
        // anything but 0 is logged and returned as it is.
        result = static_cast<ObdiiStatusCode>(m_ScriptStatus);
        if (m_ScriptStatus != 0)
            ObdiiLogPrint(kObdiiLogError, u"Script did not succeed, status: %d", m_ScriptStatus);
    } else {
        // Without a context nothing was run; the text is then empty and the call still ends in the
        // execute-failed status.
        PString error = context ? context->GetErrorText() : PString();
        ObdiiLogPrint(kObdiiLogError, u"Script failed: %s", error.GetText());
        result = kObdiiStatusScriptExecuteFailed;
    }

    // Reached after success and failure alike, so the shared object does not keep pointing at a
    // parameter that may be deleted later.
    if (global)
        global->SetPid(nullptr);
    return result;
}

// A plain text search of the conversion source. The shared prefix covers the three steps at once
// and leaves out DefaultScaleValue, which sends nothing. A mention in a script comment counts too,
// which errs towards using the adapter.
bool ObdiiPid::ScalingMayUseAdapter() const
{
    // The default steps a script reaches through ThisPid that send or read:
    // DefaultPreScan, DefaultPostScan, DefaultPrimaryValidate.
    return m_Scripts[kObdiiPidScriptConversion].Find(u"DefaultP") >= 0;
}

ObdiiStatusCode ObdiiPid::RunPreScan(uint32_t budgetMs)
{
    PScript* compiled = m_CompiledScripts[kObdiiPidScriptPreScan];
    // The budget reaches only the default step; a script is run without it.
    return compiled ? RunScript(compiled) : DefaultPreScan(budgetMs);
}

ObdiiStatusCode ObdiiPid::RunPostScan(uint32_t budgetMs)
{
    PScript* compiled = m_CompiledScripts[kObdiiPidScriptPostScan];
    return compiled ? RunScript(compiled) : DefaultPostScan(budgetMs);
}

ObdiiStatusCode ObdiiPid::RunPrimaryValidate()
{
    PScript* compiled = m_CompiledScripts[kObdiiPidScriptPrimaryValidate];
    return compiled ? RunScript(compiled) : DefaultPrimaryValidate();
}

ObdiiStatusCode ObdiiPid::RunSecondaryValidate()
{
    PScript* compiled = m_CompiledScripts[kObdiiPidScriptSecondaryValidate];
    // With no script there is nothing further to check, so the parameter passes.
    return compiled ? RunScript(compiled) : kObdiiStatusSuccess;
}

void ObdiiPid::PrepareScaledValue()
{
    m_ScaledValue.UniqueId = m_UniqueId;
    m_ScaledValue.PidValueType = 0;
    m_ScaledValue.EnglishValue = 0.0;
    m_ScaledValue.MetricValue = 0.0;
    m_ScaledValue.EnglishValueString.Clear();
    m_ScaledValue.MetricValueString.Clear();
    // The time is that of the reply and not of the scaling, so a value keeps its age however late
    // it is converted. The data id is not touched.
    m_ScaledValue.TimeStamp = m_RawValue.GetTimeStamp();
}

ObdiiStatusCode ObdiiPid::RunScaleValue()
{
    PScript* compiled = m_CompiledScripts[kObdiiPidScriptConversion];
    return compiled ? RunScript(compiled) : DefaultScaleValue();
}

//------------------------------------------------------------------------------
// Scaling and reading

ObdiiStatusCode ObdiiPid::DefaultScaleValue()
{
    double number = 0.0;
    PString text;
    uint32_t valueType;
    // Value type 1 goes with a number and 2 with text. The part that is not used keeps its initial
    // 0.0 or empty text and is stored like that.
    switch (m_DataType) {
    case kObdiiDataTypeUnm:
        valueType = 1;
        number = m_RawValue.GetBytesAsFloat64();
        break;
    case kObdiiDataTypeSnm:
        valueType = 1;
        number = m_RawValue.GetBytesAsFloat64Signed();
        break;
    case kObdiiDataTypeAscii:
        valueType = 2;
        // Each byte becomes one character without any trimming: the bytes 0x31 0x47 give "1G".
        for (uint32_t i = 0; i < m_RawValue.GetByteCount(); ++i)
            text.Append(static_cast<PChar>(m_RawValue.GetByte(i)));
        break;
    case kObdiiDataTypeEnm:
        valueType = 2;
        text = LookupEnumString(m_RawValue.GetBytesAsUint32());
        break;
    // Returns before the scaled value is touched, so whatever it held stays there. BCD, boolean
    // and the remaining types need a conversion script or an override.
    default:
        ObdiiLogPrint(kObdiiLogError, u"Error: ObdiiPid::DefaultScaleValue() is unimplemented for data type %d.",
                      int(m_DataType));
        return kObdiiStatusNotImplemented;
    }
    // No factor, offset or unit conversion: both unit systems get the same
    // value, and the precisions only say how it is shown.
    m_ScaledValue.UniqueId = m_UniqueId;
    m_ScaledValue.PidValueType = valueType;
    m_ScaledValue.EnglishValue = number;
    m_ScaledValue.MetricValue = number;
    m_ScaledValue.EnglishValueString = text;
    m_ScaledValue.MetricValueString = text;
    m_ScaledValue.TimeStamp = m_RawValue.GetTimeStamp();
    return kObdiiStatusSuccess;
}

PString ObdiiPid::LookupEnumString(uint32_t value) const
{
    for (uint32_t i = 0; i < m_EnumTexts.GetCount(); ++i) {
        // Both ends belong to the range, and the three arrays are read at the same index. With 0
        // to 3 as "Off" and 4 to 4 as "On", a 4 fails the first test and gives "On". Where ranges
        // overlap, the earlier entry wins.
        if (m_EnumLowValues.GetValue(i) <= value && value <= m_EnumHighValues.GetValue(i))
            return m_EnumTexts.GetAt(i);
    }
    return m_HasEnumDefault ? m_EnumDefaultText : PString(u"Unknown ENM Value");
}

ObdiiStatusCode ObdiiPid::ReadValue(bool freezeFrame, uint32_t frameNumber)
{
    (void)freezeFrame;
    (void)frameNumber;
    // The same limit serves as the budget of the pre-scan and, separately, as that of the
    // collecting loop.
    const uint32_t limit = ObdiiGetResponseTimeoutMs(m_Instance ? m_Instance->GetEnvironment() : nullptr);

    ObdiiStatusCode status = CompileScripts();
    if (status != kObdiiStatusSuccess)
        return status;
    status = RunPreScan(limit);
    if (status != kObdiiStatusSuccess)
        return status;

    // Started only after the pre-scan has returned, so the time spent on sending is not taken from
    // the time allowed for the reply.
    PStopwatch stopwatch;
    stopwatch.Start();
    for (;;) {
        // Runs at least once, each time with what is left of the limit. With a limit of 200 ms, a
        // call made after 150 ms is given the remaining 50.
        status = RunPostScan(stopwatch.GetRemainingMs(limit));
        if (status == kObdiiStatusSuccess)
            return RunScaleValue();
        // Only "more processing" leads to another round; any other failure ends the read at once.
        // When the time is up, that same status is returned, so a caller sees it instead of a
        // separate time-out code.
        if (status != kObdiiStatusMoreProcessingRequired || stopwatch.GetElapsedMs() >= limit)
            return status;
    }
}
