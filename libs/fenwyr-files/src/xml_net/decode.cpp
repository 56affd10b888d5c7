// Bytes of a module XML file to UTF-8: the byte-order mark wins, then the
// encoding label of the XML declaration as browsers read labels (so
// "ISO-8859-1" means windows-1252), then UTF-8. Single- and multi-byte
// legacy encodings go through ICU; UTF-8, UTF-16, windows-1252, the
// replacement encoding and x-user-defined are done here, because ICU's
// tables and error handling differ from what browsers do for them.

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include "fenwyr_core/utf8.hpp"
#include "fenwyr_files/xml_net.hpp"
#include "plain.hpp"

namespace fenwyr_files::xml_net {
namespace {

namespace utf8 = fenwyr_core::utf8;

// Selects the branch taken in decode_xml_text. SingleByte also needs the table of an Encoding and
// Icu its icu_name; the other values need neither.
enum class Decoder : std::uint8_t { Utf8, Utf16Le, Utf16Be, SingleByte, Replacement, UserDefined, Icu };

// The characters of the bytes 0x80 to 0xFF of a single-byte encoding.
using HighHalf = std::array<char16_t, 128>;

// windows-1252 as browsers decode it: 0x80-0x9F hold the typographic
// characters, and the five bytes Windows leaves unassigned are C1 controls.
constexpr HighHalf windows_1252() {
  // Indexed by byte minus 0x80: byte 0x80 gives U+20AC, while 0x81, 0x8D, 0x8F, 0x90 and 0x9D give
  // the control character of the same number.
  constexpr char16_t k80[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  HighHalf t{};
  // From index 32 on, the character has the number of its byte: byte 0xE9 is index 105, and 0x80 +
  // 105 is U+00E9 again.
  for (std::size_t i = 0; i < 128; ++i) t[i] = i < 32 ? k80[i] : static_cast<char16_t>(0x80 + i);
  return t;
}
// kWin1252 keeps the address of this table, so it has to be an object with static storage and not
// a temporary result of the function.
constexpr HighHalf kWindows1252 = windows_1252();

// ISO-8859-16, which ICU's data here does not carry.
constexpr HighHalf iso_8859_16() {
  // Starts at byte 0xA0, which is why the loop below subtracts 32: byte 0xA4 is index 36, reads
  // kA0[4] and gives U+20AC. The 32 bytes before it become the C1 controls.
  constexpr char16_t kA0[96] = {
      0x00A0, 0x0104, 0x0105, 0x0141, 0x20AC, 0x201E, 0x0160, 0x00A7, 0x0161, 0x00A9, 0x0218, 0x00AB, 0x0179, 0x00AD,
      0x017A, 0x017B, 0x00B0, 0x00B1, 0x010C, 0x0142, 0x017D, 0x201D, 0x00B6, 0x00B7, 0x017E, 0x010D, 0x0219, 0x00BB,
      0x0152, 0x0153, 0x0178, 0x017C, 0x00C0, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0106, 0x00C6, 0x00C7, 0x00C8, 0x00C9,
      0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF, 0x0110, 0x0143, 0x00D2, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x015A,
      0x0170, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x0118, 0x021A, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x0107,
      0x00E6, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x0111, 0x0144, 0x00F2, 0x00F3,
      0x00F4, 0x0151, 0x00F6, 0x015B, 0x0171, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x0119, 0x021B, 0x00FF};
  HighHalf t{};
  for (std::size_t i = 0; i < 128; ++i) t[i] = i < 32 ? static_cast<char16_t>(0x80 + i) : kA0[i - 32];
  return t;
}
constexpr HighHalf kIso8859_16 = iso_8859_16();

// The two pointers are not checked where they are used, so an entry with Decoder::SingleByte must
// carry a table and one with Decoder::Icu a converter name. The pointer that does not apply stays
// null.
struct Encoding {
  Decoder decoder;
  const char* icu_name;     // for Decoder::Icu
  const HighHalf* table;    // for Decoder::SingleByte
};

// The label must be written in lower case and without outer white space, because find_label
// normalises its input and then compares exactly. An entry with a capital letter would never
// match.
struct Label {
  std::string_view label;
  Encoding encoding;
};

constexpr Encoding kUtf8{Decoder::Utf8, nullptr, nullptr};
constexpr Encoding kWin1252{Decoder::SingleByte, nullptr, &kWindows1252};
constexpr Encoding kLatin10{Decoder::SingleByte, nullptr, &kIso8859_16};
constexpr Encoding kUtf16Le{Decoder::Utf16Le, nullptr, nullptr};
constexpr Encoding kUtf16Be{Decoder::Utf16Be, nullptr, nullptr};
constexpr Encoding kReplacement{Decoder::Replacement, nullptr, nullptr};
constexpr Encoding kUserDefined{Decoder::UserDefined, nullptr, nullptr};
// Stores the pointer without copying the name, so the argument has to live as long as the table;
// the string literals used in kLabels do.
constexpr Encoding icu(const char* name) { return {Decoder::Icu, name, nullptr}; }

// The labels of the WHATWG Encoding Standard, lower case.
constexpr Label kLabels[] = {
    {"unicode-1-1-utf-8", kUtf8}, {"unicode11utf8", kUtf8}, {"unicode20utf8", kUtf8}, {"utf-8", kUtf8},
    {"utf8", kUtf8}, {"x-unicode20utf8", kUtf8},
    {"866", icu("ibm-866")}, {"cp866", icu("ibm-866")}, {"csibm866", icu("ibm-866")}, {"ibm866", icu("ibm-866")},
    {"csisolatin2", icu("ISO-8859-2")}, {"iso-8859-2", icu("ISO-8859-2")}, {"iso-ir-101", icu("ISO-8859-2")},
    {"iso8859-2", icu("ISO-8859-2")}, {"iso88592", icu("ISO-8859-2")}, {"iso_8859-2", icu("ISO-8859-2")},
    {"iso_8859-2:1987", icu("ISO-8859-2")}, {"l2", icu("ISO-8859-2")}, {"latin2", icu("ISO-8859-2")},
    {"csisolatin3", icu("ISO-8859-3")}, {"iso-8859-3", icu("ISO-8859-3")}, {"iso-ir-109", icu("ISO-8859-3")},
    {"iso8859-3", icu("ISO-8859-3")}, {"iso88593", icu("ISO-8859-3")}, {"iso_8859-3", icu("ISO-8859-3")},
    {"iso_8859-3:1988", icu("ISO-8859-3")}, {"l3", icu("ISO-8859-3")}, {"latin3", icu("ISO-8859-3")},
    {"csisolatin4", icu("ISO-8859-4")}, {"iso-8859-4", icu("ISO-8859-4")}, {"iso-ir-110", icu("ISO-8859-4")},
    {"iso8859-4", icu("ISO-8859-4")}, {"iso88594", icu("ISO-8859-4")}, {"iso_8859-4", icu("ISO-8859-4")},
    {"iso_8859-4:1988", icu("ISO-8859-4")}, {"l4", icu("ISO-8859-4")}, {"latin4", icu("ISO-8859-4")},
    {"csisolatincyrillic", icu("ISO-8859-5")}, {"cyrillic", icu("ISO-8859-5")}, {"iso-8859-5", icu("ISO-8859-5")},
    {"iso-ir-144", icu("ISO-8859-5")}, {"iso8859-5", icu("ISO-8859-5")}, {"iso88595", icu("ISO-8859-5")},
    {"iso_8859-5", icu("ISO-8859-5")}, {"iso_8859-5:1988", icu("ISO-8859-5")},
    {"arabic", icu("ISO-8859-6")}, {"asmo-708", icu("ISO-8859-6")}, {"csiso88596e", icu("ISO-8859-6")},
    {"csiso88596i", icu("ISO-8859-6")}, {"csisolatinarabic", icu("ISO-8859-6")}, {"ecma-114", icu("ISO-8859-6")},
    {"iso-8859-6", icu("ISO-8859-6")}, {"iso-8859-6-e", icu("ISO-8859-6")}, {"iso-8859-6-i", icu("ISO-8859-6")},
    {"iso-ir-127", icu("ISO-8859-6")}, {"iso8859-6", icu("ISO-8859-6")}, {"iso88596", icu("ISO-8859-6")},
    {"iso_8859-6", icu("ISO-8859-6")}, {"iso_8859-6:1987", icu("ISO-8859-6")},
    {"csisolatingreek", icu("ISO-8859-7")}, {"ecma-118", icu("ISO-8859-7")}, {"elot_928", icu("ISO-8859-7")},
    {"greek", icu("ISO-8859-7")}, {"greek8", icu("ISO-8859-7")}, {"iso-8859-7", icu("ISO-8859-7")},
    {"iso-ir-126", icu("ISO-8859-7")}, {"iso8859-7", icu("ISO-8859-7")}, {"iso88597", icu("ISO-8859-7")},
    {"iso_8859-7", icu("ISO-8859-7")}, {"iso_8859-7:1987", icu("ISO-8859-7")}, {"sun_eu_greek", icu("ISO-8859-7")},
    {"csiso88598e", icu("ISO-8859-8")}, {"csisolatinhebrew", icu("ISO-8859-8")}, {"hebrew", icu("ISO-8859-8")},
    {"iso-8859-8", icu("ISO-8859-8")}, {"iso-8859-8-e", icu("ISO-8859-8")}, {"iso-ir-138", icu("ISO-8859-8")},
    {"iso8859-8", icu("ISO-8859-8")}, {"iso88598", icu("ISO-8859-8")}, {"iso_8859-8", icu("ISO-8859-8")},
    {"iso_8859-8:1988", icu("ISO-8859-8")}, {"visual", icu("ISO-8859-8")},
    {"csiso88598i", icu("ISO-8859-8")}, {"iso-8859-8-i", icu("ISO-8859-8")}, {"logical", icu("ISO-8859-8")},
    {"csisolatin6", icu("ISO-8859-10")}, {"iso-8859-10", icu("ISO-8859-10")}, {"iso-ir-157", icu("ISO-8859-10")},
    {"iso8859-10", icu("ISO-8859-10")}, {"iso885910", icu("ISO-8859-10")}, {"l6", icu("ISO-8859-10")},
    {"latin6", icu("ISO-8859-10")},
    {"iso-8859-13", icu("ISO-8859-13")}, {"iso8859-13", icu("ISO-8859-13")}, {"iso885913", icu("ISO-8859-13")},
    {"iso-8859-14", icu("ISO-8859-14")}, {"iso8859-14", icu("ISO-8859-14")}, {"iso885914", icu("ISO-8859-14")},
    {"csisolatin9", icu("ISO-8859-15")}, {"iso-8859-15", icu("ISO-8859-15")}, {"iso8859-15", icu("ISO-8859-15")},
    {"iso885915", icu("ISO-8859-15")}, {"iso_8859-15", icu("ISO-8859-15")}, {"l9", icu("ISO-8859-15")},
    {"iso-8859-16", kLatin10},
    {"cskoi8r", icu("KOI8-R")}, {"koi", icu("KOI8-R")}, {"koi8", icu("KOI8-R")}, {"koi8-r", icu("KOI8-R")},
    {"koi8_r", icu("KOI8-R")},
    {"koi8-ru", icu("ibm-1168")}, {"koi8-u", icu("ibm-1168")},
    {"csmacintosh", icu("macos-0_2-10.2")}, {"mac", icu("macos-0_2-10.2")}, {"macintosh", icu("macos-0_2-10.2")},
    {"x-mac-roman", icu("macos-0_2-10.2")},
    {"dos-874", icu("windows-874-2000")}, {"iso-8859-11", icu("windows-874-2000")},
    {"iso8859-11", icu("windows-874-2000")}, {"iso885911", icu("windows-874-2000")},
    {"tis-620", icu("windows-874-2000")}, {"windows-874", icu("windows-874-2000")},
    {"cp1250", icu("windows-1250")}, {"windows-1250", icu("windows-1250")}, {"x-cp1250", icu("windows-1250")},
    {"cp1251", icu("windows-1251")}, {"windows-1251", icu("windows-1251")}, {"x-cp1251", icu("windows-1251")},
    {"ansi_x3.4-1968", kWin1252}, {"ascii", kWin1252}, {"cp1252", kWin1252}, {"cp819", kWin1252},
    {"csisolatin1", kWin1252}, {"ibm819", kWin1252}, {"iso-8859-1", kWin1252}, {"iso-ir-100", kWin1252},
    {"iso8859-1", kWin1252}, {"iso88591", kWin1252}, {"iso_8859-1", kWin1252}, {"iso_8859-1:1987", kWin1252},
    {"l1", kWin1252}, {"latin1", kWin1252}, {"us-ascii", kWin1252}, {"windows-1252", kWin1252},
    {"x-cp1252", kWin1252},
    {"cp1253", icu("windows-1253")}, {"windows-1253", icu("windows-1253")}, {"x-cp1253", icu("windows-1253")},
    {"cp1254", icu("windows-1254")}, {"csisolatin5", icu("windows-1254")}, {"iso-8859-9", icu("windows-1254")},
    {"iso-ir-148", icu("windows-1254")}, {"iso8859-9", icu("windows-1254")}, {"iso88599", icu("windows-1254")},
    {"iso_8859-9", icu("windows-1254")}, {"iso_8859-9:1989", icu("windows-1254")}, {"l5", icu("windows-1254")},
    {"latin5", icu("windows-1254")}, {"windows-1254", icu("windows-1254")}, {"x-cp1254", icu("windows-1254")},
    {"cp1255", icu("windows-1255")}, {"windows-1255", icu("windows-1255")}, {"x-cp1255", icu("windows-1255")},
    {"cp1256", icu("windows-1256")}, {"windows-1256", icu("windows-1256")}, {"x-cp1256", icu("windows-1256")},
    {"cp1257", icu("windows-1257")}, {"windows-1257", icu("windows-1257")}, {"x-cp1257", icu("windows-1257")},
    {"cp1258", icu("windows-1258")}, {"windows-1258", icu("windows-1258")}, {"x-cp1258", icu("windows-1258")},
    {"x-mac-cyrillic", icu("macos-7_3-10.2")}, {"x-mac-ukrainian", icu("macos-7_3-10.2")},
    {"chinese", icu("gb18030")}, {"csgb2312", icu("gb18030")}, {"csiso58gb231280", icu("gb18030")},
    {"gb2312", icu("gb18030")}, {"gb_2312", icu("gb18030")}, {"gb_2312-80", icu("gb18030")}, {"gbk", icu("gb18030")},
    {"iso-ir-58", icu("gb18030")}, {"x-gbk", icu("gb18030")}, {"gb18030", icu("gb18030")},
    {"big5", icu("Big5-HKSCS")}, {"big5-hkscs", icu("Big5-HKSCS")}, {"cn-big5", icu("Big5-HKSCS")},
    {"csbig5", icu("Big5-HKSCS")}, {"x-x-big5", icu("Big5-HKSCS")},
    {"cseucpkdfmtjapanese", icu("EUC-JP")}, {"euc-jp", icu("EUC-JP")}, {"x-euc-jp", icu("EUC-JP")},
    {"csiso2022jp", icu("ISO-2022-JP")}, {"iso-2022-jp", icu("ISO-2022-JP")},
    {"csshiftjis", icu("windows-31j")}, {"ms932", icu("windows-31j")}, {"ms_kanji", icu("windows-31j")},
    {"shift-jis", icu("windows-31j")}, {"shift_jis", icu("windows-31j")}, {"sjis", icu("windows-31j")},
    {"windows-31j", icu("windows-31j")}, {"x-sjis", icu("windows-31j")},
    {"cseuckr", icu("windows-949")}, {"csksc56011987", icu("windows-949")}, {"euc-kr", icu("windows-949")},
    {"iso-ir-149", icu("windows-949")}, {"korean", icu("windows-949")}, {"ks_c_5601-1987", icu("windows-949")},
    {"ks_c_5601-1989", icu("windows-949")}, {"ksc5601", icu("windows-949")}, {"ksc_5601", icu("windows-949")},
    {"windows-949", icu("windows-949")},
    {"csiso2022kr", kReplacement}, {"hz-gb-2312", kReplacement}, {"iso-2022-cn", kReplacement},
    {"iso-2022-cn-ext", kReplacement}, {"iso-2022-kr", kReplacement}, {"replacement", kReplacement},
    {"unicodefffe", kUtf16Be}, {"utf-16be", kUtf16Be},
    {"csunicode", kUtf16Le}, {"iso-10646-ucs-2", kUtf16Le}, {"ucs-2", kUtf16Le}, {"unicode", kUtf16Le},
    {"unicodefeff", kUtf16Le}, {"utf-16", kUtf16Le}, {"utf-16le", kUtf16Le},
    {"x-user-defined", kUserDefined},
};

// Form feed counts here although the declaration's own skip_space leaves it out: this set trims
// the label's value, the other one the space around "=".
bool ascii_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// Returns a pointer into the static table, so the caller owns nothing and may keep it. " Latin1 "
// is trimmed and lowered to "latin1" and finds kWin1252; an empty or unknown label gives null,
// which declared_encoding turns into the UTF-8 default.
const Encoding* find_label(std::string_view label) {
  while (!label.empty() && ascii_space(label.front())) label.remove_prefix(1);
  while (!label.empty() && ascii_space(label.back())) label.remove_suffix(1);
  std::string lower(label);
  // Lowers A to Z by hand so that the result does not depend on the locale; other bytes stay as
  // they are and simply fail to match.
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // A linear scan is enough, as it runs once for a declaration and not for each character.
  for (const Label& l : kLabels) {
    if (l.label == lower) return &l.encoding;
  }
  return nullptr;
}

// Copies well-formed sequences unchanged and puts U+FFFD in place of malformed ones, so the call
// cannot fail. It is also the fallback of decode_icu and the reader of the declaration's head. A
// replacement takes three bytes, so badly damaged input can outgrow the reserved size.
std::string decode_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 1);  // the tree builder appends a terminator in place
  std::size_t i = 0;
  while (i < s.size()) {
    // Runs of ASCII are copied whole: module files are mostly ASCII.
    std::size_t run = i;
    while (run < s.size() && static_cast<unsigned char>(s[run]) < 0x80) ++run;
    out.append(s.substr(i, run - i));
    i = run;
    // The ASCII run may have reached the end; decode_at needs a byte to look at, and here that
    // byte is 0x80 or above.
    if (i >= s.size()) break;
    const utf8::Decoded d = utf8::decode_at(s, i);
    if (d.valid) {
      out.append(s.substr(i, d.length));
    } else {
      utf8::append(out, utf8::kReplacement);
    }
    // Moves on for valid and malformed sequences alike. The loop ends only because this length is
    // at least 1, which decode_at has to keep to for bad input too.
    i += d.length;
  }
  return out;
}

// Expects the bytes after the byte-order mark; the caller has removed it and derived big_endian
// from it.
std::string decode_utf16(std::string_view s, bool big_endian) {
  std::u16string units;
  units.reserve(s.size() / 2);
  // Testing i + 1 keeps the second read inside the text and leaves an odd last byte alone: five
  // bytes give the pairs at 0 and 2, and byte 4 remains. Writing the test as size() - 1 would wrap
  // around on empty input.
  for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
    const auto a = static_cast<unsigned char>(s[i]);
    const auto b = static_cast<unsigned char>(s[i + 1]);
    // The bytes 20 AC give 0x20AC in big-endian order and 0xAC20 in little-endian order.
    units.push_back(static_cast<char16_t>(big_endian ? (a << 8 | b) : (b << 8 | a)));
  }
  // The units are collected before the conversion because a character beyond U+FFFF takes two of
  // them, and both halves have to be seen together.
  std::string out = utf8::from_utf16(units);
  // A left-over byte is half a unit; it shows as one U+FFFD at the end instead of vanishing
  // silently.
  if (s.size() % 2 != 0) utf8::append(out, utf8::kReplacement);
  return out;
}

