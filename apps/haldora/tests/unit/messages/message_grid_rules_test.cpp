/*
 * Checks the rules behind the message grids without drawing anything: column layout, storing of
 * links, type changes, link texts and the decimal format. Most tests walk a local table of cases
 * in which the inputs stand beside the expected result, and SCOPED_TRACE names the failing row.
 * The small builders stored, typed_row and channel_row make the form views, messages and channels
 * that the tables start from. Values are built afresh inside the tests, so no test depends on
 * another having run first. The last test also needs a working Python, because it compares the
 * decimal texts with what Python prints.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "editors/messages/link_signals.hpp"
#include "editors/messages/look.hpp"
#include "haldora/common/forms.hpp"
#include "haldora/editors/designer/grids.hpp"
#include "haldora_model/project/periodic_drafts.hpp"
#include "testkit/python.hpp"
#include "testkit/temp_dir.hpp"

namespace message_grid_rules_test {

namespace msg = haldora::editors::messages;
namespace ds = haldora::editors::designer;
namespace mp = haldora_model::project;
namespace cs = haldora_model::project::channel_source;
using msg::LinkRow;
using msg::OutputMessage;
using Bytes = std::vector<std::uint8_t>;

// Builds the view of a form at the size it was stored with. The same width and height go in as the
// rectangle and as the reference size, so the layout is tested with no resize in play.
ds::FormView stored(std::string_view name) {
  const auto [w, h] = haldora::common::stored_form_size(name);
  return ds::form(name, {{0, 0}, {w, h}}, {w, h});
}

// Reads one column's layout per case, either as stored or with one property text replaced. Width
// and fill weight are checked together because they trade places: a fixed column has weight 0, a
// filling column has weight 100 and a width of 5.
TEST(MessageGridLayout, ColumnRule) {
  struct Case {
    const char* form;
    const char* column;
    const char* property;  // an override, or none
    const char* text;
    float width;
    float fill;
    bool visible;
  };
  // Identifier columns have a floor of 84: a width of 67 is raised to 84, while 120 stays as it
  // is. The floor goes by column, so colData keeps its 67. A width text that is no number, or is
  // empty, gives 100. A hidden column still gets its width and differs only in the visible flag.
  const Case cases[] = {
      {"FormMessages", "colData", "Width", "wide", 100.0f, 0.0f, true},
      {"FormMessages", "colData", "Width", "", 100.0f, 0.0f, true},
      {"FormMessages", "colIdent", "Width", "67", 84.0f, 0.0f, true},
      {"FormMessages", "colIdent", "Width", "120", 120.0f, 0.0f, true},
      {"FormEventMessage", "colIdent", nullptr, nullptr, 84.0f, 0.0f, true},  // stored 67
      {"FormEventMessage", "dataGridViewTextBoxColumn9", nullptr, nullptr, 84.0f, 0.0f, true},
      {"FormEventMessage", "colData", "Width", "67", 67.0f, 0.0f, true},  // not an identifier column
      {"FormEventMessage", "colRepName", nullptr, nullptr, 5.0f, 100.0f, true},
      {"FormEventMessage", "colRepTx", "AutoSizeMode", "System.Windows.Forms.DataGridViewAutoSizeColumnMode.Fill",
       5.0f, 100.0f, true},
      {"FormMessages", "ColTxIdent", nullptr, nullptr, 84.0f, 0.0f, false},
  };
  for (const auto& c : cases) {
    // The text is null in the cases without an override, and building a std::string from a null
    // pointer is undefined, hence the fallback to an empty string.
    SCOPED_TRACE(std::string(c.form) + "/" + c.column + " " + (c.text ? c.text : ""));
    ds::FormView view = stored(c.form);
    if (c.property) view = ds::with_property_text(std::move(view), c.column, c.property, c.text);
    const ds::FormGridColumn layout = ds::grid_column_layout(view, c.column);
    EXPECT_EQ(layout.name, c.column);
    EXPECT_FLOAT_EQ(layout.column.width, c.width);
    EXPECT_FLOAT_EQ(layout.column.fill_weight, c.fill);
    EXPECT_EQ(layout.column.visible, c.visible);
  }
}

TEST(MessageGridLayout, EventColumnsCarryTheirUnits) {
  // The overrides are applied to the stored form first, because the widths and titles expected
  // below are those of the adjusted view, not of the form as stored.
  const ds::FormView view = msg::look::event_column_overrides(stored("FormEventMessage"));
  struct Column {
    const char* header;
    const char* single;
    const char* repeat;
    float width;
  };
  // Each entry describes one column position across three grids: the title in the header strip,
  // then the column names in the single and the repeat grid. The order matters, since the loop
  // pairs the grids by index.
  const Column expected[] = {
      {"TX", "colIdent", "colRepTx", 84},           {"RX", "colRxIdent", "colRepRx", 84},
      {"Delay (ms)", "colDelay", "colRepDelay", 68}, {"Time Out (ms)", "colTimeOut", "colRepTImeout", 90},
      {"Attempt", "colAttempt", "colRepAttempt", 60}, {"Type", "colType", "colRepMsgType", 120},
      {"BRS", "colBRS", "colRepBrs", 35},           {"DLC", "colDLC", "colRepDlc", 45},
      {"Data", "colData", "colRepData", 200},       {"Expected response", "colRespMask", "colRepRespMask", 125},
      {"Comment", "colName", "colRepName", 5},
  };
  const auto headers = ds::grid_columns(view, "gridHeaders");
  const auto single = ds::grid_columns(view, "gridMessages");
  const auto repeat = ds::grid_columns(view, "gridRepeat");
  // These stop the test on a wrong count, since the loop below indexes the three lists up to the
  // size of the table.
  ASSERT_EQ(headers.size(), std::size(expected));
  ASSERT_EQ(single.size(), std::size(expected));
  ASSERT_EQ(repeat.size(), std::size(expected));
  float total = 0.0f;
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].header);
    EXPECT_EQ(headers[i].column.header_text, expected[i].header);
    EXPECT_EQ(single[i].name, expected[i].single);
    EXPECT_EQ(repeat[i].name, expected[i].repeat);
    // The header strip is a grid of its own, so titles stand above their cells only while the
    // three widths at a position agree.
    for (const auto* grid : {&headers, &single, &repeat}) EXPECT_FLOAT_EQ((*grid)[i].column.width, expected[i].width);
    total += headers[i].column.width;
  }
  // 84 + 84 + 68 + 90 + 60 + 120 + 35 + 45 + 200 + 125 + 5 = 916, the pane width below which the
  // columns no longer fit.
  EXPECT_FLOAT_EQ(total, 916.0f);
}

// Storing a link replaces the one with the same message uid and sets that message's log_tx. The
// flag follows parameters and channels; a gateway alone is stored but leaves it off, and an empty
// link only removes the old one.
TEST(StoreMessageLink, LogTxFollowsParamsAndChannels) {
  mp::ParameterGroup group;
  group.parameters.resize(1);
  mp::MessageChannel channel;
  channel.source = cs::Analog{2};
  const mp::GatewayRange gateway{1, 0, 0xFFFFFFFFu, false};
  struct Case {
    const char* what;
    bool params, channels, forwarding;
    bool stored;
    bool log_tx;
  };
  const Case cases[] = {
      {"params", true, false, false, true, true},
      {"channels", false, true, false, true, true},
      {"a gateway alone", false, false, true, true, false},
      {"empty", false, false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    msg::PeriodicMessageSet set;
    set.messages.resize(3);
    // The uids become 10, 11 and 12, so the link for uid 11 belongs to messages[1], and
    // messages[0] serves as the neighbour that must stay untouched.
    for (std::uint16_t i = 0; i < 3; ++i) set.messages[i].uid = static_cast<std::uint16_t>(10 + i);
    // An older link of the same message goes; the others keep their order.
    set.links = {{11, {}, {channel}, std::nullopt}, {10, {}, {}, gateway}, {12, {}, {channel}, std::nullopt}};
    mp::MessageLink link;
    link.message_uid = 11;
    if (c.params) link.params = {group};
    if (c.channels) link.channels = {channel};
    if (c.forwarding) link.gateway = gateway;
    msg::store_message_link(set, link);
    std::vector<std::uint16_t> uids;
    for (const auto& l : set.links) uids.push_back(l.message_uid);
    // The set starts in the order 11, 10, 12. Dropping the old 11 leaves 10, 12, and the new link
    // goes to the end, giving 10, 12, 11. An empty link stops after the removal.
    EXPECT_EQ(uids, c.stored ? (std::vector<std::uint16_t>{10, 12, 11}) : (std::vector<std::uint16_t>{10, 12}));
    if (c.stored) {
      EXPECT_EQ(set.links.back(), link);
    }
    EXPECT_EQ(set.messages[1].log_tx, c.log_tx);
    EXPECT_FALSE(set.messages[0].log_tx);
  }
  // A link whose message is gone is still stored.
  msg::PeriodicMessageSet set;
  // The set has no messages at all here, so uid 7 finds nothing to flag; the link must be kept all
  // the same.
  msg::store_message_link(set, {7, {group}, {}, std::nullopt});
  EXPECT_EQ(set.links.size(), 1u);
}

// Builds a message whose fields agree with each other: as many data bytes as dlc says, and brs set
// just for the FD types. The uid is the same in each row, so rows made here count as the same
// message unless a test changes it.
OutputMessage typed_row(std::uint8_t type, std::uint32_t id, std::uint32_t rx, std::uint8_t dlc) {
  OutputMessage row;
  row.uid = 4;
  row.can_msg_type = type;
  row.can_id = id;
  row.rx_ident = rx;
  row.dlc = dlc;
  row.data.assign(dlc, 0xAB);
  row.brs = msg::is_fd_type(type);
  return row;
}

// The type has already been edited when the check runs. It compares the list with the snapshot,
// puts a row back if one of its identifiers is too large for the new type, and returns the text to
// show, or nothing if the change stands.
TEST(CheckTypeChanges, UndoesWhatTheIdentifiersDoNotFit) {
  struct Case {
    const char* what;
    OutputMessage before;
    std::uint8_t new_type;
    std::optional<std::string> text;
  };
  // Types 0 and 2 are the standard ones with a limit of 0x7FF, 1 and 3 the extended ones with
  // 0x1FFFFFFF. Either identifier can block a change: 0x7E0 fits, but a response identifier of
  // 0x18DAF110 still refuses type 0. With 0x3FFFFFFF no type fits, so that text offers no type to
  // keep.
  const Case cases[] = {
      {"extended to standard", typed_row(1, 0x18DA10F1, 0, 8), 0,
       "Identifier 0x18DA10F1 does not fit a Standard frame (0x7FF at most). Change the identifier first, or keep "
       "Extended."},
      {"the response identifier", typed_row(1, 0x7E0, 0x18DAF110, 8), 0,
       "Identifier 0x18DAF110 does not fit a Standard frame (0x7FF at most). Change the identifier first, or keep "
       "Extended."},
      {"both fit", typed_row(1, 0x7E0, 0x7E8, 8), 0, std::nullopt},
      {"FD extended to FD standard", typed_row(3, 0x123, 0, 64), 2, std::nullopt},
      {"to a 29-bit type", typed_row(0, 0x7FF, 0x7E8, 8), 3, std::nullopt},
      // A loaded project may hold more than 29 bits.
      {"beyond 29 bits", typed_row(0, 0x7E0, 0x3FFFFFFF, 8), 1,
       "Identifier 0x3FFFFFFF does not fit an Extended frame (0x1FFFFFFF at most). Change the identifier first."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<OutputMessage> snapshot = {typed_row(0, 0x100, 0, 8), c.before};
    std::vector<OutputMessage> list = snapshot;
    msg::apply_message_type(list[1], c.new_type);  // the cell's edit
    // Copied before the check so that an accepted change can be compared with exactly what the
    // edit produced: the check must not adjust a row that it lets through.
    const OutputMessage edited = list[1];
    EXPECT_EQ(msg::check_type_changes(list, snapshot), c.text);
    // The whole row is compared, so a refusal has to bring back the fields the type change touched
    // as well as the type itself.
    EXPECT_EQ(list[1], c.text ? c.before : edited);
    EXPECT_EQ(list[0], snapshot[0]);
  }
  std::vector<OutputMessage> list = {typed_row(0, 0x7E0, 0, 8)};
  std::vector<OutputMessage> fd = list;
  msg::apply_message_type(fd[0], 3);
  // Going from type 0 to type 3 keeps a length of 8, and the check afterwards leaves the row
  // alone.
  EXPECT_EQ(fd[0].dlc, 8);
  const std::vector<OutputMessage> kept = fd;
  EXPECT_EQ(msg::check_type_changes(fd, list), std::nullopt);
  EXPECT_EQ(fd, kept);
}

// A row is compared with the snapshot only if the same uid stands at the same position. Otherwise
// there is no earlier type to go back to, and the row is passed over.
TEST(CheckTypeChanges, OnlyRowsThatKeptTheirPlace) {
  const std::vector<OutputMessage> snapshot = {typed_row(1, 0x18DA10F1, 0, 8), typed_row(1, 0x18DA10F2, 0, 8)};
  std::vector<OutputMessage> list = snapshot;
  // The builder gave both rows uid 4, so 9 no longer matches the snapshot. Row 0 therefore keeps
  // type 0 even though 0x18DA10F1 is above 0x7FF.
  list[0].uid = 9;  // another row now at this position
  msg::apply_message_type(list[0], 0);
  msg::apply_message_type(list[1], 0);
  list.push_back(typed_row(0, 0x1, 0, 8));  // a row the snapshot lacks
  const auto text = msg::check_type_changes(list, snapshot);
  ASSERT_TRUE(text);
  // The text has to name row 1's identifier; row 0's differs in the last digit alone, so a report
  // about the skipped row would not match.
  EXPECT_NE(text->find("0x18DA10F2 "), std::string::npos);
  EXPECT_EQ(list[0].can_msg_type, 0);
  EXPECT_EQ(list[1], snapshot[1]);
}

mp::MessageChannel channel_row(mp::ChannelSource source, std::string name, std::uint16_t start_bit) {
  return mp::periodic_drafts::input_signal_layout(source, name, start_bit);
}

TEST(LinkRowTexts, RowAndHoverTexts) {
  struct Case {
    LinkRow row;
    const char* text;
  };
  // The full range 0 to 0xFFFFFFFF reads as all frames, and equal ends read as a single
  // identifier. The last field selects the extended form, which pads to eight digits: 0x100
  // becomes 0x00000100.
  const Case texts[] = {
      {mp::GatewayRange{1, 0, 0xFFFFFFFFu, false}, "All frames from CAN 1"},
      {mp::GatewayRange{0, 0x123, 0x123, false}, "Frames 0x123 from CAN 0"},
      {mp::GatewayRange{0, 0x100, 0x1FF, true}, "Frames 0x00000100\u20130x000001FF from CAN 0"},
      {mp::GatewayRange{2, 0x7DF, 0x7DF, false}, "Frames 0x7DF from CAN 2"},
      {channel_row(cs::Analog{3}, "Pressure", 0), "ADC 3"},
  };
  for (const auto& c : texts) EXPECT_EQ(msg::link_row_text(c.row), c.text);

  EXPECT_EQ(msg::link_row_hover_text(mp::GatewayRange{3, 0, 0xFFFFFFFFu, false}),
            "Frames received on CAN 3 are sent with their own identifiers and data; the message's data and identifier "
            "are not used.\nThe configuration also gives the message its period. Whether the logger sends each "
            "frame as it arrives or the latest one every period is not documented.");
  mp::MessageChannel c = channel_row(cs::Analog{3}, "Pressure", 0);
  // These are the values the layout helper gives an analog source. An offset of 0 is left out of
  // the formula, while -40 is written as "+ -40".
  EXPECT_EQ(msg::link_row_hover_text(c), "Pressure: 16 bits, signed, Intel, value = raw \u00d7 0.01");
  c.factor = 0.5;
  c.offset = -40.0;
  c.intel = false;
  c.data_type = 0;
  EXPECT_EQ(msg::link_row_hover_text(c), "Pressure: 16 bits, unsigned, Motorola, value = raw \u00d7 0.5 + -40");
  c.factor = 1.0;
  c.offset = 0.0;
  // Type 3 and the out-of-range 200 both read as a 64-bit float, so an odd value from a project
  // still gets a text.
  for (const auto& [type, name] : {std::pair<int, const char*>{2, "32-bit float"}, {3, "64-bit float"},
                                   {200, "64-bit float"}}) {
    c.data_type = static_cast<std::uint8_t>(type);
    EXPECT_EQ(msg::link_row_hover_text(c), std::string("Pressure: 16 bits, ") + name + ", Motorola, value = raw \u00d7 1");
  }
}

// Equality asks whether two rows stand for the same source, not whether they are identical.
// Applying a candidate then takes over its source and layout, but leaves the row's own start bit
// where it was.
TEST(LinkRowRules, EqualityAndApplyingACandidate) {
  mp::CanSignalSource speed{1, 0x18FEF1, true, "Speed", 8, 16, true, 0, 0.1, 0.0};
  mp::CanSignalSource same = speed;
  // The long literal rounds to the same double as 0.1, so the two sources must compare equal; the
  // comparison is on the value, not on how it was written.
  same.factor = 0.1000000000000000055511151231257827;  // the same double
  mp::CanSignalSource other = speed;
  other.name = "speed";
  struct Case {
    LinkRow a, b;
    bool equal;
  };
  // Same source, but different names, start bits (3 and 40) and possibly bit counts: the pair
  // shows that a row's place in the message does not count.
  mp::MessageChannel renamed = channel_row(cs::Digital{1}, "A", 3);
  mp::MessageChannel moved = channel_row(cs::Digital{1}, "B", 40);
  moved.bit_count = 1;
  const Case cases[] = {
      {mp::GatewayRange{1, 0, 5, false}, mp::GatewayRange{1, 0, 5, false}, true},
      {mp::GatewayRange{1, 0, 5, false}, mp::GatewayRange{1, 0, 5, true}, false},
      {mp::GatewayRange{1, 0, 5, false}, mp::GatewayRange{2, 0, 5, false}, false},
      {renamed, moved, true},  // the own layout takes no part
      {channel_row(cs::Digital{1}, "A", 0), channel_row(cs::Analog{1}, "A", 0), false},
      {channel_row(cs::Axis{0, 1}, "A", 0), channel_row(cs::Axis{1, 1}, "A", 0), false},
      {channel_row(speed, "A", 0), channel_row(same, "B", 0), true},
      {channel_row(speed, "A", 0), channel_row(other, "A", 0), false},
      {channel_row(cs::Internal{0}, "A", 0), mp::GatewayRange{0, 0, 0, false}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(msg::link_rows_equal(c.a, c.b), c.equal) << msg::link_row_text(c.a) << " / " << msg::link_row_text(c.b);
    // The swapped call checks that the order of the arguments makes no difference, also for a
    // channel against a gateway.
    EXPECT_EQ(msg::link_rows_equal(c.b, c.a), c.equal);
  }

  const msg::LinkCandidate gnss{"GNSS Speed", channel_row(cs::Gnss{4}, "Speed", 99)};
  const msg::LinkCandidate forward{"All of CAN 2", mp::GatewayRange{2, 0, 0xFFFFFFFFu, false}};
  LinkRow row = channel_row(cs::Analog{0}, "Old", 12);
  // An unusual factor, so that anything left over from the old row would show up in the comparison
  // below.
  std::get<mp::MessageChannel>(row).factor = 7.0;
  msg::apply_link_candidate(row, gnss);
  EXPECT_EQ(row, LinkRow(channel_row(cs::Gnss{4}, "Speed", 12))) << "start bit 12 kept, the rest from the source";
  msg::apply_link_candidate(row, forward);
  EXPECT_EQ(row, forward.row);
  msg::apply_link_candidate(row, gnss);
  // A forwarding row has no start bit to hand on, so the new channel starts at 0 rather than at
  // the candidate's 99.
  EXPECT_EQ(std::get<mp::MessageChannel>(row).start_bit, 0) << "0 after forwarding";
}

// Each value goes to Python as its bit pattern, and both sides must print the same text, line by
// line.
TEST(LinkRowTexts, ShortestDecimalsReadAsPythonWritesThem) {
  // The fixed values sit on the edges of the format: Python's repr changes to exponents below 1e-4
  // and from 1e16 up, 5e-324 is the smallest positive double, and 9007199254740993 is 2^53 + 1,
  // which a double cannot hold and rounds to 9007199254740992.
  std::vector<double> values = {0.1, 1e-7, -40.0, 1.0, 0.0, -0.0, 0.5, 0.01, 1e-4, 1e-5, 1e15, 1e16, 123456.0,
                                100000.0, 2.5e-3, 1.0 / 3.0, 6.02214076e23, -1.5e-300, 5e-324,
                                std::numeric_limits<double>::max(), 9007199254740993.0, 12345678901234567.0};
  // A fixed seed gives the same engine sequence on each run, so a failing value can be met again.
  std::mt19937_64 random(152);
  std::uniform_int_distribution<int> exponent(-12, 20);
  std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
  while (values.size() < 300) {
    values.push_back(mantissa(random) * std::pow(10.0, exponent(random)));
    if (values.size() % 3 == 0) values.push_back(std::round(values.back()));  // whole numbers read without ".0"
  }
  std::ostringstream hex;
  std::string expected;
  for (double v : values) {
    std::uint64_t bits = 0;
    // The bits travel as an unsigned integer, so no decimal conversion on the way can alter a
    // value or hide a difference; memcpy is the well-defined way to read them.
    std::memcpy(&bits, &v, sizeof v);
    hex << bits << '\n';
    expected += msg::shortest_decimal(v) + '\n';
  }
  testkit::TempDir temp;
  // The script rebuilds the double from its 64 bits and drops a trailing ".0" from repr, so -40.0
  // is expected as "-40" while 1e+16 stays as it is.
  const auto script = temp.write("repr.py",
                                 "import struct, sys\n"
                                 "for line in open(sys.argv[1]):\n"
                                 "    v = struct.unpack('<d', struct.pack('<Q', int(line)))[0]\n"
                                 "    t = repr(v)\n"
                                 "    print(t[:-2] if t.endswith('.0') else t)\n");
  const auto input = temp.write("values.txt", hex.str());
  const auto run = testkit::run_python(script, {input.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, expected);
}

}  // namespace message_grid_rules_test
