// The plain-language sentence of a trigger. It is composed in English from
// fixed pieces and never translated: the same sentence is stored with the
// trigger and shown in the list.

#include <fmt/format.h>

#include <array>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "editors/triggers/operands.hpp"
#include "fenwyr_core/netfmt.hpp"
#include "fenwyr_core/unicode.hpp"

namespace haldora::editors::triggers::operands {

namespace {

namespace source = haldora_model::project::trigger_source;
using haldora_model::project::ProjectTrigger;
using haldora_model::project::TriggerBus;

// One row holds both spellings of an operator. The two differ only for codes 7 and 8, where a
// digital channel "Raises" or "Falls" instead of increasing or decreasing. A row's position is the
// operator code, so rows must not be reordered.
struct SentenceOperator {
  std::string_view text;
  std::string_view digital;
};

// By code; the blanks are part of the texts.
constexpr std::array<SentenceOperator, 15> kSentenceOperators = {{
    {" = ", " = "},
    {" > ", " > "},
    {" < ", " < "},
    {" >= ", " >= "},
    {" <= ", " <= "},
    {" <> ", " <> "},
    {" ", " "},
    {" Increases ", "Raises"},
    {" Decreases ", "Falls"},
    {" Changes ", " Changes "},
    {" Stays the same ", " Stays the same "},
    {" In range ", " In range "},
    {" Not in range ", " Not in range "},
    {" In range (inclusive) ", " In range (inclusive) "},
    {" Not in range (inclusive) ", " Not in range (inclusive) "},
}};

// A row is picked by operator code minus 11, so code 12 takes the second row and reads "outside 1
// to 2 (not including the limits)".
struct RangeWords {
  std::string_view word;
  std::string_view joint;
  std::string_view limits;
};

// Codes 11 to 14.
constexpr std::array<RangeWords, 4> kRangeWords = {{
    {"between", "and", "not including the limits"},
    {"outside", "to", "not including the limits"},
    {"between", "and", "including the limits"},
    {"outside", "to", "including the limits"},
}};

// Position is the channel index of a GNSS channel. GEOFENCE_1 to GEOFENCE_4 sit at 25 to 28, which
// is why condition_part subtracts 24 to get the geofence number; moving an entry would break both
// uses.
constexpr std::array<std::string_view, 30> kGnssItems = {
    "LATITUDE",          "LONGITUDE",           "ALTITUDE",
    "DATETIME",          "SPEED_OVER_GROUND",   "GROUND_DISTANCE",
    "COURSE_OVER_GROUND", "GEOID_SEPARATION",   "NUMBER_SATELLITES",
    "QUALITY",           "HORIZONTAL_ACCURACY", "VERTICAL_ACCURACY",
    "SPEED_ACCURACY",    "VEHICLE_ROLL",        "VEHICLE_PITCH",
    "VEHICLE_HEADING",   "VEHICLE_ROLL_ACCURACY", "VEHICLE_PITCH_ACCURACY",
    "VEHICLE_HEADING_ACCURACY", "ACCELERATION_X", "ACCELERATION_Y",
    "ACCELERATION_Z",    "ANGULAR_RATE_X",      "ANGULAR_RATE_Y",
    "ANGULAR_RATE_Z",    "GEOFENCE_1",          "GEOFENCE_2",
    "GEOFENCE_3",        "GEOFENCE_4",          "GNSS_TIMESTAMP"};

std::string number(double value) { return fenwyr_core::netfmt::format_general(value, 15); }

// Kind 255 yields no text. The sentence then ends in "on " and condition_part trims the blank left
// behind.
std::string bus_text(const TriggerBus& bus) {
  if (bus.kind == 255) return {};
  return haldora_model::buses::kind_text(static_cast<haldora_model::buses::InterfaceKind>(bus.kind)) +
         std::to_string(bus.number);
}

// A name from a table of three, or the number.
std::string named_or_number(std::array<std::string_view, 3> names, std::uint8_t n) {
  return n < names.size() ? std::string(names[n]) : std::to_string(n);
}

// The switch has no default, so a kind outside the listed ones also reaches the last return and is
// named by its bare channel number. Indexes beyond a name table fall back the same way: gyroscope
// 1 is "Gyroscope Y", gyroscope 3 is "Gyroscope 3".
std::string channel_name(std::uint8_t kind, std::uint8_t channel) {
  constexpr std::array<std::string_view, 3> axes = {"X", "Y", "Z"};
  switch (static_cast<InternalChannelType>(kind)) {
    case InternalChannelType::ADC: return fmt::format("ADC Channel {}", channel);
    case InternalChannelType::Orientation: return "Orientation " + named_or_number({"Pitch", "Roll", "Yaw"}, channel);
    case InternalChannelType::Accelerometer: return "Accelerometer " + named_or_number(axes, channel);
    case InternalChannelType::Gyroscope: return "Gyroscope " + named_or_number(axes, channel);
    case InternalChannelType::GNSS:
      return "GNSS " + (channel < kGnssItems.size() ? std::string(kGnssItems[channel]) : std::to_string(channel));
    case InternalChannelType::None: break;
  }
  return std::to_string(channel);
}

// "{name}{op}{value1}", or for the range operators "{name}{op}between
// {value1} and {value2}" read back into "{name} {word} {value1} {joint}
// {value2} ({limits})". `rewritten` tells the caller the part is final.
std::string compared(std::string_view name, std::uint8_t op, double value1, double value2, bool& rewritten) {
  const std::string_view op_text = operator_sentence_text(op, false);
  rewritten = false;
  if (!takes_two_values(op)) return fmt::format("{}{}{}", name, op_text, number(value1));
  // With name "Speed", code 11 and limits 1 and 2 this composes "Speed In range between 1 and 2".
  // The steps below cut it into "Speed", "1" and "2" and return "Speed between 1 and 2 (not
  // including the limits)".
  std::string part = fmt::format("{}{}between {} and {}", name, op_text, number(value1), number(value2));
  // The pieces are found in the composed text, as a reader of it would.
  const auto at = part.find(op_text);
  if (at == std::string::npos) return part;
  const std::string_view behind = std::string_view(part).substr(at + op_text.size());
  constexpr std::string_view kBetween = "between ";
  constexpr std::string_view kAnd = " and ";
  // The first match of the operator text may lie inside the name itself. "between " then does not
  // follow it, and the composed text is returned as it is with `rewritten` still false.
  if (!behind.starts_with(kBetween)) return part;
  // The search starts behind "between ", so the text up to `and_at` is the first limit and the
  // rest is the second.
  const auto and_at = behind.find(kAnd, kBetween.size());
  if (and_at == std::string_view::npos) return part;
  std::string_view head = std::string_view(part).substr(0, at);
  while (!head.empty() && fenwyr_core::unicode::is_white_space(static_cast<unsigned char>(head.back()))) {
    head.remove_suffix(1);
  }
  // The index stays inside the table only while takes_two_values accepts no codes but 11 to 14.
  const RangeWords& words = kRangeWords[op - 11];
  rewritten = true;
  return fmt::format("{} {} {} {} {} ({})", head, words.word, behind.substr(kBetween.size(), and_at - kBetween.size()),
                     words.joint, behind.substr(and_at + kAnd.size()), words.limits);
}

// The condition part; none when the trigger watches nothing.
std::optional<std::string> condition_part(const haldora_model::project::TriggerSource& watched) {
  // The visitor sets this through its reference capture; only compared() can turn it true.
  bool rewritten = false;
  std::optional<std::string> part = std::visit(
      [&](const auto& s) -> std::optional<std::string> {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, source::None>) {
          return std::nullopt;
        } else if constexpr (std::is_same_v<S, source::CanMessage>) {
          return fmt::format("message with ID 0x{:02X} is transmitted on {}", s.can_id, bus_text(s.bus));
        } else if constexpr (std::is_same_v<S, source::Dm1>) {
          const std::string_view op = operator_sentence_text(s.operator_, false);
          // Address 0xFF gets a sentence without an address. The other form starts with a blank,
          // which the trim at the end removes.
          if (s.source_address == 0xFF) return fmt::format("DM1 Count {} on {}", op, bus_text(s.bus));
          return fmt::format(" DM1 Counter with SA=0x{:02X} {} on {}", s.source_address, op, bus_text(s.bus));
        } else if constexpr (std::is_same_v<S, source::Digital>) {
          return fmt::format("Digital Channel {} {}", s.input_number, operator_sentence_text(s.operator_, true));
        } else if constexpr (std::is_same_v<S, source::Internal>) {
          // Only equality with exactly 1 or 2 gets the inside or outside wording. Index 26 with "=
          // 1" reads "the logger is inside Geofence 2", while "> 1" on the same channel goes
          // through compared() and reads "GNSS GEOFENCE_2 > 1".
          if (is_geofence(static_cast<InternalChannelType>(s.channel_kind), s.channel_index) && s.operator_ == kEqual &&
              (s.lower == 1.0 || s.lower == 2.0)) {
            return fmt::format("the logger is {} Geofence {}", s.lower == 1.0 ? "inside" : "outside",
                               s.channel_index - 24);
          }
          return compared(channel_name(s.channel_kind, s.channel_index), s.operator_, s.lower, s.upper, rewritten);
        } else if constexpr (std::is_same_v<S, source::CanSignal>) {
          return compared(s.signal_name, s.operator_, s.lower, s.upper, rewritten);
        } else {
          // A parameter whose signal is not named.
          return std::string();
        }
      },
      watched);
  // Operator texts carry blanks at their ends, as in "Digital Channel 1  Changes ", so an
  // unfinished part is trimmed before it is joined to the sentence. A rewritten range ends in a
  // parenthesis and is kept untouched.
  if (part && !rewritten) part = std::string(fenwyr_core::unicode::trim(*part));
  return part;
}

}  // namespace

