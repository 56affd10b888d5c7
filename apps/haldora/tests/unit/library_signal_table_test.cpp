// Row cells and labels of the database library tree.

#include <gtest/gtest.h>

#include "bus_editor/widgets/signal_table.hpp"
#include "library/labels.hpp"

namespace library_signal_table_test {

using haldora::bus_editor::widgets::RowCells;
using haldora::bus_editor::widgets::signal_table;
using haldora::library::DatabaseKind;
using haldora::library::LibraryDatabase;
using haldora::library::LibraryEntry;
using haldora::library::tree::NodeKey;
namespace m = dbc::model;

// Common start of the icon names; cells() appends the two-digit image number.
const std::string kIcon = "FenwyrApps.Forms.FormDbcLibrary/imageList1.ImageStream/";

// Two messages that differ where the cells do: Speed is a standard frame with two signals, Diag an
// extended one with no signals and its DLC left at the default, which shows as "0".
LibraryEntry can_entry(std::filesystem::path path = "/data/cars/engine.dbc") {
  m::DbcDatabase db;
  m::DbcMessage speed;
  speed.Name = "Speed";
  speed.CANID = 0x100;
  speed.DLC = 8;
  speed.Transmitter = "ECU";
  speed.Comment = "vehicle speed";
  m::DbcSignal rpm;
  rpm.Name = "EngineRPM";
  rpm.StartBit = 7;
  rpm.BitCount = 16;
  rpm.ByteOrder = m::DbcByteOrder::Motorola;
  rpm.Units = "rpm";
  rpm.Conversion.Type = m::ConversionType::TableNumeric;
  m::DbcSignal muxed;
  muxed.Name = "Page";
  muxed.Type = m::DbcSignalType::ModeDependent;
  // Shown in hexadecimal: mode 26 becomes "Mode dependent - 0x1A". Start bit and length are left
  // out for this signal, and its cells show them as 0.
  muxed.Mode = 26;
  muxed.ValueType = m::DbcValueType::Signed;
  // The signals are copied here, so they must be filled in before this line.
  speed.Items = {rpm, muxed};
  m::DbcMessage diag;
  diag.Name = "Diag";
  diag.CANID = 0x1FFFFFFF;
  diag.MsgType = m::DbcMsgType::Extended;
  db.Messages = {speed, diag};
  return {LibraryDatabase::dbc(std::move(db)), std::move(path), {}};
}

LibraryEntry lin_entry() {
  m::LdfFile file;
  m::LdfMessage frame;
  frame.Name = "MasterReq";
  frame.ID = 0x3C;
  frame.DLC = 8;
  frame.Publisher = "Master";
  m::LdfSignal s;
  s.Name = "Cmd";
  s.StartBit = 0;
  s.BitCount = 8;
  frame.Items = {s};
  file.Messages = {frame};
  return {LibraryDatabase::ldf(std::move(file)), "/lin/body.ldf", {}};
}

LibraryEntry a2l_entry() {
  grobuf::records::A2lEntry entry;
  // Module is empty until this call and has to exist before the lists in it can be set.
  entry.Module.emplace();
  grobuf::records::A2lItem item;
  item.Name = "nEng";
  item.Size = 2;
  item.DataType = grobuf::records::DataType::UWORD;
  item.Units = "rpm";
  item.EcuAddress = 0x1234;
  // The list takes a copy of item, which is then changed and used again. Kp therefore keeps size
  // 2, UWORD and rpm from nEng, but has its own name, address and conversion method.
  entry.Module->Measurements = {item};
  item.Name = "Kp";
  item.EcuAddress = 0xDEADBEEF;
  auto method = std::make_shared<grobuf::records::CompuMethod>();
  method->Name = "CM_Kp";
  item.CompuMethod = method;
  entry.Module->Characteristics = {item};
  return {LibraryDatabase::a2l(std::move(entry)), "/a2l/ecu.a2l", {}};
}

RowCells cells(std::string icon, std::vector<std::string> texts) { return {kIcon + icon, std::move(texts)}; }

TEST(LibrarySignalTable, RowsShowTheirCells) {
  // The cases below hold pointers to these entries, so they have to be named objects that live as
  // long as the table.
  const LibraryEntry can = can_entry();
  const LibraryEntry lin = lin_entry();
  const LibraryEntry a2l = a2l_entry();
  const LibraryEntry bare = can_entry("engine.dbc");
  struct Case {
    const LibraryEntry* entry;
    NodeKey key;
    RowCells want;
  };
  // A key is database, message, signal, and an index past the end gives an empty RowCells without
  // an icon. For A2L the second index runs through measurements and then characteristics: 0 is
  // nEng, 1 is Kp, 2 is past the end, and the signal index 5 in the first of them is ignored. A
  // path without a directory keeps its extension in the name, as engine.dbc does.
  const std::vector<Case> cases = {
      {&can, {0, {}, {}}, cells("00", {"engine", "", "", "", "", "", "", "", "", "/data/cars"})},
      {&bare, {0, {}, {}}, cells("00", {"engine.dbc", "", "", "", "", "", "", "", "", ""})},
      {&can, {0, 0, {}}, cells("01", {"[0x100] Speed", "8", "CAN Standard", "ECU", "", "", "", "", "", "vehicle speed"})},
      {&can, {0, 1, {}}, cells("01", {"[0x1FFFFFFF] Diag", "0", "CAN Extended", "", "", "", "", "", "", ""})},
      {&can, {0, 0, 0}, cells("02", {"EngineRPM", "", "", "rpm", "7", "16", "Motorola", "Unsigned", "numeric table", ""})},
      {&can, {0, 0, 1}, cells("02", {"Page", "", "Mode dependent - 0x1A", "", "0", "0", "Intel", "Signed", "unknown", ""})},
      {&can, {0, 2, {}}, RowCells{}},
      {&can, {0, 0, 2}, RowCells{}},
      {&lin, {0, {}, {}}, cells("08", {"body", "", "", "", "", "", "", "", "", "/lin"})},
      {&lin, {0, 0, {}}, cells("01", {"[0x3C] MasterReq", "8", "Lin", "Master", "", "", "", "", "", ""})},
      {&lin, {0, 0, 0}, cells("02", {"Cmd", "", "", "", "0", "8", "Intel", "Unsigned", "unknown", ""})},
      {&a2l, {0, {}, {}}, cells("09", {"ecu", "", "", "", "", "", "", "", "", "/a2l"})},
      {&a2l, {0, 0, 5}, cells("11", {"nEng", "2", "UWORD", "rpm", "", "", "", "", "", "0x00001234"})},
      {&a2l, {0, 1, {}}, cells("11", {"Kp", "2", "UWORD", "rpm", "", "", "", "", "CM_Kp", "0xDEADBEEF"})},
      {&a2l, {0, 2, {}}, RowCells{}},
  };
  for (const Case& c : cases) {
    // 99 marks an index the key does not have, so a database row is traced as 99/99.
    SCOPED_TRACE(testing::Message() << c.key.message.value_or(99) << "/" << c.key.signal.value_or(99));
    EXPECT_EQ(signal_table(*c.entry, c.key), c.want);
  }
}

TEST(LibraryLabels, MessageLabelsCarryTheirIdentifiers) {
  m::DbcDatabase db;
  m::DbcMessage speed;
  speed.Name = "Speed";
  // Less than three hexadecimal digits, to show the padding: 0xC8 is written as [0x0C8].
  speed.CANID = 0xC8;
  m::DbcMessage diag;
  diag.Name = "Diag";
  diag.CANID = 0x123;
  diag.MsgType = m::DbcMsgType::J1939PG;
  db.Messages = {speed, diag};
  const auto can = LibraryDatabase::arxml(db);
  EXPECT_EQ(haldora::library::message_label(DatabaseKind::Arxml, can, 0), (std::pair<std::uint32_t, std::string>{0xC8, "[0x0C8] Speed"}));
  // A J1939 frame counts as extended: the number returned has bit 31 set, 0x123 becoming
  // 0x80000123, while the text shows eight digits without that bit.
  EXPECT_EQ(haldora::library::message_label(DatabaseKind::Arxml, can, 1),
            (std::pair<std::uint32_t, std::string>{0x80000123u, "[0x00000123] Diag"}));
  EXPECT_EQ(haldora::library::message_label(DatabaseKind::Arxml, can, 2), std::nullopt);
  const LibraryEntry lin = lin_entry();
  EXPECT_EQ(haldora::library::message_label(DatabaseKind::Ldf, lin.database, 0),
            (std::pair<std::uint32_t, std::string>{0x3C, "[0x3C] MasterReq"}));
  const LibraryEntry a2l = a2l_entry();
  // Measurements and characteristics are not messages, so an A2L database has no label even at
  // index 0.
  EXPECT_EQ(haldora::library::message_label(DatabaseKind::A2l, a2l.database, 0), std::nullopt);

  const LibraryEntry entry = can_entry();
  EXPECT_EQ(haldora::library::message_signal_names(DatabaseKind::Dbc, entry.database, 0),
            (std::vector<std::string>{"EngineRPM", "Page"}));
  // An empty list has several meanings: Diag exists but has no signals, index 7 is past the end,
  // and an A2L database has no messages. A caller cannot tell them apart by the result.
  EXPECT_TRUE(haldora::library::message_signal_names(DatabaseKind::Dbc, entry.database, 1).empty());
  EXPECT_TRUE(haldora::library::message_signal_names(DatabaseKind::Dbc, entry.database, 7).empty());
  EXPECT_TRUE(haldora::library::message_signal_names(DatabaseKind::A2l, a2l.database, 0).empty());
}

TEST(LibraryLabels, DisplayNames) {
  // The extension is dropped only when the path has a directory: /d/Engine.DBC gives Engine, while
  // a bare engine.dbc stays whole. Just the last extension goes, so a.b.arxml gives a.b, and names
  // such as .dbc and .. have none to lose. A byte that is not valid UTF-8 is replaced by U+FFFD,
  // so the name can be shown as text.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/d/Engine.DBC", "Engine"}, {"engine.dbc", "engine.dbc"}, {"/d/.dbc", ".dbc"},
      {"/d/a.b.arxml", "a.b"},     {"/d/..", ".."},             {std::string("/d/x\xff.dbc"), "x\xEF\xBF\xBD"},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(haldora::library::database_display_name(path), want) << path;
}

}  // namespace library_signal_table_test
