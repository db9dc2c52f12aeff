/*
 * Loads a tree of dashboard objects from XML and saves it back. Both load methods parse a document
 * and pass it down through the root check, the version and password checks and the recursive
 * object reader; both save methods build a document in memory and hand it to a callback that
 * stores it. The reading steps share the error path, its prefix, the trail of positions and the
 * object count, so one instance handles one read at a time. The error path and the replaced flag
 * stay set afterwards for the caller to query. What the writer emits must keep satisfying the
 * reader's checks, since the two share the element names below.
 */
#include "zephra/zephxmlfile.h"

#include <tinyxml.h>

#include <cstring>
#include <functional>
#include <memory>

#include <wx/intl.h>

#include "foundation/pfile.h"
#include "foundation/ptinyxmlhelpers.h"
#include "foundation/pxmlpugixml.h"
#include "zephra/zephboard.h"
#include "zephra/zephfactory.h"
#include "zephra/zephuihooks.h"

namespace {

const PChar kRootName[] = u"kvx_zeph_tree";
const PChar kBoardName[] = u"kvx_zephboard";
const PChar kHolderName[] = u"zephboard_object";
const PChar kObjectName[] = u"zeph_object";
const PChar kTypeName[] = u"zeph_object_type";
const PChar kPropertiesName[] = u"zeph_object_properties";
const PChar kChildrenName[] = u"zeph_object_children";

// Null equals nothing here, not even another null, so a missing name or attribute fails the
// comparison without a separate test. Lengths are compared first: "1" and "10" differ before any
// character is looked at.
bool SameText(const PChar* a, const PChar* b)
{
    return a != nullptr && b != nullptr && PString::TextLength(a) == PString::TextLength(b) &&
           std::char_traits<PChar>::compare(a, b, PString::TextLength(a)) == 0;
}

}  // namespace

// Takes a plain number instead of the enum, so a value outside the list still gets a text. The
// strings are literals, so the caller has nothing to free.
const char* ZephXmlFileResultText(uint32_t code)
{
    switch (code) {
    case ZEPH_FILE_OK:
        return "success";
    case ZEPH_FILE_ERR_FILE:
        return "the file cannot be opened, read, parsed or written, or its document is too large";
    case ZEPH_FILE_ERR_STRUCTURE:
        return "wrong structure: a wrong root, a missing element or version attribute, a misplaced layer or "
               "dashboard, or too many or too deeply nested objects";
    case ZEPH_FILE_ERR_VERSION:
        return "the major version is not 1";
    case ZEPH_FILE_ERR_TYPE:
        return "an object's type id does not match the object it is read into";
    case ZEPH_FILE_ERR_OPEN_PASSWORD:
        return "wrong open password";
    case ZEPH_FILE_ERR_EDIT_PASSWORD:
        return "wrong edit password";
    case ZEPH_FILE_ERR_UNKNOWN_TYPE:
        return "an object has an unknown type id";
    case ZEPH_FILE_ERR_NOTHING:
        return "nothing to write";
    default:
        return "unknown result";
    }
}

ZephXmlFile::ZephXmlFile() : m_ObjectsRead(0), m_ReplacedContent(false) {}

ZephXmlFile::~ZephXmlFile() = default;

// ---- loading ----

uint32_t ZephXmlFile::LoadFromFile(const PString& path, Zephboard* dashboard, bool askOpenPassword,
                                   bool askEditPassword)
{
    // The path and the flag are reset before parsing, so a file that cannot be parsed does not
    // leave the outcome of an earlier read behind.
    ZephBusyScope busy;
    m_ErrorPath.Clear();
    m_ReplacedContent = false;
    PXmlPugiXml doc(PXML_TEXT_UTF16);
    if (!doc.LoadFromPath(path))
        return ZEPH_FILE_ERR_FILE;
    return ReadDocument(&doc, dashboard, askOpenPassword, askEditPassword);
}

uint32_t ZephXmlFile::LoadFromStream(PFile* file, Zephboard* dashboard, bool askOpenPassword, bool askEditPassword)
{
    ZephBusyScope busy;
    m_ErrorPath.Clear();
    m_ReplacedContent = false;
    PXmlPugiXml doc(PXML_TEXT_UTF16);
    // The null test comes first, so a missing file gives the same result as one that cannot be
    // parsed.
    if (file == nullptr || !doc.LoadFromFile(file))
        return ZEPH_FILE_ERR_FILE;
    return ReadDocument(&doc, dashboard, askOpenPassword, askEditPassword);
}

