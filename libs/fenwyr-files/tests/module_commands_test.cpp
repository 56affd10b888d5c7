// The command lists of a module: whole single and repeat lists as hex
// tables for XCP, CCP and UDS modules written as module XML, and the row
// fields of each kind of row.

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <string>
#include <vector>

#include "fenwyr_core/common.hpp"
#include "fenwyr_files/module_commands.hpp"
#include "module_fixture.hpp"

namespace mc = fenwyr_files::module_commands;
using module_fixture::daq;
using module_fixture::daq_item;
using module_fixture::fields;
using module_fixture::Parts;
using module_fixture::polling_item;
using module_fixture::short_item;
using module_fixture::tag;

namespace {

// "DATA dDELAY[ L][ 'name']": the bytes, the delay, Linked and the name.
std::vector<std::string> brief(const std::vector<mc::OutputMessage>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) {
    std::string s = fenwyr_core::common::bytes_to_hex(r.data) + " d" + std::to_string(r.delay);
    if (r.linked) s += " L";
    if (!r.name.empty()) s += " '" + r.name + "'";
    out.push_back(s);
  }
  return out;
}

mc::ModuleCommands plan(const Parts& p) {
  auto r = mc::check_and_plan(module_fixture::read(p));
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
  return r ? *r : mc::ModuleCommands{};
}

const std::string kConnection = fields({{"CRO", "256"}, {"DTO", "257"}});

TEST(ModuleCommands, XcpStatic) {
  const auto c = plan({"", kConnection + tag("DAQ_LIST", daq(0, 512, {{"EVENT_CHANNEL", "1"}})),
                       daq_item("XCP", "c", 0, 1, 8, 32, 0x3000) + daq_item("XCP", "b", 0, 0, 24, 8, 0x2000) +
                           daq_item("XCP", "a", 0, 0, 8, 16, 0x1000) + short_item("XCP", "S", 16, 0x12345678)});
  EXPECT_EQ(brief(c.single), (std::vector<std::string>{
                                 "FF00000000000000 d1 L",
                                 "FD00000000000000 d1 L",
                                 "E300000000000000 d1 L",  // CLEAR_DAQ_LIST 0
                                 "E200000000000000 d1 L",  // SET_DAQ_PTR 0, ODT 0
                                 "E1FF020000100000 d1 L",  // a
                                 "E1FF010000200000 d1 L",  // b
                                 "E200000001000000 d1 L",  // ODT 1
                                 "E1FF040000300000 d1 L",  // c
                                 "E000000001000100 d1 L",  // SET_DAQ_LIST_MODE, event 1
                                 "DE02000000000000 d1 L",
                                 "DD01000000000000 d1 L",
                             }));
  EXPECT_EQ(brief(c.repeat), (std::vector<std::string>{"F402000078563412 d1 'SHORT_UPLOAD S'"}));
}

TEST(ModuleCommands, XcpDynamicRenumbersUsedLists) {
  const auto c = plan({"", kConnection + fields({{"DAQ_TYPE", "Dynamic"}, {"MIN_DAQ", "2"}, {"TIMESTAMP", "SIZE_WORD"}}) +
                               tag("DAQ_LIST", daq(5, 517, {{"EVENT_CHANNEL", "3"}}) + daq(3, 515) + daq(7, 519)),
                       daq_item("XCP", "x", 3, 0, 8, 8, 0x10) + daq_item("XCP", "y", 5, 0, 8, 8, 0x20)});
  EXPECT_EQ(brief(c.single), (std::vector<std::string>{
                                 "FF00000000000000 d1 L", "FD00000000000000 d1 L",
                                 "D600000000000000 d1 L",  // FREE_DAQ
                                 "D500020000000000 d1 L",  // ALLOC_DAQ 2
                                 "D400020001000000 d1 L",  // ALLOC_ODT list 2 (was 5)
                                 "D400030001000000 d1 L",  // list 3 (was 3)
                                 "D300020000010000 d1 L", "D300030000010000 d1 L",
                                 "E200020000000000 d1 L", "E1FF010020000000 d1 L",
                                 "E200030000000000 d1 L", "E1FF010010000000 d1 L",
                                 "E010020003000100 d1 L",  // time-stamp mode, event 3
                                 "E010030000000100 d1 L",
                                 "DE02020000000000 d1 L", "DE02030000000000 d1 L",
                                 "DD01000000000000 d1 L",
                             }));
}

