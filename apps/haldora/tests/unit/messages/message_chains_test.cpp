// The periodic list's chains: Add, Remove with its head repair, Link Up,
// Unlink, the chain-wise moves and the tool strip's enable rules.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "editors/messages/chains.hpp"

namespace message_chains_test {

namespace msg = haldora::editors::messages;
namespace chains = haldora::editors::messages::chains;
using msg::OutputMessage;
using Uids = std::vector<std::uint16_t>;

// Messages by uid, each flagged when it is a child of the chain above.
std::vector<OutputMessage> list_of(std::initializer_list<std::pair<std::uint16_t, bool>> rows) {
  std::vector<OutputMessage> out;
  for (const auto& [uid, child] : rows) {
    OutputMessage m = chains::new_periodic_message(out);
    m.uid = uid;
    m.is_child = child;
    m.period = child ? 0 : 100;
    m.delay = child ? 5 : 0;
    m.name = std::to_string(uid);
    out.push_back(m);
  }
  msg::relink_messages(out);
  return out;
}

Uids uids_of(const std::vector<OutputMessage>& rows) {
  Uids out;
  for (const auto& r : rows) out.push_back(r.uid);
  return out;
}

std::vector<bool> children_of(const std::vector<OutputMessage>& rows) {
  std::vector<bool> out;
  for (const auto& r : rows) out.push_back(r.is_child);
  return out;
}

TEST(MessageChains, AddGivesTheNextUidAndTheDefaults) {
  std::vector<OutputMessage> list;
  EXPECT_EQ(chains::add_message(list), 0u);
  OutputMessage expected;
  expected.uid = 1;
  expected.can_id = 1;
  expected.period = 100;
  expected.dlc = 8;
  expected.data.assign(8, 0);
  EXPECT_EQ(list[0], expected);

  struct Case {
    Uids before;
    std::uint16_t added;
  };
  // Past 65535 the smallest free uid: links find their message by uid, so
  // a second 65535 would give two messages one link.
  const Case cases[] = {{{3, 7}, 8}, {{7, 3}, 8}, {{65535}, 1}, {{65535, 1, 2}, 3}};
  for (const auto& c : cases) {
    std::vector<OutputMessage> rows;
    for (const auto uid : c.before) {
      rows.push_back(chains::new_periodic_message(rows));
      rows.back().uid = uid;
    }
    EXPECT_EQ(chains::new_periodic_message(rows).uid, c.added);
  }
}

TEST(MessageChains, LinkUpMakesAChildAndTheHeadPointsAtIt) {
  auto list = list_of({{1, false}, {2, false}, {3, true}});
  list[1].delay = 40;
  EXPECT_FALSE(chains::link_message_up(list, 0)) << "the first message cannot link up";
  EXPECT_FALSE(chains::link_message_up(list, 2)) << "a child cannot link up";
  ASSERT_TRUE(chains::link_message_up(list, 1));
  EXPECT_TRUE(list[1].is_child);
  EXPECT_EQ(list[1].period, 0u);
  EXPECT_EQ(list[1].delay, 1u);
  EXPECT_EQ(list[2].delay, 5u) << "the children that follow keep their delays";
  EXPECT_TRUE(list[0].linked);
  EXPECT_EQ(list[0].next_output_id, 2u);
  EXPECT_EQ(list[1].next_output_id, 3u);
  EXPECT_TRUE(list[2].linked);
  EXPECT_EQ(list[2].next_output_id, 0u);
}

TEST(MessageChains, UnlinkOfTheMiddleChildStartsAChainWithTheHeadsBuses) {
  auto list = list_of({{1, false}, {2, true}, {3, true}});
  list[0].can0 = true;
  list[0].can2 = true;
  list[1].can1 = true;  // its own flags, unused while it is a child
  EXPECT_FALSE(chains::unlink_message(list, 0));
  ASSERT_TRUE(chains::unlink_message(list, 1));
  EXPECT_EQ(children_of(list), (std::vector<bool>{false, false, true}));
  EXPECT_EQ(list[1].period, 100u);
  EXPECT_EQ(list[1].delay, 0u);
  EXPECT_TRUE(list[1].can0 && list[1].can2);
  EXPECT_FALSE(list[1].can1 || list[1].can3);
  EXPECT_FALSE(list[0].linked) << "H is a chain of one now";
  EXPECT_EQ(list[1].next_output_id, 3u);
}

TEST(MessageChains, RemoveRepairsTheHeadAndDropsTheLink) {
  struct Case {
    const char* what;
    std::size_t index;
    std::uint32_t head_period;
    Uids uids;
    std::vector<bool> children;
    std::uint32_t new_head_period;  // of the message now at index 0
  };
  const Case cases[] = {
      {"the head", 0, 250, {2, 3}, {false, true}, 250},
      {"a head of period 0", 0, 0, {2, 3}, {false, true}, 100},
      {"the first child", 1, 250, {1, 3}, {false, true}, 250},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto list = list_of({{1, false}, {2, true}, {3, true}});
    list[0].period = c.head_period;
    list[0].can0 = true;
    list[0].can2 = true;
    const std::uint16_t removed = c.index == 0 ? 1 : 2;
    const std::uint16_t kept = c.index == 0 ? 2 : 1;
    std::vector<msg::MessageLink> links = {{3, {}, {}, std::nullopt}, {removed, {}, {}, std::nullopt},
                                           {kept, {}, {}, std::nullopt}};
    ASSERT_TRUE(chains::remove_message(list, links, c.index));
    EXPECT_EQ(uids_of(list), c.uids);
    EXPECT_EQ(children_of(list), c.children);
    EXPECT_EQ(list[0].period, c.new_head_period);
    EXPECT_EQ(list[0].delay, 0u);
    EXPECT_TRUE(list[0].can0 && list[0].can2);
    EXPECT_FALSE(list[0].can1 || list[0].can3);
    EXPECT_EQ(list[1].delay, 5u) << "the remaining child keeps its delay";
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].message_uid, 3u) << "the other links keep their order";
    EXPECT_EQ(links[1].message_uid, kept);
  }
  std::vector<OutputMessage> empty;
  std::vector<msg::MessageLink> no_links;
  EXPECT_FALSE(chains::remove_message(empty, no_links, 0));
}

