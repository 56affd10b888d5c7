#pragma once
// Fixed knowledge about the logger's cellular modem (u-blox LARA or Quectel):
// the patterns that recognise replies and firmware lines, the catalogue that
// explains the AT commands the firmware sends, the texts of +CESQ values,
// signal classes and the names of states, technologies, causes and operators.
// Everything here is constant data or a pure function; the compiled
// patterns are built once and shared read-only between threads.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kolven_link::lte {

enum class Pattern : std::uint8_t {
  Fw,
  Cpin,
  Cops,
  Cereg,
  Cgreg,
  CeerText,
  CeerNumeric,
  Qnwinfo,
  QnwinfoNoService,
  Qiact,
  Qicsgp,
  Qideact,
  Qcsq,
  Cgatt,
  Csq,
  Cesq,
  Cgdcont,
  Lara,
  Revision,
  Model,
  Usorf,
  Start,
};
inline constexpr std::size_t kPatternCount = 22;

// The expression of a pattern, as compiled.
std::string_view pattern_text(Pattern p);

// One successful search: group 0 is the whole match; a group that did not
// take part is absent.
struct PatternMatch {
  std::vector<std::optional<std::string_view>> groups;
  std::optional<std::string_view> group(std::size_t n) const {
    return n < groups.size() ? groups[n] : std::nullopt;
  }
};

// Searches `text` for the pattern. Texts are matched as bytes: no part of a
// modem line has to be valid UTF-8. An engine failure (the match limit on a
// hostile line) counts as no match. The views point into `text`.
std::optional<PatternMatch> search(Pattern p, std::string_view text);

struct CesqValues {
  std::uint32_t rxlev = 0;
  std::uint32_t ber = 0;
  std::uint32_t rscp = 0;
  std::uint32_t ecno = 0;
  std::uint32_t rsrq = 0;
  std::uint32_t rsrp = 0;
  bool operator==(const CesqValues&) const = default;
};

std::optional<std::string> at_command_explanation(std::string_view command);
std::optional<CesqValues> parse_cesq(std::string_view text);

std::string rsrp_text(std::uint32_t index);
std::string rsrq_text(std::uint32_t index);
std::string rscp_text(std::uint32_t index);
std::string ecno_text(std::uint32_t index);
std::string rxlev_text(std::uint32_t index);

// "good", "fair", "weak" or "cell edge"; none for 0, 255 and above 96.
std::optional<std::string> signal_class(std::int64_t index);

// The stat as written in the reply; a number too large for 32 bits counts as
// 4294967295.
std::string eps_registration_name(std::string_view stat);
std::string packet_registration_name(std::string_view stat);
std::string access_technology_name(std::string_view act);
std::optional<std::string> cause_name(std::uint32_t cause);

std::optional<std::string> operator_name(std::string_view code);
std::string operator_label(std::string_view code);

// A decimal number as a u32; a value too large saturates at 4294967295, text
// that is not a number gives none.
std::optional<std::uint32_t> saturating_u32(std::string_view digits);

}  // namespace kolven_link::lte
