// The logger information, clock and check jobs against the emulated logger,
// what the job poller does with their results, and the modem wait and
// reflash windows.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "device/jobs.hpp"
#include "device/logger_info.hpp"
#include "device/progress_windows.hpp"
#include "device/shown_texts.hpp"
#include "device_emu.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/i18n.hpp"
#include "testkit/gui/form_harness.hpp"
#include "testkit/python.hpp"
#include "testkit/zone_guard.hpp"

namespace device_logger_info_test {

namespace device = haldora::device;
namespace jobs = haldora::device::jobs;
using device::HardwarePages;
using device::ModemResult;
using device::TextOr;
using device_test::Device;
using kolven_link::diag::field_value;
using std::chrono::seconds;

// A ZOD by its serial; the other logger's serial says nothing of its model.
constexpr const char* kZodSerial = "ZOV03_A1_B005_SN0000007";
constexpr const char* kTwoSerial = "ZOV02_A1_B005_SN0000008";

// Runs the job on the calling thread and hands back its first message. T has to be named at the
// call because nothing in the arguments yields it.
template <class T, class Job>
T run_job(Job job) {
  auto [sender, receiver] = fenwyr_core::channel::make_unbounded<T>();
  job(sender);
  // try_recv does not wait, so a job must have sent its answer by the time it returns. One that
  // leaves the sending to a thread of its own could end in the throw below.
  auto got = receiver.try_recv();
  if (!got) throw std::runtime_error("the job sent nothing");
  return std::move(*got);
}

// Builds pages with known values in bytes 0 to 127 and the given lengths from byte 128 on. The
// copy checks no bounds, so the list must fit in the room behind byte 128.
HardwarePages pages_of(std::vector<std::uint8_t> lengths) {
  HardwarePages p;
  // Gives 3, 10, 17 and so on modulo 256. As 7 is odd, the 128 values all differ, so a field read
  // from a wrong offset gives a wrong number instead of passing by chance.
  for (std::size_t i = 0; i < 128; ++i) p.bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  std::ranges::copy(lengths, p.bytes.begin() + 128);
  return p;
}

// ---- the hardware pages ------------------------------------------------------------------

// The field rule as an independent reader computes it: Python's struct over
// the same bytes, each field as a zero-padded little-endian 64-bit number.
constexpr const char* kFieldReference = R"(
import struct, sys
data = bytes.fromhex(sys.argv[1]); lengths = data[128:]; values = data[:128]
entries = max([i + 1 for i, l in enumerate(lengths) if l] or [0])
for k in range(64):
    offset = sum(lengths[:k]) % 256
    width = min(max(lengths[k], 1), 8)
    if k >= entries or offset + width > 128:
        print(k, '-'); continue
    print(k, struct.unpack('<Q', values[offset:offset + width] + bytes(8 - width))[0])
)";

// Compares field_value with the Python reference for all 64 field numbers of each layout,
// including those that have no value. A few results are then checked without Python, so a mistake
// shared by both readers would still show there.
TEST(DeviceLoggerInfo, HardwarePagesFieldRule) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> lengths;
  };
  // With {0, 12, 1, 1} field 0 reads one byte but moves the offset by none, and field 1 reads
  // eight bytes but moves it by twelve, so field 2 starts at 12. With ten lengths of 30, field 4
  // just fits at 120 to 127, fields 5 to 8 start past the values, and field 9 starts at 270 - 256
  // = 14 and is readable again.
  const std::vector<Case> cases = {
      {"two, three, one", {2, 3, 1}},
      {"a length of 0 and one of 12", {0, 12, 1, 1}},
      {"ten lengths of 30 wrap", std::vector<std::uint8_t>(10, 30)},
      {"twelve entries", std::vector<std::uint8_t>(12, 1)},
      {"thirteen entries", std::vector<std::uint8_t>(13, 1)},
  };
  for (const Case& c : cases) {
    const HardwarePages pages = pages_of(c.lengths);
    std::string hex;
    // The bytes travel as hex text because a command line argument cannot carry the zero bytes
    // found among the lengths.
    for (std::uint8_t b : pages.bytes) hex += fmt::format("{:02x}", b);
    const auto run = testkit::run_command({"/usr/bin/python3", "-c", kFieldReference, hex});
    ASSERT_EQ(run.status, 0) << run.output;
    std::istringstream lines(run.output);
    // The script prints one line per field in rising order, so the lines are read in step with k.
    // The index is read just to get past it.
    for (unsigned k = 0; k < 64; ++k) {
      unsigned index = 0;
      std::string value;
      ASSERT_TRUE(lines >> index >> value) << c.name;
      const auto ours = field_value(pages, k);
      // A field without a value is "-" on both sides, so a number where none belongs fails just
      // like a wrong number.
      EXPECT_EQ(ours ? std::to_string(*ours) : "-", value) << c.name << ", field " << k;
    }
  }
  // The cases the rule is made for, spelt out.
  const HardwarePages p = pages_of({2, 3, 1});
  // The lengths 2 and 3 come first, so the one-byte board type sits at offset 5, where pages_of
  // put 5 * 7 + 3 = 38.
  EXPECT_EQ(kolven_link::diag::board_type(p), p.bytes[5]);
  // Three lengths make three entries, too few to reach this field, so it has no value at all
  // rather than a value of 0.
  EXPECT_FALSE(field_value(p, device::kGnssReceiverField));
  const HardwarePages wide = pages_of({0, 12});
  // A length of 0 still reads one byte.
  EXPECT_EQ(field_value(wide, 0), wide.bytes[0]);
  // Field 1 starts at offset 0 in both layouts, and a length of 12 is cut to the eight bytes that
  // a 64-bit number holds, so both give the same number.
  EXPECT_EQ(field_value(wide, 1), field_value(pages_of({0, 8}), 1));
}

