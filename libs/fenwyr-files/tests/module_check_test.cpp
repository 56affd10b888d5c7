// The module checks: every sentence of the XCP/CCP validation and the UDS
// identifier check, each from a module XML fixture.

#include <gtest/gtest.h>

#include <string>

#include "fenwyr_files/module_commands.hpp"
#include "module_fixture.hpp"

namespace mc = fenwyr_files::module_commands;
using module_fixture::daq;
using module_fixture::daq_item;
using module_fixture::event;
using module_fixture::fields;
using module_fixture::Parts;
using module_fixture::polling_item;
using module_fixture::short_item;
using module_fixture::tag;

namespace {

const std::string kConnection = fields({{"CRO", "256"}, {"DTO", "257"}});
const std::string kList0 = tag("DAQ_LIST", daq(0, 512));
const std::string kItem = daq_item("XCP", "a", 0, 0, 8, 16);

std::string xcp(const std::string& more, const std::string& lists = kList0) { return kConnection + more + lists; }
std::string ccp(const std::string& more, const std::string& lists = kList0) {
  return kConnection + tag("IS_XCP", "false") + more + lists;
}

struct Case {
  const char* label;
  Parts module;
  const char* sentence;  // "" when the module is accepted
};

// The plan's answer: "ok" or the sentence.
std::string plan(const Parts& p) {
  auto r = mc::check_and_plan(module_fixture::read(p));
  return r ? "ok" : r.error();
}

TEST(ModuleCheck, EverySentenceFromModuleXml) {
  const std::string pre = "XCP/CCP configuration: ";
  const std::string uds22 = polling_item({{"SERVICE", "UDS"}, {"UDS_SERVICE_ID", "34"}, {"SERVICE_IDENT", "65536"}});
  const Case cases[] = {
      {"all-UDS module on bus 7 with a wide CRO",
       {fields({{"CAN_BUS", "7"}}), fields({{"CRO", "4096"}}), polling_item({{"SERVICE", "UDS"}})},
       ""},
      {"bus 7", {fields({{"CAN_BUS", "7"}}), xcp(""), kItem}, "CAN bus must be 0..3"},
      {"CRO above 0x7FF", {"", fields({{"CRO", "2048"}}) + kList0, kItem},
       "CRO/DTO is outside the selected CAN identifier range"},
      {"extended CRO", {"", fields({{"CRO", "2048"}, {"IS_EXTENDED", "true"}}) + kList0, kItem}, ""},
      {"CCP on FD", {"", ccp(tag("IS_CANFD", "true")), daq_item("CCP", "a", 0, 0, 8, 16)}, "CCP requires classic CAN"},
      {"CCP time stamps", {"", ccp(tag("TIMESTAMP", "SIZE_BYTE")), daq_item("CCP", "a", 0, 0, 8, 16)},
       "CCP timestamp layouts are not supported"},
      {"ODT_SIZE 0 is 7", {"", xcp(tag("ODT_SIZE", "0")), kItem}, ""},
      {"ODT_SIZE 8 classic", {"", xcp(tag("ODT_SIZE", "8")), kItem},
       "ODT payload 8 leaves no room for the PID in a 8-byte frame"},
      {"ODT_SIZE 63 FD", {"", xcp(fields({{"ODT_SIZE", "63"}, {"IS_CANFD", "true"}})), kItem}, ""},
      {"ODT_SIZE 64 FD", {"", xcp(fields({{"ODT_SIZE", "64"}, {"IS_CANFD", "true"}})), kItem},
       "ODT payload 64 leaves no room for the PID in a 64-byte frame"},
      {"duplicate list", {"", xcp("", tag("DAQ_LIST", daq(0, 512) + daq(0, 513))), kItem}, "duplicate DAQ_INDEX 0"},
      {"CCP item in XCP module", {"", xcp(""), daq_item("CCP", "a", 0, 0, 8, 16)},
       "a: service does not match the connection protocol"},
      {"zero bits", {"", xcp(""), daq_item("XCP", "a", 0, 0, 8, 0)}, "a: 0 bits cannot be requested as whole bytes"},
      {"nine bytes touched", {"", xcp(""), daq_item("XCP", "a", 0, 0, 12, 61)},
       "a: 61 bits cannot be requested as whole bytes"},
      {"START_BIT 9 BIT_COUNT 7", {"", xcp(""), daq_item("XCP", "a", 0, 0, 9, 7)}, ""},
      {"XCP short upload of 8 bytes", {"", xcp(""), short_item("XCP", "s", 64, 16)},
       "s: short upload needs 8 bytes; the response holds 7"},
      {"CCP short upload of 6 bytes", {"", ccp(""), short_item("CCP", "", 48, 16)},
       ": short upload needs 6 bytes; the response holds 5"},
      {"unnamed item, undefined list", {"", xcp(""), polling_item({{"SERVICE", "XCP"}, {"UDS_SERVICE_ID", "3"},
                                                                   {"START_BIT", "8"}, {"BIT_COUNT", "8"}})},
       "unnamed item: DAQ 3 is not defined"},
      {"list identifier", {"", xcp("", tag("DAQ_LIST", daq(0, 2048))), kItem},
       "DAQ 0: CAN identifier is outside the selected frame type"},
      {"predefined list", {"", xcp(tag("MIN_DAQ", "1")), kItem},
       "DAQ 0 is predefined (MIN_DAQ 1); rewriting it is unsupported"},
      {"XCP PID 252", {"", xcp(""), daq_item("XCP", "a", 0, 252, 8, 8)},
       "a: PID 252 exceeds the absolute DAQ PID range 0..251"},
      {"CCP PID 254", {"", ccp(""), daq_item("CCP", "a", 0, 254, 8, 8)},
       "a: PID 254 exceeds the absolute DAQ PID range 0..253"},
      {"CCP 3 bytes with entry size 2", {"", ccp(tag("ODT_ENTRY_SIZE", "2")), daq_item("CCP", "a", 0, 0, 8, 24)},
       "a: 3 bytes exceeds the ODT entry-size limit"},
      {"XCP 3 bytes with entry size 2", {"", xcp(tag("ODT_ENTRY_SIZE", "2")), daq_item("XCP", "a", 0, 0, 8, 24)},
       ""},
      {"256-byte item", {"", xcp(""), daq_item("XCP", "a", 0, 0, 8, 2048)},
       "a: 256 bytes exceeds the ODT entry-size limit"},
      {"undefined event",
       {"", xcp(tag("EVENT_LIST", event(1, 0)), tag("DAQ_LIST", daq(0, 512, {{"EVENT_CHANNEL", "2"}}))), kItem},
       "DAQ 0: event 2 is not defined"},
      {"entry count", {"", xcp("", tag("DAQ_LIST", daq(0, 512, {{"MAX_ODT_ENTRIES", "1"}}))),
                       kItem + daq_item("XCP", "b", 0, 0, 24, 8)},
       "DAQ 0: ODT 0 exceeds the entry-count limit"},
      {"dynamic over MAX_DAQ",
       {"", xcp(fields({{"DAQ_TYPE", "Dynamic"}, {"MIN_DAQ", "1"}, {"MAX_DAQ", "1"}}), tag("DAQ_LIST", daq(1, 512))),
        daq_item("XCP", "a", 1, 0, 8, 8)},
       "dynamic allocation exceeds MAX_DAQ after reserving MIN_DAQ"},
      {"ODT count", {"", xcp("", tag("DAQ_LIST", daq(0, 512, {{"MAX_ODT", "1"}}))),
                     kItem + daq_item("XCP", "b", 0, 1, 8, 8)},
       "DAQ 0: selection exceeds the ODT-count limit"},
      {"PID gap", {"", xcp(""), kItem + daq_item("XCP", "b", 0, 2, 8, 8)}, "DAQ 0: ODT PIDs must be consecutive"},
      {"TIMESTAMP 4 with 4 data bytes", {"", xcp(tag("TIMESTAMP", "SIZE_DWORD")), daq_item("XCP", "a", 0, 0, 8, 32)},
       "DAQ 0, PID 0: 4 data bytes plus 4 timestamp bytes exceeds payload 7"},
      {"TIMESTAMP 4 with 3 data bytes, later ODT 7",
       {"", xcp(tag("TIMESTAMP", "SIZE_DWORD")),
        daq_item("XCP", "a", 0, 0, 8, 24) + daq_item("XCP", "b", 0, 1, 8, 56)},
       ""},
      {"data in the PID byte", {"", xcp(""), daq_item("XCP", "a", 0, 0, 0, 8)},
       "DAQ 0, PID 0: data must start on a byte boundary after the PID"},
      {"beyond the frame", {"", xcp(""), daq_item("XCP", "a", 0, 0, 56, 16)},
       "DAQ 0, PID 0: item extends beyond the response frame"},
      {"second item at 24", {"", xcp(""), kItem + daq_item("XCP", "b", 0, 0, 24, 8)}, ""},
      {"second item at 32", {"", xcp(""), kItem + daq_item("XCP", "b", 0, 0, 32, 8)},
       "DAQ 0, PID 0: entry offsets do not match the sequential WRITE_DAQ layout"},
      {"one IDENT and PID in two lists",
       {"", xcp("", tag("DAQ_LIST", daq(1, 512) + daq(0, 512))), daq_item("XCP", "b", 1, 0, 8, 8) + kItem},
       "DAQs 0 and 1 use the same CAN identifier/PID 0"},
      {"two lists, two identifiers",
       {"", xcp("", tag("DAQ_LIST", daq(1, 513) + daq(0, 512))), daq_item("XCP", "b", 1, 0, 8, 8) + kItem},
       ""},
      {"MAX_DAQ_LIST 1 with two lists",
       {"", xcp(tag("EVENT_LIST", event(0, 1)), tag("DAQ_LIST", daq(0, 512) + daq(1, 513))),
        kItem + daq_item("XCP", "b", 1, 0, 8, 8)},
       "event 0 exceeds MAX_DAQ_LIST 1"},
      {"MAX_DAQ_LIST 0 sets no limit",
       {"", xcp(tag("EVENT_LIST", event(0, 0)), tag("DAQ_LIST", daq(0, 512) + daq(1, 513))),
        kItem + daq_item("XCP", "b", 1, 0, 8, 8)},
       ""},
      {"MAX_DAQ_LIST -1 sets no limit",
       {"", xcp(tag("EVENT_LIST", event(0, -1)), tag("DAQ_LIST", daq(0, 512) + daq(1, 513))),
        kItem + daq_item("XCP", "b", 1, 0, 8, 8)},
       ""},
      {"UDS identifier 0x10000", {"", "", uds22},
       "UDS configuration: unnamed item: identifier 0x10000 does not fit a 16-bit data identifier"},
      {"UDS identifier 0xFFFF",
       {"", "", polling_item({{"SERVICE", "UDS"}, {"UDS_SERVICE_ID", "34"}, {"SERVICE_IDENT", "65535"}})}, ""},
      {"XCP problem before the UDS one", {fields({{"CAN_BUS", "4"}}), xcp(""), uds22 + kItem}, "CAN bus must be 0..3"},
  };
  for (const Case& c : cases) {
    std::string want = c.sentence;
    if (want.empty()) {
      want = "ok";
    } else if (!want.starts_with("UDS ")) {
      want.insert(0, pre);
    }
    EXPECT_EQ(plan(c.module), want) << c.label;
    // validate_module gives the same XCP/CCP sentence and never the UDS one.
    const auto v = mc::validate_module(module_fixture::read(c.module));
    EXPECT_EQ(v.value_or("ok"), want.starts_with("UDS ") ? "ok" : want) << c.label;
  }
}

// A TIMESTAMP size the file has no name for can still reach the checks from
// other parts of the program.
TEST(ModuleCheck, TimestampSizeWithoutAName) {
  auto m = module_fixture::read({"", xcp(""), kItem});
  m.config_ccpxcp.timestamp = 3;
  EXPECT_EQ(mc::validate_module(m).value_or("ok"), "XCP/CCP configuration: timestamp size must be 0, 1, 2 or 4 bytes");
}

}  // namespace