TEST(ModuleCommands, XcpWithoutDaqItems) {
  const std::string item = short_item("XCP", "s", 8, 1);
  EXPECT_EQ(brief(plan({"", kConnection, item}).single),
            (std::vector<std::string>{"FF00000000000000 d1 L", "FD00000000000000 d1 L", "DD01000000000000 d1 L"}));
  EXPECT_EQ(brief(plan({"", kConnection + tag("DAQ_TYPE", "Dynamic"), item}).single),
            (std::vector<std::string>{"FF00000000000000 d1 L", "FD00000000000000 d1 L", "D600000000000000 d1 L",
                                      "D500000000000000 d1 L", "DD01000000000000 d1 L"}));
}

TEST(ModuleCommands, XcpSeedAndKey) {
  const auto c = plan({"", kConnection + fields({{"USE_SEED_KEY", "true"},
                                                 {"SEEDFILE_CAL", "cal.dll"},
                                                 {"SEEDFILE_DAQ", " \t "},
                                                 {"SEEDFILE_PGM", "pgm.dll"},
                                                 {"SEEDFILE_STIM", "stim.dll"}}),
                       short_item("XCP", "s", 8, 1)});
  EXPECT_EQ(brief(c.single), (std::vector<std::string>{
                                 "FF00000000000000 d1 L",
                                 "FD00000000000000 d1 L",
                                 "F800010000000000 d1 L 'GET_SEED cal.dll'",
                                 "F700000000000000 d100 L 'SEND KEY'",
                                 "F800080000000000 d1 L 'GET_SEED stim.dll'",
                                 "F700000000000000 d100 L 'SEND KEY'",
                                 "F800100000000000 d1 L 'GET_SEED pgm.dll'",
                                 "F700000000000000 d100 L 'SEND KEY'",
                                 "DD01000000000000 d1 L",
                             }));
}

TEST(ModuleCommands, XcpEntrySplitMotorola) {
  const auto c = plan({"", kConnection + fields({{"DAQ_TYPE", "Dynamic"}, {"ODT_ENTRY_SIZE", "2"},
                                                 {"BYTE_ORDER", "Motorola"}}) +
                               tag("DAQ_LIST", daq(0, 512)),
                       daq_item("XCP", "five", 0, 0, 8, 40, 0x100)});
  EXPECT_EQ(brief(c.single), (std::vector<std::string>{
                                 "FF00000000000000 d1 L", "FD00000000000000 d1 L", "D600000000000000 d1 L",
                                 "D500000100000000 d1 L", "D400000001000000 d1 L",
                                 "D300000000030000 d1 L",  // three entries
                                 "E200000000000000 d1 L",
                                 "E1FF020000000100 d1 L", "E1FF020000000102 d1 L", "E1FF010000000104 d1 L",
                                 "E000000000000100 d1 L", "DE02000000000000 d1 L", "DD01000000000000 d1 L",
                             }));
}

TEST(ModuleCommands, XcpByteOrders) {
  struct Case {
    const char* order;
    std::vector<std::string> single;
  };
  const Case cases[] = {
      {"Motorola",
       {"FF00000000000000 d1 L", "FD00000000000000 d1 L", "E300000100000000 d1 L", "E200000100000000 d1 L",
        "E1FF010012345678 d1 L", "E000000100000100 d1 L", "DE02000100000000 d1 L", "DD01000000000000 d1 L"}},
      {"Intel",
       {"FF00000000000000 d1 L", "FD00000000000000 d1 L", "E300010000000000 d1 L", "E200010000000000 d1 L",
        "E1FF010078563412 d1 L", "E000010000000100 d1 L", "DE02010000000000 d1 L", "DD01000000000000 d1 L"}},
  };
  for (const Case& k : cases) {
    const auto c = plan({"", kConnection + tag("BYTE_ORDER", k.order) + tag("DAQ_LIST", daq(1, 512)),
                         daq_item("XCP", "a", 1, 0, 8, 8, 0x12345678)});
    EXPECT_EQ(brief(c.single), k.single) << k.order;
  }
}