// ---- the jobs ----------------------------------------------------------------------------

TEST(DeviceLoggerInfo, InformationOverUsbAndNetwork) {
  testkit::emu::EmuSetup setup;
  // In the emulator page3 holds the lengths and hardware_page the values. Lengths 2, 3 and 1 put
  // the board type at 2 + 3 = 5, the byte set to 9 below.
  setup.page3[0] = 2;
  setup.page3[1] = 3;
  setup.page3[2] = 1;
  setup.hardware_page[5] = 9;
  device_test::UsbLogger usb(setup);
  device::ConnectedLogger logger;
  logger.serial = kTwoSerial;
  const auto over_usb = run_job<TextOr<device::LoggerInfoResult>>(
      [&](const auto& out) { jobs::logger_info_job(out, logger, usb.link); });
  ASSERT_TRUE(over_usb) << over_usb.error();
  // The result holds either the pages or a marker such as NotOverUsb, so the pointer has to be
  // checked before the pages are used.
  const auto* pages = std::get_if<HardwarePages>(&over_usb->hardware_page);
  ASSERT_NE(pages, nullptr);
  EXPECT_EQ(kolven_link::diag::board_type(*pages), 9U);
  EXPECT_EQ(over_usb->info.clock, setup.clock);
  // The one owner left is the fixture. A copy of the link held beyond the job would raise the
  // count to 2.
  EXPECT_EQ(usb.link.use_count(), 1) << "the job let go of the link";

  // The same logger over the network: the job still succeeds and reports clock and configuration.
  // The hardware pages alone are replaced by a marker, so a part not available there does not cost
  // the rest.
  device_test::TcpLogger tcp(setup);
  ASSERT_TRUE(tcp.link);
  const auto over_tcp = run_job<TextOr<device::LoggerInfoResult>>(
      [&](const auto& out) { jobs::logger_info_job(out, logger, tcp.link); });
  ASSERT_TRUE(over_tcp) << over_tcp.error();
  EXPECT_TRUE(std::holds_alternative<device::NotOverUsb>(over_tcp->hardware_page));
  EXPECT_TRUE(over_tcp->info.is_network);
  EXPECT_FALSE(over_tcp->info.hardware_page);
  EXPECT_EQ(over_tcp->info.clock, setup.clock);
  EXPECT_TRUE(over_tcp->info.config);
}

TEST(DeviceLoggerInfo, ClockJobs) {
  {
    device_test::UsbLogger logger;
    const auto set = run_job<jobs::ClockMessage>([&](const auto& out) { jobs::set_clock_job(out, logger.link, 1000); });
    ASSERT_TRUE(set) << set.error();
    // The answer is the clock as read back, not an echo of the value sent, so a few seconds may
    // have passed since the set.
    EXPECT_GE(*set, 1000U);
    EXPECT_LT(*set, 1010U);
    const auto read = run_job<jobs::ClockMessage>([&](const auto& out) { jobs::read_clock_job(out, logger.link); });
    ASSERT_TRUE(read) << read.error();
    EXPECT_GE(*read, 1000U);
  }
  // The set goes through, the read back does not: its error is the answer.
  testkit::emu::EmuSetup setup;
  setup.unanswered = {0x11};
  device_test::UsbLogger logger(setup);
  const auto set = run_job<jobs::ClockMessage>([&](const auto& out) { jobs::set_clock_job(out, logger.link, 1000); });
  ASSERT_FALSE(set);
  // The job's answer is an error, so the emulator's own state is what proves that the set arrived.
  EXPECT_EQ(logger.emulator->state().clock, 1000U);
  const auto read = run_job<jobs::ClockMessage>([&](const auto& out) { jobs::read_clock_job(out, logger.link); });
  ASSERT_FALSE(read);
  EXPECT_EQ(set.error(), read.error());
}