std::string decode_single_byte(std::string_view s, const HighHalf& high) {
  std::string out;
  // A guess for text that is mostly ASCII. High bytes take two or three bytes in UTF-8, so the
  // string may still grow.
  out.reserve(s.size() + s.size() / 4);
  for (const char ch : s) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      out.push_back(ch);
    } else {
      // The index lies between 0 and 127 and so fits the table. With windows-1252, byte 0x80 reads
      // entry 0, U+20AC, and is written as E2 82 AC.
      utf8::append(out, high[b - 0x80]);
    }
  }
  return out;
}

std::string decode_user_defined(std::string_view s) {
  std::string out;
  out.reserve(s.size() * 2);
  for (const char ch : s) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      out.push_back(ch);
    } else {
      // Maps the high bytes one to one into the private use area: 0x80 becomes U+F780 and 0xFF
      // becomes U+F7FF, so the original byte can be recovered from the character.
      utf8::append(out, 0xF780 + (b - 0x80));
    }
  }
  return out;
}

// Every unassigned or malformed input becomes one U+FFFD, whatever
// substitution character the ICU table itself names.
void substitute_replacement(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                            UConverterCallbackReason reason, UErrorCode* status) {
  // ICU also calls this when a converter is reset, closed or cloned. Those reasons come after
  // UCNV_IRREGULAR and concern no input, so writing a character for them would be wrong. For the
  // others the status is cleared below, which tells ICU that the error is dealt with and
  // conversion may go on.
  if (reason > UCNV_IRREGULAR) return;
  *status = U_ZERO_ERROR;
  const UChar replacement = 0xFFFD;
  ucnv_cbToUWriteUChars(args, &replacement, 1, 0, status);
}

