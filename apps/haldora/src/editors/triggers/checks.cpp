// Condition checks.

#include "editors/triggers/checks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "editors/triggers/operands.hpp"
#include "haldora/common/text.hpp"

namespace haldora::editors::triggers {

namespace {

// Turns the texts typed in the trigger wizard into a checked condition, or into the message for
// the first problem met. check_condition picks one checker by trigger type, and each checker
// returns either a complete TriggerCondition or an error string. The parameter and internal
// channel checkers share parse_condition_values, which reads its numbers through read_decimal. The
// digital and internal channel checkers also compare the chosen channel with the project's input
// settings. No state is kept between calls and the fields are never written, so a check can be
// repeated at any time.
constexpr std::string_view kBlanks = " \t\n\r\v\f";

std::string_view trim_blanks(std::string_view text) {
  const auto first = text.find_first_not_of(kBlanks);
  // Blank text ends here, so the find_last_not_of below always finds a character.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether a well-formed number that does not fit a double is too small
// (rather than too large): the decimal position of its first significant
// digit plus its exponent is negative.
bool too_small(std::string_view text) {
  // Works on the decimal digits alone, since no double can hold the number. "1e-400" has its first
  // digit at position 0, and 0 - 400 is negative: too small. "0.001e400" has it at -3, and -3 +
  // 400 is positive: too large.
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  long long int_digits = 0;
  long long leading_zeros = 0;
  bool significant = false;
  for (; i < text.size() && is_digit(text[i]); ++i) {
    // Zeros before the first other digit do not count, so "007" has one integer digit.
    if (text[i] != '0' || significant) {
      significant = true;
      ++int_digits;
    }
  }
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && is_digit(text[i]); ++i) {
      // Only zeros directly after the point and before the first other digit move the position;
      // later digits are skipped over.
      if (significant) continue;
      if (text[i] == '0') {
        ++leading_zeros;
      } else {
        significant = true;
      }
    }
  }
  long long exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    // The cap keeps an exponent of many digits from overflowing the integer; the sign of the sum
    // is already settled far below it.
    for (; i < text.size() && is_digit(text[i]); ++i) exponent = std::min(exponent * 10 + (text[i] - '0'), 1'000'000'000'000LL);
    if (negative) exponent = -exponent;
  }
  // "123" gives 2, "0.5" gives -1 and "0.005" gives -3.
  const long long position = int_digits > 0 ? int_digits - 1 : -(leading_zeros + 1);
  return position + exponent < 0;
}

constexpr std::string_view kValue1Message = "Please enter value (a number, '.' for decimals)";
constexpr std::string_view kValue2Message = "Please enter Value 2 (a number, '.' for decimals)";
constexpr std::string_view kRangeMessage = "The value is out of range (at most 1E+18 either way).";

}  // namespace