TEST(DeviceLoggerInfo, NfcReaderCheck) {
  struct Case {
    const char* name;
    std::array<std::uint8_t, 10> info;
    std::vector<std::uint16_t> unanswered;
    TextOr<device::NfcReaderState> expected;
  };
  using Kind = device::NfcReaderState::Kind;
  // The text to recognise starts at byte 4, after four zeros. A text that is neither of the two
  // known ones comes back as Other, with the unprintable byte 0x01 shown as a dot.
  const std::vector<Case> cases = {
      {"NFC OK", {0, 0, 0, 0, 'N', 'F', 'C', ' ', 'O', 'K'}, {}, device::NfcReaderState{Kind::Ok, ""}},
      {"NO NFC", {0, 0, 0, 0, 'N', 'O', ' ', 'N', 'F', 'C'}, {}, device::NfcReaderState{Kind::NotFound, ""}},
      {"a byte 0x01", {0, 0, 0, 0, 'N', 'F', 'C', 0x01, 'O', 'K'}, {}, device::NfcReaderState{Kind::Other, "NFC.OK"}},
  };
  for (const Case& c : cases) {
    testkit::emu::EmuSetup setup;
    setup.diag_info = c.info;
    device_test::UsbLogger logger(setup);
    const auto got = run_job<TextOr<device::NfcReaderState>>(
        [&](const auto& out) { jobs::nfc_check_job(out, logger.link); });
    EXPECT_EQ(got, c.expected) << c.name;
  }
  // The question answered, leaving the diagnostics mode not: the stop's error.
  testkit::emu::EmuSetup setup;
  setup.unanswered = {0x42};
  device_test::UsbLogger logger(setup);
  const auto got =
      run_job<TextOr<device::NfcReaderState>>([&](const auto& out) { jobs::nfc_check_job(out, logger.link); });
  // The reader's answer did arrive, yet the job reports failure, so a caller cannot take the check
  // as done while the logger may still be in diagnostics mode.
  ASSERT_FALSE(got);
  EXPECT_FALSE(got.error().empty());
  // Over the network the question is not available.
  device_test::TcpLogger tcp;
  const auto remote =
      run_job<TextOr<device::NfcReaderState>>([&](const auto& out) { jobs::nfc_check_job(out, tcp.link); });
  ASSERT_FALSE(remote);
  EXPECT_NE(remote.error().find("diagnostic information is not available over this connection"), std::string::npos)
      << remote.error();
}

// Emulates a logger whose first lengths are all 1, so field k is simply byte k. The receiver type
// at byte 12 is therefore field 12 and exists from thirteen entries on. With 0 entries the
// function sets no lengths.
testkit::emu::EmuSetup gnss_setup(std::uint8_t entries, std::uint8_t receiver) {
  testkit::emu::EmuSetup setup;
  for (std::uint8_t i = 0; i < entries; ++i) setup.page3[i] = 1;
  setup.hardware_page[12] = receiver;
  // The scripted replies to the two AT commands, framed by CR LF and closed by OK. The vendor
  // "Quectel" that later tests expect comes from the ATI reply.
  setup.hwbus.modem.answers = {{"ATI", "\r\nQuectel\r\nEG25\r\nRevision: R01\r\n\r\nOK\r\n"},
                               {"AT+QGMR", "\r\nEG25GGBR07A08M2G_01.003\r\n\r\nOK\r\n"}};
  return setup;
}

// The check has two independent halves: the receiver type from the hardware pages, and the modem,
// which is questioned just when the caller asks for it.
TEST(DeviceLoggerInfo, GeofenceCheck) {
  struct Case {
    const char* name;
    std::uint8_t entries;
    bool ask_modem;
    bool reported;
  };
  // Twelve entries are fields 0 to 11, one short of the receiver type, although byte 12 holds 7 in
  // each case. What decides is the number of entries, not the byte.
  const std::vector<Case> cases = {
      {"thirteen entries, no modem", 13, false, true},
      {"twelve entries, no modem", 12, false, false},
      {"thirteen entries, modem", 13, true, true},
  };
  for (const Case& c : cases) {
    device_test::UsbLogger logger(gnss_setup(c.entries, 7));
    auto status = std::make_shared<device::SharedStatusText>();
    const auto got = run_job<device::GeofenceCheckResult>(
        [&](const auto& out) { jobs::geofence_check_job(out, status, logger.link, c.ask_modem); });
    EXPECT_EQ(got.gnss_reported, c.reported) << c.name;
    if (c.reported) {
      EXPECT_EQ(got.gnss_receiver_type, 7U) << c.name;
    }
    // Two layers: an empty optional means the modem was not asked, while a filled one holds its
    // information or an error.
    EXPECT_EQ(got.modem.has_value(), c.ask_modem) << c.name;
    if (!c.ask_modem) {
      // The modem was left alone.
      EXPECT_TRUE(logger.emulator->modem_commands().empty()) << c.name;
      // Without the modem half this first step is also the last, so its text is still in the cell
      // after the job. With the modem, later steps have overwritten it.
      EXPECT_EQ(jobs::status_text_of(*status), "Reading the GNSS receiver type") << c.name;
    } else {
      EXPECT_FALSE(logger.emulator->modem_commands().empty()) << c.name;
      EXPECT_NE(jobs::status_text_of(*status), "Reading the GNSS receiver type") << c.name;
    }
  }
  // Thirteen entries would be enough over USB. Over the network the receiver type stays unreported
  // and the modem half, though asked for, answers with an error instead of being left empty.
  device_test::TcpLogger tcp(gnss_setup(13, 7));
  auto status = std::make_shared<device::SharedStatusText>();
  const auto remote = run_job<device::GeofenceCheckResult>(
      [&](const auto& out) { jobs::geofence_check_job(out, status, tcp.link, true); });
  EXPECT_FALSE(remote.gnss_reported);
  ASSERT_TRUE(remote.modem);
  ASSERT_FALSE(*remote.modem);
  EXPECT_EQ(remote.modem->error(), "only available over USB");
}

