// The layout of a value placed into a periodic message, by where it comes
// from, and the bits it occupies.

#include <array>

#include "haldora_model/project/periodic_drafts.hpp"

namespace haldora_model::project::periodic_drafts::values {

namespace {

// GNSS table rows and the branches of input_signal_layout both fill this. It has no offset or byte
// order, since those vary only for CAN signals, which bypass it.
struct Layout {
  std::uint16_t bit_count;
  std::uint8_t data_type;
  double factor;
};

// GNSS items 0 to 9; later items are 32-bit values of type 2.
constexpr std::array<Layout, 10> kGnss = {{{32, 2, 0.01},
                                           {32, 2, 0.01},
                                           {32, 1, 0.01},
                                           {32, 2, 1.0},
                                           {16, 0, 0.01},
                                           {32, 0, 0.01},
                                           {32, 2, 0.01},
                                           {32, 2, 1.0},
                                           {32, 2, 0.01},
                                           {32, 2, 0.01}}};

}  // namespace

// Offset 0.0 and Intel order hold for every source except a CAN signal. A source that no branch
// below names keeps 32 bits, type 0 and factor 1.0.
MessageChannel input_signal_layout(const ChannelSource& source, std::string_view name, std::uint16_t start_bit) {
  namespace cs = channel_source;
  MessageChannel c;
  c.source = source;
  c.name = std::string(name);
  c.start_bit = start_bit;
  c.offset = 0.0;
  c.intel = true;
  Layout layout{32, 0, 1.0};
  if (std::holds_alternative<cs::Analog>(source)) {
    layout = {16, 1, 0.01};
  } else if (std::holds_alternative<cs::Digital>(source)) {
    layout = {8, 0, 1.0};
  } else if (std::holds_alternative<cs::Thermocouple>(source)) {
    layout = {16, 1, 0.1};
  } else if (const auto* axis = std::get_if<cs::Axis>(&source)) {
    layout = {16, 1, axis->group == 0 ? 0.001 : 0.01};
  } else if (const auto* gnss = std::get_if<cs::Gnss>(&source)) {
    // The size test keeps the index inside the ten rows: item 4 gives 16 bits, type 0, factor
    // 0.01, while item 10 takes the fallback.
    layout = gnss->item < kGnss.size() ? kGnss[gnss->item] : Layout{32, 2, 1.0};
  } else if (const auto* internal = std::get_if<cs::Internal>(&source)) {
    layout = {32, static_cast<std::uint8_t>(internal->number == 15 || internal->number == 16 ? 2 : 0), 1.0};
  } else if (const auto* signal = std::get_if<CanSignalSource>(&source)) {
    c.bit_count = signal->bit_count;
    c.data_type = signal->data_type;
    c.factor = signal->factor;
    c.offset = signal->offset;
    c.intel = signal->intel;
    // The early return keeps the signal's own layout from being overwritten by the defaults
    // assigned below.
    return c;
  }
  c.bit_count = layout.bit_count;
  c.data_type = layout.data_type;
  c.factor = layout.factor;
  return c;
}

// Positions come in the order the bits are walked, beginning at start_bit. One bit outside the
// message voids the whole result, so a caller never gets a partial list.
std::optional<std::vector<std::uint16_t>> signal_bit_positions(const MessageChannel& value,
                                                               std::uint8_t message_length) {
  if (value.bit_count == 0) return std::nullopt;
  const std::uint32_t limit = 8u * message_length;
  std::vector<std::uint16_t> out;
  out.reserve(value.bit_count);
  // Computed wide so that a Motorola walk cannot wrap below bit 0.
  std::int64_t position = value.start_bit;
  for (std::uint32_t i = 0; i < value.bit_count; ++i) {
    if (i > 0) {
      if (value.intel) {
        position += 1;
      } else {
        // Motorola order runs down to bit 0 of a byte, then jumps to bit 7 of the next byte. Six
        // bits from position 3 occupy 3, 2, 1, 0, 15, 14.
        position = position % 8 == 0 ? position + 15 : position - 1;
      }
    }
    // The limit is exclusive: an Intel value of 8 bits at start 60 in an 8-byte message fails on
    // reaching 64. Passing this test also makes the narrowing cast lossless, as the limit is at
    // most 2040.
    if (position < 0 || position >= limit) return std::nullopt;
    out.push_back(static_cast<std::uint16_t>(position));
  }
  return out;
}

}  // namespace haldora_model::project::periodic_drafts::values