uint32_t ZephXmlFile::ReadDocument(PXml* doc, Zephboard* dashboard, bool askOpenPassword, bool askEditPassword)
{
    PXmlElement root = doc->GetRootElement();
    if (root == nullptr || !SameText(doc->GetElementName(root), kRootName)) {
        // The prefix is not set yet at this point, so the path is put together by hand: a root
        // named "abc" is reported as "/abc".
        m_ErrorPath = u"/";
        m_ErrorPath += doc->GetElementName(root);
        return ZEPH_FILE_ERR_STRUCTURE;
    }
    return ReadDashboardElement(doc, root, dashboard, askOpenPassword, askEditPassword);
}

// Wraps ReadBoard so that the prefix is set before it and cleared after it, whichever of its early
// returns is taken. A later direct call of ReadObjectElement then reports paths without a leftover
// prefix.
uint32_t ZephXmlFile::ReadDashboardElement(PXml* doc, PXmlElement root, Zephboard* dashboard, bool askOpenPassword,
                                           bool askEditPassword)
{
    m_ErrorPath.Clear();
    m_PathPrefix = u"/kvx_zeph_tree/kvx_zephboard";
    uint32_t result = ReadBoard(doc, root, dashboard, askOpenPassword, askEditPassword);
    m_PathPrefix.Clear();
    return result;
}

uint32_t ZephXmlFile::ReadBoard(PXml* doc, PXmlElement root, Zephboard* dashboard, bool askOpenPassword,
                                bool askEditPassword)
{
    PXmlElement board = doc->FindChildElement(root, kBoardName);
    // The minor version only has to be present; its value is not looked at. The major version is
    // compared as text, so "01" is refused just like "2".
    if (board == nullptr || doc->FindAttribute(board, u"major_version") == nullptr ||
        doc->FindAttribute(board, u"minor_version") == nullptr) {
        m_ErrorPath = m_PathPrefix;
        return ZEPH_FILE_ERR_STRUCTURE;
    }
    if (!SameText(doc->GetAttributeValueByName(board, u"major_version"), u"1")) {
        m_ErrorPath = m_PathPrefix;
        return ZEPH_FILE_ERR_VERSION;
    }
    // The questions come before any object is touched, so a refused password leaves the
    // dashboard's objects in place. With both flags set, the open password is asked for first, and
    // failing it skips the edit question.
    if (askOpenPassword) {
        uint32_t result = AskPassword(doc, board, u"open_password",
                                      PString(_("Please enter the password to open this dashboard:")),
                                      ZEPH_FILE_ERR_OPEN_PASSWORD);
        if (result != ZEPH_FILE_OK)
            return result;
    }
    if (askEditPassword) {
        uint32_t result = AskPassword(doc, board, u"edit_password",
                                      PString(_("Please enter the password to edit this dashboard:")),
                                      ZEPH_FILE_ERR_EDIT_PASSWORD);
        if (result != ZEPH_FILE_OK)
            return result;
    }
    PXmlElement holder = doc->FindChildElement(board, kHolderName);
    // The prefix grows before the holder is tested, so the reported path names the missing element
    // itself rather than its parent.
    m_PathPrefix += u"/zephboard_object";
    if (holder == nullptr) {
        m_ErrorPath = m_PathPrefix;
        return ZEPH_FILE_ERR_STRUCTURE;
    }
    m_PathPrefix += u"/";
    // A holder without an object element needs no test here: ReadObject refuses a null element as
    // a wrong structure.
    const uint32_t result = ReadObjectElement(doc, doc->FindChildElement(holder, kObjectName), dashboard);
    // The passwords the questions above are asked for are the dashboard's:
    // saved, they are written to both places, so the file asks the same
    // questions again. The root's own password elements may say otherwise
    // (a file written elsewhere), but they never guarded anything.
    if (dashboard != nullptr)
        dashboard->SetPasswords(PString(doc->GetAttributeValueByName(board, u"open_password")),
                                PString(doc->GetAttributeValueByName(board, u"edit_password")));
    return result;
}

uint32_t ZephXmlFile::AskPassword(PXml* doc, PXmlElement board, const PChar* attribute, const PString& message,
                                  uint32_t failure)
{
    PString expected(doc->GetAttributeValueByName(board, attribute));
    // An empty password means there is no lock, so the user is not asked and the step succeeds.
    if (expected.IsEmpty())
        return ZEPH_FILE_OK;
    const ZephUiHooks& hooks = ZephGetUiHooks();
    PString caption(_("This Dashboard Requires a Password"));
    // Without a hook the answer stays empty, and since the expected password is not empty here,
    // the read is refused rather than let through. There is one attempt per load: a wrong answer
    // shows the error and ends the read.
    PString answer = hooks.askPassword != nullptr ? hooks.askPassword(message, caption) : PString();
    if (answer.Compare(expected) == 0)
        return ZEPH_FILE_OK;
    if (hooks.showError != nullptr)
        hooks.showError(PString(_("Invalid Password!")), PString(_("Error")));
    m_ErrorPath = m_PathPrefix;
    return failure;
}

