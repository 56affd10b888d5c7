/*
 * Turns the state collected while reading lines into the final ParsedDbc. A first pass settles the
 * frame format and CANFD_BRS of the messages from their own attributes and the defaults; a second
 * pass attaches the signals, rescales their numeric tables, reduces the raw message number to an
 * identifier and moves the message out. The raw number, with its flag bits, is the key that joins
 * messages, signal maps and seen_ids. The first error ends the whole conversion, while an
 * identifier that is too wide adds a warning and goes on.
 */
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "dbc/attrs.hpp"
#include "dbc/model.hpp"
#include "dbc/net.hpp"

namespace dbc::net {

namespace {

// Shortest decimal that reads back as the same number, never with an
// exponent (150, 0.5).
std::string plain_decimal(double v) {
  // Fixed notation needs up to 309 digits before the point for the largest double, and somewhat
  // more characters for the tiniest ones, so 400 is enough.
  std::array<char, 400> buf{};
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed);
  if (ec != std::errc()) return fmt::format("{}", v);
  return std::string(buf.data(), end);
}

const DbcAttributeDefinition* definition_named(const DbcParseState& state, const std::string& name) {
  auto it = state.attribute_definitions.find(name);
  return it == state.attribute_definitions.end() ? nullptr : &it->second;
}

// Defaults are matched by name, not by index. "reserved" has a code here but none in
// apply_frame_format, which handles the values set on a message itself.
std::optional<std::uint8_t> default_frame_format(std::string_view name) {
  if (name == "StandardCAN") return 0;
  if (name == "ExtendedCAN") return 1;
  if (name == "CanFDStandard" || name == "StandardCAN_FD") return 2;
  if (name == "CanFDExtended" || name == "ExtendedCAN_FD") return 3;
  if (name == "J1939PG") return 4;
  if (name == "Lin") return 5;
  if (name == "reserved") return 7;
  return std::nullopt;
}

// VFrameFormat and CANFD_BRS of one message, from its attributes and the
// attribute defaults.
using DefaultEntry = std::pair<std::string, std::string>;

// A default frame format applies to messages of both identifier widths: it
// may make a message CAN FD, but an identifier written without the extended
// flag stays standard (an extended default would leave such a message
// matching no frame on the bus). Wide numbers become extended later anyway.
std::uint8_t default_for_message(std::uint8_t frame_format, std::uint32_t raw) {
  // With an ExtendedCAN_FD default, raw 0x123 gets 2 here and keeps it; raw 0x12345 also gets 2,
  // and apply_identifier_width later makes it 3.
  if ((raw & 0x80000000u) != 0) return frame_format;
  switch (frame_format) {
    case 1:  // ExtendedCAN
    case 4:  // J1939PG
      return 0;
    case 3:  // ExtendedCAN_FD
      return 2;
    default:
      return frame_format;
  }
}

// A value set on the message wins over the default. Without a default for an attribute, the
// message's own value is applied up front; with one, the loop handles both cases in the order of
// the defaults. An unknown VFrameFormat default is an error once a message without its own value
// needs it, so a file whose messages all set the attribute is still accepted.
std::expected<void, DbcError> frame_format_and_brs(const DbcParseState& state,
                                                   const std::vector<const DefaultEntry*>& frame_defaults,
                                                   std::uint32_t raw, ParsedDbcMessage& msg) {
  static const std::string kFrameFormat = "VFrameFormat";
  static const std::string kBrs = "CANFD_BRS";
  const auto* ff_definition = definition_named(state, kFrameFormat);
  const bool ff_default = state.attribute_defaults.find(kFrameFormat) != nullptr;
  const bool brs_default = state.attribute_defaults.find(kBrs) != nullptr;

  if (!ff_default) {
    if (auto text = attrs::attribute_text(msg.attributes, kFrameFormat)) {
      attrs::apply_frame_format(ff_definition, msg, *text, true);
    }
  }
  if (!brs_default) {
    if (auto text = attrs::attribute_text(msg.attributes, kBrs)) msg.brs = *text == "1";
  }
  for (const auto* entry : frame_defaults) {
    const auto& [name, value] = *entry;
    if (name == kBrs) {
      if (auto text = attrs::attribute_text(msg.attributes, kBrs)) {
        msg.brs = *text == "1";
      } else {
        // The default becomes an attribute of the message too, so later lookups on it find the
        // value.
        attrs::set_attribute_value(msg.attributes, kBrs, value);
        msg.brs = value == "1";
      }
    } else if (name == kFrameFormat) {
      if (auto text = attrs::attribute_text(msg.attributes, kFrameFormat)) {
        attrs::apply_frame_format(ff_definition, msg, *text, true);
      } else {
        auto ff = default_frame_format(value);
        if (!ff) return std::unexpected(DbcError::invalid("VFrameFormat Not Recognized:" + value));
        msg.frame_format = default_for_message(*ff, raw);
        if (msg.frame_format == 4) attrs::set_attribute_value(msg.attributes, kFrameFormat, "3");
      }
    }
  }
  return {};
}

// Rescales the numeric table keys of a signal by its TableKeyPrecision.
std::expected<void, DbcError> apply_key_precision(const DbcParseState& state, ParsedDbcSignal& sig) {
  static const std::string kPrecision = "TableKeyPrecision";
  std::optional<std::string> text = attrs::attribute_text(sig.attributes, kPrecision);
  // The signal's own attribute comes first, even if its text is not a number, in which case the
  // keys stay unscaled.
  if (!text) {
    const auto* def = definition_named(state, kPrecision);
    if (def != nullptr && def->default_value && !def->default_value->empty()) text = *def->default_value;
  }
  if (!text || !sig.numeric_table) return {};
  auto p = parse_i32(*text);
  if (!p || *p == 0) return {};
  // A precision of 2 gives a scale of 100, so key 1.5 becomes 150; a precision of -1 turns 150
  // into 15.
  const double scale = std::pow(10.0, static_cast<double>(*p));
  auto& table = *sig.numeric_table;
  for (auto& e : table) e.key *= scale;
  // The duplicate check below compares neighbours, so it relies on equal keys standing side by
  // side after this sort.
  std::stable_sort(table.begin(), table.end(),
                   [](const NumericEntry& a, const NumericEntry& b) { return model::total_less(a.key, b.key); });
  for (std::size_t i = 1; i < table.size(); ++i) {
    // Different keys can meet after scaling: a precision of -400 makes the scale underflow to 0,
    // so keys 1 and 2 both become 0.
    if (model::total_equal(table[i - 1].key, table[i].key)) {
      return std::unexpected(DbcError::invalid(
          fmt::format("duplicate scaled table key {} for {}", plain_decimal(table[i].key), sig.name)));
    }
  }
  return {};
}

// Bits 29 and 30 are left out of the width test, but the flag in bit 31 counts, so 0x80000005
// becomes extended although its identifier is 5. Raw 0x20000005 stays standard, gets identifier 5
// and adds a warning. Formats other than 0 and 2 are not changed. Raw 0x98FEF100 gives 0x18FEF100
// without a warning.
void apply_identifier_width(ParsedDbcMessage& msg, std::uint32_t raw, std::vector<std::string>& warnings) {
  constexpr std::uint32_t kBits29And30 = 0x60000000u;
  if ((raw & ~kBits29And30) > 0x7FFu) {
    if (msg.frame_format == 0) {
      msg.frame_format = 1;
    } else if (msg.frame_format == 2) {
      msg.frame_format = 3;
    }
  }
  const std::uint32_t id = raw & 0x1FFFFFFFu;
  if ((raw & kBits29And30) != 0) {
    warnings.push_back(fmt::format("Message {} has ID 0x{:X}, which is wider than 29 bits; 0x{:X} is used.",
                                   msg.name, raw, id));
  }
  msg.id = id;
}

// The protocol matters only when BusType is "CAN": with "J1939" the result is 5, with "KanCan" 8,
// otherwise 2. A missing or unknown BusType gives 1.
std::uint8_t bus_type_of(const DbcParseState& state) {
  auto text = attrs::value_or_definition_default(attrs::attribute_text(state.network_attributes, "BusType"),
                                                 state.attribute_definitions, "BusType");
  if (!text) return 1;
  if (*text == "CAN FD") return 3;
  if (*text == "LIN") return 4;
  if (*text == "CAN") {
    auto protocol = attrs::value_or_definition_default(attrs::protocol_type(state.network_attributes),
                                                       state.attribute_definitions, "ProtocolType");
    if (protocol == "J1939") return 5;
    if (protocol == "KanCan") return 8;
    return 2;
  }
  return 1;
}

}  // namespace

