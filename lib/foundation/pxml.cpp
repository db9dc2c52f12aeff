#include "foundation/pxml.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/pencoder.h"
#include "foundation/pfile.h"
#include "foundation/pfilememorybuffer.h"
#include "foundation/pmemorybuffer.h"
#include "foundation/pnumber.h"

namespace {

const PChar kBlobSizeAttribute[] = u"data_blob_size";
const PChar kBlobEncodingAttribute[] = u"encoding_type";
const PChar kYes[] = u"yes";
const PChar kNo[] = u"no";

bool IsXmlSpace(PChar c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool IsDigit(PChar c)
{
    return c >= '0' && c <= '9';
}

// 10 to the power exponent (0 to 511) by binary powers, as a double.
double PowerOfTen(int exponent)
{
    static const double kPowers[] = {1e1, 1e2, 1e4, 1e8, 1e16, 1e32, 1e64, 1e128, 1e256};
    // Each set bit of the exponent multiplies in one table entry: 5 is binary 101, so 1e1 * 1e4 =
    // 1e5. Products from 1e309 on overflow to infinity by themselves; bits left after nine turns
    // mean an exponent above 511.
    double result = 1.0;
    for (int i = 0; exponent != 0 && i < 9; ++i, exponent >>= 1) {
        if (exponent & 1)
            result *= kPowers[i];
    }
    return exponent != 0 ? HUGE_VAL : result;
}

// Typed reads of a text that may be missing (null): false leaves out alone.
template <class T>
bool ReadInteger(const PChar* text, T& out)
{
    if (!text)
        return false;
    // The number is parsed as 64 bits and then cut to the low bits of T without a range check:
    // "300" read into a uint8_t gives 44, and "-1" gives 255.
    out = static_cast<T>(static_cast<uint64_t>(WStrToInt64Decimal(text)));
    return true;
}

bool ReadBool(const PChar* text, bool& out)
{
    if (!text)
        return false;
    // Only the exact lower-case "yes" is true. Any other text, such as "YES", "1" or an empty one,
    // sets out to false and still counts as read. The length test comes first, so the comparison
    // stays within the text.
    out = PString::TextLength(text) == 3 && std::memcmp(text, kYes, 3 * sizeof(PChar)) == 0;
    return true;
}

bool ReadDouble(const PChar* text, double& out)
{
    if (!text)
        return false;
    out = PXmlTextToDouble(text);
    return true;
}

template <class T>
T IntegerOrZero(const PChar* text)
{
    T value = 0;
    ReadInteger(text, value);
    return value;
}

const PChar* SignedText(int64_t value, PChar* buffer)
{
    return Int64ToWString(value, buffer, 10);
}

const PChar* UnsignedText(uint64_t value, PChar* buffer)
{
    return UInt64ToWString(value, buffer, 10);
}

// Copies text and terminator when they fit in size units; else an empty text.
bool CopyToBuffer(const PChar* text, PChar* out, int size)
{
    if (!out || size <= 0)
        return false;
    int length = PString::TextLength(text);
    // The size includes the terminator: "yes" needs 4 units, and with 3 the caller gets an empty
    // text and false, not a shortened "ye".
    if (length >= size) {
        out[0] = 0;
        return false;
    }
    std::memcpy(out, text, (length + 1) * sizeof(PChar));
    return true;
}

}  // namespace

// ---- double text ----

int PXmlDoubleToText(double value, PChar* buffer)
{
    // The text is built in plain characters and widened at the end. The caller's buffer must hold
    // PXML_DOUBLE_TEXT_SIZE units, since the final copy has no length check. The result is the
    // length without the terminator.
    char text[PXML_DOUBLE_TEXT_SIZE];
    int n = 0;
    if (std::isnan(value)) {
        n = std::snprintf(text, sizeof text, "NaN");
    } else {
        // NaN is already dealt with, so this test is true just for negative values. Negative zero
        // compares equal to zero and prints without a sign.
        if (!(value >= 0)) {
            text[n++] = '-';
            value = -value;
        }
        if (std::isinf(value)) {
            n += std::snprintf(text + n, sizeof text - n, "Inf");
        } else {
            // Half a unit of the sixth decimal is added because the digits after that are cut off:
            // 0.1234567 becomes 0.1234572 and prints "0.123457". Adding it before the split lets a
            // carry reach the integer part, so 1.9999996 prints "2.000000".
            value += 0.0000005;
            double whole = 0;
            double fraction = std::modf(value, &whole);
            // The integer part of a double is an integer exactly; "%.0f" prints
            // all its digits without rounding.
            n += std::snprintf(text + n, sizeof text - n, "%.0f", whole);
            // Small whole numbers still get decimals, because the added half unit leaves a
            // fraction: 2 prints "2.000000". In a large value such as 1e12 the half unit is below
            // the precision of a double, the fraction stays 0 and no point is written.
            if (fraction != 0) {
                text[n++] = '.';
                for (int i = 0; i < 6; ++i) {
                    fraction *= 10;
                    int digit = static_cast<int>(fraction);
                    if (digit > 9)
                        digit = 9;
                    text[n++] = static_cast<char>('0' + digit);
                    fraction -= digit;
                }
            }
        }
    }
    for (int i = 0; i < n; ++i)
        buffer[i] = static_cast<PChar>(text[i]);
    buffer[n] = 0;
    return n;
}

double PXmlTextToDouble(const PChar* text)
{
    // Reads optional white space, a sign, digits with one point and an exponent, and ignores
    // whatever follows. Null, or a text without a digit at that place, gives 0.
    if (!text)
        return 0;
    const PChar* p = text;
    while (IsXmlSpace(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';

    // Up to 20 significant digits in two halves of ten; the exponent counts
    // the digits dropped before the point and the ones taken after it.
    const int kMaxDigits = 20;
    uint64_t high = 0, low = 0;
    int taken = 0;
    int exponent = 0;
    bool anyDigit = false;
    bool seenPoint = false;
    for (;; ++p) {
        if (*p == '.' && !seenPoint) {
            seenPoint = true;
            continue;
        }
        if (!IsDigit(*p))
            break;
        anyDigit = true;
        int digit = *p - '0';
        // Leading zeros use up none of the 20 digits, but those after the point still move the
        // scale: "0.005" takes the single digit 5 with exponent -3, which gives 5 / 1000.
        if (taken == 0 && digit == 0) {
            if (seenPoint)
                --exponent;
            continue;
        }
        if (taken < kMaxDigits) {
            if (taken < 10)
                high = high * 10 + digit;
            else
                low = low * 10 + digit;
            ++taken;
            if (seenPoint)
                --exponent;
        } else if (!seenPoint) {
            // A digit beyond the twentieth is dropped, yet before the point it still makes the
            // number ten times larger. After the point it changes nothing, so there is no branch
            // for that case.
            ++exponent;
        }
    }
    if (!anyDigit)
        return 0;

    if (*p == 'e' || *p == 'E') {
        const PChar* q = p + 1;
        bool expNegative = false;
        if (*q == '+' || *q == '-')
            expNegative = *q++ == '-';
        // The exponent counts only when a digit follows, so "5e" and "5e+" both read as 5.
        if (IsDigit(*q)) {
            int value = 0;
            for (; IsDigit(*q); ++q) {
                // The value stops growing once it reaches 100000, so it never exceeds 999999 and a
                // very long exponent cannot overflow the int.
                if (value < 100000)
                    value = value * 10 + (*q - '0');
            }
            exponent += expNegative ? -value : value;
        }
    }

    // Joins the two halves: "12345678901.5" has high 1234567890, low 15 and exponent -1, so the
    // mantissa is 1234567890 * 100 + 15 = 123456789015, and the scaling below gives 12345678901.5.
    int lowDigits = taken > 10 ? taken - 10 : 0;
    double mantissa = static_cast<double>(high);
    if (lowDigits)
        mantissa = mantissa * PowerOfTen(lowDigits) + static_cast<double>(low);
    double result = mantissa;
    // Zero skips the scaling, because with an exponent such as that of "0e400" it would be
    // multiplied by infinity and become NaN.
    if (mantissa != 0) {
        // Beyond 511 the result is 0 or infinite in any case.
        int magnitude = exponent < 0 ? -exponent : exponent;
        if (magnitude > 511)
            magnitude = 511;
        double scale = PowerOfTen(magnitude);
        // Negative exponents divide by a positive power rather than multiply by a negative one.
        // Powers of ten up to 1e22 are exact in a double while 0.1 is not, so "0.1" becomes 1 / 10
        // with a single rounding.
        result = exponent < 0 ? mantissa / scale : mantissa * scale;
    }
    return negative ? -result : result;
}

namespace {

// Relaxed order is enough because the limit stands alone and no other data is published through
// it. A reader takes it once at its start, so a change does not affect a read already under way.
std::atomic<uint64_t> g_DocumentSizeLimit{kPXmlDefaultDocumentSizeLimit};

}  // namespace

void PXmlSetDocumentSizeLimit(uint64_t bytes) { g_DocumentSizeLimit.store(bytes, std::memory_order_relaxed); }

uint64_t PXmlGetDocumentSizeLimit() { return g_DocumentSizeLimit.load(std::memory_order_relaxed); }

char* PXmlReadDocumentText(PXmlReadFunction read, void* source, int64_t sizeHint, size_t* length)
{
    *length = 0;
    // The upper bound keeps limit + 1 + PXML_TEXT_PADDING within size_t, so none of the allocation
    // sizes below can wrap around.
    const uint64_t limit = std::min<uint64_t>(PXmlGetDocumentSizeLimit(), SIZE_MAX / 2 - PXML_TEXT_PADDING);
    // The hint is a container's declared size, which a damaged or hostile
    // file can set to anything under the limit: it is believed only as far
    // as bytes actually arrive. The buffer starts small and at most doubles
    // each time it fills, never past one byte more than an honest hint, so
    // the read that finds the end of such a text needs no larger buffer.
    const uint64_t hint = sizeHint >= 0 ? uint64_t(sizeHint) : 0;
    // With a hint of 100 the buffer has 101 bytes, provided the two other bounds are larger. After
    // 100 bytes have arrived there is still room for the read that returns 0, and the loop ends
    // without growing.
    uint64_t capacity = std::min<uint64_t>(sizeHint >= 0 ? std::min<uint64_t>(hint + 1, kPXmlFirstReadBuffer)
                                                         : kPXmlFirstReadBuffer,
                                           limit + 1);
    char* buffer = static_cast<char*>(std::malloc(size_t(capacity) + PXML_TEXT_PADDING));
    if (!buffer)
        return nullptr;
    uint64_t used = 0;
    for (;;) {
        if (used == capacity) {
            // The capacity may reach limit + 1, so a text of exactly limit bytes passes and only
            // one that fills the extra byte is refused.
            if (capacity > limit)
                break;  // a byte past the limit was read
            uint64_t grown = std::max<uint64_t>(capacity * 2, 4096);
            // The hint caps the growth only while the buffer is smaller than the hint. With
            // capacity 65536 and hint 100000, doubling to 131072 is cut to 100001. A source that
            // then delivers more than it declared goes on by plain doubling.
            if (sizeHint >= 0 && hint + 1 > capacity)
                grown = std::min<uint64_t>(grown, hint + 1);
            grown = std::min<uint64_t>(grown, limit + 1);
            // The result goes to a separate pointer because a failed realloc leaves the old block
            // allocated; the loop then ends and the old block is freed below.
            char* larger = static_cast<char*>(std::realloc(buffer, size_t(grown) + PXML_TEXT_PADDING));
            if (!larger)
                break;
            buffer = larger;
            capacity = grown;
        }
        // The read function takes a 32-bit length, so one call asks for at most 1 GiB, however
        // large the free part of the buffer is.
        uint32_t room = uint32_t(std::min<uint64_t>(capacity - used, 1u << 30));
        int64_t got = read(source, buffer + used, room);
        // A count above the room offered is treated like a read error, which keeps used from ever
        // passing capacity.
        if (got < 0 || uint64_t(got) > room)
            break;
        if (got == 0) {
            // The padding always fits, as each allocation adds it on top of capacity. It ends the
            // text with zeros and is not part of the reported length. The block comes from malloc,
            // so the caller releases it with free.
            std::memset(buffer + used, 0, PXML_TEXT_PADDING);
            *length = size_t(used);
            return buffer;
        }
        used += uint64_t(got);
    }
    std::free(buffer);
    return nullptr;
}

int64_t PXmlReadFromFile(void* source, void* buffer, uint32_t room)
{
    PFile* file = static_cast<PFile*>(source);
    if (file->IsEof())
        return 0;
    uint32_t got = 0;
    uint32_t rc = file->Read(buffer, room, &got);
    if (rc == PFILE_OK)
        return got;
    // The end of the file is reported as 0, which completes the text. Any other error is -1, which
    // makes PXmlReadDocumentText throw away what it has and return null.
    return rc == PFILE_ERR_EOF ? 0 : -1;
}

char* PXmlReadDocumentText(PFile* file, size_t* length)
{
    *length = 0;
    if (!file)
        return nullptr;
    // The size is only a hint: when it cannot be had, -1 makes the reader start with its default
    // buffer and grow as needed.
    int64_t size = -1;
    if (file->GetSize(&size) != PFILE_OK)
        size = -1;
    return PXmlReadDocumentText(PXmlReadFromFile, file, size, length);
}

char* PXmlEncodeBlobText(const uint8_t* bytes, uint32_t length)
{
    static const uint8_t kNothing = 0;
    uint8_t* encoded = nullptr;
    uint32_t encodedLength = 0;
    // Null bytes are allowed for an empty blob, so the encoder is given the address of a real byte
    // together with length 0. The returned text belongs to the caller, who frees it with
    // FreeEncodedBuffer.
    if (EncodeBuffer(length ? bytes : &kNothing, length, &encoded, &encodedLength, PXML_BLOB_ENCODING) != PENCODER_OK)
        return nullptr;
    return reinterpret_cast<char*>(encoded);
}

// ---- text conversion rings ----

namespace {

// Element names and most values are ASCII: they are copied straight into the
// ring entry, whose storage is reused from call to call, instead of going
// through the general conversions, which allocate their output anew each
// time (a dashboard load converts hundreds of thousands of names). False
// for a text that is not short ASCII; the caller converts it then.
constexpr int kShortText = 256;

bool CopyShortAscii(const PChar* text, PByteString& out)
{
    char units[kShortText];
    int n = 0;
    for (; text[n] != 0; ++n) {
        // At most 255 characters qualify, since the last slot is kept for the terminator. The unit
        // is tested before it is narrowed; otherwise U+0141 would lose its high byte and pass as
        // "A".
        if (n == kShortText - 1 || text[n] >= 0x80)
            return false;
        units[n] = static_cast<char>(text[n]);
    }
    units[n] = 0;
    out.Assign(units);
    return true;
}

bool CopyShortAscii(const char* text, PString& out)
{
    PChar units[kShortText];
    int n = 0;
    for (; text[n] != 0; ++n) {
        // Plain char may be signed. Without this cast a byte from 0x80 up could be negative and
        // slip through the test below.
        unsigned char c = static_cast<unsigned char>(text[n]);
        if (n == kShortText - 1 || c >= 0x80)
            return false;
        units[n] = c;
    }
    units[n] = 0;
    out.Assign(units);
    return true;
}

}  // namespace

PXml::PXml(uint8_t textMode) : m_TextMode(textMode) {}

PXml::~PXml() {}

const char* PXml::ToDocText(const PChar* text)
{
    // The entry is overwritten once the ring has gone round. FromDocText also moves m_ByteNext,
    // even in the UTF-16 mode where it does not use the entry, so a text returned here survives
    // kRingSize - 1 further conversions in either direction, not just calls of this method.
    PByteString& out = m_ByteRing[m_ByteNext];
    m_ByteNext = (m_ByteNext + 1) % kRingSize;
    if (!text)
        text = u"";
    if (m_TextMode == PXML_TEXT_UTF16) {
        if (!CopyShortAscii(text, out))
            WideToUtf8(text, out);
        return out.GetText();
    }
    // The 8-bit modes carry one client byte per unit.
    m_Narrow.Clear();
    // Each unit is cut to its low byte before the conversion. In the Latin-1 mode the unit 0x00E9
    // becomes the byte E9 and then the UTF-8 pair C3 A9. In a mode other than Latin-1 and ANSI the
    // bytes go out unchanged.
    for (const PChar* p = text; *p; ++p)
        m_Narrow.Append(static_cast<char>(*p));
    if (m_TextMode == PXML_TEXT_LATIN1)
        Latin1ToUtf8N(m_Narrow.GetText(), out, -1);
    else if (m_TextMode == PXML_TEXT_ANSI)
        AnsiToUtf8N(m_Narrow.GetText(), out, -1);
    else
        out = m_Narrow;
    return out.GetText();
}

const PChar* PXml::FromDocText(const char* utf8)
{
    PString& out = m_TextRing[m_TextNext];
    PByteString& bytes = m_ByteRing[m_ByteNext];
    m_TextNext = (m_TextNext + 1) % kRingSize;
    m_ByteNext = (m_ByteNext + 1) % kRingSize;
    if (!utf8)
        utf8 = "";
    if (m_TextMode == PXML_TEXT_UTF16) {
        if (!CopyShortAscii(utf8, out))
            Utf8ToWide(utf8, out);
        return out.GetText();
    }
    const char* source = utf8;
    if (m_TextMode == PXML_TEXT_LATIN1) {
        Utf8ToLatin1N(utf8, bytes, -1);
        source = bytes.GetText();
    } else if (m_TextMode == PXML_TEXT_ANSI) {
        Utf8ToAnsiN(utf8, bytes, -1);
        source = bytes.GetText();
    }
    out.Clear();
    // Going through unsigned char widens the byte E9 to 0x00E9; a signed char would give 0xFFE9.
    for (const char* p = source; *p; ++p)
        out.Append(static_cast<PChar>(static_cast<unsigned char>(*p)));
    return out.GetText();
}

int PXml::CountChildElements(PXmlNode parent)
{
    int count = 0;
    // The children are walked anew on each call, so a loop should fetch the count once and not use
    // the call as its condition.
    for (PXmlElement e = FirstChildElement(parent); e; e = NextSiblingElement(parent, e))
        ++count;
    return count;
}

// ---- attributes by index and name ----

const PChar* PXml::GetAttributeValueAt(PXmlElement element, int index)
{
    return GetAttributeValue(GetAttributeAt(element, index));
}

const PChar* PXml::GetAttributeValueByName(PXmlElement element, const PChar* name)
{
    return GetAttributeValue(FindAttribute(element, name));
}

// ---- child getters ----

const PChar* PXml::FindChildText(PXmlNode parent, const PChar* name)
{
    PXmlElement child = FindChildElement(parent, name);
    // A missing child gives null and not an empty text. This lets the TryGet forms answer false
    // and leave out alone, while the plain getters turn the null into "" or zero.
    return child ? GetElementText(child) : nullptr;
}

bool PXml::TryGetChildText(PXmlNode parent, const PChar* name, PString& out)
{
    const PChar* text = FindChildText(parent, name);
    if (!text)
        return false;
    out = text;
    return true;
}

bool PXml::TryGetChildText(PXmlNode parent, const PChar* name, PChar* out, int outSize)
{
    const PChar* text = FindChildText(parent, name);
    // False has two meanings here: a missing child leaves the buffer untouched, while a text that
    // does not fit empties it.
    return text && CopyToBuffer(text, out, outSize);
}

bool PXml::TryGetChildInt8(PXmlNode parent, const PChar* name, int8_t& out)
{
    // As in the other integer forms, true says that the child's text was there, not that it was a
    // number or within the range of the type.
    return ReadInteger(FindChildText(parent, name), out);
}

bool PXml::TryGetChildUInt8(PXmlNode parent, const PChar* name, uint8_t& out)
{
    return ReadInteger(FindChildText(parent, name), out);
}

bool PXml::TryGetChildInt16(PXmlNode parent, const PChar* name, int16_t& out)
{
    return ReadInteger(FindChildText(parent, name), out);
}

bool PXml::TryGetChildUInt16(PXmlNode parent, const PChar* name, uint16_t& out)
{
    return ReadInteger(FindChildText(parent, name), out);
}

bool PXml::TryGetChildInt32(PXmlNode parent, const PChar* name, int32_t& out)
{
    return ReadInteger(FindChildText(parent, name), out);
}

bool PXml::TryGetChildUInt32(PXmlNode parent, const PChar* name, uint32_t& out)
{
    return ReadInteger(FindChildText(parent, name), out);
}

bool PXml::TryGetChildInt64(PXmlNode parent, const PChar* name, int64_t& out)
{
    return ReadInteger(FindChildText(parent, name), out);
}

bool PXml::TryGetChildUInt64(PXmlNode parent, const PChar* name, uint64_t& out)
{
    return ReadInteger(FindChildText(parent, name), out);
}

bool PXml::TryGetChildDouble(PXmlNode parent, const PChar* name, double& out)
{
    // The child is looked up separately so that a missing one leaves out alone. The value comes
    // from GetElementDouble, whereas double attributes are parsed from their text by ReadDouble.
    PXmlElement child = FindChildElement(parent, name);
    if (!child)
        return false;
    out = GetElementDouble(child);
    return true;
}

bool PXml::TryGetChildBool(PXmlNode parent, const PChar* name, bool& out)
{
    return ReadBool(FindChildText(parent, name), out);
}

bool PXml::TryGetChildStringList(PXmlNode parent, const PChar* name, PArrayString& out)
{
    // The list is emptied before the lookup, so out is empty after a false result too, unlike the
    // scalar forms, which leave out as it was.
    out.RemoveAll();
    PXmlElement list = FindChildElement(parent, name);
    if (!list)
        return false;
    // Every child element becomes an entry in document order, whatever its name; "item" is only
    // what SetChildStringList writes.
    for (PXmlElement item = FirstChildElement(list); item; item = NextSiblingElement(list, item))
        out.Add(GetElementText(item));
    return true;
}

const PChar* PXml::GetChildText(PXmlNode parent, const PChar* name)
{
    const PChar* text = FindChildText(parent, name);
    // A missing child and an empty one look the same here; TryGetChildText tells them apart.
    return text ? text : u"";
}

int8_t PXml::GetChildInt8(PXmlNode parent, const PChar* name)
{
    return IntegerOrZero<int8_t>(FindChildText(parent, name));
}

uint8_t PXml::GetChildUInt8(PXmlNode parent, const PChar* name)
{
    return IntegerOrZero<uint8_t>(FindChildText(parent, name));
}

int16_t PXml::GetChildInt16(PXmlNode parent, const PChar* name)
{
    return IntegerOrZero<int16_t>(FindChildText(parent, name));
}

uint16_t PXml::GetChildUInt16(PXmlNode parent, const PChar* name)
{
    return IntegerOrZero<uint16_t>(FindChildText(parent, name));
}

int32_t PXml::GetChildInt32(PXmlNode parent, const PChar* name)
{
    return IntegerOrZero<int32_t>(FindChildText(parent, name));
}

uint32_t PXml::GetChildUInt32(PXmlNode parent, const PChar* name)
{
    return IntegerOrZero<uint32_t>(FindChildText(parent, name));
}

int64_t PXml::GetChildInt64(PXmlNode parent, const PChar* name)
{
    return IntegerOrZero<int64_t>(FindChildText(parent, name));
}

uint64_t PXml::GetChildUInt64(PXmlNode parent, const PChar* name)
{
    return IntegerOrZero<uint64_t>(FindChildText(parent, name));
}

double PXml::GetChildDouble(PXmlNode parent, const PChar* name)
{
    double value = 0;
    // The result can be ignored, because a missing child leaves value at 0.
    TryGetChildDouble(parent, name, value);
    return value;
}

bool PXml::GetChildBool(PXmlNode parent, const PChar* name)
{
    bool value = false;
    ReadBool(FindChildText(parent, name), value);
    return value;
}

PArrayString PXml::GetChildStringList(PXmlNode parent, const PChar* name)
{
    PArrayString list;
    TryGetChildStringList(parent, name, list);
    return list;
}

// ---- child setters ----

int PXml::DeleteChildElements(PXmlNode parent, const PChar* name)
{
    // A kind that cannot delete (the read-only one) would otherwise find the
    // same child for ever.
    while (FindChildElement(parent, name)) {
        if (!DeleteChildElement(parent, name))
            break;
    }
    // The result is 0 whatever happened, so it neither counts the deleted children nor tells
    // whether some are left.
    return 0;
}

PXmlElement PXml::NewChildReplacing(PXmlNode parent, const PChar* name)
{
    if (!parent)
        return nullptr;
    // The old children go first, so they are lost even when the creation then fails. The new
    // element is not linked yet: the caller fills it and passes it to LinkNewChild.
    DeleteChildElements(parent, name);
    return CreateElement(name);
}

PXmlElement PXml::LinkNewChild(PXmlNode parent, PXmlElement element)
{
    // Takes over the element either way: it ends up linked under the parent or deleted. A setter
    // must not touch it after null comes back.
    if (AppendChild(parent, element))
        return element;
    DeleteNode(element);
    return nullptr;
}

PXmlElement PXml::SetChildText(PXmlNode parent, const PChar* name, const PChar* text)
{
    // This deletes the children of that name before text is used, so text must not point into one
    // of them.
    PXmlElement element = NewChildReplacing(parent, name);
    if (!element)
        return nullptr;
    SetElementText(element, text);
    return LinkNewChild(parent, element);
}

PXmlElement PXml::SetChildInt8(PXmlNode parent, const PChar* name, int8_t value)
{
    // The narrow setters widen the value to 64 bits of the same signedness, so an int8_t of -5 is
    // written "-5" and a uint8_t of 200 is written "200".
    return SetChildInt64(parent, name, value);
}

PXmlElement PXml::SetChildUInt8(PXmlNode parent, const PChar* name, uint8_t value)
{
    return SetChildUInt64(parent, name, value);
}

PXmlElement PXml::SetChildInt16(PXmlNode parent, const PChar* name, int16_t value)
{
    return SetChildInt64(parent, name, value);
}

PXmlElement PXml::SetChildUInt16(PXmlNode parent, const PChar* name, uint16_t value)
{
    return SetChildUInt64(parent, name, value);
}

PXmlElement PXml::SetChildInt32(PXmlNode parent, const PChar* name, int32_t value)
{
    return SetChildInt64(parent, name, value);
}

PXmlElement PXml::SetChildUInt32(PXmlNode parent, const PChar* name, uint32_t value)
{
    return SetChildUInt64(parent, name, value);
}

PXmlElement PXml::SetChildInt64(PXmlNode parent, const PChar* name, int64_t value)
{
    PChar buffer[PNUMBER_BUFFER_SIZE];
    return SetChildText(parent, name, SignedText(value, buffer));
}

PXmlElement PXml::SetChildUInt64(PXmlNode parent, const PChar* name, uint64_t value)
{
    PChar buffer[PNUMBER_BUFFER_SIZE];
    return SetChildText(parent, name, UnsignedText(value, buffer));
}

PXmlElement PXml::SetChildDouble(PXmlNode parent, const PChar* name, double value)
{
    PXmlElement element = NewChildReplacing(parent, name);
    if (!element)
        return nullptr;
    SetElementDouble(element, value);
    return LinkNewChild(parent, element);
}

PXmlElement PXml::SetChildBool(PXmlNode parent, const PChar* name, bool value)
{
    return SetChildText(parent, name, value ? kYes : kNo);
}

PXmlElement PXml::SetChildStringList(PXmlNode parent, const PChar* name, const PArrayString& list)
{
    PXmlElement element = NewChildReplacing(parent, name);
    if (!element)
        return nullptr;
    // The list is filled before it is linked. An empty list still gives an element, so reading it
    // back succeeds with no entries, unlike a missing one.
    for (uint32_t i = 0; i < list.GetCount(); ++i)
        AddChildElementWithText(element, u"item", list.GetAt(i).GetText());
    return LinkNewChild(parent, element);
}

// ---- blobs ----

bool PXml::SetChildBlob(PXmlNode parent, const PChar* name, const PMemoryBuffer& buffer)
{
    // The size is handed on as an int, and a larger value would turn negative in the cast.
    if (buffer.GetSize() > 0x7FFFFFFFu)
        return false;
    return SetChildBlob(parent, name, buffer.GetData(), static_cast<int>(buffer.GetSize()));
}

bool PXml::SetChildBlob(PXmlNode parent, const PChar* name, PFileMemoryBuffer* file)
{
    int64_t size = 0;
    if (!file || file->GetDataSize(&size) != PFILE_OK)
        return false;
    // Lengths travel as int; the memory file never grows past that.
    if (size < 0 || size > 0x7FFFFFFF)
        return false;
    return SetChildBlob(parent, name, file->GetBytes(), static_cast<int>(size));
}

bool PXml::SetChildBlob(PXmlNode parent, const PChar* name, const uint8_t* bytes, int length)
{
    if (!parent || length < 0 || (!bytes && length > 0))
        return false;
    // Made with CreateElement and not with NewChildReplacing, so children that already have this
    // name stay in place beside the new one.
    PXmlElement element = CreateElement(name);
    if (!element)
        return false;
    PChar size[PNUMBER_BUFFER_SIZE];
    PChar type[PNUMBER_BUFFER_SIZE];
    // Both attributes are needed for reading back: the decoded length is the bound and the check
    // in DecodeChildBlob, and the encoding type selects the decoder.
    AddAttribute(element, kBlobSizeAttribute, UnsignedText(static_cast<uint32_t>(length), size));
    AddAttribute(element, kBlobEncodingAttribute, UnsignedText(PXML_BLOB_ENCODING, type));

    char* text = PXmlEncodeBlobText(bytes, static_cast<uint32_t>(length));
    if (text) {
        SetElementTextUtf8(element, text);
        FreeEncodedBuffer(text);
    }
    // LinkNewChild stands first so that it runs even when encoding failed; the element is then
    // linked without a text and the result is false. The buffer behind text is already freed, and
    // the pointer serves only as a flag.
    return LinkNewChild(parent, element) && text;
}

bool PXml::DecodeChildBlob(PXmlNode parent, const PChar* name, uint8_t** bytes, uint32_t* size)
{
    *bytes = nullptr;
    *size = 0;
    if (!parent)
        return false;
    PXmlElement child = FindChildElement(parent, name);
    uint32_t declared = 0;
    uint32_t type = 0;
    // A null attribute text leaves the zero set above.
    ReadInteger(GetAttributeValueByName(child, kBlobSizeAttribute), declared);
    ReadInteger(GetAttributeValueByName(child, kBlobEncodingAttribute), type);
    const char* text = GetElementTextUtf8(child);
    if (!text)
        text = "";
    // The declared size bounds what decoding may allocate, so a small text
    // claiming to be a huge blob costs nothing.
    uint8_t* decoded = nullptr;
    uint32_t decodedLength = 0;
    if (DecodeBuffer(text, static_cast<uint32_t>(std::strlen(text)), &decoded, &decodedLength, type, declared) !=
        PENCODER_OK)
        return false;
    // The length must match exactly: a blob declared as 10 bytes that decodes to 8 is refused. On
    // success the caller owns the bytes and frees them with FreeEncodedBuffer; on failure the
    // outputs stay null and 0.
    if (decodedLength != declared) {
        FreeEncodedBuffer(decoded);
        return false;
    }
    *bytes = decoded;
    *size = decodedLength;
    return true;
}

bool PXml::GetChildBlob(PXmlNode parent, const PChar* name, PMemoryBuffer& buffer)
{
    uint8_t* decoded = nullptr;
    uint32_t size = 0;
    if (!DecodeChildBlob(parent, name, &decoded, &size))
        return false;
    // The buffer is touched only after decoding has succeeded, so a damaged or missing blob leaves
    // its old contents.
    uint8_t* data = buffer.Allocate(size);
    if (data && size)
        std::memcpy(data, decoded, size);
    FreeEncodedBuffer(decoded);
    return data != nullptr;
}

bool PXml::GetChildBlob(PXmlNode parent, const PChar* name, PFileMemoryBuffer* file)
{
    if (!file)
        return false;
    // A closed file is opened before the blob is decoded, so it can be left open even when the
    // result is false.
    if (!file->IsOpen() && file->Open(PString(), PFILE_ACCESS_READ | PFILE_ACCESS_WRITE, PFILE_CREATE_ALWAYS) != PFILE_OK)
        return false;
    uint8_t* decoded = nullptr;
    uint32_t size = 0;
    if (!DecodeChildBlob(parent, name, &decoded, &size))
        return false;
    // The size is set before the copy so that GetBytes has room for the whole blob. The final seek
    // puts the position at the start, ready for reading.
    bool ok = file->SetSize(size) == PFILE_OK;
    if (ok && size)
        std::memcpy(file->GetBytes(), decoded, size);
    FreeEncodedBuffer(decoded);
    return ok && file->Seek(0, PFILE_SEEK_SET) == PFILE_OK;
}

bool PXml::GetChildBlob(PXmlNode parent, const PChar* name, uint8_t* out)
{
    uint8_t* decoded = nullptr;
    uint32_t size = 0;
    if (!DecodeChildBlob(parent, name, &decoded, &size))
        return false;
    // No buffer size is passed, so out must have room for GetChildBlobSize bytes. Exactly that
    // many are written, since decoding accepts no other length. Null is accepted only for an empty
    // blob.
    bool ok = size == 0 || out;
    if (ok && size)
        std::memcpy(out, decoded, size);
    FreeEncodedBuffer(decoded);
    return ok;
}

int PXml::GetChildBlobSize(PXmlNode parent, const PChar* name)
{
    if (!parent)
        return 0;
    PXmlElement child = FindChildElement(parent, name);
    // This is the declared size read from the attribute. Nothing is decoded, so a size here does
    // not mean that GetChildBlob will succeed.
    return static_cast<int>(IntegerOrZero<uint32_t>(child ? GetAttributeValueByName(child, kBlobSizeAttribute) : nullptr));
}

// ---- attribute getters ----

const PChar* PXml::FindAttributeText(PXmlElement element, const PChar* name)
{
    PXmlAttribute attribute = FindAttribute(element, name);
    // Null marks a missing attribute, the same signal as in FindChildText, so the typed readers
    // work for both.
    return attribute ? GetAttributeValue(attribute) : nullptr;
}

bool PXml::TryGetAttributeText(PXmlElement element, const PChar* name, PChar* out, int outSize)
{
    const PChar* text = FindAttributeText(element, name);
    return text && CopyToBuffer(text, out, outSize);
}

bool PXml::TryGetAttributeInt8(PXmlElement element, const PChar* name, int8_t& out)
{
    return ReadInteger(FindAttributeText(element, name), out);
}

bool PXml::TryGetAttributeUInt8(PXmlElement element, const PChar* name, uint8_t& out)
{
    return ReadInteger(FindAttributeText(element, name), out);
}

bool PXml::TryGetAttributeInt16(PXmlElement element, const PChar* name, int16_t& out)
{
    return ReadInteger(FindAttributeText(element, name), out);
}

bool PXml::TryGetAttributeUInt16(PXmlElement element, const PChar* name, uint16_t& out)
{
    return ReadInteger(FindAttributeText(element, name), out);
}

bool PXml::TryGetAttributeInt32(PXmlElement element, const PChar* name, int32_t& out)
{
    return ReadInteger(FindAttributeText(element, name), out);
}

bool PXml::TryGetAttributeUInt32(PXmlElement element, const PChar* name, uint32_t& out)
{
    return ReadInteger(FindAttributeText(element, name), out);
}

bool PXml::TryGetAttributeInt64(PXmlElement element, const PChar* name, int64_t& out)
{
    return ReadInteger(FindAttributeText(element, name), out);
}

bool PXml::TryGetAttributeUInt64(PXmlElement element, const PChar* name, uint64_t& out)
{
    return ReadInteger(FindAttributeText(element, name), out);
}

bool PXml::TryGetAttributeDouble(PXmlElement element, const PChar* name, double& out)
{
    return ReadDouble(FindAttributeText(element, name), out);
}

bool PXml::TryGetAttributeBool(PXmlElement element, const PChar* name, bool& out)
{
    return ReadBool(FindAttributeText(element, name), out);
}

const PChar* PXml::GetAttributeText(PXmlElement element, const PChar* name)
{
    const PChar* text = FindAttributeText(element, name);
    return text ? text : u"";
}

int8_t PXml::GetAttributeInt8(PXmlElement element, const PChar* name)
{
    // Zero can mean a missing attribute or a stored "0"; the TryGet form tells them apart.
    return IntegerOrZero<int8_t>(FindAttributeText(element, name));
}

uint8_t PXml::GetAttributeUInt8(PXmlElement element, const PChar* name)
{
    return IntegerOrZero<uint8_t>(FindAttributeText(element, name));
}

int16_t PXml::GetAttributeInt16(PXmlElement element, const PChar* name)
{
    return IntegerOrZero<int16_t>(FindAttributeText(element, name));
}

uint16_t PXml::GetAttributeUInt16(PXmlElement element, const PChar* name)
{
    return IntegerOrZero<uint16_t>(FindAttributeText(element, name));
}

int32_t PXml::GetAttributeInt32(PXmlElement element, const PChar* name)
{
    return IntegerOrZero<int32_t>(FindAttributeText(element, name));
}

uint32_t PXml::GetAttributeUInt32(PXmlElement element, const PChar* name)
{
    return IntegerOrZero<uint32_t>(FindAttributeText(element, name));
}

int64_t PXml::GetAttributeInt64(PXmlElement element, const PChar* name)
{
    return IntegerOrZero<int64_t>(FindAttributeText(element, name));
}

uint64_t PXml::GetAttributeUInt64(PXmlElement element, const PChar* name)
{
    return IntegerOrZero<uint64_t>(FindAttributeText(element, name));
}

double PXml::GetAttributeDouble(PXmlElement element, const PChar* name)
{
    double value = 0;
    ReadDouble(FindAttributeText(element, name), value);
    return value;
}

bool PXml::GetAttributeBool(PXmlElement element, const PChar* name)
{
    bool value = false;
    ReadBool(FindAttributeText(element, name), value);
    return value;
}

// ---- attribute setters ----

const PChar* PXml::SetAttributeText(PXmlElement element, const PChar* name, const PChar* value)
{
    if (!element)
        return nullptr;
    // An attribute already there keeps its place and only takes the new value, so the element does
    // not get the same name twice.
    PXmlAttribute attribute = FindAttribute(element, name);
    if (attribute)
        return SetAttributeValue(attribute, value);
    attribute = NewAttribute(name, value);
    if (!attribute)
        return nullptr;
    // The element owns the attribute only once the link has succeeded, so after a failure it must
    // be deleted here.
    if (!LinkAttribute(element, attribute)) {
        DeleteAttribute(attribute);
        return nullptr;
    }
    return GetAttributeValue(attribute);
}

const PChar* PXml::SetAttributeInt8(PXmlElement element, const PChar* name, int8_t value)
{
    return SetAttributeInt64(element, name, value);
}

const PChar* PXml::SetAttributeUInt8(PXmlElement element, const PChar* name, uint8_t value)
{
    return SetAttributeUInt64(element, name, value);
}

const PChar* PXml::SetAttributeInt16(PXmlElement element, const PChar* name, int16_t value)
{
    return SetAttributeInt64(element, name, value);
}

const PChar* PXml::SetAttributeUInt16(PXmlElement element, const PChar* name, uint16_t value)
{
    return SetAttributeUInt64(element, name, value);
}

const PChar* PXml::SetAttributeInt32(PXmlElement element, const PChar* name, int32_t value)
{
    return SetAttributeInt64(element, name, value);
}

const PChar* PXml::SetAttributeUInt32(PXmlElement element, const PChar* name, uint32_t value)
{
    return SetAttributeUInt64(element, name, value);
}

const PChar* PXml::SetAttributeInt64(PXmlElement element, const PChar* name, int64_t value)
{
    PChar buffer[PNUMBER_BUFFER_SIZE];
    return SetAttributeText(element, name, SignedText(value, buffer));
}

const PChar* PXml::SetAttributeUInt64(PXmlElement element, const PChar* name, uint64_t value)
{
    PChar buffer[PNUMBER_BUFFER_SIZE];
    return SetAttributeText(element, name, UnsignedText(value, buffer));
}

const PChar* PXml::SetAttributeDouble(PXmlElement element, const PChar* name, double value)
{
    PChar buffer[PXML_DOUBLE_TEXT_SIZE];
    // The text keeps six decimals, so 0.1234567 is stored as "0.123457" and does not read back as
    // the same double.
    PXmlDoubleToText(value, buffer);
    return SetAttributeText(element, name, buffer);
}

const PChar* PXml::SetAttributeBool(PXmlElement element, const PChar* name, bool value)
{
    // ReadBool looks for exactly this "yes", so the two must change together.
    return SetAttributeText(element, name, value ? kYes : kNo);
}
