#include "kolven_link/console.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "emu_link.hpp"
#include "emu_tcp.hpp"
#include "kolven_link/usb_ops.hpp"
#include "kolven_link/wifi.hpp"

namespace kolven_link::console {
namespace {

using testing::Bytes;
using testkit::emu::EmuSetup;
using testkit::emu::LoggerEmulator;

// ---- output -----------------------------------------------------------------

TEST(ConsoleOutput, StatusMarkLinesUp) {
  struct Case {
    std::string before;
    std::size_t target;
    std::string expected;
  };
  const Case cases[] = {
      {"abc", 35, "abc" + std::string(32, ' ') + "[  OK   ]\n"},
      {std::string(35, 'x'), 35, std::string(35, 'x') + "[  OK   ]\n"},
      {std::string(40, 'x'), 35, std::string(40, 'x') + "[  OK   ]\n"},
      // Four letters of two bytes each: four columns.
      {"\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f", 10, "\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f      [  OK   ]\n"},
      // CJK characters take two columns each: 17 columns in 20 bytes.
      {"\xe8\xb7\xaf\xe6\xb5\x8b\xe8\xa1\x8c_abcdef.zvd", 20,
       "\xe8\xb7\xaf\xe6\xb5\x8b\xe8\xa1\x8c_abcdef.zvd" + std::string(3, ' ') + "[  OK   ]\n"},
      // Only what follows the last line end counts.
      {"first line\nsecond\nab", 5, "first line\nsecond\nab   [  OK   ]\n"},
      {"done\n", 3, "done\n   [  OK   ]\n"},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    Console console(out);
    write(console, c.before);
    status_line(console, kStatusOk, c.target);
    EXPECT_EQ(out.str(), c.expected) << c.before;
    EXPECT_EQ(console.column, 0u);
  }
}

TEST(ConsoleOutput, ColumnCountsCharacters) {
  std::ostringstream out;
  Console console(out);
  write(console, "a\xe2\x82\xac");  // a, euro sign
  EXPECT_EQ(console.column, 2u);
  write(console, "x\ny\nz\xf0\x9f\x98\x80");  // z and a wide emoji after the last line end
  EXPECT_EQ(console.column, 3u);
  write_line(console, "tail");
  EXPECT_EQ(console.column, 0u);
  // A broken byte reaches the screen as U+FFFD and counts once.
  write(console, "a\xff" "b");
  EXPECT_EQ(console.column, 3u);
  EXPECT_EQ(out.str().substr(out.str().size() - 5), "a\xef\xbf\xbd" "b");
}

// A terminal draws East Asian wide and fullwidth characters two columns
// wide, everything else one; the edges of the wide runs decide.
TEST(ConsoleOutput, WideCharactersTakeTwoColumns) {
  struct Case {
    const char* text;
    std::size_t columns;
  };
  const Case cases[] = {
      {"\xe4\xb8\x80", 2},          // U+4E00, the first unified ideograph
      {"\xe4\xb7\xbf", 1},          // U+4DFF, a hexagram symbol between two wide runs
      {"\xe3\x81\x82", 2},          // U+3042 hiragana
      {"\xea\xb0\x80", 2},          // U+AC00 Hangul syllable
      {"\xed\x9e\xa3", 2},          // U+D7A3, the last Hangul syllable
      {"\xed\x9e\xb0", 1},          // U+D7B0 Hangul Jamo Extended-B
      {"\xef\xbc\xa1", 2},          // U+FF21 fullwidth A
      {"\xef\xbd\xa1", 1},          // U+FF61 halfwidth ideographic full stop
      {"\xe3\x80\x80", 2},          // U+3000 ideographic space
      {"\xe3\x80\xbf", 1},          // U+303F half-fill space
      {"\xf0\xa0\x80\x80", 2},      // U+20000, a supplementary ideograph
      {"\xf0\x9f\x8c\xa1", 1},      // U+1F321 thermometer, drawn narrow
      {"\xf0\x9f\x8c\x80", 2},      // U+1F300 cyclone
      {"\xe1\x84\x80", 2},          // U+1100 Hangul choseong
      {"\xe1\x85\xa0", 1},          // U+1160 Hangul jungseong filler
      {"\xc3\xa9", 1},              // U+00E9
      {"\xef\xbf\xbd", 1},          // U+FFFD, as a broken byte is shown
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    Console console(out);
    write(console, c.text);
    EXPECT_EQ(console.column, c.columns) << c.text;
  }
}

TEST(ConsoleOutput, WriteErrorsAreIgnored) {
  std::ostringstream out;
  out.setstate(std::ios::badbit);
  Console console(out);
  write(console, "abc");
  EXPECT_EQ(console.column, 3u);
  status_line(console, kStatusError, 10);
  EXPECT_EQ(console.column, 0u);
}

// ---- firmware update over USB ---------------------------------------------

constexpr const char* kSerial = "ZOV03_A1_B005_SN0001234";
constexpr const char* kOtherSerial = "ZOV03_A1_B005_SN0009999";

EmuSetup logger_setup(const std::string& serial, EmuSetup s = {}) {
  testing::set_identity(s, 3, 1, 5, 1234, "TEXTA", serial);
  return s;
}

// The installed image and the version the emulator comes back with.
struct Firmware {
  Firmware() : image(4096) {
    std::iota(image.begin(), image.end(), std::uint8_t{7});
    const auto v = EmuSetup{}.version_after_update;
    install = {image, v.major, v.minor, v.patch};
  }
  Bytes image;
  FirmwareToInstall install;
};

// Time moves only when the flow or a link sleeps.
struct Time {
  testkit::ManualClock clock;
  std::vector<Millis> sleeps;
  Sleeper sleeper() {
    return [this](Millis d) {
      sleeps.push_back(d);
      clock.advance(d);
    };
  }
  FlowTime flow() { return {sleeper(), &clock}; }
};

// Loggers on USB: each open gives a new face on the emulator, as a logger
// that restarted comes back as a new device.
struct UsbLoggers {
  explicit UsbLoggers(Time& time) : time(time) {}
  std::shared_ptr<LoggerEmulator> add(const std::string& serial, EmuSetup s = {}) {
    emulators.push_back(std::make_shared<LoggerEmulator>(logger_setup(serial, std::move(s)), time.clock));
    return emulators.back();
  }
  std::shared_ptr<kvusb::UsbLogger> open_logger(const std::shared_ptr<LoggerEmulator>& emu) {
    faces.push_back(std::make_shared<testkit::emu::UsbFace>(emu, testkit::usb::FakeDeviceOptions{}, &time.clock));
    return std::make_shared<kvusb::UsbLogger>(faces.back()->device()->make_pipe(), kvusb::UsbSettings{});
  }
  std::shared_ptr<usb_ops::UsbLink> open(const std::shared_ptr<LoggerEmulator>& emu) {
    return std::make_shared<usb_ops::UsbLink>(open_logger(emu), time.sleeper());
  }
  // Reopens give, in turn, the listed emulators once each is back.
  ReopenLogger reopen(std::vector<std::shared_ptr<LoggerEmulator>> order) {
    return [this, order, next = std::size_t{0}]() mutable -> std::shared_ptr<LoggerLink> {
      ++reopens;
      if (next >= order.size() || !order[next]->present()) return nullptr;
      return open(order[next++]);
    };
  }
  Time& time;
  int reopens = 0;
  std::vector<std::shared_ptr<LoggerEmulator>> emulators;
  std::vector<std::shared_ptr<testkit::emu::UsbFace>> faces;
};

struct FlowRun {
  std::ostringstream out;
  Console console{out};
  Time time;
  Firmware firmware;
  FirmwareUpdateTimings timings;
};

TEST(UsbFirmwareUpdate, ComesBackWithTheNewVersion) {
  FlowRun run;
  UsbLoggers usb(run.time);
  auto emu = usb.add(kSerial);
  const bool ok = run_firmware_update(usb.open(emu), run.firmware.install, kSerial, usb.reopen({emu}), run.timings,
                                      nullptr, run.console, run.time.flow());
  EXPECT_TRUE(ok);
  EXPECT_EQ(run.out.str(), "Updating KOLVEN firmware... " + std::string(7, ' ') + "[  OK   ]\n" +
                               "Initializing KOLVEN... " + std::string(12, ' ') + "[  OK   ]\n");
  // The emulator is away 3 s: two empty reopens, then the logger.
  EXPECT_EQ(usb.reopens, 3);
}

TEST(UsbFirmwareUpdate, AnotherLoggerFirstThenTheRightOne) {
  FlowRun run;
  UsbLoggers usb(run.time);
  auto emu = usb.add(kSerial);
  EmuSetup other_setup;
  other_setup.version = other_setup.version_after_update;
  auto other = usb.add(kOtherSerial, other_setup);
  const bool ok = run_firmware_update(usb.open(emu), run.firmware.install, "  " + std::string(kSerial) + " \t",
                                      usb.reopen({other, emu}), run.timings, nullptr, run.console, run.time.flow());
  EXPECT_TRUE(ok);
  EXPECT_NE(run.out.str().find("Initializing KOLVEN... "), std::string::npos);
  EXPECT_EQ(run.out.str().find("Error"), std::string::npos);
  // The other logger was asked who it is, and not accepted.
  EXPECT_GE(usb.reopens, 2);
}

TEST(UsbFirmwareUpdate, UnknownSerialTakesTheFirstLogger) {
  for (const std::string serial : {"     Serial Number: Not set", "", "  "}) {
    FlowRun run;
    UsbLoggers usb(run.time);
    auto emu = usb.add(kSerial);
    EmuSetup other_setup;  // still on the old version
    auto other = usb.add(kOtherSerial, other_setup);
    const bool ok = run_firmware_update(usb.open(emu), run.firmware.install, serial, usb.reopen({other, emu}),
                                        run.timings, nullptr, run.console, run.time.flow());
    EXPECT_FALSE(ok) << serial;
    EXPECT_NE(run.out.str().find("The logger reconnected with firmware 3.7.2, not 3.8.0: the update did not take\n"),
              std::string::npos)
        << run.out.str();
  }
}

TEST(UsbFirmwareUpdate, OldFirmwareDidNotTake) {
  FlowRun run;
  UsbLoggers usb(run.time);
  EmuSetup s;
  s.version_after_update = s.version;
  auto emu = usb.add(kSerial, s);
  const bool ok = run_firmware_update(usb.open(emu), run.firmware.install, kSerial, usb.reopen({emu}), run.timings,
                                      nullptr, run.console, run.time.flow());
  EXPECT_FALSE(ok);
  EXPECT_EQ(run.out.str(), "Updating KOLVEN firmware... " + std::string(7, ' ') + "[  OK   ]\n" +
                               "Initializing KOLVEN... " + std::string(12, ' ') + "[ Error ]\n" +
                               "The logger reconnected with firmware 3.7.2, not 3.8.0: the update did not take\n");
}

TEST(UsbFirmwareUpdate, NeverBack) {
  FlowRun run;
  UsbLoggers usb(run.time);
  auto emu = usb.add(kSerial);
  const auto start = run.time.clock.now();
  const bool ok = run_firmware_update(usb.open(emu), run.firmware.install, kSerial, usb.reopen({}), run.timings,
                                      nullptr, run.console, run.time.flow());
  EXPECT_FALSE(ok);
  EXPECT_NE(run.out.str().find("Initializing KOLVEN... " + std::string(12, ' ') +
                               "[ Wait  ]\nThe logger has not come back yet. It may still be updating. Leave it "
                               "plugged in for 10 minutes, then check it with `info`.\n"),
            std::string::npos)
      << run.out.str();
  // It kept trying for the whole come-back limit, one poll interval apart.
  EXPECT_GE(run.time.clock.now() - start, run.timings.come_back_limit);
  EXPECT_EQ(usb.reopens, 180);
}

TEST(UsbFirmwareUpdate, NoIdentityAfterTheRestart) {
  FlowRun run;
  UsbLoggers usb(run.time);
  auto emu = usb.add(kSerial);
  ReopenLogger reopen = [&]() -> std::shared_ptr<LoggerLink> {
    if (!emu->present()) return nullptr;
    auto link = usb.open(emu);
    usb.faces.back()->unplug();
    return link;
  };
  const auto start = run.time.clock.now();
  const bool ok = run_firmware_update(usb.open(emu), run.firmware.install, kSerial, reopen, run.timings, nullptr,
                                      run.console, run.time.flow());
  EXPECT_FALSE(ok);
  const std::string out = run.out.str();
  EXPECT_NE(out.find("Initializing KOLVEN... " + std::string(12, ' ') +
                     "[ Error ]\nThe logger reconnected but did not answer: "),
            std::string::npos)
      << out;
  // A logger that is restarting does not answer for a while: it is asked
  // again until the come-back limit.
  EXPECT_GE(run.time.clock.now() - start, run.timings.come_back_limit);
}

// A USB logger that never leaves and keeps its old version may still
// restart: its old version is the verdict only at the come-back limit, as
// in the desktop program.
TEST(UsbFirmwareUpdate, NeverLeavingOnTheOldVersionWaitsForTheLimit) {
  FlowRun run;
  UsbLoggers usb(run.time);
  EmuSetup s;
  s.restarts_after_update = false;
  auto emu = usb.add(kSerial, s);
  const auto start = run.time.clock.now();
  const bool ok = run_firmware_update(usb.open(emu), run.firmware.install, kSerial, usb.reopen({emu}), run.timings,
                                      nullptr, run.console, run.time.flow());
  EXPECT_FALSE(ok);
  EXPECT_TRUE(run.out.str().ends_with(
      "[ Error ]\nThe logger reconnected with firmware 3.7.2, not 3.8.0: the update did not take\n"))
      << run.out.str();
  EXPECT_GE(run.time.clock.now() - start, run.timings.come_back_limit);
}

// A USB link whose logger restarts before the answer to the last step gets out.
class ReplyLostAtTheEnd : public usb_ops::UsbLink {
 public:
  ReplyLostAtTheEnd(std::shared_ptr<kvusb::UsbLogger> logger, Sleeper sleeper, testkit::emu::UsbFace& face)
      : UsbLink(std::move(logger), std::move(sleeper)), face_(face) {}
  Result<std::optional<std::uint16_t>> update_firmware(std::span<const std::uint8_t> image,
                                                       const Progress& progress) override {
    return UsbLink::update_firmware(image, [&](std::uint64_t done, std::uint64_t total) {
      if (done == total) face_.stall_next();
      if (progress) progress(done, total);
    });
  }