TEST(ModuleCommands, OdtEntriesByPid) {
  const auto m = module_fixture::read(
      {"", "", daq_item("XCP", "a", 0, 1, 8, 40) + daq_item("XCP", "b", 0, 0, 8, 8) + daq_item("XCP", "c", 0, 1, 48, 8) +
                   daq_item("XCP", "other list", 1, 0, 8, 8) + daq_item("CCP", "other service", 0, 2, 8, 8)});
  EXPECT_EQ(mc::odt_entries_by_pid(m.polling_item_list, 0, 2),
            (std::vector<mc::OdtEntries>{{0, 1}, {1, 4}}));
  EXPECT_EQ(mc::odt_entries_by_pid(m.polling_item_list, 0, 0),
            (std::vector<mc::OdtEntries>{{0, 1}, {1, 2}}));
}

const std::string kCcp = kConnection + fields({{"IS_XCP", "false"}, {"STATION_ADDRESS", "4660"}});

TEST(ModuleCommands, CcpSeedFilesAndDaq) {
  const auto c = plan({"", kCcp + fields({{"USE_SEED_KEY", "true"}, {"SEEDFILE_CAL", "c"}, {"SEEDFILE_DAQ", "d"},
                                          {"SEEDFILE_PGM", "p"}, {"SEEDFILE_STIM", "ignored"}}) +
                               tag("DAQ_LIST", daq(0, 768, {{"EVENT_CHANNEL", "2"}})),
                       daq_item("CCP", "a", 0, 0, 8, 32, 0x100) + daq_item("CCP", "b", 0, 1, 8, 32, 0x200) +
                           daq_item("CCP", "c", 0, 1, 40, 16, 0x300)});
  EXPECT_EQ(brief(c.single), (std::vector<std::string>{
                                 "0100341200000000 d10 L 'Connect'",
                                 "1701000000000000 d10 L 'Exchange ID'",
                                 "1202010000000000 d10 L 'GET_SEED c'",
                                 "1303000000000000 d100 L 'SEND KEY'",
                                 "1204020000000000 d10 L 'GET_SEED d'",
                                 "1305000000000000 d100 L 'SEND KEY'",
                                 "1206400000000000 d10 L 'GET_SEED p'",
                                 "1307000000000000 d100 L 'SEND KEY'",
                                 "0908000000000000 d10 L",  // GET_ACTIVE_CAL_PAGE with CTR 8
                                 "1B09020100000000 d10 L",
                                 "0C0A000000000000 d10 L",
                                 "0D0B000000000000 d10 L",
                                 "0C0C000000000000 d10 L",
                                 "170D000000000000 d10 L",
                                 "040E040000000000 d10 L",
                                 "0C0F000000000000 d10 L",
                                 "1410000000030000 d10 L 'GET_DAQ_SIZE'",
                                 "1511000000000000 d10 L 'SET_DAQ_PTR'",  // ODT 0: a
                                 "1612040000010000 d10 L 'WRITE_DAQ'",
                                 "1513000100000000 d10 L 'SET_DAQ_PTR'",  // ODT 1: b, c
                                 "1614040000020000 d10 L 'WRITE_DAQ'",
                                 "1515000101000000 d10 L 'SET_DAQ_PTR'",
                                 "1616020000030000 d10 L 'WRITE_DAQ'",
                                 "0C17820000000000 d10 L",
                                 "0618010001020100 d10 L 'START_STOP_DAQ'",  // last ODT 1, event 2
                             }));
}

