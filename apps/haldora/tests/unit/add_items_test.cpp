// The add-items dialog's decisions: the signal rows and their identifier
// texts, the internal filter, the enable button, and adding on OK up to the
// snapshot file's item limit.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editors/storage/add_items.hpp"
#include "haldora/i18n.hpp"

namespace {

namespace snap = haldora::editors::storage::look::snapshots;
namespace model = dbc::model;
using haldora::editors::storage::InputItemRef;
using haldora_model::project::SnapshotFile;

model::DbcMessage message(std::string name, std::uint32_t id, model::DbcMsgType type,
                          std::vector<std::string> signal_names) {
  model::DbcMessage m;
  m.Name = std::move(name);
  m.CANID = id;
  m.MsgType = type;
  for (auto& n : signal_names) {
    model::DbcSignal s;
    s.Name = std::move(n);
    s.IsSnapshot = true;
    m.Items.push_back(std::move(s));
  }
  return m;
}

model::DbcDatabase library() {
  model::DbcDatabase db;
  db.Messages.push_back(message("Engine", 0x1A, model::DbcMsgType::Standard, {"EngineRPM", "Torque"}));
  db.Messages.push_back(message("RPM_Status", 0x1A, model::DbcMsgType::Extended, {"Valid", "Counter"}));
  db.Messages.push_back(message("Body", 0x1234, model::DbcMsgType::J1939PG, {"Door", "Window"}));
  return db;
}

TEST(AddItems, IdentifierTexts) {
  struct Case {
    std::uint32_t id;
    model::DbcMsgType type;
    const char* text;
  };
  for (const Case c : {Case{0x1A, model::DbcMsgType::Standard, "0x01A"},
                       Case{0x1A, model::DbcMsgType::Extended, "0x0000001A"},
                       Case{0x1A, model::DbcMsgType::CanFDExtended, "0x0000001A"},
                       Case{0x1A, model::DbcMsgType::J1939PG, "0x0000001A"},
                       Case{0x1A, model::DbcMsgType::CanFDStandard, "0x01A"},
                       Case{0x1ABCD, model::DbcMsgType::Standard, "0x1ABCD"},
                       Case{0x1FFFFFFF, model::DbcMsgType::Extended, "0x1FFFFFFF"}}) {
    model::DbcMessage m;
    m.CANID = c.id;
    m.MsgType = c.type;
    EXPECT_EQ(snap::message_ident_text(m), c.text);
  }
}

TEST(AddItems, FindTextMatchesSignalThenMessageNames) {
  const model::DbcDatabase db = library();
  EXPECT_EQ(snap::signal_rows(db, "").size(), 6u);
  const auto rows = snap::signal_rows(db, "rpm");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].signal->Name, "EngineRPM");
  EXPECT_EQ(rows[0].ident, "0x01A");
  EXPECT_EQ(rows[1].signal->Name, "Valid");
  EXPECT_EQ(rows[2].signal->Name, "Counter");
  EXPECT_EQ(rows[2].message, 1u);
  EXPECT_EQ(rows[2].index, 1u);
  EXPECT_EQ(rows[2].ident, "0x0000001A");
  EXPECT_TRUE(snap::signal_rows(db, "nothing").empty());
}

TEST(AddItems, InternalFilter) {
  const std::vector<std::pair<InputItemRef, std::uint8_t>> passes = {
      {{3, 0}, 1}, {{0, 3}, 2}, {{1, 0}, 2}, {{2, 2}, 2}, {{4, 0}, 3}, {{5, 0}, 4}, {{5, 0}, 0}};
  for (const auto& [item, filter] : passes) {
    EXPECT_TRUE(snap::passes_filter(item, filter)) << int(item.code) << " " << int(filter);
    EXPECT_FALSE(snap::passes_filter(item, static_cast<std::uint8_t>(filter == 1 ? 3 : 1)));
  }
}

SnapshotFile holding(std::size_t signals, std::size_t channels) {
  SnapshotFile f;
  for (std::size_t i = 0; i < signals; ++i) {
    f.items.emplace_back();
    f.items.back().signal.Name = "held" + std::to_string(i);
  }
  for (std::size_t i = 0; i < channels; ++i) f.channels.push_back({4, static_cast<std::uint8_t>(i)});
  return f;
}

