// The periodic message list as chains.

#include "editors/messages/chains.hpp"

#include <algorithm>

namespace haldora::editors::messages::chains {
namespace {

using Index = std::ptrdiff_t;

// One past the last child of the chain whose head is at `head`.
std::size_t chain_end(std::span<const OutputMessage> list, std::size_t head) {
  // The message at `head` is not tested itself. For head, child, child, head the end of 0 is 3.
  std::size_t end = head + 1;
  while (end < list.size() && list[end].is_child) ++end;
  return end;
}

// The head of the chain that holds `index`.
std::size_t head_of(std::span<const OutputMessage> list, std::size_t index) {
  while (index > 0 && list[index].is_child) --index;
  // Stops at 0 even when the first message is marked as a child, so the result stays a valid
  // index.
  return index;
}

// Period, delay and data stay with the target.
void copy_buses(OutputMessage& to, const OutputMessage& from) {
  to.can0 = from.can0;
  to.can1 = from.can1;
  to.can2 = from.can2;
  to.can3 = from.can3;
}

}  // namespace

OutputMessage new_periodic_message(std::span<const OutputMessage> list) {
  OutputMessage row;
  row.data.assign(8, 0);
  row.dlc = 8;
  row.can_id = 1;
  row.period = 100;
  row.uid = next_free_uid(list).value_or(65535);
  return row;
}

// The link and move operations below test these same flags before acting, so a button and its
// operation agree.
StripEnables strip_enables(std::span<const OutputMessage> list, std::optional<std::size_t> selected) {
  StripEnables e;
  if (!selected || *selected >= list.size()) return e;
  const std::size_t i = *selected;
  const OutputMessage& s = list[i];
  e.remove = true;
  e.link_up = i > 0 && !s.is_child;
  e.unlink = s.is_child;
  if (s.is_child) {
    e.move_up = i > 0 && list[i - 1].is_child;
    e.move_down = i + 1 < list.size() && list[i + 1].is_child;
  } else {
    e.move_up = i > 0;
    // Its own children do not count: a last chain of one head and two children cannot move down.
    e.move_down = std::any_of(list.begin() + static_cast<Index>(i) + 1, list.end(),
                              [](const OutputMessage& m) { return !m.is_child; });
  }
  return e;
}

std::size_t add_message(std::vector<OutputMessage>& list) {
  list.push_back(new_periodic_message(list));
  relink_messages(list);
  return list.size() - 1;
}

bool remove_message(std::vector<OutputMessage>& list, std::vector<MessageLink>& links, std::size_t index) {
  if (index >= list.size()) return false;
  // A copy, because the uid, period and buses are still needed after the erase.
  const OutputMessage removed = list[index];
  list.erase(list.begin() + static_cast<Index>(index));
  std::erase_if(links, [&](const MessageLink& l) { return l.message_uid == removed.uid; });
  // After the erase `index` names the message that followed the removed one.
  if (!removed.is_child && index < list.size() && list[index].is_child) {
    OutputMessage& head = list[index];
    head.is_child = false;
    head.delay = 0;
    head.period = removed.period == 0 ? 100 : removed.period;
    copy_buses(head, removed);
  }
  relink_messages(list);
  return true;
}

// Children of a linked head follow it into the upper chain, since a chain is only a matter of
// adjacency.
bool link_message_up(std::vector<OutputMessage>& list, std::size_t index) {
  if (!strip_enables(list, index).link_up) return false;
  OutputMessage& s = list[index];
  s.is_child = true;
  s.period = 0;
  s.delay = 1;
  relink_messages(list);
  return true;
}

bool unlink_message(std::vector<OutputMessage>& list, std::size_t index) {
  if (!strip_enables(list, index).unlink) return false;
  // Looked up while the message is still a child; once the flag is cleared the search would stop
  // at the message itself.
  const std::size_t head = head_of(list, index);
  OutputMessage& s = list[index];
  s.is_child = false;
  s.period = 100;
  s.delay = 0;
  copy_buses(s, list[head]);
  relink_messages(list);
  return true;
}

std::optional<std::size_t> move_up(std::vector<OutputMessage>& list, std::size_t index) {
  if (!strip_enables(list, index).move_up) return std::nullopt;
  if (list[index].is_child) {
    std::swap(list[index], list[index - 1]);
    relink_messages(list);
    return index - 1;
  }
  const std::size_t end = chain_end(list, index);
  // The message just above may be a child, so the walk goes on to the head of its chain.
  const std::size_t previous = head_of(list, index - 1);
  // P then A becomes A then P.
  std::rotate(list.begin() + static_cast<Index>(previous), list.begin() + static_cast<Index>(index),
              list.begin() + static_cast<Index>(end));
  relink_messages(list);
  return previous;
}

std::optional<std::size_t> move_down(std::vector<OutputMessage>& list, std::size_t index) {
  if (!strip_enables(list, index).move_down) return std::nullopt;
  if (list[index].is_child) {
    std::swap(list[index], list[index + 1]);
    relink_messages(list);
    return index + 1;
  }
  const std::size_t next = chain_end(list, index);
  const std::size_t end = chain_end(list, next);
  // A then B becomes B then A.
  std::rotate(list.begin() + static_cast<Index>(index), list.begin() + static_cast<Index>(next),
              list.begin() + static_cast<Index>(end));
  relink_messages(list);
  // With a chain of 2 at index 0 and one of 3 after it, `next` is 2 and `end` is 5, so the moved
  // head lands at 3.
  return index + (end - next);
}

}  // namespace haldora::editors::messages::chains
