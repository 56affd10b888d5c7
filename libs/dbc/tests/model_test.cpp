/*
 * Pins down the value semantics of the model types: copies, equality, enum names and sorted
 * tables. The equality tests start from sample_signal and sample_message, change one thing and
 * expect a difference, which shows that absent and empty values, list order and NaN all count. The
 * sorting tests use a total order in which NaN and the two zeros have fixed places, and compare
 * inserting one entry at a time with sorting once.
 */
#include "dbc/model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace m = dbc::model;

namespace {

// The limits match an 8-bit raw value: 0 gives -10 and 255 * 0.5 - 10 gives 117.5. The comment,
// formula and verbal table are all set because the difference tests reset or edit them;
// TableNumeric is left unset so that adding one is a change.
m::DbcSignal sample_signal() {
  m::DbcSignal s;
  s.Name = "Speed";
  s.Units = "km/h";
  s.Comment = "vehicle speed";
  s.Conversion.Formula = m::linear_formula(0.5, -10);
  s.Conversion.Type = m::ConversionType::FormulaAndTableVerbal;
  s.Conversion.TableVerbal = m::VerbalTable{{{0, "Off"}, {1, "On"}}, {}};
  s.MinValue = -10;
  s.MaxValue = 117.5;
  s.StartBit = 8;
  s.BitCount = 8;
  return s;
}

m::DbcMessage sample_message(std::string name, std::uint32_t id) {
  m::DbcMessage msg;
  msg.Name = std::move(name);
  msg.CANID = id;
  msg.Transmitter = "ECU1";
  msg.DLC = 8;
  msg.Items.push_back(sample_signal());
  return msg;
}

TEST(Model, NewDatabaseHasTheLoggerNodeAndNoType) {
  auto db = fenwyr_files::dbc_modes::new_database();
  ASSERT_EQ(db.Nodes.size(), 1u);
  EXPECT_EQ(db.Nodes[0], "Fenwyr_Logger");
  EXPECT_TRUE(db.FileName.empty());
  EXPECT_TRUE(db.FileNameSerialized.empty());
  EXPECT_TRUE(db.Messages.empty());
  EXPECT_TRUE(db.ImportWarnings.empty());
  EXPECT_EQ(db.FileType, m::DbcFileType::None);
}

TEST(Model, CopyIsDeep) {
  auto db = fenwyr_files::dbc_modes::new_database();
  db.Messages.push_back(sample_message("A", 1));
  auto copy = db;
  // The edit goes through two vectors and an optional, so a copy that shared any of these levels
  // would also change db.
  copy.Messages[0].Items[0].Conversion.TableVerbal->Entries[0].text = "changed";
  copy.Messages[0].Comment = "new";
  EXPECT_EQ(db.Messages[0].Items[0].Conversion.TableVerbal->Entries[0].text, "Off");
  EXPECT_FALSE(db.Messages[0].Comment.has_value());
  EXPECT_NE(db, copy);
}

TEST(Model, NaNNeverEqualsItsCopy) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto s = sample_signal();
  // The control case: without NaN a signal equals its copy, so the inequalities below come from
  // the NaN alone.
  EXPECT_EQ(s, m::DbcSignal(s));
  auto with_nan_limit = s;
  with_nan_limit.MaxValue = nan;
  EXPECT_NE(with_nan_limit, m::DbcSignal(with_nan_limit));
  auto with_nan_coeff = s;
  with_nan_coeff.Conversion.Formula->CoeffD = nan;
  EXPECT_NE(with_nan_coeff, m::DbcSignal(with_nan_coeff));
  // Both arguments are the same object, so a shortcut that compares addresses would wrongly return
  // true.
  EXPECT_FALSE(m::signal_eq(with_nan_coeff.Conversion, with_nan_coeff.Conversion));
  auto msg = sample_message("A", 1);
  msg.Items[0] = with_nan_limit;
  // One NaN inside a signal makes the whole message unequal to its copy.
  EXPECT_NE(msg, m::DbcMessage(msg));
}

