// Holds the patterns and lookup tables for modem lines and the functions that turn codes into
// readable text. search is the one way into PCRE2: it takes a pattern compiled once per process,
// matches with scratch memory of the calling thread and returns the groups as slices of the input.
// The number parsers sit on top of it, and the name and level functions map their results to words
// or dBm values. The width macro has to come before pcre2.h, which uses it to choose the 8-bit
// functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "kolven_link/lte/tables.hpp"
#include "lte/text.hpp"

#include <pcre2.h>

#include <charconv>
#include <memory>
#include <utility>

#include <fmt/format.h>

namespace kolven_link::lte {

namespace {

using text::upper_ascii;

// A modem line is short; a search that needs more steps than this is a
// hostile or broken line and counts as no match.
constexpr std::uint32_t kMatchLimit = 1'000'000;

// Indexed by the value of Pattern, so the order here must follow that enum. Group numbers are part
// of the contract with the callers; use (?:...) for new grouping that should not shift them. In
// the CEREG and CGREG patterns the optional first number is skipped: "+CEREG: 2,1" captures 1, and
// "+CEREG: 5" captures 5.
constexpr std::array<std::string_view, kPatternCount> kPatterns = {
    R"re(\bFW=(\d+\.\d+)\s+branch=(\d+))re",
    R"re((?i)^\+CPIN:\s*(.+)$)re",
    R"re((?i)^\+COPS:\s*(\d+)(?:,\d+,"([^"]*)",(\d+))?$)re",
    R"re((?i)^\+CEREG:\s*(?:\d+,)?(\d+))re",
    R"re((?i)^\+CGREG:\s*(?:\d+,)?(\d+))re",
    R"re((?i)^\+CEER:\s*"([^"]*)"(?:\s*,\s*(\d+)\s*,\s*"([^"]*)")?)re",
    R"re((?i)^\+CEER:\s*(\d+)\s*,\s*(\d+)$)re",
    R"re((?i)^\+QNWINFO:\s*"([^"]*)","(\d*)","([^"]*)")re",
    R"re((?i)^\+QNWINFO:\s*No Service)re",
    R"re((?i)^\+QIACT:\s*(\d+),(\d+),(\d+),"([^"]*)")re",
    R"re((?i)^AT\+QICSGP=\d+,\d+,"([^"]*)")re",
    R"re((?i)^AT\+QIDEACT=\d+$)re",
    R"re((?i)^\+QCSQ:\s*"([^"]+)"(?:\s*,\s*(-?\d+))?(?:\s*,\s*(-?\d+))?(?:\s*,\s*(-?\d+))?(?:\s*,\s*(-?\d+))?)re",
    R"re((?i)^\+CGATT:\s*([01])$)re",
    R"re((?i)^\+CSQ:\s*(\d+)\s*,\s*(\d+))re",
    R"re((?i)^\+CESQ:\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+))re",
    R"re((?i)^\+CGDCONT:\s*(\d+),"([^"]+)","([^"]*)","([^"]*)")re",
    R"re((?i)^LARA-[A-Z0-9-]+$)re",
    R"re((?i)^(?:Revision:\s*)?((EG|EC|BG|EM|RM|EP|AG)\d+[A-Z0-9]*(?:_[A-Z0-9.]+)*)$)re",
    R"re((?i)^[A-Z]{2}\d+)re",
    R"re(^\+USORF:\s*(\d+),"([^"\r\n]{1,64})",(\d+),(\d+),")re",
    R"re((?i)^###ZVD\s+(?:MULTIPART\s+)?START\b(.*)$)re",
};

// Read by all threads after it has been built. A null code marks a pattern that did not compile; a
// null context means PCRE2's default limits.
struct Compiled {
  std::array<pcre2_code*, kPatternCount> codes{};
  pcre2_match_context* context = nullptr;
};

// Built on the first call; C++ guarantees that a local static is initialised once even if threads
// race. The codes are not freed and last as long as the process.
const Compiled& compiled() {
  static const Compiled c = [] {
    Compiled out;
    out.context = pcre2_match_context_create(nullptr);
    if (out.context != nullptr) pcre2_set_match_limit(out.context, kMatchLimit);
    for (std::size_t i = 0; i < kPatternCount; ++i) {
      int err = 0;
      PCRE2_SIZE offset = 0;
      // No UTF mode: modem traffic is bytes, and `$` must mean the very end
      // of the text, not before a final newline.
      out.codes[i] = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kPatterns[i].data()), kPatterns[i].size(),
                                   PCRE2_DOLLAR_ENDONLY, &err, &offset, nullptr);
      // The fixed patterns always compile; should the engine fail anyway
      // (no memory), searches with the missing code find nothing.
    }
    return out;
  }();
  return c;
}

struct MatchDataDeleter {
  void operator()(pcre2_match_data* md) const { pcre2_match_data_free(md); }
};

// A match writes its offsets here, so each thread has its own block, and the next search on the
// thread overwrites it. Sixteen pairs are enough for the whole match plus 15 groups; the largest
// pattern, CESQ, has 6.
pcre2_match_data* thread_match_data() {
  thread_local std::unique_ptr<pcre2_match_data, MatchDataDeleter> md(pcre2_match_data_create(16, nullptr));
  return md.get();
}

using Row = std::pair<std::string_view, std::string_view>;

// Keys must be upper case, because the lookup compares them with the upper-cased command. They
// include the arguments or the question mark, since the whole command has to be equal.
constexpr std::array<Row, 17> kExactTable = {{
    {"ATE0", "Firmware disabled AT command echo so replies are not duplicated"},
    {"ATI0", "Read modem product identification; identifies the installed LARA model"},
    {"AT+CPIN?",
     "Read SIM security state: READY=usable, SIM PIN=PIN required, SIM PUK=PUK required; a CME error indicates that "
     "the SIM is missing or cannot be accessed"},
    {"AT+COPS?",
     "Read current operator and RAT: mode 0=automatic, 1=manual, 2=deregistered; last value AcT 0=GSM, 2=UMTS, "
     "3=EDGE, 4=HSDPA, 5=HSUPA, 6=HSPA, 7=LTE"},
    {"AT+CEREG?",
     "Read EPS/LTE registration: stat 0=not registered, 1=registered home, 2=searching, 3=registration denied, "
     "4=unknown, 5=registered roaming; response can include TAC, Cell ID and AcT"},
    {"AT+CGREG?",
     "Read GPRS/UMTS packet-domain registration: stat 0=not registered, 1=registered home, 2=searching, "
     "3=registration denied, 4=unknown (out of 2G/3G coverage - normal while camped on LTE), 5=registered roaming; "
     "only 0, 2 and 4 are reported without 2G/3G RAT; response can include LAC, Cell ID, AcT and RAC"},
    {"AT+CGATT?", "Read packet attachment: 0=detached, 1=attached"},
    {"AT+CEER",
     "Read extended error report: type, cause, description of the last registration / PDP failure; cause per 3GPP "
     "TS 24.008 (11=PLMN not allowed, 12=LA not allowed, 13=roaming not allowed, 15=no suitable cells, "
     "7/8=(GPRS) services not allowed, 2/3/6=SIM or ME rejected); firmware backs off 15 min on those, otherwise "
     "keeps polling"},
    {"AT+CGDCONT?", "Read PDP contexts: CID, PDP type, configured APN and PDP address"},
    {"AT+CSQ", "Read RSSI and BER; this is not LTE RSRP/RSRQ quality"},
    {"AT+CESQ",
     "Read extended signal quality: rxlev, ber, rscp, ecno, rsrq, rsrp; the modem reply is decoded in its own "
     "comment. LTE RSRP 1..96=-140..-45 dBm (0 below, 97 above), RSRQ 1..33=-19.5..-3.5 dB in 0.5 dB steps (0 "
     "below, 34 above); UMTS RSCP 1..95=-120..-26 dBm, EcNo 1..48=-24..-0.5 dB; 255/99=not known"},
    {"AT+UPSD=0,0",
     "Read PSD profile 0 protocol type: 0=IPv4, 1=IPv6, 2=IPv4v6 IPv4 preferred, 3=IPv4v6 IPv6 preferred"},
    {"AT+UPSD=0,1", "Read PSD profile 0 APN"},
    {"AT+UPSND=0,8",
     "Read PSD profile 0 status: +UPSND: 0,8,1=active (sockets allowed), 0=inactive; firmware re-runs AT+UPSDA=0,3 "
     "on 0 before any socket command"},
    {"AT+USTS=1", "Firmware enabled the modem smart temperature supervisor"},
    {"AT+USOSO=0,65535,8,1", "Firmware enabled TCP keep-alive on socket 0"},
    {"AT+USOSO=0,6,2,1000", "Firmware set TCP keep-alive idle time on socket 0 to 1000 ms"},
}};

// Keys are bare command names, without "=", "?" or arguments. The array size is written out, so it
// has to grow with each added row.
constexpr std::array<Row, 53> kNameTable = {{
    {"AT", "Firmware checks whether the modem responds"},
    {"ATE", "Firmware configures command echo"},
    {"ATI", "Product identification information"},
    {"AT+CCLK", "Clock"},
    {"AT+CGACT", "Activate or deactivate PDP context"},
    {"AT+CGATT", "Attach to or detach from packet service"},
    {"AT+CGDCONT", "Define PDP context"},
    {"AT+CGREG", "Read GPRS/UMTS network registration status"},
    {"AT+CGSN", "Read modem serial number (IMEI)"},
    {"AT+CMEE", "Set error reporting format"},
    {"AT+COPS", "Select operator"},
    {"AT+CPIN", "Enter SIM PIN"},
    {"AT+CREG", "Read network registration status"},
    {"AT+CEREG", "Read EPS/LTE network registration status"},
    {"AT+CESQ", "Read extended signal quality including LTE RSRQ and RSRP"},
    {"AT+CFUN", "Set modem functionality"},
    {"AT+CIMI", "Read subscriber identity (IMSI)"},
    {"AT+CCID", "Read SIM card identifier (ICCID)"},
    {"AT+CSQ", "Read signal quality"},
    {"AT+CTZU", "Set automatic time zone update"},
    {"AT+IPR", "Set serial baud rate"},
    {"AT+UAUTHREQ", "Set PDP context authentication"},
    {"AT+UDNSRN", "Resolve host name through DNS"},
    {"AT+UDWNFILE", "Download file into modem file system"},
    {"AT+UFTP", "Configure FTP connection"},
    {"AT+UFTPC", "Run FTP command"},
    {"AT+UPSD", "Set or read packet-switched data profile"},
    {"AT+UPSDA", "Run packet-switched data action"},
    {"AT+USECMNG", "Manage TLS certificates and keys"},
    {"AT+USECPRF", "Configure TLS security profile"},
    {"AT+USOCL", "Close socket"},
    {"AT+USOCO", "Connect socket"},
    {"AT+USOCR", "Create socket"},
    {"AT+USODL", "Switch socket to direct link mode"},
    {"AT+USOSEC", "Enable TLS on socket"},
    {"AT+USOSO", "Set socket option"},
    {"AT+USOST", "Send UDP data"},
    {"AT+USOWR", "Write socket data"},
    {"AT+USORD", "Read socket data"},
    {"AT+USORF", "Receive UDP data"},
    {"AT+USTS", "Set smart temperature supervisor"},
    {"AT+QCSQ", "Quectel: read signal strength per RAT (LTE RSRP/RSRQ in dBm/dB)"},
    {"AT+QGMR", "Quectel: read firmware revision"},
    {"AT+QGPS", "Quectel: turn GNSS on or off"},
    {"AT+QGPSCFG", "Quectel: configure GNSS"},
    {"AT+QICFG", "Quectel: configure TCP/IP options"},
    {"AT+QICLOSE", "Quectel: close socket"},
    {"AT+QICSGP", "Quectel: configure PDP context (context, type, APN, user, password, auth)"},
    {"AT+QIACT", "Quectel: activate PDP context, or read active contexts and IP address"},
    {"AT+QIDEACT", "Quectel: deactivate PDP context"},
    {"AT+QIOPEN", "Quectel: open socket (last value 2 = transparent mode, data follows CONNECT)"},
    {"AT+QISEND", "Quectel: send data; AT+QISEND=<id>,0 reads total sent, acknowledged and unacknowledged bytes"},
    {"AT+QNWINFO", "Quectel: read serving network: RAT, MCC+MNC, band and channel"},
}};

// Keep the size in step with the rows: a size that is too large would add a row for cause 0 with
// an empty name.
constexpr std::array<std::pair<std::uint32_t, std::string_view>, 32> kCauses = {{
    {2, "IMSI unknown in HLR"},
    {3, "illegal MS"},
    {6, "illegal ME"},
    {7, "GPRS services not allowed"},
    {8, "GPRS and non-GPRS services not allowed"},
    {9, "MS identity cannot be derived"},
    {10, "implicitly detached"},
    {11, "PLMN not allowed"},
    {12, "location area not allowed"},
    {13, "roaming not allowed in this location area"},
    {14, "GPRS services not allowed in this PLMN"},
    {15, "no suitable cells in location area"},
    {16, "MSC temporarily not reachable"},
    {17, "network failure"},
    {20, "MAC failure"},
    {22, "congestion"},
    {25, "LLC or SNDCP failure"},
    {26, "insufficient resources"},
    {27, "missing or unknown APN"},
    {28, "unknown PDP address or PDP type"},
    {29, "user authentication failed"},
    {30, "activation rejected by GGSN"},
    {31, "activation rejected, unspecified"},
    {32, "service option not supported"},
    {33, "requested service option not subscribed"},
    {34, "service option temporarily out of order"},
    {36, "regular deactivation"},
    {38, "network failure"},
    {50, "PDN type IPv4 only allowed"},
    {51, "PDN type IPv6 only allowed"},
    {65, "maximum number of PDN connections reached"},
    {111, "protocol error, unspecified"},
}};

// Keys are five digits, country code followed by a two-digit network code; operator_name turns
// away other lengths before looking here.
constexpr std::array<Row, 5> kOperators = {{
    {"23410", "O2 UK"},
    {"23415", "Vodafone UK"},
    {"23420", "3 UK"},
    {"23430", "EE"},
    {"23433", "EE"},
}};

// packet changes only the wording of status 4. Text that is empty or not a number becomes
// 4294967295 and ends in the default branch, as "unknown (4294967295)".
std::string registration_name(std::string_view stat, bool packet) {
  std::uint32_t n = saturating_u32(stat).value_or(4294967295U);
  switch (n) {
    case 0: return "not registered";
    case 1: return "registered home";
    case 2: return "searching";
    case 3: return "registration denied";
    case 4: return packet ? "unknown / no 2G-3G coverage" : "unknown";
    case 5: return "roaming";
    case 6:
    case 7: return "unknown";
    case 8: return "emergency bearer only";
    default: return fmt::format("unknown ({})", n);
  }
}

}  // namespace

std::string_view pattern_text(Pattern p) { return kPatterns[static_cast<std::size_t>(p)]; }

// Returns nothing for no match, for a pattern that did not compile and for a line that hits the
// match limit. The groups point into text, so the caller has to keep that string alive while using
// the match.
std::optional<PatternMatch> search(Pattern p, std::string_view text) {
  const auto& c = compiled();
  const pcre2_code* code = c.codes[static_cast<std::size_t>(p)];
  auto* md = thread_match_data();
  if (code == nullptr || md == nullptr) return std::nullopt;
  int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, md, c.context);
  // Negative results cover both a plain mismatch and engine errors such as the match limit.
  if (rc < 0) return std::nullopt;
  std::uint32_t count = 0;
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &count);
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
  PatternMatch m;
  // Sized by the pattern and not by the match, so that every group number of the pattern has an
  // entry, if only an empty one.
  m.groups.resize(count + 1);
  // rc is one more than the highest group that matched. "+COPS: 0" gives rc 2 for a pattern with 3
  // groups, so groups 2 and 3 stay unset. Skipped groups below rc are marked PCRE2_UNSET and must
  // not be sliced.
  for (std::uint32_t g = 0; g <= count && g < static_cast<std::uint32_t>(rc); ++g) {
    if (ov[2 * g] == PCRE2_UNSET) continue;
    m.groups[g] = text.substr(ov[2 * g], ov[2 * g + 1] - ov[2 * g]);
  }
  return m;
}

// Accepts digits only. "4294967296" does not fit and gives 4294967295, while an empty string, "-1"
// or "12x" gives nothing, so callers can tell a huge number from a malformed one.
std::optional<std::uint32_t> saturating_u32(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint32_t v = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec == std::errc::result_out_of_range) {
    // from_chars reports the overflow even if other characters follow the digits, so the rest of
    // the text is checked before saturating.
    for (char ch : digits) {
      if (ch < '0' || ch > '9') return std::nullopt;
    }
    return 4294967295U;
  }
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
  return v;
}

std::optional<std::string> at_command_explanation(std::string_view command) {
  std::string upper = upper_ascii(command);
  if (!upper.starts_with("AT")) return std::nullopt;
  // The exact table goes first, so "AT+COPS?" gets the text about reading the operator, while
  // "at+cops=2" misses it and falls through to "Select operator".
  for (const auto& [cmd, text] : kExactTable) {
    if (upper == cmd) return std::string(text);
  }
  std::string_view name;
  // These two take their value without a separator, so "ATE1" has to be cut to "ATE" by hand. For
  // other commands the name ends at the first "=", "?", comma or space, or at the end of the text.
  if (upper.starts_with("ATE")) {
    name = "ATE";
  } else if (upper.starts_with("ATI")) {
    name = "ATI";
  } else {
    // name is a view into upper, which therefore has to stay unchanged until the lookup is done.
    name = std::string_view(upper).substr(0, upper.find_first_of("=?, "));
  }
  for (const auto& [cmd, text] : kNameTable) {
    if (name == cmd) return std::string(text);
  }
  return std::nullopt;
}

// All or nothing: one number that does not fit in 32 bits rejects the whole reply. Group 0 is the
// full match, so value i comes from group i + 1, in the order rxlev, ber, rscp, ecno, rsrq, rsrp.
std::optional<CesqValues> parse_cesq(std::string_view text) {
  auto m = search(Pattern::Cesq, text);
  if (!m) return std::nullopt;
  std::array<std::uint32_t, 6> v{};
  for (std::size_t i = 0; i < v.size(); ++i) {
    std::string_view g = m->group(i + 1).value_or("");
    auto [ptr, ec] = std::from_chars(g.data(), g.data() + g.size(), v[i]);
    if (ec != std::errc() || ptr != g.data() + g.size()) return std::nullopt;
  }
  return CesqValues{v[0], v[1], v[2], v[3], v[4], v[5]};
}

// Index 1 is -140 dBm and 96 is -45 dBm, in steps of 1 dB. The test for 255 has to come before the
// one for 97 and above, or "not known" would read as a very strong signal. The cast keeps the
// subtraction from wrapping in unsigned arithmetic.
std::string rsrp_text(std::uint32_t index) {
  if (index == 0) return "<-140 dBm";
  if (index == 255) return "n/a";
  if (index >= 97) return ">=-44 dBm";
  return fmt::format("{} dBm", static_cast<int>(index) - 141);
}

// Steps of half a dB: index 1 is -19.5 dB, 20 is -10.0 dB and 33 is -3.5 dB.
std::string rsrq_text(std::uint32_t index) {
  if (index == 0) return "<-19.5 dB";
  if (index == 255) return "n/a";
  if (index >= 34) return ">=-3 dB";
  return fmt::format("{:.1f} dB", index * 0.5 - 20.0);
}

// Index 1 is -120 dBm and 95 is -26 dBm.
std::string rscp_text(std::uint32_t index) {
  if (index == 0) return "<-120 dBm";
  if (index == 255) return "n/a";
  if (index >= 96) return ">=-25 dBm";
  return fmt::format("{} dBm", static_cast<int>(index) - 121);
}

// Steps of half a dB from index 1, -24.0 dB, to 48, -0.5 dB.
std::string ecno_text(std::uint32_t index) {
  if (index == 0) return "<-24 dB";
  if (index == 255) return "n/a";
  if (index >= 49) return ">=0 dB";
  return fmt::format("{:.1f} dB", index * 0.5 - 24.5);
}

// Index 1 is -110 dBm and 62 is -49 dBm. There is no case for 99, not known, so the caller has to
// filter it out first, as cesq_signal does.
std::string rxlev_text(std::uint32_t index) {
  if (index == 0) return "<-110 dBm";
  if (index >= 63) return ">=-48 dBm";
  return fmt::format("{} dBm", static_cast<int>(index) - 111);
}

// Takes an RSRP index and is signed because a dBm value shifted by 141 can drop below zero: -150
// dBm gives -9, which still counts as "cell edge". The lower bounds are index 46 for good, 36 for
// fair and 26 for weak. Index 0 and values above 96 stand for no exact level and get no class.
std::optional<std::string> signal_class(std::int64_t index) {
  if (index == 0 || index == 255 || index > 96) return std::nullopt;
  std::int64_t dbm = index - 141;
  if (dbm >= -95) return "good";
  if (dbm >= -105) return "fair";
  if (dbm >= -115) return "weak";
  return "cell edge";
}

std::string eps_registration_name(std::string_view stat) { return registration_name(stat, false); }
std::string packet_registration_name(std::string_view stat) { return registration_name(stat, true); }

// A code without a name keeps its number, so 9 gives "AcT 9"; text that is not a number gives "AcT
// 4294967295".
std::string access_technology_name(std::string_view act) {
  std::uint32_t n = saturating_u32(act).value_or(4294967295U);
  switch (n) {
    case 0: return "GSM";
    case 2: return "UMTS";
    case 3: return "EDGE";
    case 4: return "HSDPA";
    case 5: return "HSUPA";
    case 6: return "HSPA";
    case 7: return "LTE";
    default: return fmt::format("AcT {}", n);
  }
}

// An empty result means the cause is not in the table; update_summary then writes "unlisted
// cause".
std::optional<std::string> cause_name(std::uint32_t cause) {
  for (const auto& [c, name] : kCauses) {
    if (c == cause) return std::string(name);
  }
  return std::nullopt;
}

std::optional<std::string> operator_name(std::string_view code) {
  if (code.size() != 5) return std::nullopt;
  for (const auto& [c, name] : kOperators) {
    if (c == code) return std::string(name);
  }
  return std::nullopt;
}

// "23415" gives "Vodafone UK (23415)"; a code without an entry is returned as it came.
std::string operator_label(std::string_view code) {
  if (auto name = operator_name(code)) return fmt::format("{} ({})", *name, code);
  return std::string(code);
}

}  // namespace kolven_link::lte
