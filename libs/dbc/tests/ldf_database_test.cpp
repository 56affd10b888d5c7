/*
 * Checks the step from a parsed LDF to the model's LdfFile, and the name ordering that step sorts
 * by. Each import call puts the header in front of a short body, parses it and converts the result
 * with ldf_to_database. The tests then cover which frames, schedule slots and texts survive, how
 * lengths and limits are derived, and in what order messages, signals and table entries come out.
 * name_less is tested directly first and then through the order of the signals in a converted
 * frame.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "dbc/ldf.hpp"
#include "dbc/ldf_database.hpp"

namespace {

using namespace dbc::model;
using fenwyr_files::dbc_modes::ldf_to_database;
using fenwyr_files::dbc_modes::name_less;

// EXPECT is used because ASSERT cannot return from a function that has a result. A failed parse is
// recorded and an empty LdfFile comes back, so the parse result is not dereferenced without a
// value.
LdfFile import(const std::string& body) {
  auto parsed = dbc::ldf::tokens::parse_ldf("LIN_description_file;\n" + body);
  EXPECT_TRUE(parsed.has_value());
  return parsed ? ldf_to_database(*parsed) : LdfFile{};
}

// Returns the first message with that name, or nullptr. The pointer refers into f.Messages, so it
// is valid only while that file lives and its list is unchanged.
const LdfMessage* find(const LdfFile& f, const std::string& name) {
  for (const auto& m : f.Messages)
    if (m.Name == name) return &m;
  return nullptr;
}

TEST(LdfDatabase, FrameLengthByIdAndSize) {
  auto db = import(
      "Signals { S: 8, 0, M; }\n"
      "Frames {\n"
      "  A31: 31, M { S, 0; }\n"
      "  A32: 32, M { S, 0; }\n"
      "  A47: 47, M { S, 0; }\n"
      "  A48: 48, M { S, 0; }\n"
      "  Sized: 50, M, 3 { S, 0; }\n"
      "  Zero: 51, M, 0 { S, 0; }\n"
      "  Orphan: 52, M { Missing, 0; }\n"
      "}\n"
      "Schedule_tables { T { Orphan delay 10 ms; A31 delay 10.9 ms; MasterReq delay 5 ms; } }");
  // Without a stated size the ID decides: 31 gives 2 bytes, 32 and 47 give 4, and 48 gives 8. A
  // stated size overrides this, so Sized has 3 bytes although its ID is 50.
  struct Case {
    const char* name;
    int dlc;
  } cases[] = {{"A31", 2}, {"A32", 4}, {"A47", 4}, {"A48", 8}, {"Sized", 3}};
  for (const auto& c : cases) {
    const auto* m = find(db, c.name);
    ASSERT_NE(m, nullptr) << c.name;
    EXPECT_EQ(m->DLC, c.dlc) << c.name;
  }
  // A frame of size 0 is left out, and so is one whose signals are all undeclared, like Orphan.
  EXPECT_EQ(find(db, "Zero"), nullptr);
  EXPECT_EQ(find(db, "Orphan"), nullptr);
  ASSERT_EQ(db.Tables.size(), 1u);
  // Slots for frames that are not in the result go too: Orphan was dropped and MasterReq is not
  // among the frames, which leaves A31 alone.
  ASSERT_EQ(db.Tables[0].Slots.size(), 1u);
  const auto& slot = db.Tables[0].Slots[0];
  EXPECT_EQ(slot.Frame, "A31");
  // The 10.9 ms delay is cut to 10, not rounded to 11.
  EXPECT_EQ(slot.Delay, 10);
  EXPECT_EQ(slot.FrameID, 31);
  EXPECT_EQ(slot.DLC, 2);
}

TEST(LdfDatabase, MessagesSortedByIdStably) {
  auto db = import(
      "Signals { S: 8, 0; }\n"
      "Frames { C: 0x30, M { S, 0; } A: 0x10, M { S, 0; } B: 0x20 { S, 0; } A2: 0x10 { S, 8; } }\n"
      "Diagnostic_frames { MasterReq: 0x3C { S, 0; } }");
  std::vector<std::string> names;
  for (const auto& m : db.Messages) names.push_back(m.Name);
  // A and A2 share ID 0x10 and keep their file order, which needs a stable sort. The diagnostic
  // frame MasterReq does not appear among the messages.
  EXPECT_EQ(names, (std::vector<std::string>{"A", "A2", "B", "C"}));
  // A frame without a publisher gets an empty text here, not an absent value, whereas its comment
  // is absent.
  EXPECT_EQ(find(db, "B")->Publisher, std::optional<std::string>(""));
  EXPECT_FALSE(find(db, "B")->Comment.has_value());
}

TEST(LdfDatabase, NameCollation) {
  // Each name sorts before the next.
  const char* ordered[] = {"2nd", "engine_temp", "Engine-Load", "Speed"};
  for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
    // Both directions are checked, because a comparison that answers true both ways is no strict
    // order and must not be given to a sort.
    EXPECT_TRUE(name_less(ordered[i], ordered[i + 1])) << ordered[i] << " < " << ordered[i + 1];
    EXPECT_FALSE(name_less(ordered[i + 1], ordered[i])) << ordered[i + 1] << " !< " << ordered[i];
  }
  struct Pair {
    const char* lo;
    const char* hi;
  } pairs[] = {
      {"a", "A"},           // lower case first when the letters agree
      {"_x", "0x"},         // other ASCII before digits
      {"9", "a"},           // digits before letters
      {"z", "\xC3\xA4"},    // non-ASCII after every ASCII letter
      {"ab", "a-c"},        // the hyphen is ignored: b < c
      {"it's", "its2"},     // the apostrophe is ignored: a prefix first
      {"a-b", "ab"},        // equal keys, then the bytes: "-" < "b"
      {"x\xC3\xA4", "x\xC3\x84"},  // a-umlaut before A-umlaut
  };
  // Plain byte order would fail several of these pairs: "-" is below "b", yet "a-c" must follow
  // "ab", and the bytes C3 84 are below C3 A4, yet a-umlaut must come first.
  for (const auto& p : pairs) {
    EXPECT_TRUE(name_less(p.lo, p.hi)) << p.lo << " < " << p.hi;
    EXPECT_FALSE(name_less(p.hi, p.lo)) << p.hi << " !< " << p.lo;
  }

  auto db = import(
      "Signals { Speed: 8, 0; engine_temp: 8, 0; Engine-Load: 8, 0; 2nd: 8, 0; }\n"
      "Frames { F: 1 { Speed, 0; engine_temp, 8; Engine-Load, 16; 2nd, 24; } }");
  ASSERT_EQ(db.Messages.size(), 1u);
  std::vector<std::string> names;
  for (const auto& s : db.Messages[0].Items) names.push_back(s.Name);
  // The signals come out in name order, not in the order of their offsets 0, 8, 16 and 24.
  EXPECT_EQ(names, (std::vector<std::string>{"2nd", "engine_temp", "Engine-Load", "Speed"}));
}

TEST(LdfDatabase, PhysicalEncoding) {
  struct Case {
    const char* value;
    double factor, offset, min, max;
    const char* unit;
  } cases[] = {
      {"physical_value, 0, 250, 0.5, -40, \"C\"", 0.5, -40, -40, 85, "C"},
      {"physical_value, 0, 250, -0.5, 10", -0.5, 10, -115, 10, ""},
  };
  for (const auto& c : cases) {
    // S1 is listed twice as a subscriber but must appear once in ReceiverNodes. The second
    // physical_value, with factor 9, must not replace the first.
    auto db = import(std::string("Signals { T: 8, 0, M, S1, S2, S1; }\n"
                                 "Frames { F: 1, M { T, 0; } }\n"
                                 "Signal_encoding_types { E { ") +
                     c.value + "; physical_value, 0, 1, 9, 9; } }\nSignal_representation { E: T; }");
    ASSERT_EQ(db.Messages.size(), 1u);
    const auto& s = db.Messages[0].Items[0];
    ASSERT_TRUE(s.Conversion.Formula.has_value());
    EXPECT_EQ(*s.Conversion.Formula, linear_formula(c.factor, c.offset));
    EXPECT_EQ(s.Conversion.Type, ConversionType::Formula);
    // The limits are the raw range put through the formula: 0 * 0.5 - 40 = -40 and 250 * 0.5 - 40
    // = 85. With factor -0.5 the ends swap, since 0 gives 10 and 250 gives -115, and the smaller
    // one must still be the minimum. These values are exact in binary, so comparing with EXPECT_EQ
    // is sound.
    EXPECT_EQ(s.MinValue, c.min);
    EXPECT_EQ(s.MaxValue, c.max);
    EXPECT_EQ(s.Units, c.unit);
    EXPECT_EQ(s.SourceNode, "M");
    EXPECT_EQ(s.ReceiverNodes, "S1;S2");
  }
}

TEST(LdfDatabase, LogicalEncodingFirstTextWins) {
  auto db = import(
      "Signals { Sw: 2, 0; Plain: 8, 0; }\n"
      "Frames { F: 1 { Sw, 0; Plain, 8; } }\n"
      "Signal_encoding_types { E { logical_value, 1, \"On\"; logical_value, 0, \"Off\"; logical_value, 0, \"Zero\";"
      " logical_value, 2; physical_value, 0, 3, 2, 1; } }\n"
      "Signal_representation { E: Sw; }");
  ASSERT_EQ(db.Messages.size(), 1u);
  const auto& sw = db.Messages[0].Items[1];  // "Plain" sorts before "Sw"
  ASSERT_EQ(sw.Name, "Sw");
  EXPECT_EQ(sw.Conversion.Type, ConversionType::FormulaAndTableVerbal);
  // The physical_value stands after the logical ones and still supplies the formula, next to the
  // verbal table.
  EXPECT_EQ(*sw.Conversion.Formula, linear_formula(2, 1));
  ASSERT_TRUE(sw.Conversion.TableVerbal.has_value());
  // Entries is sorted by value, while Pairs keeps the order of the file. Both hold value 0 once,
  // with its first text "Off", and value 2 without a text gets an empty one.
  EXPECT_EQ(sw.Conversion.TableVerbal->Entries,
            (std::vector<VerbalEntry>{{0, "Off"}, {1, "On"}, {2, ""}}));
  EXPECT_EQ(sw.Conversion.TableVerbal->Pairs,
            (std::vector<VerbalEntry>{{1, "On"}, {0, "Off"}, {2, ""}}));
  const auto& plain = db.Messages[0].Items[0];
  EXPECT_EQ(plain.Conversion.Type, ConversionType::Formula);
  EXPECT_FALSE(plain.Conversion.TableVerbal.has_value());
  EXPECT_EQ(plain.ReceiverNodes, "");
  EXPECT_EQ(plain.SourceNode, "");
}

TEST(LdfDatabase, SlotFieldsSaturateAndWarningsCarry) {
  auto db = import(
      "Signals { S: 8, 0; }\nFrames { F: 1 { S, 0; } }\n"
      "Schedule_tables { T { F delay 40000 ms; F delay -5.7 ms; } Empty { MasterReq delay 1 ms; } }\n"
      "junk;");
  ASSERT_EQ(db.Tables.size(), 2u);
  ASSERT_EQ(db.Tables[0].Slots.size(), 2u);
  // 40000 does not fit a signed 16-bit delay and stops at 32767 instead of wrapping to a negative
  // number.
  EXPECT_EQ(db.Tables[0].Slots[0].Delay, 32767);
  EXPECT_EQ(db.Tables[0].Slots[1].Delay, -5);  // truncated toward zero
  // The table stays even though its one slot, MasterReq, was dropped.
  EXPECT_TRUE(db.Tables[1].Slots.empty());
  ASSERT_EQ(db.ImportWarnings.size(), 1u);
  EXPECT_EQ(db.ImportWarnings[0], "unexpected top-level statement: near `junk ;`");
}

}  // namespace