TEST(DeviceLoggerInfo, ModemInformation) {
  device_test::UsbLogger logger(gnss_setup(0, 0));
  auto status = std::make_shared<device::SharedStatusText>();
  const auto got = run_job<ModemResult>([&](const auto& out) { jobs::modem_info_job(out, status, logger.link); });
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->vendor, "Quectel");
  // The status cell is written by the job as it goes and is separate from the result, so it still
  // holds text after the result has been received.
  EXPECT_FALSE(jobs::status_text_of(*status).empty()) << "the job wrote its steps";
  device_test::TcpLogger tcp;
  const auto remote = run_job<ModemResult>([&](const auto& out) { jobs::modem_info_job(out, status, tcp.link); });
  ASSERT_FALSE(remote);
  EXPECT_EQ(remote.error(), "only available over USB");
}

// ---- the starters and the poller ---------------------------------------------------------

TEST(DeviceLoggerInfo, ClockStarterAppliesToItsOwnLink) {
  device_test::UsbLogger logger;
  Device f;
  auto& d = f.app.device;
  device::ConnectedLogger c;
  c.serial = kTwoSerial;
  device::take_over_identity(d, {c, logger.link, std::nullopt});
  // 86400 seconds are one day after the start of 1970, which is what the date text is checked
  // against further down.
  ASSERT_TRUE(device::start_set_clock(f.app, 86400));
  // Setting and reading share one slot, and the job started above still holds it. The slot is
  // freed in a poll, so this result does not depend on how fast the worker is.
  EXPECT_FALSE(device::start_clock_read(f.app)) << "one clock job at a time";
  // The results are applied by the poll, so the time and its text may be read once the slot is
  // empty.
  ASSERT_TRUE(device_test::run_until([&] { f.poll(); }, [&] { return d.set_time_job.empty(); }));
  ASSERT_TRUE(d.logger_time);
  EXPECT_GE(*d.logger_time, 86400U);
  // The day comes before the month. The time of day is left out of the comparison since the
  // logger's clock may have moved on by some seconds.
  EXPECT_EQ(d.custom_time_text.substr(0, 10), "02/01/1970");
  // Without a link nothing starts.
  device::disconnect(d);
  EXPECT_FALSE(device::start_clock_read(f.app));
}

TEST(DeviceLoggerInfo, PanelChecksRunThroughTheirSlots) {
  device_test::UsbLogger logger(gnss_setup(0, 0));
  Device f;
  auto& d = f.app.device;
  device::ConnectedLogger c;
  c.serial = kTwoSerial;
  device::take_over_identity(d, {c, logger.link, std::nullopt});
  ASSERT_TRUE(f.settle());
  // The modem result, its start time and its status cell live in device_state, so without one the
  // start is refused even though a link is there.
  EXPECT_FALSE(device::start_modem_info(f.app)) << "no information section yet";
  d.device_state = device::new_device_state();
  // Held off by the section's own first read, then free.
  f.poll();
  // The poll above started the section's information read, and while that runs no check may start.
  // The wait below ends with the poll that stores the information.
  EXPECT_FALSE(device::start_nfc_check(f.app));
  ASSERT_TRUE(device_test::run_until([&] { f.poll(); }, [&] { return d.device_state->info.has_value(); }));
  const auto old_cell = d.device_state->modem_progress;
  ASSERT_TRUE(device::start_modem_info(f.app));
  // The cells themselves are compared, not their texts, so clearing and reusing the earlier cell
  // would fail here.
  EXPECT_NE(d.device_state->modem_progress, old_cell) << "a fresh status cell";
  // The start is taken from the app's clock, the same one the wait line is given to work out the
  // seconds.
  EXPECT_EQ(d.device_state->modem_started, f.clock.now());
  EXPECT_TRUE(device::modem_wait_line(d, f.clock.now()));
  EXPECT_TRUE(device::is_logger_busy(d));
  ASSERT_TRUE(device_test::run_until([&] { f.poll(); }, [&] { return d.device_state->modem.has_value(); }));
  // The stored pair holds the answer or error first and the time it arrived, as text, second.
  ASSERT_TRUE(d.device_state->modem->first) << d.device_state->modem->first.error();
  EXPECT_EQ(d.device_state->modem->first->vendor, "Quectel");
  EXPECT_FALSE(device::modem_wait_line(d, f.clock.now())) << "the window closes with the job";
  ASSERT_TRUE(device::start_nfc_check(f.app));
  ASSERT_TRUE(device_test::run_until([&] { f.poll(); }, [&] { return d.device_state->nfc_job.empty(); }));
  // The expected value is wrapped in an NfcCheck so that both sides have the type of its state
  // field.
  EXPECT_EQ(d.device_state->nfc_check.state,
            (device::NfcCheck{device::NfcReaderState{device::NfcReaderState::Kind::Ok, ""}}).state);
}

