#pragma once
// The periodic message list as chains: a head (a message that is no child)
// and the children that directly follow it. A head carries the period and
// the buses of its whole chain; a child holds period 0 and its own delay.
// Every operation here ends with `relink_messages`, so that the chain
// fields and uids are consistent whatever the list held before.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "editors/messages/list_operations.hpp"

namespace haldora::editors::messages::chains {

// The new message of Add: empty name, 8 zero bytes, identifier 1, period
// 100, CAN Standard, the next uid of `list` (65535 stays 65535).
OutputMessage new_periodic_message(std::span<const OutputMessage> list);

// Which tool-strip buttons act for the selected message.
struct StripEnables {
  bool remove = false;
  bool link_up = false;
  bool unlink = false;
  bool move_up = false;
  bool move_down = false;
  bool operator==(const StripEnables&) const = default;
};
StripEnables strip_enables(std::span<const OutputMessage> list, std::optional<std::size_t> selected);

// Appends the new message; its index.
std::size_t add_message(std::vector<OutputMessage>& list);

// Takes message `index` out with its links; a removed head hands the
// period (100 for a period of 0) and the buses to the child that follows
// it, which becomes the head with delay 0. False when there is no such
// message.
bool remove_message(std::vector<OutputMessage>& list, std::vector<MessageLink>& links, std::size_t index);

// Makes message `index` a child of the chain above it (period 0, delay 1).
bool link_message_up(std::vector<OutputMessage>& list, std::size_t index);

// Makes child `index` the head of a chain of its own (period 100, delay 0,
// the buses of its old head); the children below it follow it.
bool unlink_message(std::vector<OutputMessage>& list, std::size_t index);

// A child swaps with the child next to it; a head moves with its children
// past the neighbouring chain. The moved message's new index, or none when
// the move is not allowed.
std::optional<std::size_t> move_up(std::vector<OutputMessage>& list, std::size_t index);
std::optional<std::size_t> move_down(std::vector<OutputMessage>& list, std::size_t index);

}  // namespace haldora::editors::messages::chains