std::optional<double> read_decimal(std::string_view text) {
  text = trim_blanks(text);
  if (text.empty()) return std::nullopt;
  std::string_view body = text;
  // from_chars takes no "+"; one may lead, but not before another sign.
  if (body.front() == '+') {
    body.remove_prefix(1);
    // Without this test "+-5" would lose its plus and read as -5.
    if (body.empty() || body.front() == '+' || body.front() == '-') return std::nullopt;
  }
  double value = 0.0;
  const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  // The whole text must be used up, so "1,5" and "12abc" are refused. This also covers text with
  // no number at all, where the end stays at the start. For a number out of range the end still
  // lies behind its digits, so such a number passes on to the next test.
  if (end != body.data() + body.size()) return std::nullopt;
  if (error == std::errc::result_out_of_range) {
    if (!too_small(body)) return std::nullopt;
    // The sign survives: "-1e-400" reads as -0.0.
    return body.front() == '-' ? -0.0 : 0.0;
  }
  // from_chars accepts "inf" and "nan" without an error, so they are refused here.
  if (error != std::errc{} || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::expected<ConditionValues, std::string> parse_condition_values(std::string_view value1_text,
                                                                   std::string_view value2_text,
                                                                   TriggerOperator op) {
  const auto v1 = read_decimal(value1_text);
  if (!v1) return std::unexpected(std::string(kValue1Message));
  // Exactly 1e18 still passes.
  if (std::fabs(*v1) > kValueLimit) return std::unexpected(std::string(kRangeMessage));
  // Value 2 may hold leftover or unreadable text here without causing an error.
  if (!takes_two_values(op)) return ConditionValues{*v1, 0.0};
  const auto v2 = read_decimal(value2_text);
  if (!v2) return std::unexpected(std::string(kValue2Message));
  if (std::fabs(*v2) > kValueLimit) return std::unexpected(std::string(kRangeMessage));
  // Equal limits pass, so 5 and 5 is a valid range.
  if (*v1 > *v2) return std::unexpected(std::string("Value 1 must not be greater than Value 2."));
  return ConditionValues{*v1, *v2};
}

namespace {

std::string_view empty_list_message(InternalChannelType type) {
  switch (type) {
    case InternalChannelType::ADC: return "No ADC channels are configured in ChannelBus.";
    case InternalChannelType::Orientation: return "Orientation is not configured in ChannelBus.";
    case InternalChannelType::Accelerometer: return "Accelerometer is not configured in ChannelBus.";
    case InternalChannelType::Gyroscope: return "Gyroscope is not configured in ChannelBus.";
    case InternalChannelType::GNSS: return "No GNSS items are configured in ChannelBus.";
    case InternalChannelType::None: break;
  }
  // Reached for None and for a code that matches no enumerator.
  return "Select internal channel type first.";
}

using Checked = std::expected<TriggerCondition, std::string>;

Checked fail(std::string_view message) { return std::unexpected(std::string(message)); }

Checked check_parameter(const ConditionFields& fields) {
  std::variant<SignalRef, BareName> signal;
  if (const auto* ref = std::get_if<SignalRef>(&fields.parameter)) {
    signal = *ref;
  } else if (const auto* bare = std::get_if<BareName>(&fields.parameter)) {
    signal = *bare;
  } else {
    return fail("Please select Parameter");
  }
  // A code outside the table is no operator either.
  if (fields.parameter_operator > kLastOperator) return fail("Please select operand");
  const auto values = parse_condition_values(fields.value1_text, fields.value2_text, fields.parameter_operator);
  if (!values) return std::unexpected(values.error());
  return TriggerCondition{operand::Parameter{std::move(signal), fields.parameter_operator, values->value1, values->value2},
                          kInterfaceCan, fields.can_bus};
}

Checked check_can_id(const ConditionFields& fields) {
  const auto id = common::parse_hex_u32(fields.can_id_text);
  if (!id) return fail("Please Enter CAN Message ID");
  // This is the highest 29-bit identifier, the longest form CAN has.
  if (*id > kMaxCanId) return fail("CAN identifiers are at most 0x1FFFFFFF.");
  operand::CanIdentifier result{*id, std::nullopt};
  // A typed identifier other than the picked message's drops the reference.
  if (fields.picked_message && fields.picked_message->can_id == *id) result.message = fields.picked_message;
  return TriggerCondition{result, kInterfaceCan, fields.can_bus};
}

Checked check_dm1(const ConditionFields& fields) {
  std::uint8_t source = 0xFF;
  if (fields.source_address_enabled) {
    const auto address = common::parse_hex_u32(fields.source_address_text);
    // Tested before the cast, which would otherwise cut 0x1FE down to 0xFE.
    if (!address || *address > 0xFF) return fail("Source Address must be hex 0x00..0xFF");
    source = static_cast<std::uint8_t>(*address);
  }
  return TriggerCondition{operand::Dm1{fields.dm1_condition, source}, kInterfaceCan, fields.can_bus};
}

Checked check_digital(const ConditionFields& fields, const haldora_model::buses::InputSettings* inputs) {
  // A project without a Channels interface passes null and gets the same message as an unlisted
  // channel.
  const bool configured =
      inputs != nullptr && std::any_of(inputs->digital.begin(), inputs->digital.end(), [&](const auto& row) {
        return row.input_number == fields.digital_channel;
      });
  if (!configured) return fail(fmt::format("Digital channel {} is not configured.", fields.digital_channel));
  return TriggerCondition{operand::Digital{fields.digital_condition, fields.digital_channel}, kInterfaceChannels, 0};
}

Checked check_internal(const ConditionFields& fields, const haldora_model::buses::InputSettings* inputs) {
  // The cast comparison refuses codes above the last real type, so only types with a channel list
  // go on.
  if (fields.internal_type == InternalChannelType::None ||
      static_cast<std::uint8_t>(fields.internal_type) > static_cast<std::uint8_t>(InternalChannelType::GNSS)) {
    return fail("Select internal channel type first.");
  }
  const auto entries = operands::channel_names(inputs, fields.internal_type);
  if (entries.empty()) return fail(empty_list_message(fields.internal_type));
  const bool listed = std::any_of(entries.begin(), entries.end(),
                                  [&](const auto& entry) { return entry.channel == fields.internal_channel; });
  // The stored channel number may come from another type or an earlier configuration, so it has to
  // appear in the current list.
  if (!listed) return fail("Please select channel");
  const auto values =
      parse_condition_values(fields.internal_value1_text, fields.internal_value2_text, fields.internal_operator);
  if (!values) return std::unexpected(values.error());
  return TriggerCondition{operand::InternalChannel{fields.internal_type, fields.internal_channel,
                                                   fields.internal_operator, values->value1, values->value2},
                          kInterfaceChannels, 0};
}

}  // namespace

std::expected<TriggerCondition, std::string> check_condition(const ConditionFields& fields,
                                                             const haldora_model::buses::InputSettings* inputs) {
  switch (fields.trigger_type) {
    case TriggerType::ByParameter: return check_parameter(fields);
    case TriggerType::ByCANId: return check_can_id(fields);
    case TriggerType::ByDM1: return check_dm1(fields);
    case TriggerType::ByDigital: return check_digital(fields, inputs);
    case TriggerType::ByInternalChannel: return check_internal(fields, inputs);
  }
  // A trigger type outside the enumeration matches no case and ends here.
  return fail("Please select Parameter");
}

}  // namespace haldora::editors::triggers