// One way for the modem job to fail, and what the user should then see. When warning is set the
// board warning is expected, otherwise the notice asking to replug.
struct ModemCase {
  const char* name;
  const char* serial;
  std::string error;  // empty: the job stops without an answer; "limit": four silent minutes
  // Puts the logger's serial into the muted set before the failure arrives.
  bool muted;
  bool warning;
};

// The board warning needs three things at once: a ZOD serial, that serial not muted, and an error
// that says bus 1 was refused or the modem did not start within 30 s. If one is lacking, the
// general notice appears instead.
TEST(DeviceLoggerInfo, ModemFailuresWarnAboutTheBoardOrAskToReplug) {
  const std::vector<ModemCase> cases = {
      {"ZOD, bus 1 refused", kZodSerial, "hardware bus 1 refused (op=0)", false, true},
      {"ZOD, modem did not start", kZodSerial, "the modem did not start within 30 s", false, true},
      {"ZOD muted", kZodSerial, "hardware bus 1 refused (op=0)", true, false},
      {"another model", kTwoSerial, "hardware bus 1 refused (op=0)", false, false},
      {"ZOD, other failure", kZodSerial, "the modem could not be reached: x", false, false},
      {"ZOD, four silent minutes", kZodSerial, "limit", false, false},
      {"ZOD, worker stopped", kZodSerial, "", false, false},
  };
  // Each case runs in both languages, since the choice between warning and notice must not depend
  // on the language shown, while the texts must.
  for (const auto language : {haldora::i18n::UiLanguage::English, haldora::i18n::UiLanguage::Chinese}) {
    const haldora::i18n::LanguageGuard guard(language);
    for (const ModemCase& c : cases) {
      Device f;
      auto& d = f.app.device;
      device::ConnectedLogger logger;
      logger.serial = c.serial;
      d.connected_logger = logger;
      d.device_state = device::new_device_state();
      if (c.muted) d.board_warning_muted.insert(c.serial);
      std::string error = c.error;
      {
        // Occupies the slot as a running job would and returns its sending end. The scope matters:
        // when it closes with nothing sent, the next poll takes the worker as stopped.
        auto modem = device_test::occupy(d.device_state->modem_job);
        d.device_state->modem_started = f.clock.now();
        if (c.error == "limit") {
          // Exactly 240 s is already enough to reach the limit.
          f.clock.advance(seconds(240));
          error = language == haldora::i18n::UiLanguage::Chinese ? "4 分钟后仍无结果" : "no result after 4 minutes";
        } else if (!c.error.empty()) {
          modem.send(ModemResult(std::unexpected(c.error)));
        } else {
          // The slot's text, written out in the language shown.
          error = language == haldora::i18n::UiLanguage::Chinese ? "test job：工作线程已停止" : "test job: worker stopped";
        }
        // This poll has to run while the sending end is still alive. After the scope has closed,
        // the case would end as a stopped worker and not as a timeout.
        if (c.error == "limit") f.poll();
      }
      // For the timeout this is a second poll, after the sender is gone. The error checked below
      // must still be the timeout's and not be replaced by that of a stopped worker.
      f.poll();
      ASSERT_TRUE(d.device_state->modem) << c.name;
      ASSERT_FALSE(d.device_state->modem->first) << c.name;
      EXPECT_EQ(d.device_state->modem->first.error().str(), error) << c.name;
      EXPECT_EQ(d.board_warning.has_value(), c.warning) << c.name;
      // Together with the line above: each failure shows exactly one of the two.
      EXPECT_EQ(d.notice_message.has_value(), !c.warning) << c.name;
      if (d.board_warning) {
        EXPECT_EQ(d.board_warning->serial, c.serial) << c.name;
        EXPECT_FALSE(d.board_warning->dont_show_again) << c.name;
      }
      if (d.notice_message) {
        const bool chinese = language == haldora::i18n::UiLanguage::Chinese;
        EXPECT_EQ(d.notice_message->title.str(), haldora::i18n::tr("Read modem info")) << c.name;
        EXPECT_EQ(d.notice_message->text.str(),
                  chinese ? "操作失败：" + error + "。\n\n请拔下 KOLVEN 后重新插入。"
                          : "Operation failed: " + error + ".\n\nPlease unplug the KOLVEN and plug it back in.")
            << c.name;
        EXPECT_EQ(d.notice_message->icon, device::MessageIcon::Error) << c.name;
      }
    }
  }
  const haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
  // The loop compares the title with tr() itself, which would also pass if the text had no
  // translation. This check closes that gap.
  EXPECT_STRNE(haldora::i18n::tr("Read modem info"), "Read modem info") << "the title has its Chinese form";
}

