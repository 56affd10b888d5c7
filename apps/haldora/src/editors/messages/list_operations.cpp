// Operations on a whole message list and its links.

#include "editors/messages/list_operations.hpp"

#include <algorithm>
#include <fmt/format.h>

#include "haldora/editors/winforms/modal_window.hpp"
#include "haldora/i18n.hpp"
#include "haldora_model/project.hpp"
#include "haldora_model/project/periodic_drafts.hpp"
#include "zvd/channels.hpp"

namespace haldora::editors::messages {
namespace {

namespace mp = haldora_model::project;
namespace cs = haldora_model::project::channel_source;

// The configuration schema's enumerations that name linked sources.
constexpr std::uint8_t kAxisNames = 1;
constexpr std::uint8_t kOrientationNames = 24;
constexpr std::uint8_t kParameterNames = 26;

// The width is a minimum: 5 gives "0x005" or, extended, "0x00000005", and a longer number is never
// cut.
std::string identifier_text(std::uint32_t id, bool extended) {
  return fmt::format("0x{:0{}X}", id, extended ? 8 : 3);
}

}  // namespace

UidPool::UidPool(std::span<const OutputMessage> rows) {
  for (const auto& row : rows) take(row.uid);
}

void UidPool::take(std::uint16_t uid) {
  // Zero means no uid yet, so it is not recorded and never raises the largest.
  if (uid == 0) return;
  taken_[uid] = true;
  largest_ = std::max<std::uint32_t>(largest_, uid);
}

bool UidPool::taken(std::uint16_t uid) const { return taken_[uid]; }

std::optional<std::uint16_t> UidPool::next() {
  // Held in 32 bits so that 65535 + 1 does not wrap to 0. With 3 and 7 taken the result is 8; gaps
  // are used only once 65535 is taken.
  std::uint32_t uid = largest_ + 1;
  if (largest_ >= 65535) {
    while (lowest_free_ <= 65535 && taken_[lowest_free_]) ++lowest_free_;
    if (lowest_free_ > 65535) return std::nullopt;
    uid = lowest_free_;
  }
  // Recording the uid here makes the next call return another one. Uids are never given back, so
  // lowest_free_ only has to move upwards.
  take(static_cast<std::uint16_t>(uid));
  return static_cast<std::uint16_t>(uid);
}

// Scans all rows on every call; to hand out several uids, keep one UidPool instead.
std::optional<std::uint16_t> next_free_uid(std::span<const OutputMessage> rows) { return UidPool(rows).next(); }

void relink_messages(std::vector<OutputMessage>& rows) {
  if (rows.empty()) return;
  // Filled with every row's uid before any is replaced, so a new uid cannot clash with a row
  // further down. Uids 5, 5, 0 become 5, 6, 7.
  UidPool pool(rows);
  std::vector<bool> seen(65536, false);
  for (auto& row : rows) {
    if (row.uid == 0 || seen[row.uid]) {
      if (const auto uid = pool.next()) row.uid = *uid;
    }
    seen[row.uid] = true;
  }
  rows.front().is_child = false;
  // Runs after the uids are settled, because next_output_id copies them. For four rows whose
  // is_child is no, yes, yes, no, the first two point to their successors, the third is linked
  // with 0, and the fourth is unlinked with 0.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i + 1 < rows.size() && rows[i + 1].is_child) {
      rows[i].linked = true;
      rows[i].next_output_id = rows[i + 1].uid;
    } else {
      rows[i].linked = rows[i].is_child;
      rows[i].next_output_id = 0;
    }
  }
}

std::vector<LinkRow> link_rows_for_message(std::span<const MessageLink> links, std::uint16_t uid) {
  const auto link = std::find_if(links.begin(), links.end(), [&](const MessageLink& l) { return l.message_uid == uid; });
  if (link == links.end()) return {};
  std::vector<LinkRow> rows;
  for (const auto& group : link->params) {
    for (const auto& parameter : group.parameters) {
      // A group's name takes precedence over the names of its parameters.
      const std::string name = group.name ? *group.name : parameter.name.value_or("");
      MessageChannel row = mp::periodic_drafts::input_signal_layout(cs::Internal{parameter.param_type}, name, parameter.start_bit);
      // The stored bit count replaces the one the layout chose for the parameter type.
      row.bit_count = parameter.bit_count;
      rows.emplace_back(std::move(row));
    }
  }
  for (const auto& channel : link->channels) rows.emplace_back(channel);
  if (link->gateway) rows.emplace_back(*link->gateway);
  return rows;
}

// std::visit needs an overload for every alternative, so a new kind of source fails to compile
// until it has a label here.
std::string source_label(const ChannelSource& source) {
  struct Label {
    std::string operator()(const cs::Internal& s) const { return zvd::zvd::enum_value_name(kParameterNames, s.number); }
    std::string operator()(const cs::Analog& s) const { return fmt::format("ADC {}", s.number); }
    std::string operator()(const cs::Digital& s) const { return fmt::format("Digital {}", s.number); }
    std::string operator()(const cs::Thermocouple& s) const { return fmt::format("TC {}", s.number); }
    std::string operator()(const cs::Axis& s) const {
      switch (s.group) {
        case 0: return "Accel " + zvd::zvd::enum_value_name(kAxisNames, s.axis);
        case 1: return "Gyro " + zvd::zvd::enum_value_name(kAxisNames, s.axis);
        default: return "Orientation " + zvd::zvd::enum_value_name(kOrientationNames, s.axis);
      }
    }
    std::string operator()(const cs::Gnss& s) const { return "GNSS " + mp::gnss_item_name(s.item); }
    std::string operator()(const mp::CanSignalSource& s) const {
      // The identifier is not padded here, unlike in id_range_label.
      return fmt::format("CAN {} 0x{:X} {}", s.bus, s.ident, s.name);
    }
  };
  return std::visit(Label{}, source);
}

// The full range is tested first, then a single identifier; what remains is shown as both ends.
std::string id_range_label(const GatewayRange& range) {
  if (range.id_low == 0 && range.id_high == 0xFFFFFFFFu) return std::string(i18n::tr("All"));
  if (range.id_low == range.id_high) return identifier_text(range.id_low, range.extended);
  return identifier_text(range.id_low, range.extended) + "\u2013" + identifier_text(range.id_high, range.extended);
}

void show_pending_message(gui::GuiContext& context, std::uint64_t id, std::optional<std::string>& pending) {
  if (!pending) return;
  winforms::MessageBoxSpec box;
  box.text = *pending;
  box.icon = winforms::MessageIcon::Error;
  box.close_result = winforms::kNoMessageResult;
  box.buttons = winforms::MessageButtons::Ok;
  // Without an answer the text stays pending, so the next call shows the box again.
  if (winforms::modal_message_box(context, id, box) != winforms::kNoMessageResult) pending.reset();
}

}  // namespace haldora::editors::messages