// Two 2-byte items of MODE 0 and MODE 1 are two ODTs (the PIDs the checks
// and the decoder take them for), not one ODT packed to the payload.
TEST(ModuleCommands, CcpModeStartsAnOdt) {
  const auto c = plan({"", kCcp + tag("SYNCH_START_DAQS", "true") + tag("DAQ_LIST", daq(4, 768, {{"EVENT_CHANNEL", "1"}})),
                       daq_item("CCP", "a", 4, 0, 8, 16, 0x10) + daq_item("CCP", "b", 4, 1, 8, 16, 0x20)});
  EXPECT_EQ(brief(c.single), (std::vector<std::string>{
                                 "0100341200000000 d10 L 'Connect'",
                                 "1701000000000000 d10 L 'Exchange ID'",
                                 "0902000000000000 d10 L",  // CTR 2 without seed and key
                                 "1B03020100000000 d10 L",
                                 "0C04000000000000 d10 L",
                                 "0D05000000000000 d10 L",
                                 "0C06000000000000 d10 L",
                                 "1707000000000000 d10 L",
                                 "0408040000000000 d10 L",
                                 "0C09000000000000 d10 L",
                                 "140A040000030000 d10 L 'GET_DAQ_SIZE'",
                                 "150B040000000000 d10 L 'SET_DAQ_PTR'",
                                 "160C020010000000 d10 L 'WRITE_DAQ'",
                                 "150D040100000000 d10 L 'SET_DAQ_PTR'",
                                 "160E020020000000 d10 L 'WRITE_DAQ'",
                                 "0C0F820000000000 d10 L",
                                 "0610020401010100 d10 L 'START_STOP_DAQ'",  // prepare, last ODT 1
                                 "0811010000000000 d10 L 'START_STOP_ALL'",
                             }));
}

TEST(ModuleCommands, CcpWithoutDaqItems) {
  const auto c = plan({"", kCcp, short_item("CCP", "s", 16, 0x30)});
  EXPECT_EQ(brief(c.single),
            (std::vector<std::string>{"0100341200000000 d10 L 'Connect'", "1701000000000000 d10 L 'Exchange ID'"}));
  EXPECT_EQ(brief(c.repeat), (std::vector<std::string>{"0F00020030000000 d1 'SHORT_UP s'"}));
}

TEST(ModuleCommands, DuplicateShortUploads) {
  // The builder trusts its input: XCP and CCP items of one module both give
  // their rows, XCP first.
  const auto m = module_fixture::read(
      {"", kConnection,
       short_item("XCP", "first", 16, 16, {{"ORDER", "2"}, {"DELAY", "5"}}) +
           short_item("XCP", "same address", 32, 16, {{"ORDER", "0"}}) +
           short_item("CCP", "ccp", 8, 48, {{"DELAY", "-3"}}) +
           short_item("XCP", "earlier order", 8, 32, {{"ORDER", "1"}}) + short_item("XCP", "", 8, 64, {{"ORDER", "1"}})});
  EXPECT_EQ(brief(mc::build_module_commands(m).repeat), (std::vector<std::string>{
                                                           "F401000020000000 d1 'SHORT_UPLOAD earlier order'",
                                                           "F401000040000000 d1 'SHORT_UPLOAD '",
                                                           "F402000010000000 d5 'SHORT_UPLOAD first'",
                                                           "0F00010030000000 d1 'SHORT_UP ccp'",
                                                       }));
}

std::string uds_item(int service, long ident, int bits, int tx, module_fixture::Fields more = {}) {
  return tag("POLLING_ITEM", fields({{"SERVICE", "UDS"},
                                     {"UDS_SERVICE_ID", std::to_string(service)},
                                     {"SERVICE_IDENT", std::to_string(ident)},
                                     {"BIT_COUNT", std::to_string(bits)},
                                     {"TX_IDENT", std::to_string(tx)},
                                     {"RX_IDENT", std::to_string(tx + 8)}}) +
                                 fields(more));
}

