// The operator table and the internal type names.

#include "editors/triggers/condition.hpp"

#include <fmt/format.h>

namespace haldora::editors::triggers {

namespace {

// Indexed by code. The change operators (6 to 10) are not offered in the
// lists and have no help.
constexpr std::array<OperatorTexts, 15> kOperators = {{
    {"=", "=  equal to", "=  equal to", "Equal to the value. Example: = 5 fires only at exactly 5."},
    {">", ">  greater than", ">  greater than", "Greater than the value. Example: > 5 fires at 5.1, not at 5."},
    {"<", "<  less than", "<  less than", "Less than the value. Example: < 5 fires at 4.9, not at 5."},
    {">=", ">=  greater than or equal to", ">=  at least",
     "Greater than or equal to the value. Example: >= 5 fires at 5 and above."},
    {"<=", "<=  less than or equal to", "<=  at most",
     "Less than or equal to the value. Example: <= 5 fires at 5 and below."},
    {"<>", "<>  not equal to", "<>  not equal", "Not equal to the value. Example: <> 5 fires at any value except 5."},
    {"New", "", "New", ""},
    {"Increases", "", "Increases", ""},
    {"Decreases", "", "Decreases", ""},
    {"Changes", "", "Changes", ""},
    {"Stays the same", "", "Stays the same", ""},
    {"In range", "Between (not including the limits)", "Between",
     "Between the two limits, not including them. Example: between 10 and 20 fires at 15, not at 10 or 20."},
    {"Not in range", "Outside (not including the limits)", "Outside",
     "Outside the two limits, not including them. Example: outside 10 and 20 fires at 5 or 25, not at 10 or 20."},
    {"In range (inclusive)", "Between (including the limits)", "Between, incl.",
     "Between the two limits, including them. Example: between 10 and 20 fires at 10, 15 and 20."},
    {"Not in range (inclusive)", "Outside (including the limits)", "Outside, incl.",
     "Outside the two limits, including them. Example: outside 10 and 20 fires at 10, 5, 20 or 25."},
}};

}  // namespace

// The code itself is the table index, so the order of the rows must follow the codes. Codes 0 to
// 14 give a row, while 15 and above, including kNoOperator (0xFF), give null, which callers have
// to test before reading a text. The row lives in static storage, so the pointer stays valid for
// the whole run.
const OperatorTexts* operator_texts(TriggerOperator code) {
  return code < kOperators.size() ? &kOperators[code] : nullptr;
}

// The width of two pads but never cuts: 5 becomes "0x05" and 0x18FEF100 becomes "0x18FEF100".
// apply_pick puts this text in the identifier box, where check_can_id later reads it back as
// hexadecimal.
std::string can_id_text(std::uint32_t can_id) { return fmt::format("0x{:02X}", can_id); }

std::string_view internal_type_text(InternalChannelType type) {
  switch (type) {
    case InternalChannelType::ADC: return "ADC";
    case InternalChannelType::Orientation: return "Orientation";
    case InternalChannelType::Accelerometer: return "Accelerometer";
    case InternalChannelType::Gyroscope: return "Gyroscope";
    case InternalChannelType::GNSS: return "GNSS";
    case InternalChannelType::None: break;
  }
  // None leaves the switch and an unknown code matches no case, so both give the empty text.
  return {};
}

}  // namespace haldora::editors::triggers
