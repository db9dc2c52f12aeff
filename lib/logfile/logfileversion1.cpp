/*
 * Writes a whole log as one XML document and rebuilds the log from such a document. Save checks
 * the extra-info names, builds the tree from the inherited fields and the frame store, and writes
 * it out in a single step at the end. Load clears the object, parses the file, checks root,
 * password and the four required sections, then hands the frames to the store one by one. Both
 * hold m_Mutex throughout and ask the progress callback between steps, where an answer of 0 means
 * stop.
 */
#include "logfile/logfileversion1.h"

#include "foundation/pxmlpugixml.h"
#include "foundation/pxmltinyxml.h"
#include "logfile/logfilexml.h"

namespace {

const PChar* const kRoot = u"kvx_log_file";
const PChar* const kFrame = u"log_data_frame";
const PChar* const kValue = u"parameter_value";

bool Stop(LogFileProgressCallback callback, void* userData, double percent)
{
    // Without a callback nothing stops the work.
    return callback && callback(percent, userData) == 0;
}

// What the XML reader takes for an element name. Extra-info names become
// element names, and one that is not a name would make the whole file
// unreadable.
bool IsElementName(const PString& name)
{
    if (name.IsEmpty())
        return false;
    for (int i = 0; i < name.GetLength(); ++i) {
        PChar c = name[i];
        // Units from 0x80 up all pass as letters. Digits, '-', '.' and ':' pass only after the
        // first place, so "a-1" is taken and "1a" is refused.
        bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c >= 0x80;
        bool more = (c >= u'0' && c <= u'9') || c == u'-' || c == u'.' || c == u':';
        if (!letter && (i == 0 || !more))
            return false;
    }
    return true;
}

}  // namespace

LogFileVersion1::LogFileVersion1() = default;
LogFileVersion1::~LogFileVersion1() = default;

uint32_t LogFileVersion1::Save(PFile* file, const PChar* password, LogFileProgressCallback callback, void* userData)
{
    PMutexLocker lock(m_Mutex);
    if (Stop(callback, userData, 0))
        return LOGFILE_STOPPED;
    // One unusable name refuses the whole save, and it does so before the document is begun.
    for (uint32_t i = 0; i < m_ExtraInfoNames.GetCount(); ++i)
        if (!IsElementName(m_ExtraInfoNames.GetAt(i)))
            return LOGFILE_ERR_NOT_SUPPORTED;

    PXmlTinyXml xml(PXML_TEXT_UTF16);
    xml.NewDocument();
    PXmlElement root = xml.CreateRootElement(kRoot);
    // An empty attribute stands for no password: Load compares the stored one only when it is not
    // empty.
    xml.AddAttribute(root, u"password", password ? password : u"");
    xml.AddAttribute(root, u"major_version", u"1");
    xml.AddAttribute(root, u"minor_version", u"0");
    xml.SetChildText(root, u"vin", m_Vin.GetText());
    xml.SetChildText(root, u"comment", m_Comment.GetText());
    PXmlElement extra = xml.AddChildElement(root, u"extra_info");
    for (uint32_t i = 0; i < m_ExtraInfoNames.GetCount(); ++i)
        xml.SetChildText(extra, m_ExtraInfoNames.GetAt(i).GetText(), m_ExtraInfoValues.GetAt(i).GetText());
    PXmlElement data = xml.AddChildElement(root, u"log_file_data");
    xml.SetChildUInt64(data, u"log_file_start_time", m_StartTime);

    uint32_t count = m_FrameStore->GetCount();
    for (uint32_t i = 0; i < count; ++i) {
        const LogDataFrame* frame = m_FrameStore->GetFrame(i);
        // This return comes before SaveToFile, so the file gets no partial document when the store
        // cannot give a frame back.
        if (!frame)
            return LOGFILE_ERR_READ;
        PXmlElement element = xml.AddChildElement(data, kFrame);
        xml.SetChildBool(element, u"pause_frame", frame->IsPauseFrame());
        xml.SetChildUInt64(element, u"frame_time", frame->GetTimeStamp());
        for (uint32_t v = 0; v < frame->GetValueCount(); ++v) {
            // DataId, PidValueType and TimeStamp are not written, so they do not survive a save
            // and reload in this format.
            const PidValueRecord* value = frame->PeekValueAt(v);
            PXmlElement item = xml.AddChildElement(element, kValue);
            xml.SetChildText(item, u"pid", value->UniqueId.GetText());
            xml.SetChildDouble(item, u"metric_value", value->MetricValue);
            xml.SetChildDouble(item, u"english_value", value->EnglishValue);
            xml.SetChildText(item, u"metric_value_string", value->MetricValueString.GetText());
            xml.SetChildText(item, u"english_value_string", value->EnglishValueString.GetText());
        }
        // A stop keeps the frames built so far and still saves them.
        if (Stop(callback, userData, double(i) / double(count) * 75))
            break;
    }
    bool saved = xml.SaveToFile(file, PXML_SAVE_CONTAINER_ZLIB);
    xml.CloseDocument();
    // The callback is asked here even after a stop in the loop, and this answer picks the result:
    // if it is not 0 now, the caller learns whether the write worked.
    if (Stop(callback, userData, 100))
        return LOGFILE_STOPPED;
    return saved ? LOGFILE_OK : LOGFILE_ERR_NOT_SUPPORTED;
}