TEST(AddItems, TheItemLimitStopsTheAdding) {
  const model::DbcDatabase db = library();
  const std::vector<snap::TickedSignal> two{{0, 0}, {2, 1}};
  struct Case {
    std::size_t signals, channels;
    std::vector<snap::TickedSignal> ticked;
    std::size_t after;
    bool full;
  };
  for (const Case& c : {Case{10, 2, two, 13, true}, Case{12, 1, two, 13, true}, Case{12, 0, {{0, 0}}, 13, false},
                        Case{5, 5, {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}}, 13, true}}) {
    SnapshotFile f = holding(c.signals, c.channels);
    const snap::AddOutcome out = snap::add_ticked_signals(f, db, c.ticked);
    EXPECT_EQ(f.items.size() + f.channels.size(), c.after) << c.signals << "+" << c.channels;
    EXPECT_EQ(out.full, c.full) << c.signals << "+" << c.channels;
    EXPECT_EQ(out.changed, c.after > c.signals + c.channels);
  }
  const std::vector<InputItemRef> ticks{{0, 0}, {0, 1}};
  SnapshotFile f = holding(12, 0);
  const snap::AddOutcome out = snap::add_ticked_channels(f, ticks, ticks);
  EXPECT_EQ(f.channels, (std::vector<InputItemRef>{{0, 0}}));
  EXPECT_TRUE(out.full);
}

TEST(AddItems, SignalsAreCopiedWithTheirMessageOnceAndNeverTwice) {
  const model::DbcDatabase db = library();
  SnapshotFile f;
  const std::vector<snap::TickedSignal> ticked{{0, 0}, {0, 1}, {0, 0}, {7, 0}, {0, 9}};
  const snap::AddOutcome out = snap::add_ticked_signals(f, db, ticked);
  EXPECT_TRUE(out.changed);
  EXPECT_FALSE(out.full);
  ASSERT_EQ(f.items.size(), 2u);
  EXPECT_EQ(f.items[0].signal.Name, "EngineRPM");
  EXPECT_FALSE(f.items[0].signal.IsSnapshot);
  EXPECT_EQ(f.items[0].can_id, 0x1Au);
  EXPECT_EQ(f.items[0].bus, 0);
  ASSERT_EQ(f.item_groups.size(), 1u);
  EXPECT_EQ(f.item_groups[0].Name, "Engine");
  EXPECT_TRUE(f.item_groups[0].Items.empty());
  // Same signal again: nothing changes.
  EXPECT_FALSE(snap::add_ticked_signals(f, db, std::vector<snap::TickedSignal>{{0, 0}}).changed);
}

TEST(AddItems, ATickGoneGreyIsPassedOver) {
  SnapshotFile f;
  const std::vector<InputItemRef> ticked{{0, 3}, {4, 1}, {4, 1}};
  const std::vector<InputItemRef> provided{{4, 1}};
  EXPECT_TRUE(snap::add_ticked_channels(f, ticked, provided).changed);
  EXPECT_EQ(f.channels, (std::vector<InputItemRef>{{4, 1}}));
}

TEST(AddItems, EnableButton) {
  const std::vector<InputItemRef> provided{{0, 0}};
  haldora_model::buses::InputSettings zones;
  zones.geofences = {{1.0, 2.0, 3.0}};
  EXPECT_FALSE(snap::can_enable_source(std::nullopt, provided, nullptr));
  EXPECT_FALSE(snap::can_enable_source(InputItemRef{0, 0}, provided, nullptr)) << "provided";
  EXPECT_FALSE(snap::can_enable_source(InputItemRef{3, 25}, provided, nullptr)) << "no zones";
  EXPECT_TRUE(snap::can_enable_source(InputItemRef{3, 25}, provided, &zones));
  EXPECT_TRUE(snap::can_enable_source(InputItemRef{0, 3}, provided, nullptr));
  {
    const haldora::i18n::LanguageGuard english(haldora::i18n::UiLanguage::English);
    EXPECT_EQ(snap::enable_caption(InputItemRef{0, 3}, true), "Enable accelerometer in project");
    EXPECT_EQ(snap::enable_caption(InputItemRef{3, 1}, true), "Enable GPS channels in project");
    EXPECT_EQ(snap::enable_caption(InputItemRef{0, 0}, false), "Enable source in project");
  }
  const haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
  EXPECT_EQ(snap::enable_caption(InputItemRef{0, 3}, true), "在项目中启用加速度计");
  EXPECT_EQ(snap::enable_caption(InputItemRef{3, 1}, true), "在项目中启用 GPS 通道");
  EXPECT_EQ(snap::enable_caption(InputItemRef{0, 0}, false), "在项目中启用信号源");
}

}  // namespace