// Converts in rounds: each call fills the free part of the buffer, and the buffer doubles until
// the whole input has gone through. The UTF-16 result is then turned into UTF-8 in one step.
std::string decode_icu(std::string_view s, const char* name) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, decltype(&ucnv_close)> conv(ucnv_open(name, &status), &ucnv_close);
  // If ICU's data has no converter of this name, the text is read as UTF-8 rather than refused;
  // bytes that do not fit become U+FFFD.
  if (U_FAILURE(status) || !conv) return decode_utf8(s);
  ucnv_setToUCallBack(conv.get(), substitute_replacement, nullptr, nullptr, nullptr, &status);
  // The extra 16 units keep the buffer from being empty for empty input, so that doubling it can
  // work.
  std::u16string units(s.size() * 2 + 16, u'\0');
  const char* src = s.data();
  const char* const src_end = s.data() + s.size();
  // Kept as a count and not as a pointer, because resize may move the buffer; the target pointer
  // is computed afresh from it in each round.
  std::size_t used = 0;
  for (;;) {
    UChar* target = reinterpret_cast<UChar*>(units.data()) + used;
    UChar* const target_end = reinterpret_cast<UChar*>(units.data()) + units.size();
    // ICU functions return at once when they are handed a failed status. Without this reset, the
    // overflow of one round would stop the next from converting anything, and the loop would not
    // end.
    status = U_ZERO_ERROR;
    // The call advances src, so the next round continues where this one stopped. Flush is true
    // each time because src_end is the real end of the input, which makes ICU report a sequence
    // cut off there.
    ucnv_toUnicode(conv.get(), &target, target_end, &src, src_end, nullptr, true, &status);
    used = static_cast<std::size_t>(target - reinterpret_cast<UChar*>(units.data()));
    // Overflow alone means that more room is needed. Success and any other error both end the loop
    // and keep what has been written so far.
    if (status != U_BUFFER_OVERFLOW_ERROR) break;
    units.resize(units.size() * 2);
  }
  // Drops the unused zero units, which would otherwise end up as NUL characters in the text.
  units.resize(used);
  return utf8::from_utf16(units);
}