TEST(DeviceLoggerInfo, ModemResultCarriesTheLocalTime) {
  // A fixed zone eight hours ahead of UTC makes a time written in UTC differ in its hour, whatever
  // zone the machine is set to.
  const testkit::ZoneGuard zone("Asia/Shanghai");
  Device f;
  auto& d = f.app.device;
  d.device_state = device::new_device_state();
  auto modem = device_test::occupy(d.device_state->modem_job);
  modem.send(ModemResult(device::ModemInfo{"Quectel", "EG25", "", {}}));
  const std::time_t before = std::time(nullptr);
  f.poll();
  ASSERT_TRUE(d.device_state->modem);
  std::tm local{};
  localtime_r(&before, &local);
  std::array<char, 32> text{};
  // Formats 13 characters, date and hour. Minutes and seconds are not compared because they may
  // change between the two readings of the time; the length of 19 below covers their presence.
  const std::size_t n = std::strftime(text.data(), text.size(), "%Y-%m-%d %H", &local);
  EXPECT_EQ(d.device_state->modem->second.substr(0, n), std::string(text.data(), n));
  EXPECT_EQ(d.device_state->modem->second.size(), 19U);
  // A successful answer is stored quietly, without a notice.
  EXPECT_FALSE(d.notice_message);
}

TEST(DeviceLoggerInfo, InformationResultsAndTheAutomaticRead) {
  device_test::UsbLogger logger;
  Device f;
  auto& d = f.app.device;
  device::ConnectedLogger c;
  c.serial = kTwoSerial;
  device::take_over_identity(d, {c, logger.link, std::nullopt});
  ASSERT_TRUE(f.settle());
  d.device_state = device::new_device_state();
  // Live data and held device operations keep the read back.
  for (bool* hold : {&d.live_running, &d.device_op_blocked}) {
    *hold = true;
    // Each flag is set alone, so either one is enough to keep the read from starting. Both are
    // cleared again before the next part.
    f.poll();
    EXPECT_TRUE(d.device_state->info_job.empty());
    *hold = false;
  }
  // A read whose clock failed leaves the logger's time alone.
  d.logger_time = 5;
  {
    auto info = device_test::occupy(d.device_state->info_job);
    device::LoggerInfoRead read;
    // The clock is a result of its own inside the information, so the read as a whole counts as
    // successful while this part carries an error.
    read.info.clock = std::unexpected(std::string("device is locked"));
    info.send(TextOr<device::LoggerInfoRead>(read));
  }
  f.poll();
  EXPECT_EQ(d.logger_time, 5U);
  ASSERT_TRUE(d.device_state->info);
  // An error keeps the earlier information and stops further reads.
  {
    auto info = device_test::occupy(d.device_state->info_job);
    info.send(std::unexpected(std::string("reply timed out")));
  }
  f.poll();
  EXPECT_EQ(d.device_state->info_error, "reply timed out");
  EXPECT_TRUE(d.device_state->info);
  // With the information gone, the stored error is the one thing left that keeps the next poll
  // from reading again.
  d.device_state->info.reset();
  f.poll();
  EXPECT_TRUE(d.device_state->info_job.empty()) << "no retry after an error";
  // A new state reads again, and its clock part sets the logger's time.
  d.device_state = device::new_device_state();
  f.poll();
  EXPECT_FALSE(d.device_state->info_job.empty());
  ASSERT_TRUE(device_test::run_until([&] { f.poll(); }, [&] { return d.device_state->info.has_value(); }));
  // The time was still 5 from the earlier part, so this value can only have come from the new
  // read.
  EXPECT_EQ(d.logger_time, logger.emulator->state().clock);
}

// ---- the reflash window ------------------------------------------------------------------

