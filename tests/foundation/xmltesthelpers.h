/*
 * Lets one test body run against both XML document kinds, created through the shared PXml
 * interface with UTF-16 text, and converts wide text to UTF-8 so that expectations compare and
 * print as plain strings.
 */
#pragma once
// Shared by the XML tests: both document kinds behind one factory, fixture
// paths, and UTF-16 <-> std::string for readable expectations.

#include <memory>
#include <ostream>
#include <string>

#include "foundation/pxml.h"
#include "foundation/pxmlpugixml.h"
#include "foundation/pxmltinyxml.h"

namespace xmltest {

enum class Kind { TinyXml, PugiXml };

inline std::unique_ptr<PXml> MakeXml(Kind kind)
{
    if (kind == Kind::TinyXml)
        return std::make_unique<PXmlTinyXml>(PXML_TEXT_UTF16);
    return std::make_unique<PXmlPugiXml>(PXML_TEXT_UTF16);
}

inline const char* KindName(Kind kind)
{
    return kind == Kind::TinyXml ? "TinyXml" : "PugiXml";
}

inline void PrintTo(Kind kind, std::ostream* out)
{
    *out << KindName(kind);
}

inline std::string Fixture(const std::string& name)
{
    return std::string(DRIVALTO_FIXTURES_DIR) + "/xml/" + name;
}

inline PString W(const std::string& utf8)
{
    return Utf8ToWideString(utf8.c_str());
}

inline std::string U(const PChar* wide)
{
    // A null pointer becomes the text "<null>", so a missing value fails a comparison readably.
    return wide ? std::string(WideToUtf8String(wide).GetText()) : std::string("<null>");
}

inline std::string U(const PString& wide)
{
    return U(wide.GetText());
}

}  // namespace xmltest
