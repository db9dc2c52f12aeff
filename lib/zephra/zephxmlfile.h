#pragma once
// Dashboard files (".zph"): one XML document, root "kvx_zeph_tree", kept in
// the encoded file container. Reading parses with pugixml and builds the tree
// through CreateObjectByType, each object reading its own attribute elements;
// writing builds a TinyXML document from the objects' own elements and saves
// it in the container with encoder type 6 (zlib). Both containers and plain
// XML files are read.
//
//   kvx_zeph_tree
//     kvx_zephboard  major_version="1" minor_version="0" open_password="" edit_password=""
//       zephboard_object
//         zeph_object                    the dashboard root
//           zeph_object_type             type id, decimal
//           zeph_object_properties       the object's attribute elements
//           zeph_object_children         one zeph_object per child, drawing order
//
// Files come from downloaded skin sets, so reading is bounded: a decoded
// document longer than the XML loaders' size limit (PXmlGetDocumentSizeLimit)
// is not parsed (code 1), objects nest at most ZEPH_FILE_MAX_NESTING levels
// below the root and a file holds at most ZEPH_FILE_MAX_OBJECTS objects
// (code 2 beyond either). The
// root's children must be layers and no root may appear below the top (2):
// anything else would be drawn as a layer without a cache. Other objects are
// read wherever a file puts them.
//
// The passwords are a lock of the user interface, stored in clear by the
// format; they are never logged. Each load and save shows the busy cursor and
// asks for passwords through the hooks of zephuihooks.h.
//
// UI thread only.

#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/pstring.h"
#include "foundation/pxml.h"

class PFile;
class TiXmlDocument;
class TiXmlElement;
class ZephObject;
class Zephboard;

// Results of reading and writing (the host only tests for 0).
enum ZephXmlFileResult : uint32_t {
    ZEPH_FILE_OK = 0,
    // Reading: the file cannot be opened, read or parsed, or its document is
    // too large. Writing: the file cannot be opened, written or closed.
    ZEPH_FILE_ERR_FILE = 1,
    // A wrong root element, a missing "kvx_zephboard" or version attribute,
    // an object element that is not "zeph_object" or lacks its properties or
    // children, a misplaced layer or root, or the nesting or object limit.
    ZEPH_FILE_ERR_STRUCTURE = 2,
    ZEPH_FILE_ERR_VERSION = 3,       // "major_version" is not "1"
    ZEPH_FILE_ERR_TYPE = 4,          // a type id not that of the object read into
    ZEPH_FILE_ERR_OPEN_PASSWORD = 5,
    ZEPH_FILE_ERR_EDIT_PASSWORD = 6,
    ZEPH_FILE_ERR_UNKNOWN_TYPE = 7,  // a type id the factory does not know
    ZEPH_FILE_ERR_NOTHING = 8,       // writing a null object
};

// What a result means, in English, for tools and logs.
const char* ZephXmlFileResultText(uint32_t code);

enum : uint32_t {
    ZEPH_FILE_MAX_NESTING = 64,
    ZEPH_FILE_MAX_OBJECTS = 100000,
};

class ZephXmlFile {
public:
    ZephXmlFile();
    virtual ~ZephXmlFile();
    ZephXmlFile(const ZephXmlFile&) = delete;
    ZephXmlFile& operator=(const ZephXmlFile&) = delete;

    // Reads the file at path into the dashboard. The host asks for the open
    // password, the editor for the edit password. On failure the dashboard
    // keeps what was built so far.
    uint32_t LoadFromFile(const PString& path, Zephboard* dashboard, bool askOpenPassword, bool askEditPassword);
    // The same from a file that is open and positioned at the document; the
    // file stays open and the caller's.
    uint32_t LoadFromStream(PFile* file, Zephboard* dashboard, bool askOpenPassword, bool askEditPassword);
    // Writes the tree under object (normally a dashboard) as a new file,
    // replacing the old one only once the new one is complete.
    uint32_t SaveToFile(const PString& path, ZephObject* object);
    // The same into an open file, which stays open and the caller's.
    uint32_t SaveToStream(PFile* file, ZephObject* object);

    // The steps under the document's root element. Reading checks the
    // versions and passwords, then reads the root object element into the
    // dashboard.
    uint32_t ReadDashboardElement(PXml* doc, PXmlElement root, Zephboard* dashboard, bool askOpenPassword,
                                  bool askEditPassword);
    // Reads one object element into object (which must have its type):
    // deletes its children, reads its attributes, then creates, appends and
    // reads every child element in order. The first failure ends the read;
    // the objects read so far stay in the tree.
    uint32_t ReadObjectElement(PXml* doc, PXmlElement element, ZephObject* object);
    uint32_t WriteDashboardElement(TiXmlElement* root, ZephObject* object);
    void WriteObjectElement(TiXmlElement* parent, ZephObject* object);

    // Where the last read stopped, as an element path such as
    // "/kvx_zeph_tree/kvx_zephboard/zephboard_object/zeph_object/
    // zeph_object_children/zeph_object[2]" (1-based element positions);
    // empty after a read that succeeded or failed before parsing.
    const PString& GetErrorPath() const { return m_ErrorPath; }
    // Whether the last read got as far as replacing the dashboard's objects
    // and settings with the file's: a read refused before that (unreadable
    // file, wrong root or version, refused password) left the dashboard as
    // it was.
    bool HasReplacedContent() const { return m_ReplacedContent; }

private:
    uint32_t ReadBoard(PXml* doc, PXmlElement root, Zephboard* dashboard, bool askOpenPassword, bool askEditPassword);
    // Checks the root element of a parsed document, then the dashboard step.
    uint32_t ReadDocument(PXml* doc, Zephboard* dashboard, bool askOpenPassword, bool askEditPassword);
    // typeRead: the object was made from the type its element holds.
    uint32_t ReadObject(PXml* doc, PXmlElement element, ZephObject* object, uint32_t depth, bool typeRead);
    uint32_t AskPassword(PXml* doc, PXmlElement board, const PChar* attribute, const PString& message,
                         uint32_t failure);
    // Builds the document of the tree under object and hands it to save.
    uint32_t SaveDocument(ZephObject* object, const std::function<bool(TiXmlDocument*)>& save);
    // Records the path of the element at the end of the trail; the code is
    // passed through.
    uint32_t Fail(uint32_t code, PXml* doc, PXmlElement element);

    PString m_ErrorPath;
    // The path of the element ReadObjectElement starts at, while the
    // dashboard step reads.
    PString m_PathPrefix;
    // 1-based positions of the object elements being read, below the root
    // object.
    std::vector<uint32_t> m_Trail;
    uint32_t m_ObjectsRead;
    bool m_ReplacedContent;
};