uint32_t LogFileVersion1::Load(PFile* file, const PChar* password, LogFileProgressCallback callback, void* userData)
{
    PMutexLocker lock(m_Mutex);
    Clear();
    if (Stop(callback, userData, 0))
        return LOGFILE_STOPPED;
    PXmlPugiXml xml(PXML_TEXT_UTF16);
    if (!xml.LoadFromFile(file))
        return LOGFILE_ERR_NOT_XML_LOG;
    if (Stop(callback, userData, 35))
        return LOGFILE_STOPPED;
    PXmlElement root = xml.GetRootElement();
    if (!root || PString(xml.GetElementName(root)).CompareNoCase(kRoot) != 0)
        return LOGFILE_ERR_NOT_XML_LOG;
    // Read for completeness; no version-1 file differs by them.
    (void)xml.GetAttributeUInt32(root, u"major_version");
    (void)xml.GetAttributeUInt32(root, u"minor_version");
    PString stored = xml.GetAttributeValueByName(root, u"password");
    // A protected file is refused before any of its content is taken over, and a null password
    // counts as a wrong one. A password given for a file that stores none is ignored.
    if (!stored.IsEmpty() && (!password || !stored.IsEqual(password)))
        return LOGFILE_ERR_PASSWORD;
    PXmlElement vin = xml.FindChildElement(root, u"vin");
    PXmlElement comment = xml.FindChildElement(root, u"comment");
    PXmlElement extra = xml.FindChildElement(root, u"extra_info");
    PXmlElement data = xml.FindChildElement(root, u"log_file_data");
    // All four sections must be present, though they may be empty; Save creates each of them even
    // when there is nothing to put in.
    if (!vin || !comment || !extra || !data)
        return LOGFILE_ERR_NOT_XML_LOG;
    m_Vin = xml.GetElementText(vin);
    m_Comment = xml.GetElementText(comment);
    for (PXmlElement pair = LogFileFirstElement(xml, extra); pair; pair = LogFileNextElement(xml, extra, pair)) {
        PString name = xml.GetElementName(pair);
        AddExtraInfo(name, xml.GetElementText(pair));
    }

    m_StartTime = xml.GetChildUInt64(data, u"log_file_start_time");
    uint32_t n = 0;
    // Counted first to scale the progress. Every child element counts, log_file_start_time
    // included, so with 10 children index 5 reports 5 / 10 * 64 + 35 = 67 percent.
    for (PXmlElement child = LogFileFirstElement(xml, data); child; child = LogFileNextElement(xml, data, child))
        ++n;
    bool stopped = false;
    uint32_t i = 0;
    for (PXmlElement child = LogFileFirstElement(xml, data); child && !stopped;
         child = LogFileNextElement(xml, data, child), ++i) {
        if (PString(xml.GetElementName(child)).IsEqual(kFrame)) {
            LogDataFrame* frame = new LogDataFrame;
            if (xml.GetChildBool(child, u"pause_frame"))
                frame->SetPauseFrame();
            frame->SetTimeStamp(xml.GetChildUInt64(child, u"frame_time"));
            for (PXmlElement item = LogFileFirstElement(xml, child); item;
                 item = LogFileNextElement(xml, child, item)) {
                // The frame's pause_frame and frame_time elements lie beside the values and are
                // passed over here.
                if (!PString(xml.GetElementName(item)).IsEqual(kValue))
                    continue;
                PidValueRecord* value = new PidValueRecord;
                value->UniqueId = xml.GetChildText(item, u"pid");
                value->MetricValue = xml.GetChildDouble(item, u"metric_value");
                value->EnglishValue = xml.GetChildDouble(item, u"english_value");
                value->MetricValueString = xml.GetChildText(item, u"metric_value_string");
                value->EnglishValueString = xml.GetChildText(item, u"english_value_string");
                // The format carries no type, so each value gets type 1 and keeps both its numbers
                // and its strings.
                value->PidValueType = 1;
                frame->AddValue(value, true);
            }
            // The frame must be complete before this call, as it is neither touched nor deleted
            // here afterwards, whatever the result.
            if (!StoreLoadedFrame(frame))
                return LOGFILE_ERR_WRITE;
        }
        // A stop ends reading here, without selecting a frame.
        stopped = Stop(callback, userData, double(i) / double(n) * 64 + 35);
    }
    if (!stopped)
        SeekFrame(0);
    xml.CloseDocument();
    if (Stop(callback, userData, 100))
        return LOGFILE_STOPPED;
    return LOGFILE_OK;
}
