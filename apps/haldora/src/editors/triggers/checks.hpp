#pragma once
// The check that turns the wizard's condition fields into a checked
// condition, or names the first problem for the user. Values stay typed
// texts while the user edits; only here are they read as numbers and
// identifiers.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "editors/triggers/condition.hpp"
#include "haldora_model/buses.hpp"

namespace haldora::editors::triggers {

// The largest magnitude a compared value may have.
inline constexpr double kValueLimit = 1e18;
inline constexpr std::uint32_t kMaxCanId = 0x1FFFFFFF;

// A decimal number as typed: white space around it is ignored; digits
// with an optional sign, "." as the decimal point and an optional exponent.
// No locale is consulted; infinities and not-a-number are refused, and a
// number too small to represent reads as zero.
std::optional<double> read_decimal(std::string_view text);

struct ConditionValues {
  double value1 = 0.0;
  double value2 = 0.0;
  friend bool operator==(const ConditionValues&, const ConditionValues&) = default;
};

// Value 1, and value 2 for the range operators (value 2 is 0.0 otherwise
// and its text is not read); else the message for the user.
std::expected<ConditionValues, std::string> parse_condition_values(std::string_view value1_text,
                                                                   std::string_view value2_text,
                                                                   TriggerOperator op);

// The checked condition of the fields' trigger type, or the first problem.
// `inputs` are the Channels interface's settings, null when the project has
// no such interface. The fields are only read.
std::expected<TriggerCondition, std::string> check_condition(const ConditionFields& fields,
                                                             const haldora_model::buses::InputSettings* inputs);

}  // namespace haldora::editors::triggers
