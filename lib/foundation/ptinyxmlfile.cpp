#include "foundation/ptinyxmlfile.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/pfile.h"
#include "foundation/pxml.h"

namespace {

// TinyXML parses, copies and deletes nested elements by recursion, using a
// few hundred bytes of stack per level, so a small hostile file of nothing
// but opening tags would overflow the stack. Real documents nest a few dozen
// levels deep.
constexpr int kMaxNesting = 1000;

// The scan below walks a document the way TinyXML's parser (2.6, UTF-8
// encoding) does, so that no markup can make it stop counting before
// TinyXML stops recursing. Each step returns the position after what it
// read, or null where TinyXML gives up with an error: it parses nothing
// after that point. The helpers mirror TinyXML's own of the same purpose.
struct TinyXmlScan {
    typedef const unsigned char* Pos;

    static bool IsWhite(unsigned c) { return std::isspace(int(c)) || c == '\n' || c == '\r'; }
    static bool IsAlpha(unsigned c) { return c < 127 ? std::isalpha(int(c)) != 0 : true; }
    static bool IsAlphaNum(unsigned c) { return c < 127 ? std::isalnum(int(c)) != 0 : true; }
    static unsigned Lower(unsigned c) { return c < 128 ? unsigned(std::tolower(int(c))) : c; }

    // TinyXML's utf8ByteTable: how far one character reaches from its lead.
    static int SequenceLength(unsigned lead)
    {
        if (lead >= 0xC2 && lead <= 0xDF)
            return 2;
        if (lead >= 0xE0 && lead <= 0xEF)
            return 3;
        if (lead >= 0xF0 && lead <= 0xF4)
            return 4;
        return 1;
    }

    static bool Equal(Pos p, const char* tag, bool ignoreCase)
    {
        for (; *tag; ++p, ++tag) {
            if (!*p || (ignoreCase ? Lower(*p) != Lower(static_cast<unsigned char>(*tag))
                                   : *p != static_cast<unsigned char>(*tag)))
                return false;
        }
        return true;
    }

    // Blanks, and the three "zero-width" UTF-8 sequences TinyXML skips too.
    static Pos SkipWhite(Pos p)
    {
        if (!p || !*p)
            return nullptr;
        while (*p) {
            if (p[0] == 0xEF && ((p[1] == 0xBB && p[2] == 0xBF) || (p[1] == 0xBF && (p[2] == 0xBE || p[2] == 0xBF)))) {
                p += 3;
                continue;
            }
            if (!IsWhite(*p))
                break;
            ++p;
        }
        return p;
    }

    static Pos ReadName(Pos p)
    {
        if (!*p || !(IsAlpha(*p) || *p == '_'))
            return nullptr;
        while (*p && (IsAlphaNum(*p) || *p == '_' || *p == '-' || *p == '.' || *p == ':'))
            ++p;
        return p;
    }