uint32_t ZephXmlFile::ReadObjectElement(PXml* doc, PXmlElement element, ZephObject* object)
{
    m_ErrorPath.Clear();
    m_Trail.clear();
    // The starting object counts towards the limit too, so ZEPH_FILE_MAX_OBJECTS leaves room for
    // 99999 objects below it.
    m_ObjectsRead = 1;
    return object != nullptr ? ReadObject(doc, element, object, 0, false) : Fail(ZEPH_FILE_ERR_TYPE, doc, element);
}

// Works depth first: an element is checked, the object is emptied and given its attributes, and
// then each child is created, appended and read by a recursive call before its next sibling. Depth
// is 0 for the starting object and grows by one per level.
uint32_t ZephXmlFile::ReadObject(PXml* doc, PXmlElement element, ZephObject* object, uint32_t depth, bool typeRead)
{
    PXmlElement properties = nullptr;
    PXmlElement children = nullptr;
    if (element != nullptr && SameText(doc->GetElementName(element), kObjectName)) {
        properties = doc->FindChildElement(element, kPropertiesName);
        children = doc->FindChildElement(element, kChildrenName);
    }
    // One test covers a null element, a wrong element name and a missing properties or children
    // element, because the two pointers stay null in each case. It runs before the object is
    // changed.
    if (properties == nullptr || children == nullptr)
        return Fail(ZEPH_FILE_ERR_STRUCTURE, doc, element);
    // A child was made from the type its element holds.
    if (!typeRead && doc->GetChildUInt32(element, kTypeName) != static_cast<uint32_t>(object->GetTypeId()))
        return Fail(ZEPH_FILE_ERR_TYPE, doc, element);
    // Set just before the first change to the starting object, after its structure and type were
    // accepted. Nested calls need not set it again.
    if (depth == 0)
        m_ReplacedContent = true;
    object->DeleteAllChildren();
    object->ReadXmlAttributes(doc, properties);
    // Depends on the object's type, not on the depth, so reading a different kind of object at
    // depth 0 does not limit its children to layers.
    bool isRoot = object->GetTypeId() == ZEPH_TYPE_DASHBOARD;
    uint32_t position = 0;
    for (PXmlElement item = doc->FirstChildElement(children); item != nullptr;
         item = doc->NextSiblingElement(children, item)) {
        // The position is pushed before the checks, so a failure on this child is reported with
        // its place. It is popped only after the child was read completely; on failure the trail
        // must stay as it is until Fail has used it.
        m_Trail.push_back(++position);
        // With a limit of 64, children at depth 64 are accepted and their own children refused.
        // Testing before the child is created bounds both the recursion and the number of objects
        // made.
        if (depth + 1 > ZEPH_FILE_MAX_NESTING || ++m_ObjectsRead > ZEPH_FILE_MAX_OBJECTS)
            return Fail(ZEPH_FILE_ERR_STRUCTURE, doc, item);
        int32_t type = static_cast<int32_t>(doc->GetChildUInt32(item, kTypeName));
        ZephObject* child = CreateObjectByType(type);
        if (child == nullptr)
            return Fail(ZEPH_FILE_ERR_UNKNOWN_TYPE, doc, item);
        // Drawing takes every child of the root for a layer with a cache.
        if (type == ZEPH_TYPE_DASHBOARD || (isRoot && type != ZEPH_TYPE_LAYER)) {
            // The child is not in the tree yet, so it has to be deleted here. Once appended it
            // belongs to the tree, which is why a failed recursive read below deletes nothing.
            delete child;
            return Fail(ZEPH_FILE_ERR_STRUCTURE, doc, item);
        }
        object->AppendChild(child);
        uint32_t result = ReadObject(doc, item, child, depth + 1, true);
        if (result != ZEPH_FILE_OK)
            return result;
        m_Trail.pop_back();
    }
    return ZEPH_FILE_OK;
}