// The label of the declaration's encoding pseudo-attribute, looked for only
// in the first 256 bytes and only when the text starts with "<?xml".
std::optional<std::string> declared_label(std::string_view bytes) {
  // ASCII passes through decode_utf8 unchanged, so the markup can be searched whatever the bytes
  // after it are. A character cut in two at byte 256 just becomes U+FFFD.
  const std::string head = decode_utf8(bytes.substr(0, std::min<std::size_t>(bytes.size(), 256)));
  constexpr std::string_view kOpen = "<?xml";
  if (!std::string_view(head).starts_with(kOpen)) return std::nullopt;
  // The closing "?>" must lie within the head as well; a longer declaration counts as none, and
  // the file is read as UTF-8.
  const std::size_t close = head.find("?>", kOpen.size());
  if (close == std::string::npos) return std::nullopt;
  const std::string_view decl = std::string_view(head).substr(kOpen.size(), close - kOpen.size());
  std::size_t at = decl.find("encoding");
  if (at == std::string_view::npos) return std::nullopt;
  // Steps over the eight letters of "encoding". From there on `at` may equal the size of decl, so
  // each later read tests it first.
  at += 8;
  auto skip_space = [&] {
    while (at < decl.size() && (decl[at] == ' ' || decl[at] == '\t' || decl[at] == '\r' || decl[at] == '\n')) ++at;
  };
  skip_space();
  while (at < decl.size() && decl[at] == '=') ++at;
  skip_space();
  if (at >= decl.size() || (decl[at] != '"' && decl[at] != '\'')) return std::nullopt;
  // The value ends at the same kind of quote that opened it: encoding='latin1' gives latin1, and a
  // missing closing quote gives no label.
  const char quote = decl[at++];
  const std::size_t end = decl.find(quote, at);
  if (end == std::string_view::npos) return std::nullopt;
  // Has to be a copy, since decl is a view of head, which is destroyed on return.
  return std::string(decl.substr(at, end - at));
}

