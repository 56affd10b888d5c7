/*
 * Checks how databases are put on and taken off a bus, by applying them to a small project and
 * counting the signal_refs rows that remain. A row ties one signal to a file name, a kind and a
 * bus, so the counts show both what was added and what another link pushed out. The result of
 * apply_databases is checked beside the rows, because it lists messages rather than signals. The
 * last test covers the identifiers collected for selected signals.
 */
#include "project/bus_links.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "fenwyr_files/common.hpp"
#include "fenwyr_files/export/selection.hpp"

namespace haldora::common {
namespace project_bus_links_test {

using haldora_model::project::LibraryDbc;
using haldora_model::project::LibraryLdf;
using haldora_model::project::Project;
using haldora_model::project::SignalRef;
using project::library::LinkKind;

// Gives each message two signals, so a database with n identifiers makes 2n rows on a bus. The
// message name carries the identifier in decimal: Body with 0x100 becomes Body_256.
LibraryDbc can_database(std::string name, std::vector<std::uint32_t> ids) {
  LibraryDbc out;
  out.record.FileNameSerialized = name;
  for (std::uint32_t id : ids) {
    dbc::model::DbcMessage message;
    message.Name = name + "_" + std::to_string(id);
    message.CANID = id;
    message.Items.resize(2);
    message.Items[0].Name = "s1";
    message.Items[1].Name = "s2";
    out.record.Messages.push_back(message);
  }
  return out;
}

LibraryLdf lin_database(std::string name, std::int32_t id) {
  LibraryLdf out;
  out.record.FileNameSerialized = name;
  dbc::model::LdfMessage frame;
  frame.Name = "F" + std::to_string(id);
  frame.ID = id;
  frame.Items.resize(1);
  frame.Items[0].Name = "l1";
  out.record.Messages.push_back(frame);
  return out;
}

// Kind 0 counts CAN rows and kind 1 LIN rows.
std::size_t rows_of(const Project& project, std::string_view name, std::uint8_t kind, std::uint8_t bus) {
  return static_cast<std::size_t>(std::ranges::count_if(project.signal_refs, [&](const SignalRef& row) {
    return row.file_name == name && row.ref_kind == kind && row.bus_index == bus;
  }));
}

// Body and Clash share 0x101 while Apart shares nothing with either, which gives the conflict
// tests one pair that collides and one that does not.
Project sample() {
  Project project;
  project.dbc_databases = {can_database("Body", {0x100, 0x101}), can_database("Clash", {0x101}),
                           can_database("Apart", {0x300})};
  project.ldf_files = {lin_database("Seats", 0x21), lin_database("Doors", 0x22)};
  return project;
}

TEST(ApplyDatabases, LinkingTwiceAddsRowsOnceAndStillUnlinks) {
  Project project = sample();
  apply_databases(project, "Body", LinkKind::Can, false, 1, false);
  EXPECT_EQ(rows_of(project, "Body", 0, 1), 4u);
  apply_databases(project, "Apart", LinkKind::Can, false, 1, true);  // no common identifier: Body stays
  EXPECT_EQ(rows_of(project, "Body", 0, 1), 4u);
  // With the last argument false the other databases on the bus go even without a common
  // identifier; with true, as in the call before, just those that share one go.
  const auto result = apply_databases(project, "Body", LinkKind::Can, false, 1, false);
  EXPECT_EQ(rows_of(project, "Body", 0, 1), 4u);   // not added again
  EXPECT_EQ(rows_of(project, "Apart", 0, 1), 0u);  // but the other one is unlinked
  ASSERT_EQ(result.unlinked.size(), 1u);
  // Apart had two rows but one message, so its entry holds one item.
  ASSERT_EQ(result.unlinked[0].size(), 1u);
  EXPECT_EQ(result.unlinked[0][0].identifier, 0x300u);
  ASSERT_EQ(result.linked.size(), 2u);
  EXPECT_EQ(result.linked[0].name, "Body_256");
}

TEST(ApplyDatabases, ConflictsOnlyKeepsDatabasesWithoutCommonIdentifiers) {
  Project project = sample();
  apply_databases(project, "Body", LinkKind::Can, false, 0, false);
  apply_databases(project, "Apart", LinkKind::Can, false, 0, true);
  EXPECT_EQ(rows_of(project, "Body", 0, 0), 4u);
  EXPECT_EQ(rows_of(project, "Apart", 0, 0), 2u);
  const auto result = apply_databases(project, "Clash", LinkKind::Can, false, 0, true);
  EXPECT_EQ(rows_of(project, "Body", 0, 0), 0u);  // shares 0x101
  EXPECT_EQ(rows_of(project, "Apart", 0, 0), 2u);
  EXPECT_EQ(rows_of(project, "Clash", 0, 0), 2u);
  EXPECT_EQ(result.unlinked.size(), 1u);
  // Another bus is not touched.
  apply_databases(project, "Body", LinkKind::Can, false, 2, false);
  EXPECT_EQ(rows_of(project, "Clash", 0, 0), 2u);
}

TEST(ApplyDatabases, RowKindsFollowTheLinkKind) {
  struct Case {
    common::LibraryRowKind row;
    LinkKind link;
  };
  const Case cases[] = {{LibraryRowKind::Dbc, LinkKind::Can},
                        {LibraryRowKind::Arxml, LinkKind::Can},
                        {LibraryRowKind::Ldf, LinkKind::Ldf}};
  for (const Case& c : cases) EXPECT_EQ(project::library::link_kind(c.row), c.link) << int(c.row);

  // A LIN library row linked through its link kind gives LIN rows, not CAN.
  Project project = sample();
  apply_databases(project, "Seats", project::library::link_kind(LibraryRowKind::Ldf), true, 0, false);
  EXPECT_EQ(rows_of(project, "Seats", 1, 0), 1u);
  EXPECT_EQ(project.signal_refs.at(0).message_id, 0x21u);
  // Doors replaces Seats on LIN 0 although 0x22 and 0x21 differ, because the last argument is
  // false.
  const auto result = apply_databases(project, "Doors", LinkKind::Ldf, true, 0, false);
  EXPECT_EQ(rows_of(project, "Seats", 1, 0), 0u);
  EXPECT_EQ(rows_of(project, "Doors", 1, 0), 1u);
  ASSERT_EQ(result.linked.size(), 1u);
  EXPECT_EQ(result.linked[0].identifier, 0x22u);
  // An A2L adds no rows.
  apply_databases(project, "Body", LinkKind::A2l, false, 0, false);
  // The one row left is that of Doors: the A2L call neither adds rows nor unlinks.
  EXPECT_EQ(project.signal_refs.size(), 1u);
}

TEST(CollectSignalNames, ExtendedIdentifiersCarryBit31) {
  LibraryDbc database = can_database("X", {0x18FF0000});
  // Marking the message as extended puts bit 31 on top of the identifier: 0x18FF0000 | 0x80000000
  // = 0x98FF0000.
  database.record.Messages[0].MsgType = dbc::model::DbcMsgType::Extended;
  std::vector<fenwyr_files::export_::SelectedSignal> rows;
  fenwyr_files::common::collect_dbc_signal_names(database.record, rows, 3);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].can_id, 0x98FF0000u);
  EXPECT_EQ(rows[1].bus, 3);
  EXPECT_EQ(rows[1].database_name, "X");
  EXPECT_EQ(rows[1].signal_name, "s2");
}

}  // namespace project_bus_links_test
}  // namespace haldora::common
