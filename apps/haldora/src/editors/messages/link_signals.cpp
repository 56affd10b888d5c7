// The linked-source grid and the texts of a link row.

#include "editors/messages/link_signals.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "editors/messages/message_cell.hpp"
#include "haldora/i18n.hpp"
#include "haldora/common/logger_model.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/combo_box.hpp"
#include "haldora/editors/winforms/number_boxes.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora_model/project/periodic_drafts.hpp"

namespace haldora::editors::messages {
namespace {

namespace wf = winforms;

// Draws the cells of the linked-source grid and composes the texts that describe a row. The grid
// hands each cell to link_signal_cell, which chooses a picture, the source list or a number box by
// the column's stored name. Cells edit the LinkRow in place and return whether it changed. The
// source list finds the row's present entry with link_rows_equal and stores a new choice through
// apply_link_candidate, so both must agree on what identifies a source. The connected logger's
// model decides whether forwarding entries can be picked.
constexpr std::uint8_t kZozModel = 3;
constexpr std::string_view kForwardingPicture = "Haldora-rs/gateway-forward";
constexpr std::string_view kChannelPicture = "FenwyrApps.Forms.FormMessages/dataGridViewImageColumn2.Image";
constexpr ImU32 kGreyCell = IM_COL32(0xD3, 0xD3, 0xD3, 0xFF);

// Any number from 3 up reads as the 64-bit float, so an unknown type gets a text too.
std::string_view data_type_text(std::uint8_t type) {
  switch (type) {
    case 0: return "unsigned";
    case 1: return "signed";
    case 2: return "32-bit float";
    default: return "64-bit float";
  }
}

// The first match wins. No match is a normal result: the row's source need not be among the
// candidates.
std::optional<std::size_t> current_candidate(const LinkRow& row, std::span<const LinkCandidate> candidates) {
  for (std::size_t k = 0; k < candidates.size(); ++k) {
    if (link_rows_equal(candidates[k].row, row)) return k;
  }
  return std::nullopt;
}

bool source_cell(gui::DrawArea& area, const ImRect& rect, LinkRow& row, std::span<const LinkCandidate> candidates) {
  const std::optional<std::size_t> current = current_candidate(row, candidates);
  // Kept in a local because `shown` and `text` only borrow it; it has to outlive the
  // drop_down_rows call.
  const std::string own_text = current ? std::string() : link_row_text(row);
  const std::size_t first = current ? 0 : 1;  // the row's own text leads the list when nothing matches
  const std::string_view shown = current ? std::string_view(candidates[*current].text) : std::string_view(own_text);
  // Maps a list index to its text. With three candidates and no match, `first` is 1 and the count
  // 4: index 0 is the row's own text and index 2 is candidates[1].
  const auto text = [&](std::size_t i) -> std::string_view {
    return i < first ? std::string_view(own_text) : std::string_view(candidates[i - first].text);
  };
  const std::size_t count = first + candidates.size();
  const bool zoz = zoz_connected();
  const float list_width = std::max(wf::combo_natural_width(area, count, text), rect.GetWidth());
  gui::Response face;
  const auto picked = wf::drop_down_rows(
      area, rect, wf::chained_id(area, wf::combo_look().salt, {"source"}), wf::combo_look(), shown, count,
      [&](gui::DrawArea& rows, std::size_t i) {
        if (i < first) return wf::combo_item_row(rows, true, own_text);
        const LinkCandidate& candidate = candidates[i - first];
        // Tested before the current-row case, so a forwarding entry is inert on a Zoz even when
        // the row already holds it.
        if (zoz && std::holds_alternative<GatewayRange>(candidate.row)) {
          wf::hover_tooltip(wf::combo_inert_row(rows, candidate.text), kZozForwardingRefusal);
          return false;
        }
        return wf::combo_item_row(rows, current == i - first, candidate.text);
      },
      list_width, &face);
  wf::hover_tooltip(face, link_row_hover_text(row));
  // The row's own text at index 0 is no new choice. The test must precede the subtraction, which
  // would wrap below zero for it.
  if (!picked || *picked < first) return false;
  const std::size_t k = *picked - first;
  // Picking the present source again must not reach apply_link_candidate, which would lay the row
  // out anew and lose an edited bit count.
  if (current == k) return false;
  apply_link_candidate(row, candidates[k]);
  return true;
}

// The member pointer lets one function serve both the start bit and the bit count. A forwarding
// row has neither, so it gets a plain grey cell.
bool count_cell(gui::DrawArea& area, const ImRect& rect, LinkRow& row, std::uint16_t MessageChannel::*field,
                std::uint16_t minimum) {
  auto* channel = std::get_if<MessageChannel>(&row);
  if (!channel) {
    wf::fill_rect(area, rect, kGreyCell, 0.0f);
    return false;
  }
  const bool changed = wf::numeric_box_u16_min(area, rect, channel->*field, minimum);
  designer::lists::note_cell_memory(area.context(), area.id_seed(), wf::forget_cell_box);
  return changed;
}

}  // namespace

bool link_rows_equal(const LinkRow& a, const LinkRow& b) {
  // Must come first: std::get throws when the two rows hold different kinds.
  if (a.index() != b.index()) return false;
  if (const auto* gateway = std::get_if<GatewayRange>(&a)) return *gateway == std::get<GatewayRange>(b);
  // CanSignalSource compares its floats as numbers and its name byte for
  // byte; the channel's own layout takes no part.
  return std::get<MessageChannel>(a).source == std::get<MessageChannel>(b).source;
}

std::string link_row_text(const LinkRow& row) {
  if (const auto* gateway = std::get_if<GatewayRange>(&row)) {
    // The full range is handled apart because id_range_label would put "All" into the middle of
    // the sentence below. fmt::runtime is needed since the translated format is known only at run
    // time.
    if (gateway->id_low == 0 && gateway->id_high == 0xFFFFFFFFu) return fmt::format(fmt::runtime(i18n::tr("All frames from CAN {}")), gateway->bus);
    return fmt::format(fmt::runtime(i18n::tr("Frames {} from CAN {}")), id_range_label(*gateway), gateway->bus);
  }
  return source_label(std::get<MessageChannel>(row).source);
}

std::string link_row_hover_text(const LinkRow& row) {
  if (const auto* gateway = std::get_if<GatewayRange>(&row)) {
    return fmt::format(
        "Frames received on CAN {} are sent with their own identifiers and data; the message's data and identifier "
        "are not used.\nThe configuration also gives the message its period. Whether the logger sends each frame as "
        "it arrives or the latest one every period is not documented.",
        gateway->bus);
  }
  const auto& channel = std::get<MessageChannel>(row);
  std::string text = fmt::format("{}: {} bits, {}, {}, value = raw \u00d7 {}", channel.name, channel.bit_count,
                                 data_type_text(channel.data_type), channel.intel ? "Intel" : "Motorola",
                                 shortest_decimal(channel.factor));
  // A negative offset keeps the plus sign: -40 gives " + -40". An offset of zero is left out.
  if (channel.offset != 0.0) text += " + " + shortest_decimal(channel.offset);
  return text;
}

// Lets std::to_chars find the shortest round-trip digits in scientific form, then lays them out
// again. 1234.5 arrives as "1.2345e+03", becomes digits "12345" with exponent 3, and leaves as
// "1234.5".
std::string shortest_decimal(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  std::string out;
  if (sci.front() == '-') {
    out = "-";
    sci.remove_prefix(1);
  }
  const std::size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  // atoi needs a terminated string, hence the copy of the view; it reads the sign as well, so
  // "-07" gives -7.
  const int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
  // Plain notation covers 0.0001 up to below 1e16; 0.00001 becomes "1e-05".
  if (exponent >= -4 && exponent < 16) {
    if (exponent >= 0) {
      const auto whole = static_cast<std::size_t>(exponent) + 1;
      // Too few digits for the whole part are filled with zeros: 100 has digits "1" and exponent
      // 2, so two zeros follow.
      if (digits.size() <= whole) {
        out += digits + std::string(whole - digits.size(), '0');
      } else {
        out += digits.substr(0, whole) + "." + digits.substr(whole);
      }
    } else {
      // 0.00025 has digits "25" and exponent -4: three zeros go between the point and the digits.
      out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    }
    return out;
  }
  out += digits.substr(0, 1);
  if (digits.size() > 1) out += "." + digits.substr(1);
  return out + fmt::format("e{}{:02}", exponent < 0 ? '-' : '+', std::abs(exponent));
}

void apply_link_candidate(LinkRow& row, const LinkCandidate& candidate) {
  if (const auto* gateway = std::get_if<GatewayRange>(&candidate.row)) {
    row = *gateway;
    return;
  }
  const auto& source = std::get<MessageChannel>(candidate.row);
  const auto* old = std::get_if<MessageChannel>(&row);
  // Read before the assignment below, because `old` points into `row`, which is about to be
  // overwritten.
  const std::uint16_t start_bit = old ? old->start_bit : 0;
  // Only the source and name come from the candidate; input_signal_layout supplies the rest of the
  // layout.
  row = haldora_model::project::periodic_drafts::input_signal_layout(source.source, source.name, start_bit);
}

bool zoz_connected() { return common::selected_model().load(std::memory_order_relaxed) == kZozModel; }

bool link_signal_cell(gui::DrawArea& area, const winforms::GridCell& cell, std::string_view column_name, LinkRow& row,
                      std::span<const LinkCandidate> candidates) {
  if (column_name == "dataGridViewImageColumn2") {
    draw_cell_icon(area, cell.rect,
                   std::holds_alternative<GatewayRange>(row) ? kForwardingPicture : kChannelPicture);
    return false;
  }
  if (column_name == "dataGridViewTextBoxColumn5") return source_cell(area, cell.rect, row, candidates);
  if (column_name == "dataGridViewTextBoxColumn6") return count_cell(area, cell.rect, row, &MessageChannel::start_bit, 0);
  // The minimum is 1 here, as a value needs at least one bit, while a start bit may be 0.
  if (column_name == "dataGridViewTextBoxColumn7") return count_cell(area, cell.rect, row, &MessageChannel::bit_count, 1);
  return false;
}

designer::lists::BodyRows link_signals_grid(gui::DrawArea& area, const designer::FormView& view,
                                            std::vector<LinkRow>& rows, std::span<const LinkCandidate> candidates,
                                            std::optional<std::size_t>& selection) {
  return designer::lists::grid_body_rows(
      area, view, "gridSignals", rows.size(), selection,
      [&](gui::DrawArea& cell_area, const winforms::GridCell& cell, std::string_view column) {
        return link_signal_cell(cell_area, cell, column, rows[cell.row], candidates);
      });
}

}  // namespace haldora::editors::messages