TEST(Model, FieldDifferencesBreakEquality) {
  auto base = sample_signal();
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*change)(m::DbcSignal&);
  };
  // Absent and empty are different states: an absent comment, an empty one, an empty formula text
  // and an empty numeric table all break equality. The min value case moves -10 to the
  // neighbouring double, so a comparison with a tolerance would fail it.
  const Case cases[] = {
      {"name", [](m::DbcSignal& s) { s.Name = "speed"; }},
      {"comment absent", [](m::DbcSignal& s) { s.Comment.reset(); }},
      {"comment empty", [](m::DbcSignal& s) { s.Comment = ""; }},
      {"mode", [](m::DbcSignal& s) { s.Mode = 1; }},
      {"byte order", [](m::DbcSignal& s) { s.ByteOrder = m::DbcByteOrder::Motorola; }},
      {"uds", [](m::DbcSignal& s) { s.UDS = 0x22; }},
      {"formula text", [](m::DbcSignal& s) { s.Conversion.Formula->FormulaText = ""; }},
      {"formula absent", [](m::DbcSignal& s) { s.Conversion.Formula.reset(); }},
      {"numeric table", [](m::DbcSignal& s) { s.Conversion.TableNumeric = std::vector<m::NumericPoint>{}; }},
      {"verbal pairs order",
       [](m::DbcSignal& s) { s.Conversion.TableVerbal->Pairs = {{1, "On"}, {0, "Off"}}; }},
      {"type", [](m::DbcSignal& s) { s.Conversion.Type = m::ConversionType::Formula; }},
      {"min value", [](m::DbcSignal& s) { s.MinValue = -10.000000000000002; }},
  };
  for (const auto& c : cases) {
    // Starting again from base keeps the changes from adding up, so a failure points to the one
    // field named in what.
    auto changed = base;
    c.change(changed);
    EXPECT_NE(base, changed) << c.what;
  }
}

TEST(Model, VerbalTablesDifferingOnlyInPairsOrderAreNotEqual) {
  m::VerbalTable a{{{0, "Off"}, {1, "On"}}, {{0, "Off"}, {1, "On"}}};
  m::VerbalTable b{{{0, "Off"}, {1, "On"}}, {{1, "On"}, {0, "Off"}}};
  // Entries is the same on both sides, so Pairs alone decides, and its order counts.
  EXPECT_NE(a, b);
  m::SignalConversion ca;
  ca.TableVerbal = a;
  m::SignalConversion cb;
  cb.TableVerbal = b;
  EXPECT_FALSE(m::signal_eq(ca, cb));
  cb.TableVerbal = a;
  EXPECT_TRUE(m::signal_eq(ca, cb));
}

TEST(Model, MessageListsCompareInOrder) {
  std::vector<m::DbcMessage> a{sample_message("A", 1), sample_message("B", 2)};
  std::vector<m::DbcMessage> b{sample_message("B", 2), sample_message("A", 1)};
  EXPECT_NE(a, b);
  // Swapping back gives equality, which proves that the order was the sole difference.
  std::swap(b[0], b[1]);
  EXPECT_EQ(a, b);
}

TEST(Model, EmptyTransmitterDiffersFromAbsent) {
  auto a = sample_message("A", 1);
  auto b = a;
  a.Transmitter = "";
  b.Transmitter.reset();
  // An empty name and no name at all stay distinguishable.
  EXPECT_NE(a, b);
}

TEST(Model, LdfFilesCompareByFramesAndTablesOnly) {
  m::LdfFile a;
  a.FileName = "a.ldf";
  a.ImportWarnings = {"w"};
  m::LdfMessage frame;
  frame.Name = "F";
  frame.ID = 3;
  m::LdfSignal sig;
  sig.Name = "S";
  sig.BitCount = 4;
  frame.Items.push_back(sig);
  a.Messages.push_back(frame);
  a.Tables.push_back(m::LdfScheduleTable{"T", {m::LdfSlot{"F", 10, 3, 2}}});
  m::LdfFile b = a;
  b.FileName = "b.ldf";
  b.FileNameSerialized = "x";
  b.ImportWarnings.clear();
  // The file names and the import warnings differ here and are ignored by the comparison.
  EXPECT_EQ(a, b);
  b.Tables[0].Slots[0].Delay = 20;
  EXPECT_NE(a, b);
  // The assignment undoes the changed delay, so the next inequality can come only from the NaN
  // limits.
  b = a;
  b.Messages[0].Items[0].MaxValue = std::nan("");
  a.Messages[0].Items[0].MaxValue = std::nan("");
  EXPECT_NE(a, b);
}

