#include "haldora/common/export_items.hpp"

#include <gtest/gtest.h>

namespace haldora::common {
namespace {

dbc::model::DbcSignal signal(std::string name) {
  dbc::model::DbcSignal out;
  out.Name = std::move(name);
  return out;
}

std::shared_ptr<const dbc::model::DbcDatabase> can_database(std::uint32_t first_id) {
  auto database = std::make_shared<dbc::model::DbcDatabase>();
  for (std::uint32_t i = 0; i < 2; ++i) {
    dbc::model::DbcMessage message;
    message.Name = "M" + std::to_string(first_id + i);
    message.CANID = first_id + i;
    message.Items = {signal(message.Name + "_a"), signal(message.Name + "_b")};
    database->Messages.push_back(message);
  }
  return database;
}

std::shared_ptr<const dbc::model::LdfFile> lin_database() {
  auto database = std::make_shared<dbc::model::LdfFile>();
  dbc::model::LdfMessage frame;
  frame.Name = "Seat";
  frame.ID = 0x21;
  frame.Items.resize(3);
  frame.Items[0].Name = "Pos";
  frame.Items[1].Name = "Heat";
  frame.Items[2].Name = "Fan";
  database->Messages.push_back(frame);
  return database;
}

TEST(ExportItems, AssignedDatabasesPerBusInBusOrder) {
  const std::vector<LoadedDatabase> databases = {
      {0, can_database(0x100), "C:\\dbs\\Body.dbc"},
      {0, can_database(0x200), "/data/Engine.dbc"},
      {1, lin_database(), "C:/dbs/Seats.ldf"},
      {2, can_database(0x300), "C:/dbs/Body.dbc"},  // another kind: ignored
  };
  const BusAssignment can = {{2, "/data/Engine.dbc"}, {0, "C:/dbs/Body.dbc"}, {1, std::nullopt}, {3, "/none.dbc"}};
  const BusAssignment lin = {{0, "C:\\dbs\\Seats.ldf"}, {1, "C:/dbs/Body.dbc"}};  // bus 1: only a CAN database
  const auto selection = prepare_export_items(databases, can, lin);

  ASSERT_EQ(selection.messages.size(), 4u);
  const std::pair<std::uint8_t, std::uint32_t> want[] = {{0, 0x100}, {0, 0x101}, {2, 0x200}, {2, 0x201}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(selection.messages[i].bus, want[i].first) << i;
    EXPECT_EQ(selection.messages[i].identifier(), want[i].second) << i;
    ASSERT_EQ(selection.messages[i].selected.size(), 2u);
    EXPECT_EQ(selection.messages[i].selected[1].Name, selection.messages[i].message.Name + "_b");
  }
  ASSERT_EQ(selection.frames.size(), 1u);
  EXPECT_EQ(selection.frames[0].bus, 0);
  EXPECT_EQ(selection.frames[0].identifier(), 0x21u);
  ASSERT_EQ(selection.frames[0].selected.size(), 3u);
  EXPECT_EQ(selection.frames[0].selected[2].Name, "Fan");
}

TEST(ExportItems, TheSameMessageOnABusIsOneEntry) {
  // Two loaded copies of one file: the message entries are found again,
  // not repeated.
  const auto database = can_database(0x100);
  const std::vector<LoadedDatabase> databases = {{0, database, "a/b.dbc"}, {0, database, "a\\b.dbc"}};
  const auto selection = prepare_export_items(databases, {{5, "a/b.dbc"}}, {});
  ASSERT_EQ(selection.messages.size(), 2u);
  EXPECT_EQ(selection.messages[0].bus, 5);
  EXPECT_TRUE(selection.frames.empty());
}

}  // namespace
}  // namespace haldora::common