// A code past the table gives an empty text instead of reading out of bounds. The returned view
// points into a constant table, so it stays valid for the whole run.
std::string_view operator_sentence_text(TriggerOperator code, bool digital) {
  if (code >= kSentenceOperators.size()) return {};
  return digital ? kSentenceOperators[code].digital : kSentenceOperators[code].text;
}

// Pieces are appended in a fixed order: action, backup, duration, pre-trigger time, condition. A
// start trigger on partition 2 with 30 seconds from the first event and 5 seconds before it reads
// "Start Logging on Backup 2 only for 30 seconds after the FIRST trigger event, use 5 seconds
// Pre-trigger", followed by " when " and the condition. A custom condition replaces the whole
// sentence.
std::string describe_trigger(const ProjectTrigger& trigger) {
  if (trigger.custom_condition != 0) return "Custom condition";
  const bool stop = trigger.action == haldora_model::project::kStopLogging;
  std::string text = stop ? "Stop Logging" : "Start Logging";
  // Partition ids outside 1 to 3 are left out of the sentence.
  if (trigger.partition_id >= 1 && trigger.partition_id <= 3) text += fmt::format(" on Backup {}", trigger.partition_id);
  // A stop trigger has no duration, so its post-log time is ignored even when it is set; the
  // pre-trigger time below is still mentioned.
  if (!stop) {
    if (trigger.post_log_time == 0) {
      text += " continuously";
    } else if (trigger.post_time_from_trigger != 0) {
      text += fmt::format(" on first trigger event and stop {} seconds after the LAST trigger event",
                          trigger.post_log_time);
    } else {
      text += fmt::format(" only for {} seconds after the FIRST trigger event", trigger.post_log_time);
    }
  }
  if (trigger.pre_log_time != 0) text += fmt::format(", use {} seconds Pre-trigger", trigger.pre_log_time);
  if (const auto part = condition_part(trigger.source)) text += " when " + *part;
  return text;
}

}  // namespace haldora::editors::triggers::operands