TEST(ModuleCommands, UdsReadMemoryVectors) {
  const std::string item = uds_item(0x23, 0x12345678, 32, 0x7E0, {{"DELAY", "3"}});
  EXPECT_EQ(brief(plan({fields({{"ADDRESS_SIZE", "4"}, {"DATA_SIZE", "1"}}), "", item}).repeat),
            (std::vector<std::string>{"0723141234567804 d3"}));
  EXPECT_EQ(brief(plan({fields({{"ADDRESS_SIZE", "4"}, {"DATA_SIZE", "2"}}), "", item}).repeat),
            (std::vector<std::string>{"1008232412345678 d3", "2100040000000000 d25 L"}));
}

TEST(ModuleCommands, UdsConfigurationPollsAndPeriodic) {
  const std::string config_items =
      tag("CONFIG_ITEM", fields({{"DATA", "1003AABBCCDDEEFF00112233"}, {"ORDER", "2"}, {"DELAY", "7"},
                                 {"TX_IDENT", "2016"}, {"RX_IDENT", "2024"}})) +
      tag("CONFIG_ITEM", fields({{"DATA", "3E0001"}, {"ORDER", "1"}, {"TX_IDENT", "416944369"}}));
  const std::string items =
      uds_item(0x22, 0xF190, 8, 0x7E0, {{"DELAY", "4294967297"}}) + uds_item(0x22, 0xF191, 8, 0x7E0) +
      uds_item(0x22, 0xF190, 8, 0x7E0) + uds_item(0x22, 0xF192, 8, 0x7E1) +
      uds_item(0x23, 0x1234, 16, 0x7E1, {{"ORDER", "3"}}) +
      uds_item(0x2A, 0x1000, 32, 0) + uds_item(0x2A, 0x2000, 32, 0) + uds_item(0x2A, 0x1000, 8, 0) +
      uds_item(0x2A, 0x3000, 16, 0);
  const auto c = plan({fields({{"CAN_BUS", "5"}, {"ADDRESS_SIZE", "2"}, {"DATA_SIZE", "1"}}), "", items, config_items});
  EXPECT_EQ(brief(c.single), (std::vector<std::string>{
                                 "3E0001 d0",
                                 "1003AABBCCDDEEFF00112233 d7",
                                 "022A040000000000 d10 L",  // stop all
                                 "042C0306A0000000 d10 L",  // clear 0x6A0
                                 "10082C0206A01210 d10 L",  // define 0x6A0 from 0x1000, 4 bytes
                                 "2100040000000000 d25 L",
                                 "042C0306A1000000 d10 L",
                                 "10082C0206A11220 d10 L",
                                 "2100040000000000 d25 L",
                                 "10082C0206A11230 d10 L",  // 2 bytes more in 0x6A1
                                 "2100020000000000 d25 L",
                                 "032A02A000000000 d10 L",
                                 "032A02A100000000 d10 L",
                             }));
  EXPECT_EQ(c.single[2].name, "");
  EXPECT_EQ(brief(c.repeat), (std::vector<std::string>{
                                 "0322F19000000000 d1",
                                 "0322F19100000000 d0 L",
                                 "0322F19200000000 d0",
                                 "0523121234020000 d0 L",
                                 "023E000000000000 d500 L",
                             }));
}

TEST(ModuleCommands, UdsPeriodicFramesAndLargeFirstItem) {
  // A define request longer than a frame is cut by ISO-TP; an item of 8
  // bytes moves the identifier on at once, and the start rows still begin at
  // DYNAMIC_SIGNAL.
  const auto c = plan({fields({{"ADDRESS_SIZE", "4"}, {"DATA_SIZE", "1"}, {"DYNAMIC_SIGNAL", "512"}}), "",
                       uds_item(0x2A, 0x12345678, 64, 0)});
  EXPECT_EQ(brief(c.single), (std::vector<std::string>{
                                 "022A040000000000 d10 L",
                                 "042C030201000000 d10 L",
                                 "100A2C0202011412 d10 L",
                                 "2134567808000000 d25 L",
                                 "032A020000000000 d10 L",
                                 "032A020100000000 d10 L",
                             }));
}