std::expected<ParsedDbc, DbcError> finish(DbcParseState state) {
  // Only the VFrameFormat and CANFD_BRS defaults act on messages; picking
  // them out first (in their order) keeps a file with very many defaults and
  // messages linear.
  std::vector<const DefaultEntry*> frame_defaults;
  // These are pointers into state.attribute_defaults, so its entries must not be changed until the
  // first pass is done.
  for (const auto& entry : state.attribute_defaults.entries) {
    if (entry.first == "VFrameFormat" || entry.first == "CANFD_BRS") frame_defaults.push_back(&entry);
  }
  for (std::uint32_t raw : state.seen_ids) {
    auto* msg = state.messages.find(raw);
    if (msg == nullptr) continue;
    if (auto r = frame_format_and_brs(state, frame_defaults, raw, *msg); !r) return std::unexpected(r.error());
  }

  ParsedDbc out;
  out.messages.reserve(state.messages.entries.size());
  for (auto& [raw, msg] : state.messages.entries) {
    // The lookup uses the raw number, not msg.id, which has no flag bits and is set further down.
    if (auto it = state.signal_maps.find(raw); it != state.signal_maps.end()) {
      msg.signals = std::move(it->second.list);
    }
    for (auto& sig : msg.signals) {
      if (auto r = apply_key_precision(state, sig); !r) return std::unexpected(r.error());
    }
    // This has to follow the first pass, because it widens the format chosen there: 0 to 1 and 2
    // to 3.
    apply_identifier_width(msg, raw, state.warnings);
    out.messages.push_back(std::move(msg));
  }
  out.bus_type = bus_type_of(state);
  out.nodes = std::move(state.nodes);
  // Moved last, since the loop above still adds warnings to the state.
  out.warnings = std::move(state.warnings);
  return out;
}

}  // namespace dbc::net
