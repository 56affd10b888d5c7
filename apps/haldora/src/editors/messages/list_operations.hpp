#pragma once
// Operations on a whole message list and its links: the chain fields and
// uids kept consistent, the rows of a message's link panel, the labels of
// a linked source and of a forwarded identifier range, and the box that
// shows a pane's pending message.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "editors/messages/rows.hpp"
#include "haldora/gui/context.hpp"

namespace haldora::editors::messages {

using haldora_model::project::ChannelSource;
using haldora_model::project::GatewayRange;
using haldora_model::project::MessageChannel;
using haldora_model::project::MessageLink;

// Uids handed out one by one: above the largest one taken while there is
// room, then the smallest one not taken; none once all 65535 are taken.
// Uids are non-zero, and links find their message by it, so no two rows
// may share one.
class UidPool {
 public:
  UidPool() = default;
  explicit UidPool(std::span<const OutputMessage> rows);
  void take(std::uint16_t uid);
  bool taken(std::uint16_t uid) const;
  std::optional<std::uint16_t> next();

 private:
  std::vector<bool> taken_ = std::vector<bool>(65536, false);
  std::uint32_t largest_ = 0;
  std::uint32_t lowest_free_ = 1;  // no free uid lies below it
};

// The uid a new row of `rows` gets.
std::optional<std::uint16_t> next_free_uid(std::span<const OutputMessage> rows);

// Every row a uid of its own (a row with 0, or with the uid of a row above
// it, gets a new one; a full list leaves it as it is), the first row no
// child, and the chain fields set from `is_child`: each member of a chain
// `linked`, each but the last pointing to the next.
void relink_messages(std::vector<OutputMessage>& rows);

// One row of a message's link panel: a value written into the data, or the
// frames forwarded into the message.
using LinkRow = std::variant<MessageChannel, GatewayRange>;

// The rows of the first link of `uid`: its parameters, its channels, then
// its forwarding; none without a link.
std::vector<LinkRow> link_rows_for_message(std::span<const MessageLink> links, std::uint16_t uid);

// "ADC 3", "Accel X", "GNSS Speed over ground", "CAN 1 0x18FEF1 Speed" ...
std::string source_label(const ChannelSource& source);

// "All" (in the language shown), one identifier ("0x105", "0x00000005") or
// "{low}–{high}".
std::string id_range_label(const GatewayRange& range);

// Shows `pending` in a modal message box under `id` until it is answered,
// then clears it; nothing without a pending text.
void show_pending_message(gui::GuiContext& context, std::uint64_t id, std::optional<std::string>& pending);

}  // namespace haldora::editors::messages