uint32_t ZephXmlFile::Fail(uint32_t code, PXml* doc, PXmlElement element)
{
    // The first recorded place wins, so a later call cannot replace it with a less exact one.
    // ReadObjectElement clears the path beforehand for this reason.
    if (!m_ErrorPath.IsEmpty())
        return code;
    m_ErrorPath = m_PathPrefix;
    m_ErrorPath += kObjectName;
    // Each trail entry adds one level. A trail of 2, 1 gives
    // zeph_object/zeph_object_children/zeph_object[2]/zeph_object_children/zeph_object[1] after
    // the prefix. An empty trail names the starting object alone.
    for (size_t i = 0; i < m_Trail.size(); i++) {
        m_ErrorPath += u"/";
        m_ErrorPath += kChildrenName;
        m_ErrorPath += u"/";
        // Every element on the way passed the name check; the last one is
        // shown with its own name.
        const PChar* name = i + 1 < m_Trail.size() ? kObjectName : doc->GetElementName(element);
        m_ErrorPath += (name != nullptr && name[0] != 0) ? name : u"#text";
        m_ErrorPath += u"[";
        m_ErrorPath += PString().SetUnsigned(m_Trail[i]);
        m_ErrorPath += u"]";
    }
    return code;
}

// ---- saving ----

uint32_t ZephXmlFile::SaveToFile(const PString& path, ZephObject* object)
{
    ZephBusyScope busy;
    // Capturing the path by reference is enough, because the callback runs before SaveDocument
    // returns.
    return SaveDocument(object, [&path](TiXmlDocument* document) {
        return TinyXmlSaveDocumentToPath(path, document, PXML_SAVE_CONTAINER_ZLIB);
    });
}

uint32_t ZephXmlFile::SaveToStream(PFile* file, ZephObject* object)
{
    ZephBusyScope busy;
    return SaveDocument(object, [file](TiXmlDocument* document) {
        return file != nullptr && TinyXmlSaveDocumentToFile(file, document, PXML_SAVE_CONTAINER_ZLIB);
    });
}

uint32_t ZephXmlFile::SaveDocument(ZephObject* object, const std::function<bool(TiXmlDocument*)>& save)
{
    // Tested before the callback can run, so a null object does not touch an existing file.
    if (object == nullptr)
        return ZEPH_FILE_ERR_NOTHING;
    TiXmlDocument* document = TinyXmlNewDocument();
    WriteDashboardElement(TinyXmlCreateRootElement(document, kRootName), object);
    bool saved = save(document);
    // The document is released whether or not saving worked; the callback only borrows it.
    TinyXmlDeleteDocument(document);
    return saved ? ZEPH_FILE_OK : ZEPH_FILE_ERR_FILE;
}

uint32_t ZephXmlFile::WriteDashboardElement(TiXmlElement* root, ZephObject* object)
{
    if (object == nullptr)
        return ZEPH_FILE_ERR_NOTHING;
    // Any tree can be written; only a dashboard has passwords.
    const Zephboard* dashboard = dynamic_cast<const Zephboard*>(object);
    TiXmlElement* board = TinyXmlAddChildElement(root, kBoardName);
    TinyXmlAddAttribute(board, u"major_version", u"1");
    TinyXmlAddAttribute(board, u"minor_version", u"0");
    // Other objects get empty passwords, which AskPassword takes as no lock, so the attributes are
    // present in either case.
    TinyXmlAddAttribute(board, u"open_password", dashboard != nullptr ? dashboard->GetOpenPassword().GetText() : u"");
    TinyXmlAddAttribute(board, u"edit_password", dashboard != nullptr ? dashboard->GetEditPassword().GetText() : u"");
    WriteObjectElement(TinyXmlAddChildElement(board, kHolderName), object);
    return ZEPH_FILE_OK;
}

// Builds the element completely, including all descendants through recursion, before linking it to
// the parent. Siblings are written in list order, which is the order ReadObject appends them in.
void ZephXmlFile::WriteObjectElement(TiXmlElement* parent, ZephObject* object)
{
    TiXmlElement* element = TinyXmlNewElement(kObjectName);
    TinyXmlSetChildElementUInt(element, kTypeName, static_cast<uint32_t>(object->GetTypeId()));
    TiXmlElement* properties = TinyXmlNewElement(kPropertiesName);
    object->WriteXmlAttributes(properties);
    // Written even for an object without children, because ReadObject refuses an element that
    // lacks it.
    TiXmlElement* children = TinyXmlNewElement(kChildrenName);
    for (ZephObject* child = object->GetFirstChild(); child != nullptr; child = child->GetNext())
        WriteObjectElement(children, child);
    TinyXmlLinkChild(element, properties);
    TinyXmlLinkChild(element, children);
    // A failed link leaves the new element without a parent, so it is freed here together with
    // everything below it.
    if (TinyXmlLinkChild(parent, element) == nullptr)
        TinyXmlDeleteDocument(element);
}