// Every field of one row of each kind.
std::string full(const mc::OutputMessage& r) {
  return fmt::format("tx={:X} rx={:X} period={} delay={} timeout={} attempts={} brs={} can={}{}{}{} kind={} "
                     "linked={} logtx={} protocol={} type={} dlc={}",
                     r.identifier, r.rx_identifier, r.period, r.delay, r.timeout, r.attempts, int(r.brs), int(r.can[0]),
                     int(r.can[1]), int(r.can[2]), int(r.can[3]), int(r.chain), int(r.linked), int(r.log_tx),
                     r.protocol, r.type_code, r.byte_count);
}

TEST(ModuleCommands, RowFields) {
  const auto xcp = plan({fields({{"CAN_BUS", "2"}}),
                         kConnection + fields({{"IS_CANFD", "true"}, {"IS_EXTENDED", "true"}}),
                         short_item("XCP", "s", 8, 1)});
  EXPECT_EQ(full(xcp.single[0]),
            "tx=100 rx=101 period=100 delay=1 timeout=1000 attempts=0 brs=1 can=0000 kind=0 linked=1 logtx=0 "
            "protocol=2 type=3 dlc=8");
  EXPECT_EQ(full(xcp.repeat[0]),
            "tx=100 rx=101 period=100 delay=1 timeout=1000 attempts=0 brs=1 can=0010 kind=0 linked=0 logtx=0 "
            "protocol=2 type=3 dlc=8");
  // A bus above 3 only reaches the builder unchecked; its rows go on CAN 0.
  const auto ccp = mc::build_module_commands(module_fixture::read(
      {fields({{"CAN_BUS", "7"}}), kCcp + tag("IS_EXTENDED", "true"), short_item("CCP", "s", 8, 1)}));
  EXPECT_EQ(full(ccp.single[0]),
            "tx=100 rx=101 period=100 delay=10 timeout=1000 attempts=0 brs=0 can=0000 kind=0 linked=1 logtx=0 "
            "protocol=2 type=1 dlc=8");
  EXPECT_EQ(full(ccp.repeat[0]),
            "tx=100 rx=101 period=100 delay=1 timeout=1000 attempts=0 brs=0 can=1000 kind=0 linked=0 logtx=0 "
            "protocol=2 type=1 dlc=8");
  const auto uds = plan({fields({{"CAN_BUS", "3"}, {"TESTER_IDENT", "2048"}, {"MODULE_IDENT", "2049"}}), "",
                         uds_item(0x22, 1, 8, 0x800, {{"DELAY", "9"}}) + uds_item(0x2A, 1, 8, 0),
                         tag("CONFIG_ITEM", fields({{"DATA", "01"}, {"TX_IDENT", "2047"}, {"RX_IDENT", "3"}}))});
  EXPECT_EQ(full(uds.single[0]),
            "tx=7FF rx=3 period=100 delay=0 timeout=1000 attempts=5 brs=0 can=0000 kind=0 linked=0 logtx=0 "
            "protocol=0 type=0 dlc=8");
  EXPECT_EQ(full(uds.single[1]),
            "tx=800 rx=801 period=100 delay=10 timeout=1000 attempts=0 brs=0 can=0000 kind=0 linked=1 logtx=0 "
            "protocol=0 type=1 dlc=8");
  EXPECT_EQ(full(uds.repeat[0]),
            "tx=800 rx=808 period=100 delay=9 timeout=1000 attempts=0 brs=0 can=0001 kind=1 linked=0 logtx=0 "
            "protocol=1 type=1 dlc=8");
  EXPECT_EQ(full(uds.repeat[1]),
            "tx=800 rx=801 period=100 delay=500 timeout=1000 attempts=0 brs=0 can=0000 kind=0 linked=1 logtx=0 "
            "protocol=0 type=1 dlc=8");
}

}  // namespace