TEST(Model, EnumNamesRoundTrip) {
  EXPECT_EQ(m::file_type_name(m::DbcFileType::KanCan), "KanCan");
  // 9 and 6 lie outside the named values and give nullopt instead of a text. Lookup by name is
  // case-sensitive, so canfdextended finds nothing.
  EXPECT_EQ(m::file_type_name(static_cast<m::DbcFileType>(9)), std::nullopt);
  EXPECT_EQ(m::msg_type_name(m::DbcMsgType::reserved), "reserved");
  EXPECT_EQ(m::msg_type_from_name("CanFDExtended"), m::DbcMsgType::CanFDExtended);
  EXPECT_EQ(m::msg_type_from_name("canfdextended"), std::nullopt);
  EXPECT_EQ(m::conversion_type_from_name("FormulaAndTableVerbal"), m::ConversionType::FormulaAndTableVerbal);
  EXPECT_EQ(m::conversion_type_name(static_cast<m::ConversionType>(6)), std::nullopt);
  EXPECT_EQ(m::value_type_from_name("BYTES"), m::DbcValueType::BYTES);
  EXPECT_EQ(m::signal_type_name(m::DbcSignalType::ModeDependent), "ModeDependent");
  EXPECT_EQ(m::byte_order_from_name("Motorola"), m::DbcByteOrder::Motorola);
  // The loop relies on the enum values running from 0 without gaps up to the count.
  for (int i = 0; i < m::kDbcFileTypeCount; ++i) {
    auto v = static_cast<m::DbcFileType>(i);
    EXPECT_EQ(m::file_type_from_name(*m::file_type_name(v)), v);
  }
}

TEST(Model, SortedInsertUsesTotalOrderAndKeepsFirstText) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<m::VerbalEntry> list;
  EXPECT_TRUE(m::insert_sorted(list, 1.0, "one"));
  EXPECT_TRUE(m::insert_sorted(list, nan, "nan"));
  EXPECT_TRUE(m::insert_sorted(list, 0.0, "zero"));
  // The ordinary == treats -0.0 and 0.0 as equal, but in the total order they are two keys, so
  // this insert succeeds.
  EXPECT_TRUE(m::insert_sorted(list, -0.0, "minus zero"));
  EXPECT_TRUE(m::insert_sorted(list, -inf, "-inf"));
  EXPECT_TRUE(m::insert_sorted(list, -nan, "-nan"));
  // The key 1.0 is already present, so the call returns false and the text "one" stays.
  EXPECT_FALSE(m::insert_sorted(list, 1.0, "uno"));
  std::vector<std::string> texts;
  for (auto& e : list) texts.push_back(e.text);
  // A negative NaN sorts before -inf and a positive NaN after every number, which gives NaN a
  // fixed place that < cannot provide.
  EXPECT_EQ(texts, (std::vector<std::string>{"-nan", "-inf", "minus zero", "zero", "one", "nan"}));
  EXPECT_TRUE(m::total_less(-0.0, 0.0));
  EXPECT_FALSE(m::total_equal(-0.0, 0.0));
}

TEST(Model, SortingOnceGivesWhatInsertingOneByOneGives) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Eleven entries with three repeated keys: 2, 0.0 and 3. The repeats carry their own texts, so
  // the eight that remain show whether the first of each pair was kept.
  const std::vector<m::VerbalEntry> met = {{3, "c"},        {2, "b"},    {nan, "nan"}, {2, "b again"},
                                           {0.0, "zero"},   {-0.0, "-0"}, {-inf, "-inf"}, {0.0, "zero again"},
                                           {-nan, "-nan"}, {1, "a"},    {3, "c again"}};
  std::vector<m::VerbalEntry> inserted;
  for (const auto& e : met) m::insert_sorted(inserted, e.value, e.text);
  auto sorted = met;
  m::sort_first_wins(sorted);
  // The texts are compared rather than the entries, because an entry with a NaN value does not
  // equal even itself.
  std::vector<std::string> a, b;
  for (const auto& e : inserted) a.push_back(e.text);
  for (const auto& e : sorted) b.push_back(e.text);
  EXPECT_EQ(b, a);
  EXPECT_EQ(b, (std::vector<std::string>{"-nan", "-inf", "-0", "zero", "a", "b", "c", "nan"}));

  std::vector<m::NumericPoint> points = {{2, 20}, {1, 10}, {2, 99}, {0, 0}};
  m::sort_first_wins(points);
  // For the repeated key 2 the first result, 20, wins over 99.
  EXPECT_EQ(points, (std::vector<m::NumericPoint>{{0, 0}, {1, 10}, {2, 20}}));
}

TEST(Model, LinearFormula) {
  auto f = m::linear_formula(0.5, -10);
  // The polynomial slots not needed for 0.5 * x - 10 are 0, and the last coefficient is 1.
  EXPECT_EQ(f, (m::ConversionFormula{std::nullopt, 0, 0.5, -10, 0, 0, 1}));
}

}  // namespace