TEST(DeviceReflashWindow, LineAndBar) {
  using namespace std::chrono_literals;
  const auto t0 = std::chrono::steady_clock::time_point{} + 1000s;
  // One look at the window, at seconds after the start. The steps of a case share one watch, so
  // their order and rising times matter: the seconds shown count from a change seen in an earlier
  // step.
  struct Step {
    std::chrono::seconds at;
    std::uint64_t sent;
    std::uint64_t total;
    bool waiting;
    std::string line;
    std::optional<float> fraction;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // The first case is quiet from 0 s, so 9 s still reads "sending", 10 s brings the stall text,
  // and the 50 bytes seen at 25 s end it. When the bar is full or the logger is awaited, the count
  // starts at the step that first showed it: filled at 1 s, the line at 4 s says 3 s.
  const std::vector<Case> cases = {
      {"moving, then stalled, then moving",
       {{0s, 0, 100, false, "sending", 0.0f},
        {9s, 0, 100, false, "sending", 0.0f},
        {10s, 0, 100, false, "Still working, do not unplug the logger.  10 s", 0.0f},
        {25s, 50, 100, false, "sending", 0.5f}}},
      // The bar is full: the seconds since it filled show that time passes.
      {"all sent, not yet waiting",
       {{1s, 100, 100, false, "Finishing up...  0 s", 1.0f}, {4s, 100, 100, false, "Finishing up...  3 s", 1.0f}}},
      {"waiting for the logger",
       {{1s, 100, 100, true, "sending  0 s", std::nullopt},
        {7s, 100, 100, true, "sending  6 s", std::nullopt},
        {11s, 100, 100, true, "Still working, do not unplug the logger.  10 s", std::nullopt}}},
      {"total 0 taken as 1", {{1s, 0, 0, false, "sending", 0.0f}, {2s, 1, 0, false, "Finishing up...  0 s", 1.0f}}},
      // A logger on the network has no cable to keep in.
      {"network, waiting",
       {{1s, 100, 100, true, "sending  0 s", std::nullopt},
        {12s, 100, 100, true, "Still working, keep the logger switched on.  11 s", std::nullopt}}},
  };
  for (const Case& c : cases) {
    device::ReflashWatch watch = device::watch_reflash(t0);
    // The network flag is taken from the start of the case's name, so renaming such a case changes
    // what it tests.
    watch.network = std::string_view(c.name).starts_with("network");
    watch.progress->set_text("sending");
    for (const Step& s : c.steps) {
      // Progress and waiting flag are stored before the window input is asked for, as the line and
      // the fraction are worked out from them.
      haldora::reflash::store_progress(*watch.progress, s.sent, s.total);
      watch.progress->waiting_for_logger = s.waiting;
      const auto input = device::windows::reflash_window_input(watch, t0 + s.at);
      EXPECT_EQ(input.line, s.line) << c.name << " at " << s.at.count();
      // While the logger is awaited there is no fraction, not even 1.0, which is what makes the
      // body leave out the bar.
      EXPECT_EQ(input.fraction, s.fraction) << c.name << " at " << s.at.count();
    }
  }
}

TEST(DeviceReflashWindow, BodyDrawsTheBarOnlyWithAFraction) {
  testkit::gui::FormHarness harness;
  // The two colours serve to find the bar in the drawn vertices: green for the filled part, the
  // light grey for the track behind it.
  const ImU32 green = haldora::editors::winforms::rgb(0x06B025);
  const ImU32 back = haldora::editors::winforms::rgb(0xE6E6E6);
  for (int i = 0; i < 2; ++i) harness.frame([](haldora::gui::DrawArea& ui) { device::windows::reflash_window(0.5f, "x", ui); });
  // Dear ImGui's draw data holds until the next frame begins, so the checks on this frame all come
  // before the following one is drawn.
  ImDrawData& half =
      harness.frame([](haldora::gui::DrawArea& ui) { device::windows::reflash_window(0.5f, "Sending", ui); });
  const auto fill = testkit::gui::vertices_of(half, green);
  ASSERT_GT(fill.count, 0);
  const ImVec2 origin = ImGui::GetMainViewport()->Pos;
  EXPECT_NEAR(fill.min.x - origin.x, 80.0f, 0.6f);
  // The bar runs from x = 80 to 348, 268 pixels wide, so a half ends at 80 + 134 = 214. The
  // tolerance of 0.6 allows for less than a pixel at the edges.
  EXPECT_NEAR(fill.max.x - origin.x, 80.0f + 268.0f * 0.5f, 0.6f);
  EXPECT_NEAR(fill.min.y - origin.y, 48.0f, 0.6f);
  EXPECT_NEAR(fill.max.y - origin.y, 62.0f, 0.6f);
  EXPECT_GT(testkit::gui::vertices_of(half, back).count, 0);
  // A fraction of 3.0 would reach x = 884 if it were not limited to the bar's right edge.
  ImDrawData& over =
      harness.frame([](haldora::gui::DrawArea& ui) { device::windows::reflash_window(3.0f, "Sending", ui); });
  EXPECT_NEAR(testkit::gui::vertices_of(over, green).max.x - origin.x, 348.0f, 0.6f) << "clamped to the bar";
  ImDrawData& waiting = harness.frame(
      [](haldora::gui::DrawArea& ui) { device::windows::reflash_window(std::nullopt, "Waiting", ui); });
  // Without a fraction the track is left out as well, so the window does not look like a transfer
  // standing at zero.
  EXPECT_EQ(testkit::gui::vertices_of(waiting, green).count, 0);
  EXPECT_EQ(testkit::gui::vertices_of(waiting, back).count, 0);
}

// ---- the modem wait window ---------------------------------------------------------------

TEST(DeviceModemWait, LineFollowsTheRunningJob) {
  Device f;
  auto& d = f.app.device;
  // Without a device state or a board check there is nothing to wait for, and so no line.
  EXPECT_FALSE(device::modem_wait_line(d, f.clock.now()));
  d.device_state = device::new_device_state();
  // Has to stay in scope: the line is shown while the slot is occupied, and no worker is needed
  // for that.
  auto modem = device_test::occupy(d.device_state->modem_job);
  d.device_state->modem_started = f.clock.now();
  jobs::set_status_text(*d.device_state->modem_progress, "Asking the modem…");
  // 12.9 s are shown as 12: the seconds are cut, not rounded.
  f.clock.advance(std::chrono::milliseconds(12900));
  EXPECT_EQ(device::modem_wait_line(d, f.clock.now()), "Asking the modem…  12 s");
  // A clock that went backwards counts as no time.
  EXPECT_EQ(device::modem_wait_line(d, *d.device_state->modem_started - seconds(3)), "Asking the modem…  0 s");
  // The geofence check's own cell when the modem job does not run.
  d.device_state = device::new_device_state();
  d.board_check_job.emplace();
  auto check = device_test::occupy(d.board_check_job->slot);
  // Started three seconds in the past, which gives the "3 s" in the line without moving the clock.
  d.board_check_job->started = f.clock.now() - seconds(3);
  jobs::set_status_text(*d.board_check_job->progress, "Reading the GNSS receiver type");
  EXPECT_EQ(device::modem_wait_line(d, f.clock.now()), "Reading the GNSS receiver type  3 s");
}

TEST(DeviceModemWait, BodyTexts) {
  testkit::gui::FormHarness harness;
  // Teal marks the spinner and grey the note, so each can be located in the drawn vertices by its
  // colour alone.
  const ImU32 teal = haldora::editors::winforms::rgb(0x1DA099);
  const ImU32 grey = haldora::editors::winforms::rgb(0x6D6D6D);
  ImDrawData* data = nullptr;
  for (int i = 0; i < 3; ++i) {
    data = &harness.frame([](haldora::gui::DrawArea& ui) {
      device::show_modem_wait_window(device::ModemWaitWindow{"Asking the modem…  4 s"}, ui);
    });
  }
  const ImVec2 origin = ImGui::GetMainViewport()->Pos;
  const auto spinner = testkit::gui::vertices_of(*data, teal);
  ASSERT_GT(spinner.count, 0);
  // The spinner has to stay within a square of 32 pixels, from (16, 18) to (48, 50), at whatever
  // angle this frame caught it.
  EXPECT_GE(spinner.min.x - origin.x, 16.0f);
  EXPECT_LE(spinner.max.x - origin.x, 48.0f);
  EXPECT_GE(spinner.min.y - origin.y, 18.0f);
  EXPECT_LE(spinner.max.y - origin.y, 50.0f);
  const auto note = testkit::gui::vertices_of(*data, grey);
  ASSERT_GT(note.count, 0);
  // The note starts at about x = 64 and may be 304 pixels wide, which gives the right limit of
  // 368. The bounds leave a little room for glyph edges.
  EXPECT_GE(note.min.x - origin.x, 63.0f);
  EXPECT_LE(note.max.x - origin.x, 368.5f);
  EXPECT_GE(note.min.y - origin.y, 59.0f);
  EXPECT_LE(note.max.y - origin.y, 94.5f);
  // Two rows: the note wraps inside its 304 pixels.
  EXPECT_GT(note.max.y - note.min.y, 16.0f);
  EXPECT_GT(harness.repainter().delayed(), 0) << "the spinner keeps turning";
  // The window asks for its next frame 100 ms ahead, so the spinner and the seconds move on
  // without any input.
  EXPECT_EQ(harness.repainter().last_delay_ms(), 100);
}

// A part of the report the logger could not give reads in the language
// shown when the reason is the program's own; a reason passed on as the
// link gave it stays as it is, inside the translated frame.
TEST(DeviceInfoValues, ReasonsOfUnreadPartsFollowTheLanguage) {
  // The value is both the input and the text expected in English, where nothing may change.
  struct Case {
    const char* value;
    const char* chinese;
  };
  // The first three reasons have Chinese forms. The timeout is kept in its own words inside the
  // translated frame, an empty reason still gets the frame, and a text without the brackets is not
  // taken for such a value and stays untouched.
  const Case cases[] = {
      {"(could not be read: not reported before firmware 1.42)", "（无法读取：1.42 之前的固件不报告此项）"},
      {"(could not be read: not readable while the logger is locked)", "（无法读取：记录仪锁定时无法读取）"},
      {"(could not be read: Master partition could not be selected)", "（无法读取：无法选择主分区）"},
      {"(could not be read: reply timed out)", "（无法读取：reply timed out）"},
      {"(could not be read: )", "（无法读取：）"},
      {"could not be read: no brackets", "could not be read: no brackets"},
  };
  for (const Case& c : cases) {
    {
      // The inner scope ends the English guard before the Chinese one is set, so the two do not
      // overlap.
      const haldora::i18n::LanguageGuard english(haldora::i18n::UiLanguage::English);
      EXPECT_EQ(device::shown_info_value(c.value), c.value);
    }
    const haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
    EXPECT_EQ(device::shown_info_value(c.value), c.chinese) << c.value;
  }
}

}  // namespace device_logger_info_test