TEST(MessageChains, HeadsMoveWithTheirChainsAndChildrenWithinTheirs) {
  // A, then B with two children, then C.
  const auto start = [] { return list_of({{1, false}, {2, false}, {3, true}, {4, true}, {5, false}}); };
  struct Case {
    const char* what;
    std::size_t index;
    bool up;
    std::optional<std::size_t> selected;
    Uids uids;
  };
  const Case cases[] = {
      {"B's head up", 1, true, 0, {2, 3, 4, 1, 5}},
      {"B's head down", 1, false, 2, {1, 5, 2, 3, 4}},
      {"A down past B", 0, false, 3, {2, 3, 4, 1, 5}},
      {"C up past B", 4, true, 1, {1, 5, 2, 3, 4}},
      {"B's second child up", 3, true, 2, {1, 2, 4, 3, 5}},
      {"B's first child down", 2, false, 3, {1, 2, 4, 3, 5}},
      {"B's second child down onto C", 3, false, std::nullopt, {1, 2, 3, 4, 5}},
      {"B's first child up onto its head", 2, true, std::nullopt, {1, 2, 3, 4, 5}},
      {"the first message up", 0, true, std::nullopt, {1, 2, 3, 4, 5}},
      {"the last chain down", 4, false, std::nullopt, {1, 2, 3, 4, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto list = start();
    const auto moved = c.up ? chains::move_up(list, c.index) : chains::move_down(list, c.index);
    EXPECT_EQ(moved, c.selected);
    EXPECT_EQ(uids_of(list), c.uids);
    // A move never splits a chain: B's children still follow B.
    for (std::size_t i = 0; i < list.size(); ++i) {
      EXPECT_EQ(list[i].is_child, list[i].uid == 3 || list[i].uid == 4) << "at " << i;
    }
    if (moved) {
      EXPECT_EQ(list[*moved].uid, start()[c.index].uid) << "the selection follows the message";
    }
  }
}

TEST(MessageChains, TheStripEnablesFollowTheSelection) {
  const auto list = list_of({{1, false}, {2, false}, {3, true}, {4, true}, {5, false}});
  using E = chains::StripEnables;
  struct Case {
    std::optional<std::size_t> selected;
    E enables;  // remove, link up, unlink, move up, move down
  };
  const Case cases[] = {
      {std::nullopt, {false, false, false, false, false}},
      {9, {false, false, false, false, false}},
      {0, {true, false, false, false, true}},
      {1, {true, true, false, true, true}},
      {2, {true, false, true, false, true}},
      {3, {true, false, true, true, false}},
      {4, {true, true, false, true, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selected ? std::to_string(*c.selected) : "none");
    EXPECT_EQ(chains::strip_enables(list, c.selected), c.enables);
  }
}

}  // namespace message_chains_test