// The encoding the declaration names for bytes without a byte-order mark;
// nothing for UTF-8 (also when the label is missing, unknown, or names
// UTF-16, which a readable declaration cannot be in).
const Encoding* declared_encoding(std::string_view bytes) {
  const std::optional<std::string> label = declared_label(bytes);
  const Encoding* enc = label ? find_label(*label) : nullptr;
  if (enc == nullptr) return nullptr;
  // Folding these cases into null lets callers treat null as "read as UTF-8"; undecoded_text
  // relies on that to hand out the bytes as they are.
  switch (enc->decoder) {
    case Decoder::Utf8:
    case Decoder::Utf16Le:
    case Decoder::Utf16Be: return nullptr;
    default: return enc;
  }
}

}  // namespace

// The marks are tested before the declaration is looked at, and each is cut off so that no U+FEFF
// stands before the first tag. The result owns its characters and does not depend on the input
// bytes.
std::string decode_xml_text(std::span<const std::uint8_t> data) {
  const std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
  if (bytes.starts_with("\xEF\xBB\xBF")) return decode_utf8(bytes.substr(3));
  if (bytes.starts_with("\xFF\xFE")) return decode_utf16(bytes.substr(2), false);
  if (bytes.starts_with("\xFE\xFF")) return decode_utf16(bytes.substr(2), true);
  const Encoding* enc = declared_encoding(bytes);
  if (enc == nullptr) return decode_utf8(bytes);
  switch (enc->decoder) {
    case Decoder::SingleByte: return decode_single_byte(bytes, *enc->table);
    // However long the input is, it becomes a single U+FFFD, written here as its three UTF-8
    // bytes; empty input stays empty.
    case Decoder::Replacement: return bytes.empty() ? std::string() : std::string("\xEF\xBF\xBD");
    case Decoder::UserDefined: return decode_user_defined(bytes);
    case Decoder::Icu: return decode_icu(bytes, enc->icu_name);
    // declared_encoding returns null for the UTF-8 and UTF-16 decoders, so they do not arrive
    // here; the case gives every path a result.
    default: return decode_utf8(bytes);
  }
}

// Follows the same order of tests as decode_xml_text, and a change to one has to be made in the
// other. The view points into the caller's bytes, which must outlive it.
std::optional<std::string_view> detail::undecoded_text(std::span<const std::uint8_t> data) {
  std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    // After a UTF-8 mark the declaration is not consulted, so a label such as latin1 does not
    // matter here either.
    bytes.remove_prefix(3);
  } else if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF") || declared_encoding(bytes) != nullptr) {
    // Any declared encoding other than UTF-8 or UTF-16 ends here, even if the text is pure ASCII
    // and would decode to the same bytes; the caller then has to decode it.
    return std::nullopt;
  }
  // Malformed input would gain U+FFFD characters in decode_utf8, so the bytes themselves would no
  // longer equal the decoded text.
  if (!utf8::is_valid(bytes)) return std::nullopt;
  return bytes;
}

}  // namespace fenwyr_files::xml_net
