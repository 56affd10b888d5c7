/*
 * Pins the exact texts shown for trace rows, decoded values, units and records, and the way the
 * filter matches them. Most tests build a record or value, pass it to a formatting function and
 * compare the result with literal cells; no channel, thread or view takes part, and the tests
 * share no state. A value's text is made in two steps, value_text first and with_unit on its
 * result, so the second must tell numbers from table texts. The last tests compare two routes to
 * one answer: matching with and without built cells, and lower-casing here and in Python.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "live/texts.hpp"
#include "zvd_view/filter.hpp"

namespace haldora::live {
namespace live_texts_test {

namespace zt = zvd::trace;

// Time 1.5 and channel 2 are fixed, and the length is taken from the data. The cast is needed
// because brace initialisation refuses to narrow a size_t.
TraceRecord can(std::uint32_t id, std::vector<std::uint8_t> data, bool extended = false, bool remote = false,
                bool fd = false, bool brs = false, bool tx = false) {
  TraceRecord r;
  r.time = 1.5;
  r.row = zt::CanFrameRow{data, id, static_cast<std::uint16_t>(data.size()), extended, remote, fd, brs, tx, 2};
  return r;
}

// Data, channel 1 and id 0x3C are the same in each LIN row, so only the three error flags change
// the cells.
TraceRecord lin(bool parity, bool checksum, bool transmission) {
  TraceRecord r;
  r.row = zt::LinFrameRow{{0x01, 0x02}, true, parity, checksum, transmission, 1, 0x3C, 2};
  return r;
}

TEST(LiveTexts, TraceRowCells) {
  TraceRecord error;
  // Code 9 has no name of its own, so the text falls back to "Unknown" but still shows the number.
  error.row = zt::CanErrorRow{0, true, 3, 9, 2};
  TraceRecord named;
  named.row = zt::SignalValueRow{"Battery", 12.25};
  TraceRecord code;
  code.row = zt::TriggerEventRow{"Trigger 1", 7};
  struct Case {
    const char* what;
    TraceRecord record;
    TraceCells cells;
  };
  // Standard ids are padded to three hex digits and extended ones to eight; a larger standard id
  // simply grows, as 0x1234 does. Flags have fixed places for X, R, F and B, blank when unset,
  // then a space and the direction: extended with FD alone gives "X F  Rx". A frame without flags
  // shows the direction only. A LIN error empties the length and replaces the data bytes, and
  // several errors are joined by commas.
  const Case cases[] = {
      {"standard", can(7, {1, 171}), {"1.500000", "CAN 2", "0x007", "Rx", "2", "01 AB"}},
      {"no data", can(200, {}), {"1.500000", "CAN 2", "0x0C8", "Rx", "0", ""}},
      {"extended fd brs tx", can(0x1ABCDEF, {}, true, false, true, true, true),
       {"1.500000", "CAN 2", "0x01ABCDEF", "X FB Tx", "0", ""}},
      {"extended remote", can(5, {}, true, true), {"1.500000", "CAN 2", "0x00000005", "XR   Rx", "0", ""}},
      {"extended fd", can(5, {}, true, false, true), {"1.500000", "CAN 2", "0x00000005", "X F  Rx", "0", ""}},
      {"wide standard", can(0x1234, {}), {"1.500000", "CAN 2", "0x1234", "Rx", "0", ""}},
      {"wide extended", can(0xFFFFFFFF, {}, true), {"1.500000", "CAN 2", "0xFFFFFFFF", "X    Rx", "0", ""}},
      {"error", error, {"0.000000", "CAN 3", "", "Tx", "", "Unknown, Code: 9, Count: 2"}},
      {"lin", lin(false, false, false), {"0.000000", "LIN 1", "0x3C", "Tx", "2", "01 02"}},
      {"lin transmission", lin(false, false, true), {"0.000000", "LIN 1", "0x3C", "Tx", "", "Transmission error"}},
      {"lin parity transmission", lin(true, false, true),
       {"0.000000", "LIN 1", "0x3C", "Tx", "", "Parity error, Transmission error"}},
      {"lin parity checksum", lin(true, true, false),
       {"0.000000", "LIN 1", "0x3C", "Tx", "", "Parity error, Checksum error"}},
      {"named value", named, {"0.000000", "Battery", "", "", "", "12.25"}},
      {"named code", code, {"0.000000", "", "Trigger 1", "", "", "7"}},
  };
  for (const Case& c : cases) EXPECT_EQ(format_trace_row(c.record), c.cells) << c.what;
}

TEST(LiveTexts, CanErrorNames) {
  const char* names[] = {"Other", "Bit Error", "Form Error", "Bit Stuffing Error", "CRC Error", "Acknowledgment Error",
                         "Unknown"};
  // The index into names is the error code, so the array and the loop bound change together; 6 is
  // the first code without its own name.
  for (std::uint8_t code = 0; code <= 6; ++code) {
    TraceRecord error;
    error.row = zt::CanErrorRow{0, false, 0, code, 1};
    EXPECT_EQ(format_trace_row(error).data, std::string(names[code]) + ", Code: " + std::to_string(code) + ", Count: 1");
  }
}

TEST(LiveTexts, ValueTextsAndUnits) {
  // Two entries for one raw value are harmless while their texts agree; when they differ, neither
  // is shown.
  const std::vector<ValueTableEntry> same{{3, "Open"}, {3, "Open"}};
  const std::vector<ValueTableEntry> differ{{3, "Open"}, {3, "Closed"}};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double value;
    std::optional<double> raw;
    const std::vector<ValueTableEntry>* table;
    const char* unit;
    const char* shown;
  };
  // The table is searched by the raw value, not the scaled one: without a raw value, or with raw
  // 4, the 3 stays a plain number. NaN stays a number text too, although its raw 3 is in the
  // table.
  const Case cases[] = {
      {3, 3.0, &same, "", "3 (Open)"},
      {3, 3.0, &same, "V", "3 (Open)"},  // a table text never takes the unit
      {3, 3.0, &differ, "", "3"},
      {3, 3.0, &differ, "V", "3 V"},
      {3, std::nullopt, &same, "", "3"},
      {3, 4.0, &same, "", "3"},
      {nan, 3.0, &same, "km/h", "NaN km/h"},
      {-INFINITY, std::nullopt, &same, "V", "-Infinity V"},
      {1e20, std::nullopt, &same, "m", "1E+20 m"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(with_unit(value_text(c.value, c.raw, *c.table), c.unit), c.shown) << c.shown;
  // This overload takes a flag that says whether the raw value counts; with false the matching 3
  // is ignored.
  EXPECT_EQ(value_text(3, true, 3, same), "3 (Open)");
  EXPECT_EQ(value_text(3, false, 3, same), "3");
}

TEST(LiveTexts, WithUnitReadsOnlyNumbers) {
  struct Case {
    const char* text;
    bool number;
  };
  // The decision rests on the text alone. Blanks around a number are accepted and kept, so "
  // -1.5e3 " ends in two spaces before the V. An exponent needs digits, a lone point is no number,
  // and hex is not read.
  const Case cases[] = {{"12", true},   {" -1.5e3 ", true}, {"inf", true},  {"-INFINITY", true}, {"nan", true},
                        {".5", true},   {"5.", true},       {"1e", false},  {".", false},        {"", false},
                        {"3 (Open)", false}, {"0x10", false}, {"1e+", false}, {"--1", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(with_unit(c.text, "V"), c.number ? std::string(c.text) + " V" : std::string(c.text)) << c.text;
  }
  // Without a unit there is no trailing space either.
  EXPECT_EQ(with_unit("12", ""), "12");
}

TEST(LiveTexts, NegativeZeroKeepsItsMinusInValueRowsOnly) {
  DecodedValue value;
  value.name = SharedText("Speed");
  value.unit = SharedText("km/h");
  value.value = 5;
  value.time = -0.0;
  const TraceCells cells = plain_value_cells(value);
  EXPECT_EQ(cells.time, "-0.000000");
  EXPECT_EQ(cells.bus, "Speed");
  EXPECT_EQ(cells.data, "5 km/h");
  // Too small for six decimals, so the digits round to zero, but the sign is kept.
  value.time = -1e-9;
  EXPECT_EQ(value_row_cells(fenwyr_files::export_::ExportSelection{}, value).time, "-0.000000");
  value.time = 1234567890.1234565;  // nearest six decimals, not rounded to 15 digits first
  EXPECT_EQ(plain_value_cells(value).time, "1234567890.123456");
  TraceRecord record;
  // Trace rows differ from value rows here: the minus of a negative zero is dropped.
  record.time = -0.0;
  EXPECT_EQ(format_trace_row(record).time, "0.000000");
  // Trace times are cut to 15 significant digits first: ten before the point leave five after it,
  // .12346, and the sixth decimal is filled with 0.
  record.time = 1234567890.1234565;
  EXPECT_EQ(format_trace_row(record).time, "1234567890.123460");
}

TEST(LiveTexts, ChannelKeyFromLiveValue) {
  zvd::live::LiveValue v;
  v.source = zvd::live::kSourceCan;
  v.j1939 = true;
  v.source_address = 0x21;
  v.uid = 99;  // not part of a signal's key
  v.entry = 4;
  v.signal = 2;
  v.group = "CAN1";
  v.name = "Speed";
  v.raw_exact = true;
  v.raw = 7;
  TextPool pool;
  const DecodedValue d = decoded_value(v, pool);
  // A CAN signal is identified by its place, entry 4 and signal 2, with the J1939 flag and source
  // address; the uid slot stays 0.
  EXPECT_EQ(d.key, (ChannelKey{kChannelCan, 0, 4, 2, true, 0x21}));
  EXPECT_EQ(d.raw, 7.0);
  EXPECT_EQ(d.bus, "CAN1");
  // The same v is reused, so entry, signal, address and raw are still set. An internal channel's
  // key must ignore them and keep only the uid, and a raw value that is not exact must be left
  // out.
  v.raw_exact = false;
  v.source = zvd::live::kSourceChannel;
  const DecodedValue internal = decoded_value(v, pool);
  EXPECT_EQ(internal.key, (ChannelKey{kChannelInternal, 99, 0, 0, false, 0}));
  EXPECT_FALSE(internal.raw);
  EXPECT_EQ(pool.size(), 3u);  // "CAN1", "Speed", "" shared by both values
  // Kinds order first, then their own fields.
  EXPECT_LT((ChannelKey{kChannelInternal, 500}), (ChannelKey{kChannelCan, 0, 0, 0}));
  EXPECT_LT((ChannelKey{kChannelCan, 0, 1, 9}), (ChannelKey{kChannelCan, 0, 2, 0}));
}

TEST(LiveTexts, ValueTablesFollowTheKeysPositions) {
  fenwyr_files::export_::ExportSelection selection;
  selection.messages.resize(2);
  dbc::model::DbcSignal gear;
  gear.Conversion.TableVerbal.emplace();
  gear.Conversion.TableVerbal->Entries = {{1, "Drive"}, {2, "Reverse"}};
  // The table sits at message 1, signal 1, with an empty message and a signal without a table in
  // front of it, so a wrong index on either level finds nothing.
  selection.messages[1].selected = {dbc::model::DbcSignal{}, gear};
  dbc::model::LdfSignal door;
  door.Conversion.TableVerbal.emplace();
  door.Conversion.TableVerbal->Entries = {{0, "Closed"}};
  selection.frames.resize(1);
  selection.frames[0].selected = {door};
  const std::vector<ValueTableEntry> gears{{1, "Drive"}, {2, "Reverse"}};
  // The kind picks the list, messages for CAN and frames for LIN; the third and fourth fields are
  // then the positions of the entry and of its signal. Positions past the end give an empty table.
  EXPECT_EQ(value_table(selection, ChannelKey{kChannelCan, 0, 1, 1}), gears);
  EXPECT_EQ(value_table(selection, ChannelKey{kChannelLin, 0, 0, 0}), (std::vector<ValueTableEntry>{{0, "Closed"}}));
  EXPECT_TRUE(value_table(selection, ChannelKey{kChannelCan, 0, 1, 0}).empty());  // no table
  EXPECT_TRUE(value_table(selection, ChannelKey{kChannelCan, 0, 5, 0}).empty());  // outside the list
  EXPECT_TRUE(value_table(selection, ChannelKey{kChannelLin, 0, 0, 3}).empty());
  EXPECT_TRUE(value_table(selection, ChannelKey{kChannelInternal, 1}).empty());
  DecodedValue value;
  value.key = ChannelKey{kChannelCan, 0, 1, 1};
  value.raw = 2;
  value.value = 2;
  value.unit = SharedText("gear");
  // Only the route with a selection can reach the table. The plain one has none to search and
  // shows the number with its unit.
  EXPECT_EQ(value_row_cells(selection, value).data, "2 (Reverse)");
  EXPECT_EQ(plain_value_cells(value).data, "2 gear");
}

TEST(LiveTexts, RecordsListAndFileNames) {
  // 419 is 0x1A3, padded to four upper-case hex digits; the serial is decimal.
  EXPECT_EQ(record_uid_text(419), "01A3");
  EXPECT_EQ(record_serial_text(12), "12");
  EXPECT_EQ(hex_bytes(std::vector<std::uint8_t>{}), "");
  EXPECT_EQ(file_name_text("/a/b/c.dbc"), "c.dbc");
  // A path that ends in no usable name, "/" or "a/..", is shown whole.
  EXPECT_EQ(file_name_text("/"), "/");
  EXPECT_EQ(file_name_text("a/.."), "a/..");
  // The byte 0xFF is never valid in UTF-8 and becomes U+FFFD, written here as its three bytes.
  EXPECT_EQ(file_name_text(std::string("/x/bad\xff.dbc")), "bad\xEF\xBF\xBD.dbc");
}

TEST(LiveTexts, RowTestNeverLooksAtTime) {
  const TraceCells cells{"12.500000", "CAN 1", "0x100", "Rx", "8", "AA BB"};
  // "12.5" occurs in the time cell only, so it must not match.
  EXPECT_FALSE(row_matches(cells, "12.5"));
  EXPECT_TRUE(row_matches(cells, "can 1"));
  EXPECT_TRUE(row_matches(cells, "aa b"));
  // row_matches gets its pattern already trimmed and in lower case, and this function makes it so.
  // Blanks alone become the empty pattern, which matches every row.
  EXPECT_EQ(filter_pattern("   "), "");
  EXPECT_EQ(filter_pattern("  CAN 1 "), "can 1");
}

// A value's row is matched without making its cells; the answer is the one
// its cells give.
TEST(LiveTexts, ValueRowsMatchAsTheirCells) {
  struct Case {
    const char* name;
    double value;
    const char* unit;
    const char* pattern;
    bool matches;
  };
  const std::vector<Case> cases = {
      {"Engine Speed", 812.25, "rpm", "engine s", true},  // the name, upper case in the row
      {"Engine Speed", 812.25, "rpm", "812.2", true},     // the value
      {"Engine Speed", 812.25, "RPM", "5 rpm", true},     // across the value and its unit
      {"Engine Speed", 812.25, "rpm", "12.500", false},   // the time only
      {"Engine Speed", 812.25, "rpm", "torque", false},
      {"Engine Speed", 812.25, "rpm", "", true},
      {"ÖLDRUCK Motor", 3.5, "bar", "öldruck", true},     // not ASCII
      {"ÖLDRUCK Motor", 3.5, "bar", "oldruck", false},
      {"", 0.0, "", "0", true},
  };
  // With no value tables in the selection, both routes show the same text, so one expected answer
  // serves for both.
  const fenwyr_files::export_::ExportSelection selection;
  for (const Case& c : cases) {
    DecodedValue value;
    value.name = SharedText(c.name);
    value.unit = SharedText(c.unit);
    value.value = c.value;
    // Shown as 12.500000, which is what the "12.500" case must fail to find.
    value.time = 12.5;
    const std::string pattern = c.pattern;
    EXPECT_EQ(value_row_matches(selection, value, pattern), c.matches) << c.name << " / " << pattern;
    EXPECT_EQ(value_row_matches(selection, value, pattern), row_matches(value_row_cells(selection, value), pattern))
        << c.name << " / " << pattern;
    EXPECT_EQ(plain_value_row_matches(value, pattern), row_matches(plain_value_cells(value), pattern))
        << c.name << " / " << pattern;
    EXPECT_EQ(plain_value_row_matches(value, pattern), c.matches) << c.name << " / " << pattern;
  }
}

// The filter's lower-casing is the one Python's str.lower() gives.
TEST(LiveTexts, FilterLowerCasingAgreesWithPython) {
  // The hard cases are the sigma at the end of a word, which has a lower-case form of its own, and
  // the dotted capital I, which becomes two code points.
  const std::vector<std::string> cells = {"ÀÉÎÕÜ ÇÑ ÿ Ø", "ΑΒΓΔ ΣΟΦΙΑΣ Ωμέγα", "ПРИВЕТ Ёж ЩИТ", "İstanbul"};
  for (const std::string& cell : cells) {
    // The cell goes through the shell in single quotes, so a cell added here must not contain one.
    // sys.stdout.write adds no newline that would spoil the comparison.
    std::string command = "/usr/bin/python3 -c 'import sys; sys.stdout.write(sys.argv[1].lower())' '" + cell + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string python;
    char buffer[256];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) python.append(buffer, n);
    // popen succeeds as soon as the shell starts, so a missing or failing interpreter only shows
    // in this exit status.
    ASSERT_EQ(pclose(pipe), 0);
    EXPECT_EQ(filter_pattern(cell), python) << cell;
    const TraceCells row{"0", cell, "", "", "", ""};
    EXPECT_TRUE(row_matches(row, python)) << cell;
  }
}

}  // namespace live_texts_test
}  // namespace haldora::live