 private:
  testkit::emu::UsbFace& face_;
};

TEST(UsbFirmwareUpdate, TransferErrorAfterTheLastByteStillCounts) {
  FlowRun run;
  UsbLoggers usb(run.time);
  auto emu = usb.add(kSerial);
  usb.faces.push_back(std::make_shared<testkit::emu::UsbFace>(emu, testkit::usb::FakeDeviceOptions{}, &run.time.clock));
  auto face = usb.faces.back();
  auto link = std::make_shared<ReplyLostAtTheEnd>(
      std::make_shared<kvusb::UsbLogger>(face->device()->make_pipe(), kvusb::UsbSettings{}), run.time.sleeper(), *face);
  // The same failure is an error when the link reports it directly.
  const bool ok = run_firmware_update(link, run.firmware.install, kSerial, usb.reopen({emu}), run.timings, nullptr,
                                      run.console, run.time.flow());
  EXPECT_TRUE(ok) << run.out.str();
  EXPECT_EQ(run.out.str().rfind("Updating KOLVEN firmware... " + std::string(7, ' ') + "[  OK   ]\nInitializing", 0),
            0u)
      << run.out.str();
}

// A USB logger that does not leave the bus after the update, or answers
// the last step with a device status.
class Lingering : public usb_ops::UsbLink {
 public:
  using UsbLink::UsbLink;
  bool is_connected() override {
    ++connected_checks;
    return true;
  }
  int connected_checks = 0;
};

class RefusesAtTheEnd : public usb_ops::UsbLink {
 public:
  using UsbLink::UsbLink;
  Result<std::optional<std::uint16_t>> update_firmware(std::span<const std::uint8_t> image,
                                                       const Progress& progress) override {
    if (auto r = UsbLink::update_firmware(image, progress); !r) return r;
    return std::optional<std::uint16_t>(5);
  }
};

TEST(UsbFirmwareUpdate, LoggerThatStaysIsDroppedAfterTheGoAwayLimit) {
  FlowRun run;
  UsbLoggers usb(run.time);
  auto emu = usb.add(kSerial);
  auto link = std::make_shared<Lingering>(usb.open_logger(emu), run.time.sleeper());
  const bool ok = run_firmware_update(link, run.firmware.install, kSerial, usb.reopen({emu}), run.timings, nullptr,
                                      run.console, run.time.flow());
  EXPECT_TRUE(ok) << run.out.str();
  // Checked every 250 ms for 30 s, then given up on.
  EXPECT_EQ(std::count(run.time.sleeps.begin(), run.time.sleeps.end(), Millis{250}), 120);
  EXPECT_EQ(link->connected_checks, 120);
  EXPECT_EQ(usb.reopens, 1);  // the emulator was back long before
}

TEST(UsbFirmwareUpdate, DeviceStatusIsAnError) {
  FlowRun run;
  UsbLoggers usb(run.time);
  auto emu = usb.add(kSerial);
  auto link = std::make_shared<RefusesAtTheEnd>(usb.open_logger(emu), run.time.sleeper());
  const bool ok = run_firmware_update(link, run.firmware.install, kSerial, usb.reopen({emu}), run.timings, nullptr,
                                      run.console, run.time.flow());
  EXPECT_FALSE(ok);
  EXPECT_EQ(run.out.str(), "Updating KOLVEN firmware... " + std::string(7, ' ') + "[ Error ]\nError code: 5\n");
  EXPECT_EQ(usb.reopens, 0);
}

TEST(UsbFirmwareUpdate, RefusedImageIsAnError) {
  FlowRun run;
  UsbLoggers usb(run.time);
  auto emu = usb.add(kSerial);
  const Bytes too_big(524289, 1);
  FirmwareToInstall fw{too_big, 3, 8, 0};
  const bool ok = run_firmware_update(usb.open(emu), fw, kSerial, usb.reopen({emu}), run.timings, nullptr,
                                      run.console, run.time.flow());
  EXPECT_FALSE(ok);
  EXPECT_EQ(run.out.str(), "Updating KOLVEN firmware... " + std::string(7, ' ') +
                               "[ Error ]\nError: firmware image is 524289 bytes; the limit is 524288\n");
  EXPECT_EQ(usb.reopens, 0);
}

// ---- firmware update over the network --------------------------------------

struct TcpLoggers {
  explicit TcpLoggers(const std::string& serial, EmuSetup s = {}) : emu(logger_setup(serial, std::move(s))) {}
  std::shared_ptr<LoggerLink> connect() { return emu.connect(); }
  ReopenLogger reopen(std::vector<testing::EmuTcp*> order) {
    return [this, order, next = std::size_t{0}]() mutable -> std::shared_ptr<LoggerLink> {
      ++reopens;
      if (next >= order.size()) return nullptr;
      return order[next++]->connect();
    };
  }
  FlowTime flow() {
    return {[this](Millis d) {
              flow_sleeps.push_back(d);
              emu.clock.advance(d);
            },
            &emu.clock};
  }
  testing::EmuTcp emu;
  std::vector<Millis> flow_sleeps;
  int reopens = 0;
};

TEST(NetworkFirmwareUpdate, SameConnectionFirst) {
  TcpLoggers tcp(kSerial);
  FlowRun run;
  const bool ok = run_firmware_update(tcp.connect(), run.firmware.install, kSerial, tcp.reopen({}), run.timings,
                                      nullptr, run.console, tcp.flow());
  EXPECT_TRUE(ok) << run.out.str();
  EXPECT_EQ(run.out.str(), "Updating KOLVEN firmware... " + std::string(7, ' ') + "[  OK   ]\n" +
                               "Initializing KOLVEN... " + std::string(12, ' ') + "[  OK   ]\n");
  EXPECT_EQ(tcp.reopens, 0);
  // No wait for the logger to leave a network; only the settle delay.
  EXPECT_EQ(tcp.flow_sleeps, (std::vector<Millis>{Millis{1000}}));
}

TEST(NetworkFirmwareUpdate, OldFirmwareDidNotTake) {
  EmuSetup s;
  s.version_after_update = s.version;
  TcpLoggers tcp(kSerial, s);
  FlowRun run;
  const bool ok = run_firmware_update(tcp.connect(), run.firmware.install, kSerial, tcp.reopen({}), run.timings,
                                      nullptr, run.console, tcp.flow());
  EXPECT_FALSE(ok);
  EXPECT_NE(run.out.str().find("[ Error ]\nThe logger reconnected with firmware 3.7.2, not 3.8.0: the update did "
                               "not take\n"),
            std::string::npos)
      << run.out.str();
}

TEST(NetworkFirmwareUpdate, AnotherLoggerAtTheAddressThenTheRightOne) {
  // The updated logger answers with another serial text than the one read
  // before (another logger took its address); reopening by host then
  // reaches the right one, already on the new version.
  TcpLoggers tcp(kOtherSerial);
  EmuSetup right;
  right.version = right.version_after_update;
  testing::EmuTcp right_logger(logger_setup(kSerial, right));
  FlowRun run;
  const bool ok = run_firmware_update(tcp.connect(), run.firmware.install, kSerial, tcp.reopen({&right_logger}),
                                      run.timings, nullptr, run.console, tcp.flow());
  EXPECT_TRUE(ok) << run.out.str();
  EXPECT_EQ(tcp.reopens, 1);
}

TEST(NetworkFirmwareUpdate, NeverBackWaits) {
  TcpLoggers tcp(kOtherSerial);
  FlowRun run;
  const bool ok = run_firmware_update(tcp.connect(), run.firmware.install, kSerial, tcp.reopen({}), run.timings,
                                      nullptr, run.console, tcp.flow());
  EXPECT_FALSE(ok);
  EXPECT_NE(run.out.str().find("[ Wait  ]\nThe logger has not come back yet."), std::string::npos) << run.out.str();
  // The first second went on asking the old connection who it is.
  EXPECT_EQ(tcp.reopens, 179);
}

TEST(NetworkFirmwareUpdate, RefusedUpdateShowsTheErrorText) {
  TcpLoggers tcp(kSerial);
  FlowRun run;
  const bool ok = run_firmware_update(tcp.connect(), FirmwareToInstall{}, kSerial, tcp.reopen({}), run.timings,
                                      nullptr, run.console, tcp.flow());
  EXPECT_FALSE(ok);
  EXPECT_EQ(run.out.str(), "Updating KOLVEN firmware... " + std::string(7, ' ') +
                               "[ Error ]\nError: invalid argument: empty firmware image\n");
}

// ---- configuration send ------------------------------------------------------

TEST(ConfigurationSend, ThreeOutcomes) {
  testing::EmuLink emu;
  const Bytes image(300, 5);
  struct Case {
    Result<std::uint16_t> answer;
    bool ok;
    std::string printed;
  };
  const Case cases[] = {
      {std::uint16_t{0}, true, "Configuration sent successfully\n"},
      {std::uint16_t{2}, false, "Configuration is not accepted\n"},
      {std::unexpected(LinkError(LinkError::NotAvailable{"configuration upload"})), false,
       "Configuration sending failed\nconfiguration upload is not available over this connection\n"},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    Console console(out);
    std::size_t sent = 0;
    const SendConfig send = [&](std::span<const std::uint8_t> bytes, const Progress& progress) {
      sent = bytes.size();
      if (progress) progress(bytes.size(), bytes.size());
      return c.answer;
    };
    EXPECT_EQ(report_configuration_send(*emu.link, send, image, console), c.ok);
    EXPECT_EQ(out.str(), c.printed);
    EXPECT_EQ(sent, image.size());
  }
}

TEST(ConfigurationSend, OverUsbToTheEmulator) {
  testing::EmuLink emu;
  std::ostringstream out;
  Console console(out);
  Bytes image(1000);
  std::iota(image.begin(), image.end(), std::uint8_t{1});
  auto* link = emu.link.get();
  const SendConfig send = [link](std::span<const std::uint8_t> b, const Progress& p) { return link->send_config(b, p); };
  EXPECT_TRUE(report_configuration_send(*emu.link, send, image, console));
  EXPECT_EQ(out.str(), "Configuration sent successfully\n");
  EXPECT_EQ(emu.emulator->state().config, image);
}

TEST(ConfigurationSend, NetworkSendWarnsFirst) {
  testing::EmuTcp emu;
  auto link = emu.connect();
  ASSERT_TRUE(link);
  std::ostringstream out;
  Console console(out);
  Bytes image(1000, 9);
  const SendConfig send = [&](std::span<const std::uint8_t> b, const Progress& p) { return link->send_config(b, p); };
  EXPECT_TRUE(report_configuration_send(*link, send, image, console));
  EXPECT_EQ(out.str(), std::string(wifi::kPlainConfigurationWarning) + "\nConfiguration sent successfully\n");
  EXPECT_EQ(emu.emulator->state().config, image);
}

}  // namespace
}  // namespace kolven_link::console