    // One character of a text: a whole UTF-8 sequence by its lead byte (even
    // over the end mark, which the padding after every text allows for), or
    // an entity. Character references run to the next ';' and fail unless
    // only digits stand between.
    static Pos NextChar(Pos p)
    {
        int length = SequenceLength(*p);
        if (length > 1 || *p != '&')
            return p + length;
        if (p[1] == '#' && p[2]) {
            bool hex = p[2] == 'x';
            if (hex && !p[3])
                return nullptr;
            Pos semicolon = reinterpret_cast<Pos>(std::strchr(reinterpret_cast<const char*>(p + (hex ? 3 : 2)), ';'));
            if (!semicolon)
                return nullptr;
            for (Pos q = semicolon - 1; *q != (hex ? 'x' : '#'); --q) {
                if (hex ? !std::isxdigit(int(*q)) : !(*q >= '0' && *q <= '9'))
                    return nullptr;
            }
            return semicolon + 1;
        }
        static const char* const kEntities[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"};
        for (const char* entity : kEntities) {
            if (Equal(p, entity, false))
                return p + std::strlen(entity);
        }
        return p + 1;
    }

    // Text kept as it is up to the end mark; null when the text ends first.
    static Pos TextUpTo(Pos p, const char* endTag)
    {
        while (*p && !Equal(p, endTag, false)) {
            if (!(p = NextChar(p)))
                return nullptr;
        }
        return *p ? p + std::strlen(endTag) : nullptr;
    }

    // An element's text: up to the next '<', where the parser goes on.
    static Pos Text(Pos p)
    {
        if (TiXmlBase::IsWhiteSpaceCondensed() && !(p = SkipWhite(p)))
            return nullptr;
        while (*p && *p != '<') {
            if (IsWhite(*p))
                ++p;
            else if (!(p = NextChar(p)))
                return nullptr;
        }
        return *p ? p : nullptr;
    }

    // name = "value", 'value' or a value without quotes.
    static Pos Attribute(Pos p)
    {
        if (!(p = SkipWhite(p)) || !(p = ReadName(p)) || !*p || !(p = SkipWhite(p)) || *p != '=')
            return nullptr;
        if (!(p = SkipWhite(p + 1)))
            return nullptr;
        if (*p == '\'' || *p == '"')
            return TextUpTo(p + 1, *p == '"' ? "\"" : "'");
        while (*p && !IsWhite(*p) && *p != '/' && *p != '>') {
            if (*p == '\'' || *p == '"')
                return nullptr;
            ++p;
        }
        return p;
    }

    // <?xml ... ends at the first '>' outside the three attributes it reads.
    static Pos Declaration(Pos p)
    {
        p += 5;
        while (p && *p) {
            if (*p == '>')
                return p + 1;
            if (!(p = SkipWhite(p)))
                return nullptr;
            if (Equal(p, "version", true) || Equal(p, "encoding", true) || Equal(p, "standalone", true)) {
                p = Attribute(p);
            } else {
                while (*p && *p != '>' && !IsWhite(*p))
                    ++p;
            }
        }
        return nullptr;
    }

    // The start tag of an element, from its '<'. *open tells an element with
    // content from an empty one; *name and *nameLength give its name.
    static Pos StartTag(Pos p, bool* open, Pos* name, size_t* nameLength)
    {
        p = SkipWhite(p + 1);
        Pos end = p ? ReadName(p) : nullptr;
        if (!end || !*end)
            return nullptr;
        *name = p;
        *nameLength = size_t(end - p);
        p = end;
        while (*p) {
            if (!(p = SkipWhite(p)))
                return nullptr;
            if (*p == '/') {
                *open = false;
                return p[1] == '>' ? p + 2 : nullptr;
            }
            if (*p == '>') {
                *open = true;
                return p + 1;
            }
            if (!(p = Attribute(p)) || !*p)
                return nullptr;
        }
        return nullptr;
    }

    // Any other node, from its '<', by TinyXML's way of telling them apart.
    static Pos OtherNode(Pos p)
    {
        if (Equal(p, "<?xml", true))
            return Declaration(p);
        // Comments and CDATA sections are read byte by byte.
        const char* endTag = nullptr;
        if (Equal(p, "<!--", false)) {
            p += 4;
            endTag = "-->";
        } else if (Equal(p, "<![CDATA[", false)) {
            p += 9;
            endTag = "]]>";
        }
        if (endTag) {
            while (*p && !Equal(p, endTag, false))
                ++p;
            return *p ? p + 3 : nullptr;
        }
        // "<!" and everything that is no element end at the first '>'.
        while (*++p && *p != '>') {
        }
        return *p ? p + 1 : nullptr;
    }

    static bool IsElementStart(Pos p)
    {
        return !Equal(p, "<?xml", true) && !Equal(p, "<!", false) && (IsAlpha(p[1]) || p[1] == '_');
    }
};

}  // namespace

int TinyXmlNestingDepth(const char* text, int stopAfter)
{
    typedef TinyXmlScan Scan;
    struct Open {
        Scan::Pos name;
        size_t length;
    };
    std::vector<Open> open;
    int deepest = 0;
    Scan::Pos p = reinterpret_cast<Scan::Pos>(text);
    while (p) {
        if (!(p = Scan::SkipWhite(p)))
            break;  // the end, or a text that ends before its element does
        if (open.empty()) {
            if (*p != '<')
                break;  // the document ends at anything but markup
        } else if (*p != '<') {
            p = Scan::Text(p);
            continue;
        } else if (p[1] == '/') {
            // Only the element's own end tag closes it ("</name", blanks, ">");
            // anything else is an error.
            const Open& top = open.back();
            if (std::strncmp(reinterpret_cast<const char*>(p + 2), reinterpret_cast<const char*>(top.name),
                             top.length) != 0)
                break;
            p = Scan::SkipWhite(p + 2 + top.length);
            if (!p || *p != '>')
                break;
            ++p;
            open.pop_back();
            continue;
        }
        if (!Scan::IsElementStart(p)) {
            p = Scan::OtherNode(p);
            continue;
        }
        // TinyXML enters the element (one level deeper) before it reads its
        // start tag, and keeps it when it gives up inside.
        deepest = std::max(deepest, int(open.size()) + 1);
        if (deepest > stopAfter)
            break;
        bool isOpen = false;
        Open element{nullptr, 0};
        if (!(p = Scan::StartTag(p, &isOpen, &element.name, &element.length)))
            break;
        if (isOpen)
            open.push_back(element);
    }
    return deepest;
}

TiXmlFile::~TiXmlFile() {}

// ---- TiXmlPFileIo ----

bool TiXmlPFileIo::Open(bool)
{
    return File() != nullptr;
}

bool TiXmlPFileIo::Read(void* buffer, int count)
{
    uint32_t got = 0;
    return File() && count >= 0 && File()->Read(buffer, static_cast<uint32_t>(count), &got) == PFILE_OK &&
           got == static_cast<uint32_t>(count);
}

int TiXmlPFileIo::ReadSome(void* buffer, int count)
{
    if (!File() || count < 0)
        return -1;
    return static_cast<int>(PXmlReadFromFile(File(), buffer, static_cast<uint32_t>(count)));
}

bool TiXmlPFileIo::Write(const void* data, int count)
{
    uint32_t written = 0;
    return File() && count >= 0 && File()->Write(data, static_cast<uint32_t>(count), &written) == PFILE_OK &&
           written == static_cast<uint32_t>(count);
}

int TiXmlPFileIo::Length()
{
    int64_t size = 0;
    if (!File() || File()->GetSize(&size) != PFILE_OK)
        return 0;
    return static_cast<int>(static_cast<uint32_t>(size));
}

int TiXmlPFileIo::Seek(int offset, int origin)
{
    if (!File() || File()->Seek(offset, origin) != PFILE_OK)
        return -1;
    return offset;
}

int TiXmlPFileIo::Tell()
{
    int64_t position = 0;
    if (!File() || File()->Tell(&position) != PFILE_OK)
        return -1;
    return static_cast<int>(static_cast<uint32_t>(position));
}

// ---- C_TiXmlFile ----

C_TiXmlFile::~C_TiXmlFile()
{
    Close();
}

bool C_TiXmlFile::Open(bool forWriting)
{
    if (!m_Owner)
        return Stream() != nullptr;
    if (Stream())
        return false;
    m_Stream = std::fopen(m_FileName.GetText(), forWriting ? "w" : "rb");
    m_ClosedCleanly = true;
    return Stream() != nullptr;
}

void C_TiXmlFile::Close()
{
    if (!m_Owner || !Stream())
        return;
    m_ClosedCleanly = std::fclose(Stream()) == 0;
    m_Stream = nullptr;
}

bool C_TiXmlFile::Read(void* buffer, int count)
{
    if (!Stream() || count < 0)
        return false;
    return count == 0 || std::fread(buffer, static_cast<size_t>(count), 1, Stream()) == 1;
}

int C_TiXmlFile::ReadSome(void* buffer, int count)
{
    if (!Stream() || count < 0)
        return -1;
    size_t got = std::fread(buffer, 1, static_cast<size_t>(count), Stream());
    if (got == 0 && std::ferror(Stream()))
        return -1;
    return static_cast<int>(got);
}

bool C_TiXmlFile::Write(const void* data, int count)
{
    if (!Stream() || count < 0)
        return false;
    return count == 0 || std::fwrite(data, static_cast<size_t>(count), 1, Stream()) == 1;
}

int C_TiXmlFile::Length()
{
    if (!Stream())
        return 0;
    long saved = std::ftell(Stream());
    if (saved < 0)
        return 0;
    long length = 0;
    if (std::fseek(Stream(), 0, SEEK_END) == 0)
        length = std::ftell(Stream());
    std::fseek(Stream(), saved, SEEK_SET);
    return length < 0 ? 0 : static_cast<int>(length);
}

int C_TiXmlFile::Seek(int offset, int origin)
{
    return Stream() ? std::fseek(Stream(), offset, origin) : -1;
}

int C_TiXmlFile::Tell()
{
    return Stream() ? static_cast<int>(std::ftell(Stream())) : -1;
}

// ---- load and save ----

namespace {

int64_t ReadFromTiXmlFile(void* file, void* buffer, uint32_t room)
{
    return static_cast<TiXmlFile*>(file)->ReadSome(buffer, static_cast<int>(std::min<uint32_t>(room, 1u << 30)));
}

// Well-formed UTF-8 from here on: every ill-formed sequence (and one cut by
// the end) becomes U+FFFD. TinyXML takes a lead byte and the bytes its kind
// promises as one character, so a stray lead byte before markup would
// swallow the markup; once mended, a document prints as it reads.
struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};
typedef std::unique_ptr<char, FreeDeleter> TextBlock;

bool IsWellFormedUtf8(const char* text, size_t length)
{
    uint32_t cp;
    for (size_t at = 0; at < length;) {
        if (static_cast<unsigned char>(text[at]) < 0x80) {
            ++at;  // zero bytes included: TinyXML stops at them
            continue;
        }
        int used = Utf8DecodeOne(text + at, int(std::min<size_t>(length - at, 4)), &cp);
        if (used <= 0)
            return false;
        at += size_t(used);
    }
    return true;
}

// A copy in which each ill-formed sequence is U+FFFD, followed by the
// padding; null when out of memory.
TextBlock RepairUtf8(const char* text, size_t length, size_t* repairedLength)
{
    static const char kReplacement[] = "\xEF\xBF\xBD";
    // Each replaced byte at worst triples.
    TextBlock out(static_cast<char*>(std::malloc(length * 3 + PXML_TEXT_PADDING)));
    if (!out)
        return out;
    char* to = out.get();
    uint32_t cp;
    for (size_t at = 0; at < length;) {
        if (static_cast<unsigned char>(text[at]) < 0x80) {
            *to++ = text[at++];
            continue;
        }
        int used = Utf8DecodeOne(text + at, int(std::min<size_t>(length - at, 4)), &cp);
        if (used > 0) {
            std::memcpy(to, text + at, size_t(used));
            to += used;
            at += size_t(used);
            continue;
        }
        std::memcpy(to, kReplacement, 3);
        to += 3;
        if (used < 0) {
            at += size_t(-used);
        } else {
            // Cut by the end or a zero byte: the lead and the continuation
            // bytes it got make one U+FFFD.
            ++at;
            while (at < length && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
                ++at;
        }
    }
    *repairedLength = size_t(to - out.get());
    std::memset(to, 0, PXML_TEXT_PADDING);
    return out;
}

void EscapeDeclarationValue(const std::string& value, std::string& out)
{
    out.clear();
    for (char c : value) {
        if (c == '&')
            out += "&amp;";
        else if (c == '"')
            out += "&quot;";
        else
            out += c;
    }
}

bool NeedsEscaping(const std::string& value) { return value.find_first_of("&\"") != std::string::npos; }

bool PrintDocumentAsItIs(const TiXmlDocument* document, std::string& out)
{
    char* text = nullptr;
    size_t length = 0;
    FILE* memory = open_memstream(&text, &length);
    if (!memory)
        return false;
    bool printed = document->SaveFile(memory);
    printed = std::fclose(memory) == 0 && printed;
    if (printed)
        out.assign(text, length);
    std::free(text);
    return printed;
}

// TinyXML prints declaration values between double quotes as they are; one
// holding a quote or an ampersand would not read back the same.
bool DeclarationNeedsEscaping(const TiXmlDocument* document)
{
    for (const TiXmlNode* node = document->FirstChild(); node; node = node->NextSibling()) {
        const TiXmlDeclaration* declaration = node->ToDeclaration();
        if (declaration && (NeedsEscaping(declaration->Version()) || NeedsEscaping(declaration->Encoding()) ||
                            NeedsEscaping(declaration->Standalone())))
            return true;
    }
    return false;
}

// TinyXML's printed form of the document, as its own file printer writes it.
bool PrintDocument(const TiXmlDocument* document, std::string& out)
{
    if (DeclarationNeedsEscaping(document)) {
        // A copy (it keeps the byte-order mark flag) with escaped declarations.
        TiXmlDocument copy(*document);
        std::string version, encoding, standalone;
        for (TiXmlNode* node = copy.FirstChild(); node;) {
            TiXmlNode* next = node->NextSibling();
            if (const TiXmlDeclaration* declaration = node->ToDeclaration()) {
                EscapeDeclarationValue(declaration->Version(), version);
                EscapeDeclarationValue(declaration->Encoding(), encoding);
                EscapeDeclarationValue(declaration->Standalone(), standalone);
                copy.ReplaceChild(node, TiXmlDeclaration(version, encoding, standalone));
            }
            node = next;
        }
        return PrintDocumentAsItIs(&copy, out);
    }
    return PrintDocumentAsItIs(document, out);
}

}  // namespace

bool TinyXmlLoadFromTiXmlFile(TiXmlDocument* document, TiXmlFile* file, TiXmlEncoding encoding)
{
    if (!document || !file)
        return false;
    document->Clear();
    document->ClearError();
    if (!file->Open(false)) {
        document->SetError(TiXmlBase::TIXML_ERROR_OPENING_FILE, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
        return false;
    }
    size_t length = 0;
    TextBlock text(PXmlReadDocumentText(ReadFromTiXmlFile, file, file->Length(), &length));
    file->Close();
    if (!text) {
        document->SetError(TiXmlBase::TIXML_ERROR_OPENING_FILE, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
        return false;
    }
    if (length == 0)
        return false;

    // Carriage return and line feed, and a lone carriage return, both become
    // one line feed; done in place since the text only shrinks.
    char* out = text.get();
    const char* in = text.get();
    const char* end = in + length;
    while (in < end) {
        if (*in == '\r') {
            *out++ = '\n';
            ++in;
            if (in < end && *in == '\n')
                ++in;
        } else {
            *out++ = *in++;
        }
    }
    length = size_t(out - text.get());
    std::memset(out, 0, PXML_TEXT_PADDING);
    if (!IsWellFormedUtf8(text.get(), length)) {
        text = RepairUtf8(text.get(), length, &length);
        if (!text)
            return false;
    }
    // TinyXML notes a byte-order mark (and prints it again) only while it
    // works out the encoding itself; a mark says UTF-8, so it parses the same.
    const unsigned char* start = reinterpret_cast<const unsigned char*>(text.get());
    if (encoding == TIXML_ENCODING_UTF8 && start[0] == 0xEF && start[1] == 0xBB && start[2] == 0xBF)
        encoding = TIXML_ENCODING_UNKNOWN;
    if (TinyXmlNestingDepth(text.get(), kMaxNesting) > kMaxNesting) {
        document->SetError(TiXmlBase::TIXML_ERROR_PARSING_ELEMENT, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
        return false;
    }
    document->Parse(text.get(), nullptr, encoding);
    return !document->Error();
}

bool TinyXmlSaveToTiXmlFile(const TiXmlDocument* document, TiXmlFile* file)
{
    if (!document || !file)
        return false;
    // TinyXML's own file printer writes the byte-order mark when the document
    // was read with one and each top-level node on its line; it prints into
    // memory here and the text goes out in one write.
    std::string text;
    if (!PrintDocument(document, text))
        return false;
    // Texts set through the UTF-8 interface may hold ill-formed sequences;
    // TinyXML prints them as they are. Markup is ASCII, which no ill-formed
    // sequence includes, so mending the printed text mends just the values.
    if (!IsWellFormedUtf8(text.data(), text.size())) {
        size_t length = 0;
        TextBlock repaired = RepairUtf8(text.data(), text.size(), &length);
        if (!repaired)
            return false;
        text.assign(repaired.get(), length);
    }
    bool ok = text.size() <= 0x7FFFFFFF && file->Open(true);
    if (ok) {
        ok = file->Write(text.data(), static_cast<int>(text.size()));
        file->Close();
    }
    return ok;
}
