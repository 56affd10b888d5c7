/*
 * Checks that live data follows its channels when a new configuration is applied. Channel keys
 * hold positions in the export selection, so a signal gets another key when messages or signals
 * before it change. channel_key_map pairs the old positions with the new, remap_channel_key
 * translates one key, and apply_new_configuration carries rows, charts, update instants, trace and
 * paused copies over. While the trace ring is lent out, the new selection waits until poll_frame
 * finds the ring free. The helpers do not link keys to selections, so each test must pass
 * positions that match the order of its adds.
 */
#include <gtest/gtest.h>

#include "live/selection.hpp"
#include "live/view.hpp"

namespace haldora::live {
namespace live_selection_test {

namespace ex = fenwyr_files::export_;

// A CAN message entry on a bus with the named signals, appended to the selection.
void add_message(ExportSelection& selection, std::uint8_t bus, std::uint32_t id, std::vector<std::string> names) {
  dbc::model::DbcMessage message;
  message.CANID = id;
  // The entry's place in the list is the message position of a key, and the order of the names
  // gives the signal positions. Adding in another order means other keys.
  auto& entry = ex::message_entry(selection.messages, bus, message);
  for (auto& name : names) {
    dbc::model::DbcSignal signal;
    signal.Name = std::move(name);
    ex::add_message_channels(entry, std::move(signal));
  }
}

// Frames have a list of their own, so their positions count from 0 regardless of how many CAN
// messages there are.
void add_frame(ExportSelection& selection, std::uint8_t bus, std::uint8_t id, std::vector<std::string> names) {
  dbc::model::LdfMessage frame;
  frame.ID = id;
  auto& entry = ex::frame_entry(selection.frames, bus, frame);
  for (auto& name : names) {
    dbc::model::LdfSignal signal;
    signal.Name = std::move(name);
    entry.selected.push_back(std::move(signal));
  }
}

// Both numbers are positions, not the identifier or the bus. The flag and the selector are further
// parts of the key that a re-keying has to carry along unchanged.
ChannelKey can_key(std::uint64_t message, std::uint64_t signal, bool flag = false, std::uint8_t selector = 0) {
  return ChannelKey{kChannelCan, 0, message, signal, flag, selector};
}
ChannelKey lin_key(std::uint64_t message, std::uint64_t signal) { return ChannelKey{kChannelLin, 0, message, signal}; }
ChannelKey internal_key(std::uint16_t uid) { return ChannelKey{kChannelInternal, uid}; }

DecodedValue value(std::string name, ChannelKey key, double v) {
  DecodedValue d;
  d.name = SharedText(std::move(name));
  d.key = key;
  d.value = v;
  return d;
}

// Files a value the way the intake does: latest value, chart series with a
// colour, update instant and trace entry.
void receive(LiveView& view, const DecodedValue& v, scope::Rgba colour) {
  view.value_rows[v.key] = v;
  LiveChannel channel;
  channel.name = v.name;
  channel.colour = colour;
  channel.samples.emplace_back(1.0, v.value);
  view.chart_channels[v.key] = std::move(channel);
  // The value doubles as the update instant in seconds, so a test can tell whose instant it finds:
  // the channel filed with 3 was updated at 3 s. The cast cuts fractions, so values passed here
  // should be whole.
  view.last_update[v.key] = Clock::time_point{} + std::chrono::seconds(static_cast<int>(v.value));
  view.trace.push_back(ValueEntry{v});
}

// Keeps the map's own order, in which internal keys come before CAN and CAN before LIN; the
// expected lists are written that way.
std::vector<ChannelKey> keys_of(const auto& map) {
  std::vector<ChannelKey> keys;
  for (const auto& [key, _] : map) keys.push_back(key);
  return keys;
}

TEST(LiveSelection, AnotherBusDatabaseKeepsEveryChannel) {
  LiveView view;
  add_message(view.selection, 1, 0x10, {"A", "B"});
  add_frame(view.selection, 0, 0x21, {"L"});
  const scope::Rgba red{255, 0, 0, 255};
  const scope::Rgba blue{0, 0, 255, 255};
  receive(view, value("A", can_key(0, 0, true, 0x33), 1), red);
  receive(view, value("B", can_key(0, 1), 2), blue);
  receive(view, value("L", lin_key(0, 0), 3), red);
  receive(view, value("Speed", internal_key(7), 4), blue);

  ExportSelection fresh;
  add_message(fresh, 0, 0x99, {"C", "D"});  // a database added on bus 0 stands first
  add_message(fresh, 1, 0x10, {"A", "B"});
  add_frame(fresh, 1, 0x05, {"M"});
  add_frame(fresh, 0, 0x21, {"L"});
  apply_new_configuration(view, std::move(fresh));

  EXPECT_EQ(view.selection.messages.size(), 2u);
  // The message on bus 1 moves from position 0 to 1 behind the added one, and the LIN frame does
  // the same behind M. Flag and selector 0x33 stay with A, and the internal key does not depend on
  // the selection at all.
  const std::vector<ChannelKey> expected = {internal_key(7), can_key(1, 0, true, 0x33), can_key(1, 1), lin_key(1, 0)};
  EXPECT_EQ(keys_of(view.value_rows), expected);
  EXPECT_EQ(keys_of(view.chart_channels), expected);
  EXPECT_EQ(view.value_rows.at(can_key(1, 1)).key, can_key(1, 1));  // its value table is looked up by it
  EXPECT_EQ(view.chart_channels.at(can_key(1, 0, true, 0x33)).colour, red);
  EXPECT_EQ(view.chart_channels.at(can_key(1, 1)).colour, blue);
  EXPECT_EQ(view.chart_channels.at(can_key(1, 1)).samples.size(), 1u);
  EXPECT_EQ(view.last_update.size(), 4u);
  EXPECT_EQ(view.last_update.at(lin_key(1, 0)), Clock::time_point{} + std::chrono::seconds(3));
  // The trace keeps its order of arrival; only the keys inside its entries change.
  ASSERT_EQ(view.trace.size(), 4u);
  EXPECT_EQ(std::get<ValueEntry>(view.trace[0]).value.key, can_key(1, 0, true, 0x33));
  EXPECT_EQ(std::get<ValueEntry>(view.trace[1]).value.key, can_key(1, 1));
  EXPECT_EQ(std::get<ValueEntry>(view.trace[2]).value.key, lin_key(1, 0));
  EXPECT_EQ(std::get<ValueEntry>(view.trace[3]).value.key, internal_key(7));
}

TEST(LiveSelection, ARemovedSignalTurnsPlain) {
  LiveView view;
  add_message(view.selection, 0, 0x10, {"A", "B"});
  receive(view, value("A", can_key(0, 0), 1), {});
  receive(view, value("B", can_key(0, 1), 2), {});
  receive(view, value("Speed", internal_key(7), 4), {});
  view.trace.push_back(RecordEntry{});
  // This entry is already plain and carries the key that A has now and B gets later. It must stay
  // plain, or it would pass for a value of B.
  view.trace.push_back(PlainValueEntry{value("Old", can_key(0, 0), 9)});
  view.paused.emplace();
  view.paused->value_rows = view.value_rows;
  // Entries held for a paused list need the same treatment as those in the ring, one that loses
  // its signal and one that moves.
  view.paused->evicted.push_back(ValueEntry{value("A", can_key(0, 0), 0.5)});
  view.paused->evicted.push_back(ValueEntry{value("B", can_key(0, 1), 0.5)});

  ExportSelection fresh;
  add_message(fresh, 0, 0x10, {"B"});
  apply_new_configuration(view, std::move(fresh));

  // B moves to position 0, the key that A held until now. A's row has to be gone by then, which
  // the name check on the next line confirms.
  const std::vector<ChannelKey> expected = {internal_key(7), can_key(0, 0)};
  EXPECT_EQ(keys_of(view.value_rows), expected);
  EXPECT_EQ(view.value_rows.at(can_key(0, 0)).name.str(), "B");
  EXPECT_EQ(keys_of(view.chart_channels), expected);
  EXPECT_EQ(keys_of(view.paused->value_rows), expected);
  EXPECT_EQ(view.last_update.size(), 2u);
  ASSERT_EQ(view.trace.size(), 5u);
  // The row of the removed signal stays in the trace with its name and value, but as a plain entry
  // without a live channel behind it.
  const auto* plain = std::get_if<PlainValueEntry>(&view.trace[0]);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->value.name.str(), "A");
  EXPECT_EQ(plain->value.value, 1.0);
  EXPECT_EQ(std::get<ValueEntry>(view.trace[1]).value.key, can_key(0, 0));
  EXPECT_EQ(std::get<ValueEntry>(view.trace[2]).value.key, internal_key(7));
  EXPECT_TRUE(std::holds_alternative<RecordEntry>(view.trace[3]));
  EXPECT_EQ(std::get<PlainValueEntry>(view.trace[4]).value.name.str(), "Old");
  EXPECT_TRUE(std::holds_alternative<PlainValueEntry>(view.paused->evicted[0]));
  EXPECT_EQ(std::get<ValueEntry>(view.paused->evicted[1]).value.key, can_key(0, 0));
}

TEST(LiveSelection, SameNamesPairInOrder) {
  ExportSelection before;
  add_message(before, 0, 0x10, {"X", "X", "Y"});
  ExportSelection after;
  add_message(after, 0, 0x10, {"Y", "X", "Z", "X"});
  const ChannelKeyMap map = channel_key_map(before, after);
  // The first X pairs with the first X, from 0 to 1, and the second with the second, from 1 to 3.
  // Y goes from 2 to 0, and Z is new, so no old key leads to it.
  EXPECT_EQ(remap_channel_key(map, can_key(0, 0)), can_key(0, 1));
  EXPECT_EQ(remap_channel_key(map, can_key(0, 1)), can_key(0, 3));
  EXPECT_EQ(remap_channel_key(map, can_key(0, 2)), can_key(0, 0));
  // The old message had three signals, so position 3 never existed and has no match.
  EXPECT_EQ(remap_channel_key(map, can_key(0, 3)), std::nullopt);
  // The lists do not mix: a LIN key at the same positions has no match.
  EXPECT_EQ(remap_channel_key(map, lin_key(0, 0)), std::nullopt);
  EXPECT_EQ(remap_channel_key(map, internal_key(3)), internal_key(3));
}

TEST(LiveSelection, MessageIdentityDecidesAMatch) {
  // Same signal name under another identifier or bus is another channel.
  ExportSelection before;
  add_message(before, 0, 0x10, {"X"});
  add_message(before, 1, 0x11, {"X"});
  ExportSelection after;
  add_message(after, 1, 0x10, {"X"});
  add_message(after, 0, 0x11, {"X"});
  add_message(after, 1, 0x11, {"X"});
  const ChannelKeyMap map = channel_key_map(before, after);
  // The new selection has identifier 0x10 only on bus 1 and bus 0 only with 0x11. Agreement in one
  // of the two is not enough.
  EXPECT_EQ(remap_channel_key(map, can_key(0, 0)), std::nullopt);
  EXPECT_EQ(remap_channel_key(map, can_key(1, 0)), can_key(2, 0));
}

TEST(LiveSelection, StepsDropWhatDoesNotSurvive) {
  ExportSelection before;
  add_message(before, 0, 0x10, {"A", "B"});
  ExportSelection after;
  add_message(after, 0, 0x10, {"B"});
  const ChannelKeyMap map = channel_key_map(before, after);
  ValueRows rest;
  rest[can_key(0, 0)] = value("A", can_key(0, 0), 1);
  rest[can_key(0, 1)] = value("B", can_key(0, 1), 2);
  // One call hands over at most one surviving row. Here it drops A, which has no match, goes on to
  // B and returns it under its new key, leaving the source empty. An empty node from the next call
  // marks the end.
  auto node = remap_value_rows_step(rest, map);
  ASSERT_FALSE(node.empty());
  EXPECT_EQ(node.key(), can_key(0, 0));
  EXPECT_EQ(node.mapped().name.str(), "B");
  EXPECT_TRUE(rest.empty());
  EXPECT_TRUE(remap_value_rows_step(rest, map).empty());
}

TEST(LiveSelection, ALentRingDefersOnce) {
  LiveView view;
  add_message(view.selection, 0, 0x10, {"A", "B"});
  receive(view, value("B", can_key(0, 1), 2), {});
  // The ring moves into a shared pointer held by the view and, below, by a borrower. While the
  // borrower reads it the entries must not change, so no re-keying may take place.
  view.lent_trace = std::make_shared<TraceRing>(std::move(view.trace));
  std::shared_ptr<const TraceRing> borrower = view.lent_trace;

  ExportSelection first;
  add_message(first, 0, 0x10, {"C", "A", "B"});
  ExportSelection second;
  add_message(second, 0, 0x10, {"B"});
  apply_new_configuration(view, std::move(first));
  apply_new_configuration(view, std::move(second));
  ASSERT_TRUE(view.deferred_selection.has_value());
  // One signal means that the second configuration replaced the first as the one waiting; the
  // first had three.
  EXPECT_EQ(view.deferred_selection->messages[0].selected.size(), 1u);
  EXPECT_EQ(keys_of(view.value_rows), std::vector{can_key(0, 1)});  // nothing re-keyed yet
  EXPECT_EQ(view.selection.messages[0].selected.size(), 2u);

  // The borrower still holds the ring, so this poll applies nothing and the selection goes on
  // waiting.
  EXPECT_FALSE(poll_frame(view));
  EXPECT_TRUE(view.deferred_selection.has_value());
  borrower.reset();
  EXPECT_TRUE(poll_frame(view));
  EXPECT_FALSE(view.deferred_selection.has_value());
  EXPECT_EQ(view.selection.messages[0].selected.size(), 1u);
  // Straight from the old selection to the latest: B at 1 moves to 0.
  EXPECT_EQ(keys_of(view.value_rows), std::vector{can_key(0, 0)});
  // The ring is back in the view with its entry re-keyed.
  ASSERT_EQ(view.trace.size(), 1u);
  EXPECT_EQ(std::get<ValueEntry>(view.trace[0]).value.key, can_key(0, 0));
}

TEST(LiveSelection, AnUnchangedSelectionChangesNothing) {
  LiveView view;
  add_message(view.selection, 0, 0x10, {"A", "B"});
  receive(view, value("A", can_key(0, 0), 1), {});
  receive(view, value("B", can_key(0, 1), 2), {});
  const ValueRows rows = view.value_rows;
  // Passes a copy, because the view's own selection has to stay intact as the old side of the
  // comparison.
  apply_new_configuration(view, ExportSelection(view.selection));
  EXPECT_EQ(view.value_rows, rows);
  EXPECT_EQ(std::get<ValueEntry>(view.trace[1]).value.key, can_key(0, 1));
}

}  // namespace live_selection_test
}  // namespace haldora::live
