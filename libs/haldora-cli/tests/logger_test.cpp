/*
 * Runs the logger commands from their argument words to their printed text and exit code, against
 * emulated loggers on a USB bus (UsbRig) or behind local TCP ports (TcpRig). A test fills an
 * EmuSetup, hands it to a rig, calls run() and then checks the output, the code and what reached
 * the emulator. The emulator works on its own copy of the setup, so the setup must be complete
 * before that, and the test's copy still shows the state before the command. Both rigs own a Keys
 * object whose key place is passed to the program's services. Other tests call single functions
 * directly or use fake services without a logger.
 */
#include "haldora_cli/logger.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>
#include <optional>
#include <thread>

#include "fake_services.hpp"
#include "haldora_cli/interrupt.hpp"
#include "haldora_services/rsa_keys.hpp"
#include "kolven_link/diag.hpp"
#include "kolven_link/wifi.hpp"
#include "platform/atomic_file.hpp"
#include "testkit/emu/logger_emulator.hpp"
#include "testkit/emu/tcp_face.hpp"
#include "testkit/emu/usb_bus.hpp"
#include "testkit/firmware_image.hpp"
#include "testkit/manual_clock.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/zve_fixture.hpp"
#include "testkit/zvd_config.hpp"
#include "zvd/zvd.hpp"
#include "zvd/zve.hpp"

namespace haldora_cli::logger {
namespace {

using testing::run_line;
using testkit::emu::EmuSetup;
using testkit::emu::LoggerEmulator;
using testkit::emu::PluggedDevice;
using Bytes = std::vector<std::uint8_t>;

// What a successful unlock must yield: lock() encrypts these bytes into the challenge and stores
// them in the clear as the answer the emulator expects.
const Bytes kSecret{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa};

// Page 2 and the identity page of a logger with this serial number.
void set_serial(EmuSetup& s, std::uint32_t serial) {
  s.serial = serial;
  s.page2 = {};
  const std::uint8_t lengths[] = {1, 1, 2, 4, 10, 24};
  std::copy(std::begin(lengths), std::end(lengths), s.page2.begin());
  // Clears whatever the page held, so a test that wants other identity bytes has to change them
  // after this call.
  s.identity_page = {};
  // This byte selects the model and with it the prefix of the serial text; one test below sets it
  // to 2 to get the same digits under another prefix.
  s.identity_page[0] = 1;
  // The serial goes into bytes 4 to 7, lowest byte first: 1234 is 0x04D2 and is stored as D2 04 00
  // 00.
  for (int i = 0; i < 4; ++i) s.identity_page[4 + i] = static_cast<std::uint8_t>(serial >> (8 * i));
}

// Keeps order and repeats, so that a test can count how often a code was sent.
std::vector<std::uint16_t> codes_of(const std::vector<std::pair<std::uint16_t, Bytes>>& sent) {
  std::vector<std::uint16_t> out;
  for (const auto& [code, payload] : sent) out.push_back(code);
  return out;
}

// The owner's key pair, the logger's challenge under it, the key as a .wsk
// file and a key place whose active key is (optionally) the owner's.
struct Keys {
  // Has to stay the first member: the two paths below are built from it while the object is being
  // initialised.
  testkit::TempDir tmp;
  // Key number 0 is the same in each Keys object. That is why a temporary Keys{} can lock a setup
  // which the key file of a different rig then unlocks.
  zvd::zve::RsaPrivateKey owner = *zvd::zve::RsaPrivateKey::adopt(testkit::zve_fixture::rsa_key(1024, 0));
  std::filesystem::path wsk = tmp / "owner.wsk";
  std::filesystem::path place = tmp / "keys";

  Keys() {
    // The key file exists from the start, but the key place stays empty until store_active() is
    // called. A locked logger therefore meets no usable key unless the test provides one.
    const auto blob = zvd::zve::key_to_blob(owner);
    if (!platform::atomic_file::write_file(wsk, std::as_bytes(std::span(blob)))) throw std::runtime_error("wsk");
  }
  // Puts the owner's key where the program looks when no --key is given. The place is read during
  // run(), so this may be called after the logger has been plugged in, but must come before the
  // command.
  void store_active() {
    haldora_services::rsa_keys::KeyPlace p{place};
    if (!zvd::zve::import_container_key(p.store(), haldora_services::rsa_keys::kActiveContainer, owner)) {
      throw std::runtime_error("store");
    }
  }
  // Changes the setup only, so it must be called before the setup is handed to a rig. The
  // challenge is the secret under the owner's RSA key, and a program without that key cannot work
  // out the answer.
  void lock(EmuSetup& s) const {
    s.locked = true;
    const auto c = testkit::zve_fixture::rsa_wrap(owner.evp(), kSecret);
    std::copy(c.begin(), c.end(), s.challenge.begin());
    std::copy(kSecret.begin(), kSecret.end(), s.unlock_answer.begin());
  }
};

// Pauses short enough for tests; the PC clock is the real one.
console::SystemConsoleServices::Waits short_waits() {
  console::SystemConsoleServices::Waits w;
  w.format_settle = std::chrono::milliseconds(50);
  w.reflash.poll_interval = std::chrono::milliseconds(5);
  w.reflash.settle_delay = std::chrono::milliseconds(5);
  // A logger that never returns costs a test about this long, so the case with an hour's restart
  // still ends quickly.
  w.reflash.come_back_limit = std::chrono::milliseconds(400);
  w.reflash.go_away_limit = std::chrono::milliseconds(300);
  return w;
}

// Loggers on an emulated USB bus, reached through the program's own services.
struct UsbRig {
  Keys keys;
  // The bus holds this clock's address and the emulators are given it too. It is declared before
  // them so that it is destroyed after them.
  testkit::ManualClock clock;
  testkit::emu::EmulatedUsbBus bus{&clock};
  // Holds the loggers added by plug() in that order. Busy devices are not entered here, so
  // positions in this list can differ from the bus indices that plug() returns.
  std::vector<std::shared_ptr<LoggerEmulator>> loggers;

  std::size_t plug(EmuSetup setup, std::uint16_t product = 0x07c2, std::optional<std::string> usb_serial = {}) {
    PluggedDevice d;
    // Ports count from 1 in plugging order, which gives each logger its own place on the bus.
    d.ports = {static_cast<std::uint8_t>(loggers.size() + 1)};
    d.product_id = product;
    d.options.serial = std::move(usb_serial);
    d.logger = std::make_shared<LoggerEmulator>(std::move(setup), clock);
    // The rig keeps a share of the emulator so that tests can read its state after a command. This
    // has to happen before the move below, which empties d.
    loggers.push_back(d.logger);
    return bus.plug(std::move(d));
  }
  // A logger another program holds: listed, but opening it is refused.
  void plug_busy(std::uint16_t product = 0x07c2) {
    PluggedDevice d;
    // Ports from 100 upwards cannot meet the small numbers that plug() hands out.
    d.ports = {static_cast<std::uint8_t>(100 + loggers.size())};
    d.product_id = product;
    bus.plug(std::move(d));
  }
  // A test may change these before run(); services() copies them into each new object it makes.
  console::SystemConsoleServices::Waits waits = short_waits();
  console::SystemConsoleServices services() {
    console::SystemConsoleServices s(bus, {}, keys.place);
    s.set_waits(waits);
    return s;
  }
  testing::RunResult run(std::vector<std::string> args) {
    // The services are made anew for each command while the bus and its loggers stay, so a second
    // run sees what the first one did to the logger but nothing the program kept in memory.
    const auto s = services();
    return run_line(std::move(args), s);
  }
};

TEST(SerialMatches, Cases) {
  struct Case {
    const char* requested;
    const char* found;
    bool match;
  };
  // Plain digits, with or without a plus sign, are compared by value with the number in the found
  // serial, so 1234 fits KV-0001234 but not KV-1001234. Other text has to match as a whole,
  // ignoring case and outer spaces. 18446744073709551616 is 2^64, one more than 64 bits hold, and
  // so matches nothing, not even the same digits.
  const Case cases[] = {
      {"1234", "KV-0001234", true},      {"0001234", "KV-0001234", true},   {"+1234", "KV-0001234", true},
      {"kv-0001234", "KV-0001234", true}, {"  1234 ", " KV-0001234 ", true}, {"", "KV-0001234", false},
      {"   ", "KV-0001234", false},      {"1234", "KV-1001234", false},     {"+", "KV-0001234", false},
      {"-1234", "KV-0001234", false},    {"1234", "KV-ABC", false},         {"KV-ABC", "kv-abc", true},
      {"12x", "KV-12", false},           {"18446744073709551616", "KV-18446744073709551616", false},
      {"99999999999999999999", "KV-1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(serial_matches(c.requested, c.found), c.match) << c.requested << " / " << c.found;
}

TEST(ResolveTarget, Options) {
  using console::CommandOption;
  struct Case {
    std::vector<CommandOption> options;
    std::expected<LoggerTarget, std::string> target;
  };
  // Of several values the first one counts, so 12 and 13 give 12. The messages repeat the option
  // as it was typed, -wifi with one dash included.
  const Case cases[] = {
      {{}, console::UsbTarget{}},
      {{{"SERIAL", "--serial", {"12", "13"}}}, console::UsbTarget{"12"}},
      {{{"WIFI", "--wifi", {"10.0.0.9"}}}, console::NetworkTarget{"10.0.0.9"}},
      {{{"SERIAL", "--serial", {}}}, std::unexpected("--serial needs a value: the logger's serial number")},
      {{{"WIFI", "-wifi", {}}}, std::unexpected("-wifi needs a value: the logger's address")},
      {{{"SERIAL", "--serial", {"1"}}, {"WIFI", "--wifi", {"h"}}},
       std::unexpected("Use either --serial or --wifi, not both")},
  };
  // Comparing the whole expected object covers both outcomes: the right kind of target with its
  // text, or the exact message.
  for (const auto& c : cases) EXPECT_EQ(resolve_target(c.options), c.target);
}

TEST(UsbOpening, TableOfCases) {
  EmuSetup a;
  set_serial(a, 1234);
  EmuSetup b;
  // Ends in the digits of the other serial, so a comparison by ending would find both loggers for
  // 1234.
  set_serial(b, 1001234);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool two_loggers;
    std::string expected_start;  // of the whole output
  };
  // The last row has one logger and a serial of two spaces. That must not count as no choice and
  // open the only logger; the spaces come back unchanged in the message, between its own two.
  const Case cases[] = {
      {"two, none chosen", {"info"}, true, "KOLVEN is not connected\nSeveral loggers are connected ("},
      {"digits", {"info", "--serial", "1234"}, true, "Logger\n"},
      {"whole number", {"info", "--serial", "1001234"}, true, "Logger\n"},
      {"no match", {"info", "--serial", "777"}, true, "KOLVEN is not connected\nNo USB logger with serial number 777 (found: "},
      {"spaces", {"info", "--serial", "  "}, false, "KOLVEN is not connected\nNo USB logger with serial number    (found: "},
  };
  for (const auto& c : cases) {
    UsbRig rig;
    rig.plug(a);
    if (c.two_loggers) rig.plug(b);
    const auto r = rig.run(c.args);
    // The lists of found loggers that follow are left out here; FoundListNamesBoth looks at one of
    // them.
    EXPECT_TRUE(r.out.starts_with(c.expected_start)) << c.name << "\n" << r.out;
    // The expected text also tells success from failure: output that begins with the report goes
    // with exit code 0, the others with 1.
    EXPECT_EQ(r.code, c.expected_start == "Logger\n" ? 0 : 1) << c.name;
  }
}

TEST(UsbOpening, ChosenLoggerIsTheOneNamed) {
  UsbRig rig;
  EmuSetup a;
  set_serial(a, 1234);
  EmuSetup b;
  set_serial(b, 1001234);
  // The clock tells the two loggers apart once one is open: the first keeps the emulator's
  // default, which ReopenAfterRestart expects to be 0x5f000000.
  b.clock = 0x60000000;
  rig.plug(a);
  rig.plug(b);
  const auto s = rig.services();
  auto link = s.open_logger(console::UsbTarget{"1001234"});
  ASSERT_TRUE(link) << link.error();
  auto clock = (*link)->read_clock();
  ASSERT_TRUE(clock);
  EXPECT_EQ(*clock, 0x60000000u);
}

TEST(UsbOpening, ReopenAfterRestart) {
  struct Case {
    const char* name;
    bool two;
    const char* serial;
    std::optional<std::uint32_t> clock;  // of the logger reopened; none: none reopened
  };
  // After a restart the logger is looked up by the serial it had before. If that is gone, a single
  // logger on the bus is taken as the same one, but among two the choice would be a guess, so none
  // is opened.
  const Case cases[] = {
      {"named", true, "1001234", 0x60000000u},
      {"named by digits", true, "1234", 0x5f000000u},
      {"serial changed, one logger", false, "999", 0x5f000000u},
      {"serial changed, two loggers", true, "999", std::nullopt},
  };
  for (const auto& c : cases) {
    UsbRig rig;
    EmuSetup a;
    set_serial(a, 1234);
    rig.plug(a);
    if (c.two) {
      EmuSetup b;
      set_serial(b, 1001234);
      b.clock = 0x60000000;
      rig.plug(b);
    }
    const auto s = rig.services();
    // The target names no serial here, so the remembered serial alone has to pick the logger.
    auto link = s.reopen_logger(console::UsbTarget{}, c.serial);
    if (!c.clock) {
      EXPECT_EQ(link, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(link, nullptr) << c.name;
    // A clock that cannot be read becomes 0, which no row expects, so a failed read shows up as a
    // mismatch.
    EXPECT_EQ(link->read_clock().value_or(0), *c.clock) << c.name;
  }
}

TEST(UsbOpening, FoundListNamesBoth) {
  UsbRig rig;
  EmuSetup a;
  set_serial(a, 1234);
  EmuSetup b;
  set_serial(b, 1001234);
  rig.plug(a);
  rig.plug(b);
  const auto s = rig.services();
  auto none = s.open_logger(console::UsbTarget{});
  ASSERT_FALSE(none);
  // The two searches together fix the form of the list: serials in plugging order, a comma between
  // them, then the closing bracket and the advice.
  EXPECT_NE(none.error().find("0001234, "), std::string::npos) << none.error();
  EXPECT_NE(none.error().find("1001234). Choose one with --serial."), std::string::npos) << none.error();
  EXPECT_EQ(none.error().find('\n'), std::string::npos);
}

TEST(UsbOpening, SeveralLoggersMatchingTheDigitsOpenNone) {
  UsbRig rig;
  EmuSetup a;
  set_serial(a, 1234);
  a.identity_page[0] = 1;
  EmuSetup b;
  set_serial(b, 1234);
  b.identity_page[0] = 2;  // another model: the same digits under another prefix
  rig.plug(a);
  rig.plug(b);
  const auto s = rig.services();
  // Both serials have the value 1234 and differ in their prefix only. Opening either would be a
  // guess, so the call has to fail and ask for the whole serial number, which is unique.
  auto r = s.open_logger(console::UsbTarget{"1234"});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Several loggers match serial number 1234 (")) << r.error();
  EXPECT_TRUE(r.error().ends_with("). Give the whole serial number.")) << r.error();
}

TEST(UsbOpening, BusyAndAbsentLoggers) {
  {
    UsbRig rig;
    // The busy device is the only one on the bus, so the message has to explain the failure
    // instead of saying that no logger was found. The system's own error line follows it.
    rig.plug_busy();
    const auto r = rig.run({"info"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out,
              "KOLVEN is not connected\nA KOLVEN logger is attached but could not be opened: another program "
              "(HALDORA?) is using it. Close it and try again.\nPID 07C2: cannot open USB device: Access denied "
              "(insufficient permissions)\n");
  }
  {
    UsbRig rig;
    EmuSetup old;
    set_serial(old, 55);
    // A device under this product id is not taken for a supported logger: the output equals that
    // of the empty bus in the last block.
    rig.plug(old, 0x0d97);
    const auto r = rig.run({"diag"});
    EXPECT_EQ(r.out, "KOLVEN is not connected\nNo KOLVEN logger found on USB\n");
    EXPECT_EQ(r.code, 1);
  }
  {
    UsbRig rig;
    const auto r = rig.run({"info"});
    EXPECT_EQ(r.out, "KOLVEN is not connected\nNo KOLVEN logger found on USB\n");
  }
}

TEST(ClassifyOpenFailures, BusyWords) {
  // Wording from different systems has to be recognised, in either case of letters. The last row
  // guards the number's end: "error 50" must not be read as error 5.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"PID 07C2: cannot open USB device: Access denied (insufficient permissions)", true},
      {"PID 07C2: os error 5", true},
      {"PID 0F14: Resource busy", true},
      {"PID 0F14: (error 32)", true},
      {"PID 0F14: SHARING VIOLATION", true},
      {"PID 0F14: device no longer present", false},
      {"PID 0F14: error 50)", false},
  };
  for (const auto& [line, busy] : cases) {
    const std::vector<std::string> lines{line};
    const auto text = classify_open_failures(lines);
    EXPECT_EQ(text.starts_with("A KOLVEN logger is attached"), busy) << line;
    // The original line is kept as the last one, so the system's reason stays visible whichever
    // explanation comes first.
    EXPECT_TRUE(text.ends_with("\n" + line)) << line;
  }
}

TEST(KeySource, KeyIsAskedOnceAndOnlyOnAChallenge) {
  Keys keys;
  const auto challenge = testkit::zve_fixture::rsa_wrap(keys.owner.evp(), kSecret);
  // A 1024-bit RSA key gives a challenge of exactly 128 bytes, which fills the array.
  std::array<std::uint8_t, 128> c{};
  std::copy(challenge.begin(), challenge.end(), c.begin());
  int calls = 0;
  auto owner = haldora_services::rsa_keys::key_from_privatekeyblob(zvd::zve::key_to_blob(keys.owner));
  ASSERT_TRUE(owner);
  auto shared = std::make_shared<const haldora_services::rsa_keys::OwnerKey>(std::move(*owner));
  // The key arrives through a callback and not as a value. Building the answerer must leave the
  // counter at 0, so a logger without a lock never causes the key to be read.
  ChallengeAnswerer answerer([&]() -> OwnerKeyPtr {
    ++calls;
    return shared;
  }, false);
  EXPECT_EQ(calls, 0);
  // Copied before the first challenge, when no key has been fetched. The counter can stay at 1 for
  // both objects only if they share the place where the key is kept.
  const auto copy = answerer;
  EXPECT_EQ(answer_challenge(answerer, c), std::optional<std::vector<std::uint8_t>>(kSecret));
  EXPECT_EQ(answer_challenge(copy, c), std::optional<std::vector<std::uint8_t>>(kSecret));
  EXPECT_EQ(calls, 1);

  ChallengeAnswerer none([&]() -> OwnerKeyPtr {
    ++calls;
    return nullptr;
  }, false);
  EXPECT_EQ(answer_challenge(none, c), std::nullopt);
  // The second question has to use the remembered empty result: the counter goes from 1 to 2 over
  // both calls, not to 3.
  EXPECT_EQ(answer_challenge(none, c), std::nullopt);
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(none.signer().explicit_key_choice);
}

TEST(KeySource, KeyFileProblemsStopBeforeOpening) {
  UsbRig rig;
  EmuSetup a;
  set_serial(a, 1234);
  const auto index = rig.plug(a);
  const auto junk = rig.keys.tmp.write("junk.wsk", "junk");
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out;
  };
  const auto missing = (rig.keys.tmp / "none.wsk").string();
  // Rows with an empty text are usage errors. Their output holds more than the one message, so the
  // loop searches it for that sentence and compares the others as a whole.
  const Case cases[] = {
      {{"info", "--key", missing}, 1,
       "Key file " + missing + ": " + std::make_error_code(std::errc::no_such_file_or_directory).message() + "\n"},
      {{"info", "--key", junk.string()}, 1,
       "Key file " + junk.string() + ": not a usable RSA private key: not a PRIVATEKEYBLOB\n"},
      {{"diag", "--key"}, 2, ""},
  };
  for (const auto& c : cases) {
    const auto r = rig.run(c.args);
    EXPECT_EQ(r.code, c.code);
    if (!c.out.empty()) {
      EXPECT_EQ(r.out, c.out);
    } else {
      EXPECT_NE(r.out.find("--key needs a value: the key file"), std::string::npos) << r.out;
    }
  }
  // No write was recorded, so all three problems were found before the program sent anything to
  // the logger, although one was plugged in and ready.
  EXPECT_TRUE(rig.bus.face(index)->device()->written(0x02).empty());
}

TEST(InfoCommand, UnlockedLoggerOverUsb) {
  UsbRig rig;
  EmuSetup a;
  set_serial(a, 1234);
  rig.plug(a);
  const auto r = rig.run({"info"});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_TRUE(r.out.starts_with("Logger\n")) << r.out;
  EXPECT_NE(r.out.find("USB"), std::string::npos);
  // An unlocked logger gives no reason to speak of unlocking, so neither the progress lines nor
  // the closing sentence about a locked logger may appear.
  EXPECT_EQ(r.out.find("Unlock"), std::string::npos);
  EXPECT_EQ(r.out.find(kLockedSentence), std::string::npos);
}

TEST(InfoCommand, ActiveConfigurationNameOnlyWhenThereIsOne) {
  struct Case {
    const char* name;
    std::size_t config_size;
    bool info_fails;
    bool searched;
  };
  // The name can be looked up only when the logger reports a configuration of more than 0 bytes.
  // In the other two rows the logs must not be searched at all, and info still ends with code 0.
  const Case cases[] = {
      {"configuration present", 64, false, true},
      {"no configuration (size 0)", 0, false, false},
      {"configuration information unreadable", 64, true, false},
  };
  for (const auto& c : cases) {
    UsbRig rig;
    EmuSetup a;
    set_serial(a, 1234);
    a.config_id = {9, 8, 7};
    a.config = Bytes(c.config_size, 0x55);
    testkit::emu::EmuLog log;
    // The log carries the id of the active configuration, and that link lets info show the log's
    // name as the configuration's name.
    log.config_id = a.config_id;
    log.name = "RunWithActiveConfig";
    log.bytes = Bytes(512, 1);
    a.partitions = {{log}};
    // The emulator gives no reply to 0x0a, which makes the question about the active configuration
    // fail.
    if (c.info_fails) a.unanswered = {0x0a};
    const auto index = rig.plug(a);
    const auto r = rig.run({"info"});
    EXPECT_EQ(r.code, 0) << c.name << "\n" << r.out;
    std::size_t log_reads = 0;
    for (const auto& f : rig.bus.face(index)->device()->written(0x02)) {
      // Bytes 3 and 4 of a written frame are taken as the command code, low byte first. Requiring
      // byte 4 to be 0 keeps codes above 0xff from being counted, and the size check comes first
      // because a frame may be shorter.
      if (f.size() >= 5 && (f[3] == 0x10 || f[3] == 0x26) && f[4] == 0) ++log_reads;
    }
    // Counting the requests as well as looking for the name shows that the search was skipped, and
    // not merely that its result was left out.
    EXPECT_EQ(log_reads > 0, c.searched) << c.name;
    EXPECT_EQ(r.out.find("RunWithActiveConfig") != std::string::npos, c.searched) << c.name << "\n" << r.out;
  }
}

TEST(InfoCommand, LockedLoggerWithoutUsableKey) {
  UsbRig rig;
  EmuSetup a;
  set_serial(a, 1234);
  // Neither --key nor store_active() is used in this test, so the lock is met with an empty key
  // place.
  rig.keys.lock(a);
  rig.plug(a);
  const auto r = rig.run({"info"});
  EXPECT_EQ(r.code, 1);
  // The failure comes first, the report with the lock state follows, and the sentence about the
  // locked logger closes the output. Unlike diag, info still prints what it could read.
  EXPECT_TRUE(r.out.starts_with("Unlock failed\n")) << r.out;
  EXPECT_NE(r.out.find(std::string(kolven_link::diag::kLockedText)), std::string::npos) << r.out;
  EXPECT_TRUE(r.out.ends_with(std::string(kLockedSentence) + "\n")) << r.out;
  EXPECT_TRUE(rig.loggers[0]->state().locked);
}

TEST(InfoCommand, LockedLoggerUnlocksWithKeyFileOrStoredKey) {
  for (const bool stored : {false, true}) {
    UsbRig rig;
    EmuSetup a;
    set_serial(a, 1234);
    rig.keys.lock(a);
    rig.plug(a);
    std::vector<std::string> args{"info"};
    // The same setup is unlocked once by naming the key file and once through the active stored
    // key. Both ways have to print the same two opening lines.
    if (stored) {
      rig.keys.store_active();
    } else {
      args = {"info", "--key", rig.keys.wsk.string()};
    }
    const auto r = rig.run(args);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(r.out.starts_with("Device is locked! Attempting to unlock device.\nDevice Unlocked\n")) << r.out;
    EXPECT_FALSE(rig.loggers[0]->state().locked);
  }
}

// Key, key file and challenge made by the openssl program, as an owner
// outside this code base would make them.
TEST(InfoCommand, UnlocksWithAnOpensslMadeKey) {
  // The command's result is not 0 when the shell cannot find the program, and the test then skips
  // itself.
  if (std::system("openssl version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no openssl program";
  testkit::TempDir tmp;
  const auto pem = tmp / "owner.pem";
  const auto wsk = tmp / "owner.wsk";
  const auto secret = tmp.write("secret.bin", std::string(kSecret.begin(), kSecret.end()));
  const auto challenge = tmp / "challenge.bin";
  // The paths go through a shell, so they are put in single quotes.
  const std::string q = "'";
  ASSERT_EQ(std::system(("openssl genrsa -out " + q + pem.string() + q + " 1024 2>/dev/null").c_str()), 0);
  // MSBLOB is openssl's name for the Microsoft key blob layout, the same kind of file that Keys
  // writes and --key reads.
  ASSERT_EQ(std::system(("openssl rsa -in " + q + pem.string() + q + " -outform MSBLOB -out " + q + wsk.string() + q +
                         " 2>/dev/null")
                            .c_str()),
            0);
  // This padding contains random bytes, so the challenge differs from run to run; decrypting it
  // must still give the same ten bytes.
  ASSERT_EQ(std::system(("openssl pkeyutl -encrypt -inkey " + q + pem.string() + q +
                         " -pkeyopt rsa_padding_mode:pkcs1 -in " + q + secret.string() + q + " -out " + q +
                         challenge.string() + q)
                            .c_str()),
            0);
  std::ifstream in(challenge, std::ios::binary);
  const Bytes c((std::istreambuf_iterator<char>(in)), {});
  // The size has to be exact, because the bytes are copied into the setup's fixed challenge array
  // below.
  ASSERT_EQ(c.size(), 128u);

  UsbRig rig;
  EmuSetup a;
  set_serial(a, 1234);
  a.locked = true;
  std::copy(c.begin(), c.end(), a.challenge.begin());
  std::copy(kSecret.begin(), kSecret.end(), a.unlock_answer.begin());
  rig.plug(a);
  const auto r = rig.run({"info", "--key", wsk.string()});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_TRUE(r.out.starts_with("Device is locked! Attempting to unlock device.\nDevice Unlocked\n")) << r.out;
  EXPECT_FALSE(rig.loggers[0]->state().locked);
}

TEST(DiagCommand, LockedLoggerStopsBeforeReading) {
  UsbRig rig;
  EmuSetup a;
  set_serial(a, 1234);
  rig.keys.lock(a);
  a.page3 = {0, 2, 1};
  rig.plug(a);
  const auto r = rig.run({"diag"});
  // The whole output is compared: these two lines and nothing of the diagnostics, in contrast to
  // info, which prints its report for a locked logger as well.
  EXPECT_EQ(r.out, "Unlock failed\n" + std::string(kLockedSentence) + "\n");
  EXPECT_EQ(r.code, 1);
}

TEST(DiagCommand, BoardTypesAndNfc) {
  struct Case {
    const char* name;
    std::array<std::uint8_t, 3> page3_head;
    std::uint8_t board;
    bool nfc_fails;
    bool no_reader_line;
    int code;
  };
  // The first two bytes of page 3 are added modulo 256 to find a start. 0 + 2 gives 2; 100 + 28
  // gives 128, past the page, and counts as no reader; 200 + 58 gives 258, which wraps to 2 and is
  // valid again. Board 2 has no reader even with a valid start.
  const Case cases[] = {
      {"board 2", {0, 2, 1}, 2, false, true, 0},
      {"board 3, NFC question fails", {0, 2, 1}, 3, true, false, 1},
      {"board 3, reader answers", {0, 2, 1}, 3, false, false, 0},
      {"page 3 points past the page", {100, 28, 1}, 3, false, true, 0},
      {"start wraps modulo 256", {200, 58, 1}, 3, false, false, 0},
  };
  for (const auto& c : cases) {
    UsbRig rig;
    EmuSetup a;
    set_serial(a, 1234);
    std::copy(c.page3_head.begin(), c.page3_head.end(), a.page3.begin());
    a.hardware_page[2] = c.board;
    a.diag_info = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Leaves the NFC question without a reply. The board does have a reader, so this is a failure
    // with exit code 1 and not the sentence about a missing reader.
    if (c.nfc_fails) a.unanswered = {0x43};
    const auto index = rig.plug(a);
    const auto r = rig.run({"diag", "--nfc"});
    EXPECT_EQ(r.code, c.code) << c.name << "\n" << r.out;
    EXPECT_NE(r.out.find("Diagnostics (NFC reader)"), std::string::npos) << c.name;
    const std::string no_reader = "This board has no NFC reader; nothing was sent to the logger.\n";
    EXPECT_EQ(r.out.ends_with(no_reader), c.no_reader_line) << c.name << "\n" << r.out;
    std::size_t diag_frames = 0;
    for (const auto& f : rig.bus.face(index)->device()->written(0x02)) {
      if (f.size() >= 5 && (f[3] == 0x43 || f[3] == 0x42) && f[4] == 0) ++diag_frames;
    }
    // Boards with a reader get two diagnostic commands, even when one of them stays unanswered.
    // For the others the count must be 0, which backs up the printed claim that nothing was sent.
    EXPECT_EQ(diag_frames, c.no_reader_line ? 0u : 2u) << c.name;
    if (c.nfc_fails) {
      EXPECT_NE(r.out.find("(could not be read: "), std::string::npos) << r.out;
    }
  }
}

// A logger on the network: the emulator's TCP face on local ports.
struct TcpRig {
  Keys keys;
  std::shared_ptr<LoggerEmulator> logger;
  std::unique_ptr<testkit::emu::TcpFace> face;
  // The port fields further down have initialisers of their own, but those run before this body,
  // so the numbers taken from the face are the ones that stay.
  explicit TcpRig(EmuSetup setup) : logger(std::make_shared<LoggerEmulator>(std::move(setup))) {
    face = std::make_unique<testkit::emu::TcpFace>(logger);
    command_port = face->command_port();
    stream_port = face->stream_port();
  }
  // Kept outside the face, so that run() still has the numbers after a test has destroyed the face
  // to make the host unreachable.
  std::uint16_t command_port = 0;
  std::uint16_t stream_port = 0;
  console::SystemConsoleServices::Waits waits = short_waits();
  testing::RunResult run(std::vector<std::string> args) {
    kolven_link::socket::SocketSettings s;
    s.command_port = command_port;
    s.stream_port = stream_port;
    // Limits each connection attempt and each missing reply to two seconds, so a broken exchange
    // fails the test instead of hanging it.
    s.connect_timeout = std::chrono::seconds(2);
    s.reply_timeout = std::chrono::seconds(2);
    // A stalled sector stream is given up quickly.
    s.sd_receive_timeout = std::chrono::milliseconds(100);
    s.sd_stall_timeout = std::chrono::milliseconds(300);
    s.sd_reconnect_backoff = std::chrono::milliseconds(20);
    // The logger's restart after a firmware update is waited for briefly.
    s.reflash_settle_delay = std::chrono::milliseconds(20);
    s.reflash_reconnect_limit = std::chrono::seconds(1);
    testkit::ManualClock unused;
    // The USB bus is empty, so a network command that looked there by mistake would find no logger
    // and fail.
    testkit::emu::EmulatedUsbBus bus(&unused);
    console::SystemConsoleServices services(bus, s, keys.place);
    services.set_waits(waits);
    return run_line(std::move(args), services);
  }
};

TEST(NetworkCommands, LockedLoggerGetsNoAnswerFromTheStoredKey) {
  EmuSetup a;
  set_serial(a, 1234);
  Keys{}.lock(a);  // every rig holds the same owner key
  TcpRig net(a);
  // The stored key is the right one for this logger. The refusal therefore comes from the
  // connection being a network one, and not from a key that does not fit.
  net.keys.store_active();
  const auto r = net.run({"info", "--wifi", "127.0.0.1"});
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_TRUE(r.out.ends_with(std::string(kLockedSentence) + "\n")) << r.out;
  EXPECT_NE(r.out.find("Wi-Fi (TCP/IP)"), std::string::npos) << r.out;
  const auto codes = codes_of(net.logger->network_commands());
  // Looks at the commands received instead of the printed text: no 0x2a means that the key was
  // held back, not tried and refused.
  EXPECT_EQ(std::count(codes.begin(), codes.end(), std::uint16_t{0x2a}), 0);
  EXPECT_TRUE(net.logger->state().locked);

  // The key file is the user's choice: it answers a networked logger.
  const auto chosen = net.run({"info", "--wifi", "127.0.0.1", "--key", net.keys.wsk.string()});
  EXPECT_EQ(chosen.code, 0) << chosen.out;
  EXPECT_FALSE(net.logger->state().locked);
}

TEST(NetworkCommands, DiagIsUsbOnly) {
  EmuSetup a;
  set_serial(a, 1234);
  TcpRig rig(a);
  // The command fails with a plain reason, since the hardware page it starts from cannot be read
  // over the network.
  const auto r = rig.run({"diag", "--wifi", "127.0.0.1"});
  EXPECT_EQ(r.out, "The hardware page could not be read: the hardware page is not available over this connection\n");
  EXPECT_EQ(r.code, 1);
}

TEST(NetworkCommands, UnreachableHost) {
  EmuSetup a;
  TcpRig rig(a);
  rig.face.reset();  // nothing listens on those ports any more
  const auto r = rig.run({"info", "--wifi", "127.0.0.1"});
  EXPECT_EQ(r.code, 1);
  // Only the host in front of the reason is compared, because the wording after it comes from the
  // system.
  EXPECT_TRUE(r.out.starts_with("KOLVEN is not connected\n127.0.0.1: ")) << r.out;
}

// --- download ---------------------------------------------------------------

Bytes sample_log() {
  std::ifstream f(testkit::source_dir() / "examples" / "sample_1234567_20240305_101530.zvd", std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

// A first sector and the session header sector of an encrypted log.
Bytes encrypted_log() {
  // The result is two sectors, 1024 bytes. Tests that cut streams after 2048 bytes depend on this
  // log being small enough to arrive whole.
  Bytes b(512, 0x11);
  Bytes s(512, 0x5a);
  const std::uint16_t w[] = {16, 1, 24, 10};
  for (int i = 0; i < 4; ++i) {
    // The four words open the second sector, low byte first: 16 becomes 10 00 and 24 becomes 18
    // 00. The rest of the sector keeps its filler.
    s[2 * i] = static_cast<std::uint8_t>(w[i]);
    s[2 * i + 1] = static_cast<std::uint8_t>(w[i] >> 8);
  }
  b.insert(b.end(), s.begin(), s.end());
  return b;
}

// A catalogue entry; `bytes` 0 leaves the content empty (a size-only log of
// the --list table), otherwise the log is a real recording.
testkit::emu::EmuLog emu_log(std::string name, std::size_t bytes, std::uint32_t start, std::uint8_t encrypted = 0) {
  testkit::emu::EmuLog log;
  log.name = std::move(name);
  log.start_time = start;
  // Shows up as the End column of the list, one minute after Start.
  log.value2 = start + 60;
  log.encrypted = encrypted;
  // The number given matters only as zero or not zero. Any other value selects a full content
  // whose length is that of the recording or of encrypted_log(), so emu_log("one", 1000, ...) is
  // not 1000 bytes long.
  if (bytes == 0) return log;
  log.bytes = encrypted != 0 ? encrypted_log() : sample_log();
  return log;
}

// A missing file reads as an empty string, so comparing it with a log's bytes fails without a
// separate check.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename().string());
  // Directory order is unspecified. Tests that use names[0] or names[1] depend on this sorting, in
  // which a leading dot and capitals come before small letters.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(DownloadOptions, UsageTexts) {
  // No logger stands behind these services, which separates the two halves of the test: bad
  // options end with code 2 before any attempt to connect, and good ones go on to fail with code
  // 1.
  testing::FakeServices services;
  struct Case {
    std::vector<std::string> args;
    std::string out;  // the usage line
  };
  // The order of the checks is visible here: --all without a folder complains about the folder
  // only when the selection and partition are valid. A number list may reach 100000 and no
  // further, and a list of commas alone counts as no value.
  const Case cases[] = {
      {{"download"}, "Choose the logs: --list, --all, --last <n> or --log <numbers>"},
      {{"download", "--list", "--all"}, "Use only one of --list, --all, --last and --log"},
      {{"download", "--last"}, "--last needs a value: how many of the newest logs"},
      {{"download", "--last", "0"}, "--last 0: give a number of logs"},
      {{"download", "--last", "x"}, "--last x: give a number of logs"},
      {{"download", "--log", "5-3"}, "5-3 is not a log number"},
      {{"download", "--log", "0"}, "0 is not a log number"},
      {{"download", "--log", "x"}, "x is not a log number"},
      {{"download", "--log", "1-100001"}, "1-100001 is not a log number"},
      {{"download", "--log", ","}, "--log needs a value: the log numbers (see download --list)"},
      {{"download", "--all", "--partition"}, "--partition needs a value: the partition (0-3 or Master, Backup1-3)"},
      {{"download", "--all", "--partition", "4"}, "Unknown partition 4 (use 0-3 or Master, Backup1-3)"},
      {{"download", "--all", "--partition", "Backup 4"}, "Unknown partition Backup 4 (use 0-3 or Master, Backup1-3)"},
      {{"download", "--all"}, "Output folder not specified (-O <folder>)"},
      {{"download", "--all", "-O"}, "-O needs a value: the output folder"},
  };
  for (const auto& c : cases) {
    const auto r = run_line(c.args, services);
    EXPECT_EQ(r.code, 2) << c.out;
    EXPECT_TRUE(r.out.starts_with(c.out + "\n")) << r.out;
  }
  // Accepted forms go on to the logger.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"download", "--list"},
           {"download", "--log", "1-100000", "-O", "x"},
           {"download", "--all", "--partition", "+2", "-O", "x"},
           {"download", "--all", "--partition", "backup-2", "-O", "x"},
           {"download", "--all", "--partition", "BACKUP_2", "-O", "x"},
           {"download", "--last", "+3", "-O", "x"}}) {
    const auto r = run_line(args, services);
    EXPECT_EQ(r.code, 1) << args[1] << " " << args[2];
    EXPECT_TRUE(r.out.starts_with("KOLVEN is not connected\n")) << r.out;
  }
}

TEST(DownloadOptions, PartitionKey) {
  // Case, spaces, hyphens and underscores do not count in a partition's name, so all these
  // spellings reduce to one key.
  for (const auto* n : {"Backup 1", "backup1", "BACKUP-1", "Backup_1", " backup - 1 "}) {
    EXPECT_EQ(partition_key(n), "backup1") << n;
  }
}

TEST(DownloadList, ThreeLogTable) {
  UsbRig rig;
  EmuSetup a;
  set_serial(a, 1234);
  auto small = emu_log("short", 0, 1700000000);
  // The list takes its sizes from the catalogue, so these logs need no content: 1024 bytes print
  // as 1.0 KB, 5 times 1048576 as 5.0 MB, and 2 times 1073741824 as 2.00 GB with two decimals.
  small.generated_size = 1024;
  auto five = emu_log("0123456789012345678901234567890123456789", 0, 1700000100, 1);
  five.generated_size = 5 * 1048576;
  auto big = emu_log("big", 0, 1700000200);
  big.generated_size = 2ull * 1073741824;
  a.partitions = {{small, five, big}};
  rig.plug(a);
  const auto r = rig.run({"download", "--list"});
  EXPECT_EQ(r.code, 0) << r.out;
  // The name of 40 characters is wider than its column. It is printed in full and pushes the rest
  // of its row to the right instead of being cut.
  const std::string table =
      "   #  Name                             Start                End                        Size  Encrypted\n"
      "   1  short                            2023-11-14 22:13:20  2023-11-14 22:14:20      1.0 KB  no\n"
      "   2  0123456789012345678901234567890123456789 2023-11-14 22:15:00  2023-11-14 22:16:00      5.0 MB  yes\n"
      "   3  big                              2023-11-14 22:16:40  2023-11-14 22:17:40     2.00 GB  no\n";
  EXPECT_TRUE(r.out.ends_with(table)) << r.out;
  EXPECT_TRUE(r.out.starts_with("Master: 3 log(s)    ")) << r.out;
}

TEST(DownloadLogs, SelectionsAndNames) {
  UsbRig rig;
  EmuSetup a;
  set_serial(a, 1234);
  // The third and fourth logs share both name and start time, so their file names collide. The
  // numbers on the command line count from 1 in this order.
  a.partitions = {{emu_log("one", 1000, 1700000000), emu_log("two", 3000, 1700000100),
                   emu_log("same", 600, 1700000200), emu_log("same", 700, 1700000200),
                   emu_log("secret", 512, 1700000300, 1)}};
  rig.plug(a);
  const auto out = rig.keys.tmp / "out";

  // The order given is kept, so log 5 is saved before log 3, and naming 5 twice does not make the
  // command fail.
  auto r = rig.run({"download", "--log", "5,3,5", "-O", out.string()});
  EXPECT_EQ(r.code, 0) << r.out;
  const auto five = r.out.find("Downloading secret_");
  const auto three = r.out.find("Downloading same_");
  EXPECT_NE(five, std::string::npos) << r.out;
  EXPECT_LT(five, three) << r.out;
  EXPECT_NE(r.out.find(".zve ("), std::string::npos) << r.out;

  // Asking for more logs than there are takes all five. Two of them were saved by the first
  // command and are skipped, which does not count as a failure.
  r = rig.run({"download", "--last", "10", "-O", out.string()});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("skipped: the file exists (use --overwrite)"), std::string::npos) << r.out;
  const auto names = names_in(out);
  ASSERT_EQ(names.size(), 5u) << r.out;
  // The second of the two equal names gets a counter in front of its extension, so neither log
  // replaces the other.
  EXPECT_TRUE(std::any_of(names.begin(), names.end(), [](const auto& n) { return n.find(" (1).zvd") != std::string::npos; }));
  // Every file holds exactly the log's bytes.
  for (const auto& n : names) {
    // The four logs that are not encrypted hold the same recording, so the first stands for all of
    // them; the encrypted one is at position 4.
    const auto& log = a.partitions[0][n.starts_with("secret") ? 4 : 0];
    // The copy holds whole sectors: the log's bytes, then the rest of its last sector.
    EXPECT_EQ(read_file(out / n).substr(0, log.bytes.size()), std::string(log.bytes.begin(), log.bytes.end())) << n;
  }

  // The same log that was skipped a moment ago is now written again, so the line has to end in OK.
  r = rig.run({"download", "--log", "1", "--overwrite", "-O", out.string()});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("[  OK   ]"), std::string::npos) << r.out;

  // One past the last number: the command fails and says how many logs there are.
  r = rig.run({"download", "--log", "6", "-O", out.string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.out.ends_with("Master has 5 log(s); there is no log 6\n")) << r.out;
}

TEST(DownloadLogs, EmptyPartitionCreatesNoFolder) {
  UsbRig rig;
  EmuSetup a;
  set_serial(a, 1234);
  rig.plug(a);
  const auto out = rig.keys.tmp / "never";
  const auto r = rig.run({"download", "--all", "-O", out.string()});
  EXPECT_EQ(r.code, 0);
  // Nothing to download is not an error. The folder is made only when there is something to put
  // into it, so a path given for an empty partition leaves no trace.
  EXPECT_EQ(r.out, "Master has no logs\n");
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(DownloadLogs, BackupPartitionOverTheNetwork) {
  EmuSetup a;
  set_serial(a, 1234);
  a.partitioned = true;
  // The position in the list is the partition: 0 is Master, 1 to 3 are the backups. Master also
  // holds a log, so the single file found below shows that just the chosen partition was copied.
  a.partitions = {{emu_log("m", 512, 1700000000)}, {}, {emu_log("b", 2048, 1700000000)}};
  TcpRig rig(a);
  const auto out = rig.keys.tmp / "net";
  const auto r = rig.run({"download", "--all", "--partition", "Backup 2", "--wifi", "127.0.0.1", "-O", out.string()});
  EXPECT_EQ(r.code, 0) << r.out;
  const auto names = names_in(out);
  ASSERT_EQ(names.size(), 1u);
  // The partition is part of the file name, which keeps logs of different partitions apart in one
  // folder.
  EXPECT_NE(names[0].find("_BK2.zvd"), std::string::npos) << names[0];
  const auto& log = a.partitions[2][0];
  EXPECT_EQ(read_file(out / names[0]).substr(0, log.bytes.size()), std::string(log.bytes.begin(), log.bytes.end()));
}

// Catalogue names come from the logger, or from whatever answers at an
// address: none of them may put a file outside the output folder.
TEST(DownloadLogs, HostileNamesStayInsideTheFolder) {
  EmuSetup a;
  set_serial(a, 1234);
  // Covers climbing out, a subfolder, the parent folder itself, control characters, and a name
  // that already fills the 255 bytes a file name may have. The split literal ends the escape \x7f
  // before the letter d, which would otherwise be read as another hex digit.
  a.partitions = {{emu_log("../../x", 512, 1700000000), emu_log("a/b", 512, 1700000000),
                   emu_log("..", 512, 1700000000), emu_log(std::string("c\x01\x1f\x7f" "d\n"), 512, 1700000000),
                   emu_log(std::string(255, 'n'), 512, 1700000000)}};
  TcpRig rig(a);
  const auto root = rig.keys.tmp / "deep";
  // Two levels below the root, so a name that climbs by ../../ would still land under the root,
  // where the recursive search finds it.
  const auto out = root / "one" / "two";
  const auto r = rig.run({"download", "--all", "--wifi", "127.0.0.1", "-O", out.string()});
  EXPECT_EQ(r.code, 0) << r.out;
  // Only the output folder's chain and the five files exist under the root.
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) files.push_back(e.path());
  }
  ASSERT_EQ(files.size(), 5u) << r.out;
  // The search covers the whole tree, so comparing each parent folder also catches a file in a new
  // subfolder of the output folder.
  for (const auto& f : files) EXPECT_EQ(f.parent_path(), out) << f;
  EXPECT_FALSE(std::filesystem::exists(rig.keys.tmp / "x"));
}

TEST(DownloadLogs, ConnectionLostForGoodKeepsEarlierLogs) {
  EmuSetup a;
  set_serial(a, 1234);
  a.partitions = {{emu_log("first", 512, 1700000000, 1), emu_log("second", 512, 1700000100)}};
  TcpRig rig(a);
  // Every sector stream stops after 2 KiB: the first log (1 KiB) arrives
  // whole, the second (a real recording, larger) never does.
  rig.face->stall_sector_streams_after(2048);
  const auto out = rig.keys.tmp / "kept";
  const auto r = rig.run({"download", "--all", "--wifi", "127.0.0.1", "-O", out.string()});
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.out.find("[ Error ]\n"), std::string::npos) << r.out;
  const auto names = names_in(out);
  // The second log broke off halfway; its partial copy must be gone while the finished first file
  // stays.
  ASSERT_EQ(names.size(), 1u) << r.out;
  EXPECT_TRUE(names[0].starts_with("first_")) << names[0];
}

// A second stop signal ends the program at once: the cleanup it runs then
// removes the temporary file of the copy under way, not only the exports'.
TEST(DownloadLogs, TheRunningCopysTemporaryFileIsKnownToTheSecondSignal) {
  EmuSetup a;
  set_serial(a, 1234);
  testkit::emu::EmuLog log = emu_log("slow", 512, 1700000000);
  // Sent in pieces of 4 KiB, this makes 64 pauses of 50 ms, 3.2 s in all.
  log.generated_size = 256 * 1024;
  a.partitions = {{log}};
  TcpRig rig(a);
  // Slow enough (about 3 s for the log) that the copy is still under way
  // when the signal comes, on a machine loaded with other tests too.
  rig.face->pace_sector_streams(std::pair{std::size_t{4096}, std::chrono::milliseconds(50)});
  const auto out = rig.keys.tmp / "out";
  // Another run's temporary file in the same folder is not this run's.
  std::filesystem::create_directories(out);
  const auto other = out / ".haldora-download-Ab12Cd.part";
  { std::ofstream(other, std::ios::binary) << "another run's copy"; }
  // Taken alone, the folder's lock makes the run remove files left there;
  // this one stands for a run that holds the lock shared.
  const int held = ::open(out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_SH), 0);
  // Finds the run's temporary file by its prefix and leaves out the one placed here beforehand.
  // The error_code keeps the iterator's construction from throwing.
  auto part_of_run = [&]() -> std::optional<std::filesystem::path> {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(out, ec)) {
      const auto name = e.path().filename().string();
      if (e.path() != other && name.starts_with(".haldora-download-")) return e.path();
    }
    return std::nullopt;
  };
  testing::RunResult r;
  // The command blocks until the copy ends, so it runs in its own thread. That thread writes r,
  // and the test reads r after join().
  std::thread run([&] { r = rig.run({"download", "--all", "--wifi", "127.0.0.1", "-O", out.string()}); });
  std::optional<std::filesystem::path> part;
  // Up to 500 looks 5 ms apart, about 2.5 s, which is shorter than the paced copy lasts.
  for (int i = 0; i < 500 && !part; ++i) {
    part = part_of_run();
    if (!part) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(part.has_value());
  interrupt::remove_tracked_files();  // what the second signal does
  // Looked at before join(), because the run's own clean-up could remove the file as well and
  // would hide that the tracked removal did nothing.
  const bool removed = !std::filesystem::exists(*part);
  run.join();
  ::close(held);
  EXPECT_TRUE(removed) << part->string();
  EXPECT_EQ(read_file(other), "another run's copy");
  EXPECT_EQ(r.code, 1) << r.out;
  // The copy under way finds its file gone and says so.
  const std::string saved_as = (out / "slow_0001234_20231114_221320.zvd").string();
  EXPECT_EQ(r.out, "Downloading slow_0001234_20231114_221320.zvd (256.0 KB)... [ Error ]\n" + saved_as +
                       ": I/O error: No such file or directory (0 log(s) saved before this)\n");
  // The other run's file is the only thing left: the interrupted copy leaves neither a temporary
  // nor a finished file.
  EXPECT_EQ(names_in(out), std::vector<std::string>{other.filename().string()}) << r.out;
}

// A catalogue that lists more bytes than the logger sends: the log is kept,
// its line ends in "Error" with the warning, and the run still succeeds.
TEST(DownloadLogs, LogSavedWithWarningsExitsZero) {
  UsbRig rig;
  EmuSetup a;
  set_serial(a, 1234);
  a.partitions = {{emu_log("short", 1, 1700000000), emu_log("fine", 1, 1700000100)}};
  const auto real = static_cast<std::uint32_t>(a.partitions[0][0].bytes.size());
  // The catalogue promises 4096 bytes more than the log has, the only fault in this run; the
  // second log is listed with its true size.
  a.partitions[0][0].listed_size = real + 4096;
  rig.plug(a);
  const auto out = rig.keys.tmp / "warned";
  const auto r = rig.run({"download", "--all", "-O", out.string()});
  EXPECT_EQ(r.code, 0) << r.out;
  const auto warned = r.out.find("Downloading short_");
  const auto error = r.out.find("[ Error ]\nWarning: short_");
  const auto fine = r.out.find("Downloading fine_");
  ASSERT_NE(error, std::string::npos) << r.out;
  EXPECT_LT(warned, error) << r.out;
  // The three positions fix the order of the output: the short log's line, its warning, and only
  // then the next log.
  EXPECT_LT(error, fine) << r.out;
  EXPECT_NE(r.out.find("but the logger's catalogue lists " + std::to_string(real + 4096) + " bytes"), std::string::npos)
      << r.out;
  // The search starts at the second log's line, so an OK printed for the first log could not
  // satisfy it.
  EXPECT_NE(r.out.find("[  OK   ]", fine), std::string::npos) << r.out;
  const auto names = names_in(out);
  ASSERT_EQ(names.size(), 2u) << r.out;
  const auto& log = a.partitions[0][0];
  // Sorted by name, fine_ comes first, so position 1 is the log with the warning.
  EXPECT_EQ(read_file(out / names[1]).substr(0, log.bytes.size()), std::string(log.bytes.begin(), log.bytes.end()));
}

// The serial number text in the file names is the logger's too: a logger
// without a readable serial record is named by its USB serial, and a "/" in
// that makes no folder and puts no file elsewhere.
TEST(DownloadLogs, SerialTextWithSlashStaysInTheFileName) {
  UsbRig rig;
  EmuSetup a;
  set_serial(a, 1234);
  a.unanswered = {0x15};  // the identity page: no serial record
  a.partitions = {{emu_log("s", 512, 1700000000)}};
  // The USB serial holds path parts both before and after the SN, so taking the text behind it
  // does not get rid of them.
  rig.plug(a, 0x07c2, "ZOV03/../../upSN12/../../x");
  const auto root = rig.keys.tmp / "root";
  const auto out = root / "one" / "two";
  const auto r = rig.run({"download", "--all", "-O", out.string()});
  EXPECT_EQ(r.code, 0) << r.out;
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) files.push_back(e.path());
  }
  ASSERT_EQ(files.size(), 1u) << r.out;
  EXPECT_EQ(files[0].parent_path(), out) << files[0];
  EXPECT_FALSE(std::filesystem::exists(root / "x"));
  const auto name = files[0].filename().string();
  // The name continues with the 12 that follows SN, and the next check finds the x from the end of
  // the serial text: the slashes no longer act as separators, and the rest stays within one file
  // name.
  EXPECT_TRUE(name.starts_with("s_12")) << name;
  EXPECT_NE(name.find("x_"), std::string::npos) << name;
  EXPECT_TRUE(name.ends_with(".zvd")) << name;
}

// A downloaded log converts to the same trace as the recording it came from.
TEST(DownloadLogs, DownloadedLogConvertsLikeTheSource) {
  UsbRig rig;
  EmuSetup a;
  set_serial(a, 1234);
  // The value is 2024-03-05 10:15:30 UTC, the same moment that the example's file name carries.
  a.partitions = {{emu_log("rec", 1, 1709633730)}};  // the recording's own start
  rig.plug(a);
  const auto out = rig.keys.tmp / "got";
  auto r = rig.run({"download", "--all", "-O", out.string()});
  ASSERT_EQ(r.code, 0) << r.out;
  const auto names = names_in(out);
  ASSERT_EQ(names.size(), 1u);
  const auto source = testkit::source_dir() / "examples" / "sample_1234567_20240305_101530.zvd";
  testing::FakeServices services;
  const auto from_source = rig.keys.tmp / "source.asc";
  const auto from_download = rig.keys.tmp / "download.asc";
  r = run_line({"convert-file", "-I", source.string(), "-O", from_source.string()}, services);
  ASSERT_EQ(r.code, 0) << r.out;
  r = run_line({"convert-file", "-I", (out / names[0]).string(), "-O", from_download.string()}, services);
  ASSERT_EQ(r.code, 0) << r.out;
  const auto csv = read_file(from_source);
  // Needed because read_file returns an empty string for a missing file: without it two failed
  // conversions would compare as equal.
  EXPECT_FALSE(csv.empty());
  EXPECT_EQ(read_file(from_download), csv);
}


// ---- set-time --------------------------------------------------------------

// Seconds of these moments come from Python's datetime, read as UTC.
TEST(ParseClockText, FormatsAndRefusals) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> seconds;
  };
  // With slashes the day comes first, so 5/3/2021 is the fifth of March. Single digits are
  // accepted: 4:7:9 lies ten hours, 36000 s, before the 14:07:09 above it. Days that do not exist
  // are refused and not rolled into the next month, and so are a year of two digits and any text
  // after the time.
  const std::vector<Case> cases = {
      {"05/03/2021 14:07:09", 1614953229},
      {"2021-03-05 14:07:09", 1614953229},
      {"2021-03-05T14:07:09", 1614953229},
      {"5/3/2021 4:7:9", 1614917229},
      {"29/02/2024 00:00:00", 1709164800},
      {"31/02/2024 10:00:00", std::nullopt},
      {"29/02/2023 10:00:00", std::nullopt},
      {"2021-03-05 14:07:09 x", std::nullopt},
      {"2021-03-05 24:00:00", std::nullopt},
      {"2021-03-05 14:60:00", std::nullopt},
      {"2021-03-05", std::nullopt},
      {"05/03/21 14:07:09", std::nullopt},
      {"2021-03-05X14:07:09", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_clock_text(c.text), c.seconds) << c.text;
}

TEST(SetTimeCommand, ThreeFormsSetOneValue) {
  // The first form arrives as two words, because the shell splits an unquoted date and time; they
  // have to be joined again. Spaces around the value are dropped.
  const std::vector<std::vector<std::string>> forms = {
      {"set-time", "--time", "05/03/2021", "14:07:09"},
      {"set-time", "--time", "2021-03-05 14:07:09"},
      {"set-time", "--time", " 2021-03-05T14:07:09 "},
  };
  for (const auto& args : forms) {
    UsbRig rig;
    EmuSetup a;
    set_serial(a, 1234);
    rig.plug(a);
    const auto r = rig.run(args);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(rig.loggers[0]->state().clock, 1614953229u) << args[2];
    EXPECT_EQ(r.out, "Setting KOLVEN time...             [  OK   ]\nLogger time: 2021-03-05 14:07:09\n");
  }
}

TEST(SetTimeCommand, RangeAndBadTextsNeverOpenTheLogger) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string first_line;
  };
  // The clock is an unsigned 32-bit count of seconds since 1970. The first row is 4294967296, one
  // more than fits, and the second is -1. These are valid times outside the range, so they get a
  // message of their own.
  const std::vector<Case> cases = {
      {{"set-time", "--time", "2106-02-07 06:28:16"}, 2, "2106-02-07 06:28:16 is outside the logger's clock range"},
      {{"set-time", "--time", "1969-12-31 23:59:59"}, 2, "1969-12-31 23:59:59 is outside the logger's clock range"},
      {{"set-time", "--time", "   "}, 2, "\"\" is not a time: use dd/MM/yyyy HH:mm:ss"},
      {{"set-time", "--time", "31/02/2024", "10:00:00"}, 2,
       "\"31/02/2024 10:00:00\" is not a time: use dd/MM/yyyy HH:mm:ss"},
      {{"set-time", "-TIME"}, 2, "-TIME needs a value: the time, as dd/MM/yyyy HH:mm:ss"},
  };
  for (const auto& c : cases) {
    UsbRig rig;
    EmuSetup a;
    set_serial(a, 1234);
    const auto index = rig.plug(a);
    const auto r = rig.run(c.args);
    EXPECT_EQ(r.code, c.code) << r.out;
    EXPECT_EQ(r.out, c.first_line + "\nType \"help set-time\" for help on this command\n");
    EXPECT_TRUE(rig.bus.face(index)->device()->written(0x02).empty()) << c.first_line;
    // The test's copy of the setup still has the clock from before the command, so equality shows
    // that the logger's clock was left alone.
    EXPECT_EQ(rig.loggers[0]->state().clock, a.clock);
  }

  UsbRig rig;
  EmuSetup a;
  set_serial(a, 1234);
  rig.plug(a);
  // The largest value that fits, one second before the first refused row, is accepted and read
  // back unchanged.
  const auto last = rig.run({"set-time", "--time", "2106-02-07 06:28:15"});
  EXPECT_EQ(last.code, 0) << last.out;
  EXPECT_EQ(rig.loggers[0]->state().clock, 4294967295u);
  EXPECT_TRUE(last.out.ends_with("Logger time: 2106-02-07 06:28:15\n")) << last.out;
}

// The time zone of the process, set for one test.
class PinnedZone {
 public:
  explicit PinnedZone(const char* zone) {
    // The text is copied before setenv, which may invalidate the pointer that getenv returned.
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    // The C library keeps the zone it has worked out; tzset makes it read TZ again.
    tzset();
  }
  ~PinnedZone() {
    // An unset TZ is not the same as an empty one, so the variable is removed again if it was not
    // there before.
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

TEST(SetTimeCommand, WithoutTimeTheLoggerGetsThePcLocalHour) {
  const PinnedZone zone("Europe/Berlin");
  // 2021-03-05 13:07:09 UTC is 14:07:09 in Berlin (one hour ahead in winter).
  const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1614949629));
  for (const bool network : {false, true}) {
    EmuSetup a;
    set_serial(a, 1234);
    testing::RunResult r;
    std::uint32_t clock = 0;
    if (network) {
      TcpRig rig(a);
      rig.waits.pc_clock = [now] { return now; };
      r = rig.run({"set-time", "--wifi", "127.0.0.1"});
      // The clock is copied out here because the rig and its logger end with this block.
      clock = rig.logger->state().clock;
    } else {
      UsbRig rig;
      rig.waits.pc_clock = [now] { return now; };
      rig.plug(a);
      r = rig.run({"set-time"});
      clock = rig.loggers[0]->state().clock;
    }
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(clock, 1614953229u) << network;
    EXPECT_TRUE(r.out.ends_with("Logger time: 2021-03-05 14:07:09\n")) << r.out;
  }
}

// ---- format ----------------------------------------------------------------

TEST(FormatCommand, StatusCodesAndTheSettleWait) {
  struct Case {
    std::uint16_t status;
    int code;
    std::string out;
  };
  const std::vector<Case> cases = {
      {0, 0, "Clearing KOLVEN storage...         [  OK   ]\n"},
      {3, 1, "Clearing KOLVEN storage...         [ Error ]\nError code: 3\n"},
  };
  for (const auto& c : cases) {
    UsbRig rig;
    // Longer than the rig's usual 50 ms, so the pause stands out from the time the command takes
    // anyway.
    rig.waits.format_settle = std::chrono::milliseconds(200);
    EmuSetup a;
    set_serial(a, 1234);
    a.format_status = c.status;
    // One log has to be there beforehand, otherwise the check for an emptied partition would pass
    // without any formatting.
    a.partitions = {{testkit::emu::EmuLog{}}};
    rig.plug(a);
    const auto started = std::chrono::steady_clock::now();
    const auto r = rig.run({"format"});
    // The pause is due after a refusal too. Only a lower limit is checked, since a busy machine
    // can take any amount of time longer.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(200)) << c.status;
    EXPECT_EQ(r.code, c.code) << r.out;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(rig.loggers[0]->state().partitions[0].empty(), c.status == 0);
  }
}

TEST(FormatCommand, OverTheNetwork) {
  EmuSetup a;
  set_serial(a, 1234);
  // With a refusal, the status has to make its way through the network connection into the printed
  // line and the exit code.
  a.format_status = 3;
  TcpRig rig(a);
  const auto r = rig.run({"format", "--wifi", "127.0.0.1"});
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_TRUE(r.out.ends_with("Clearing KOLVEN storage...         [ Error ]\nError code: 3\n")) << r.out;
}


// ---- configure -------------------------------------------------------------

Bytes testkit_zvc() {
  auto c = testkit::zvd_config::log_config();
  testkit::zvd_config::can_interface(c, 2, 0);
  auto bytes = zvd::zvd::encode_config(c, true);
  // Throwing ends the calling test; the ASSERT macros cannot be used in a function that returns a
  // value.
  if (!bytes) throw std::runtime_error("zvc");
  return *bytes;
}

void write_bytes(const std::filesystem::path& path, const Bytes& bytes) {
  // Replaces an existing file, which the tests with one path for many cases depend on. The stream
  // closes on return, so the command that follows reads the complete contents.
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(ConfigureCommand, ConfigurationBecomesActive) {
  testkit::TempDir dir;
  const Bytes zvc = testkit_zvc();
  // The type is judged by the extension whatever its case, so the second spelling has to work as
  // well.
  for (const char* name : {"trip.zvc", "TRIP.ZVC"}) {
    const auto path = dir / name;
    write_bytes(path, zvc);
    UsbRig rig;
    EmuSetup a;
    set_serial(a, 1234);
    rig.plug(a);
    const auto r = rig.run({"configure", "-I", path.string()});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.out, "Configuration sent successfully\n");
    // The logger must hold the file's bytes exactly as they were, not a configuration encoded
    // anew.
    EXPECT_EQ(rig.loggers[0]->state().config, zvc) << name;
  }
}

TEST(ConfigureCommand, OverTheNetworkWithTheClearTextWarning) {
  testkit::TempDir dir;
  const Bytes zvc = testkit_zvc();
  const auto path = dir / "trip.zvc";
  write_bytes(path, zvc);
  EmuSetup a;
  set_serial(a, 1234);
  TcpRig rig(a);
  const auto r = rig.run({"configure", "-I", path.string(), "--wifi", "127.0.0.1"});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_TRUE(r.out.ends_with(std::string(kolven_link::wifi::kPlainConfigurationWarning) +
                              "\nConfiguration sent successfully\n"))
      << r.out;
  EXPECT_EQ(rig.logger->state().config, zvc);
  // Sending a configuration needs no live stream: its port stays untouched.
  EXPECT_EQ(rig.face->stream_connections(), 0);
}

TEST(ConfigureCommand, RefusedByTheLogger) {
  testkit::TempDir dir;
  const auto path = dir / "trip.zvc";
  write_bytes(path, testkit_zvc());
  UsbRig rig;
  EmuSetup a;
  set_serial(a, 1234);
  // Any status other than success means that the logger refuses the configuration. The file itself
  // is valid, so this is the one failure here that comes after sending.
  a.config_status = 1;
  rig.plug(a);
  const auto r = rig.run({"configure", "-I", path.string()});
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_EQ(r.out, "Configuration is not accepted\n");
  EXPECT_TRUE(rig.loggers[0]->state().config.empty());
}

TEST(ConfigureCommand, BadFilesNeverOpenTheLogger) {
  testkit::TempDir dir;
  // The content is valid, but std::filesystem treats a name that begins with its only dot as
  // having no extension, so the file type is unknown. The trip.xml below is refused by its name in
  // the same way.
  write_bytes(dir / ".zvc", testkit_zvc());
  write_bytes(dir / "empty.zvc", {});
  write_bytes(dir / "trip.xml", testkit_zvc());
  std::filesystem::create_directory(dir / "folder.zvc");
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out;  // a prefix
  };
  const std::string empty = (dir / "empty.zvc").string();
  const std::string folder = (dir / "folder.zvc").string();
  // Code 2 marks a wrong command line, an unsupported file type included; code 1 marks a file that
  // cannot be used. The last row has an empty prefix, which fits any output, so only its code and
  // the silent logger are checked.
  const std::vector<Case> cases = {
      {{"configure"}, 2, "Input file not specified\n"},
      {{"configure", "-i"}, 2, "-i needs a value: the configuration file\n"},
      {{"configure", "-I", (dir / ".zvc").string()}, 2, "Input file type not supported\n"},
      {{"configure", "-I", (dir / "trip.xml").string()}, 2, "Input file type not supported\n"},
      {{"configure", "-I", (dir / "none.zvc").string()}, 1,
       (dir / "none.zvc").string() + " is not a valid configuration: file does not exist\nThere is no such file. Nothing was sent to the logger.\n"},
      // A folder is named as one: it exists.
      {{"configure", "-I", folder}, 1, folder + ": it is a folder, not a file\nNothing was sent to the logger.\n"},
      {{"configure", "-I", empty}, 1, empty + " is not a valid configuration: "},
      {{"configure", "-I", empty, "--serial", "1", "--wifi", "h"}, 2, ""},
  };
  for (const auto& c : cases) {
    UsbRig rig;
    EmuSetup a;
    set_serial(a, 1234);
    const auto index = rig.plug(a);
    const auto r = rig.run(c.args);
    EXPECT_EQ(r.code, c.code) << r.out;
    EXPECT_TRUE(r.out.starts_with(c.out)) << r.out;
    EXPECT_TRUE(rig.bus.face(index)->device()->written(0x02).empty()) << r.out;
  }
}

// ---- reflash ---------------------------------------------------------------

// Images built by the shared helper; `bytes()` gives the file's contents.
using Image = testkit::FirmwareImageSpec;

TEST(ReflashCommand, FileChecksNeverOpenTheLogger) {
  const std::string damaged = "This firmware file is damaged (";
  const std::string nothing = ").\nNothing was sent to the logger.\n";
  struct Case {
    const char* name;
    Image image;
    std::string out;
  };
  // Each row changes a default image in the few fields that matter for it. The default is accepted
  // as it is, so the fault named in the row is the reason for the refusal.
  const auto with = [](auto change) {
    Image i;
    change(i);
    return i;
  };
  // 524289 is 512 KiB plus one byte. Both 65546 and 65550 bytes are too short, though the rows
  // differ in what is missing. Of the two stack values, 0x20040008 is a multiple of 8 but too
  // high, and 0x20000004 is within range but not a multiple of 8.
  const std::vector<Case> cases = {
      {"too short", with([](Image& i) { i.size = 65546; }),
       "Not a valid firmware!\nThe file is 65546 bytes, too short for a firmware image.\nNothing was sent to the logger.\n"},
      {"empty", with([](Image& i) { i.size = 0; }), "Not a valid firmware!\nThe file is empty.\nNothing was sent to the logger.\n"},
      {"too long", with([](Image& i) { i.size = 524289; }),
       "The image is 524289 bytes; firmware images are at most 512 KiB\nNothing was sent to the logger.\n"},
      {"unknown micro", with([](Image& i) { i.micro = 5; }),
       "Not a valid firmware!\nThe file does not say which microcontroller it is for.\nNothing was sent to the logger.\n"},
      {"no header", with([](Image& i) { i.size = 65550; }),
       "Not a valid firmware!\nThe file is 65550 bytes, too short for a firmware image.\nNothing was sent to the logger.\n"},
      {"sum field 0", with([](Image& i) { i.sum = 0; }), damaged + "its version header does not add up" + nothing},
      {"sum off", with([](Image& i) { i.sum = 1; }), damaged + "its version header does not add up" + nothing},
      {"606 data past its space", with([](Image& i) { i.micro = 2; i.size = 0x50000; i.data_at = 0x40000; }),
       damaged + "it is longer than this logger's firmware space" + nothing},
      {"stack past RAM", with([](Image& i) { i.stack = 0x20040008; }),
       damaged + "its program does not start correctly" + nothing},
      {"stack unaligned", with([](Image& i) { i.stack = 0x20000004; }),
       damaged + "its program does not start correctly" + nothing},
      {"even reset", with([](Image& i) { i.reset = 0x8000; }),
       damaged + "its program does not start correctly" + nothing},
  };
  testkit::TempDir dir;
  for (const auto& c : cases) {
    const auto path = dir / "fw.bin";
    write_bytes(path, c.image.bytes());
    UsbRig rig;
    EmuSetup a;
    set_serial(a, 1234);
    const auto index = rig.plug(a);
    const auto r = rig.run({"reflash", "-I", path.string()});
    EXPECT_EQ(r.code, 1) << c.name;
    EXPECT_EQ(r.out, c.out) << c.name;
    // The image is judged from the file alone, so even a plugged and unlocked logger sees no
    // traffic.
    EXPECT_TRUE(rig.bus.face(index)->device()->written(0x02).empty()) << c.name;
  }
}

TEST(ReflashCommand, MicrocontrollerMismatchSendsNothing) {
  testkit::TempDir dir;
  Image image;
  image.micro = 1;  // 628, with data where a 606 has no room: fine for a 628
  image.size = 0x50000;
  image.data_at = 0x40000;
  const auto path = dir / "fw.bin";
  write_bytes(path, image.bytes());
  struct Case {
    std::uint8_t micro_type;
    std::string out;
  };
  // The first logger reports the other type. The second reports 0, which stands for no answer and
  // must stop the update as well, because a mismatch could not be ruled out.
  const std::vector<Case> cases = {
      {2, "This firmware is for microcontroller 628. The connected logger has microcontroller 606\nNothing was sent to the logger.\n"},
      {0, "The logger did not report its microcontroller type (it may be locked), so the firmware can't be "
          "checked\nNothing was sent to the logger.\n"},
  };
  for (const auto& c : cases) {
    UsbRig rig;
    EmuSetup a;
    set_serial(a, 1234);
    a.micro_type = c.micro_type;
    const auto index = rig.plug(a);
    const auto r = rig.run({"reflash", "-I", path.string()});
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_TRUE(r.out.ends_with(c.out)) << r.out;
    // The image passes the file checks, so this time the logger is opened and asked, which leaves
    // writes on 0x02. Nothing may appear on 0x07, so the update stopped at the comparison.
    EXPECT_FALSE(rig.bus.face(index)->device()->written(0x02).empty());
    EXPECT_TRUE(rig.bus.face(index)->device()->written(0x07).empty());
  }
}

TEST(ReflashCommand, LoggerComesBackOverUsb) {
  struct Case {
    const char* name;
    bool comes_back;
    bool new_version;
    int code;
    std::string status;
  };
  // Coming back is not enough: a logger that returns with its old version counts as a failed
  // update. One that stays away past the waiting limit leaves the line at Wait, also with code 1.
  const std::vector<Case> cases = {
      {"new version", true, true, 0, "[  OK   ]"},
      {"old version", true, false, 1, "did not take"},
      {"never", false, false, 1, "[ Wait  ]"},
  };
  testkit::TempDir dir;
  const auto path = dir / "fw.bin";
  write_bytes(path, Image{}.bytes());
  for (const auto& c : cases) {
    UsbRig rig;
    EmuSetup a;
    set_serial(a, 1234);
    a.micro_type = 4;
    a.reboot_time = c.comes_back ? std::chrono::milliseconds(0) : std::chrono::hours(1);
    // Giving the version it already has makes the emulator restart as if the new firmware had been
    // ignored.
    a.version_after_update = c.new_version ? testkit::emu::EmuVersion{3, 8, 0, 0, 5000} : a.version;
    rig.plug(a);
    const auto r = rig.run({"reflash", "-I", path.string()});
    EXPECT_EQ(r.code, c.code) << c.name << "\n" << r.out;
    EXPECT_NE(r.out.find(c.status), std::string::npos) << c.name << "\n" << r.out;
  }
}

TEST(ReflashCommand, LoggerComesBackOverTheNetwork) {
  testkit::TempDir dir;
  const auto path = dir / "fw.bin";
  write_bytes(path, Image{}.bytes());
  EmuSetup a;
  set_serial(a, 1234);
  a.reboot_time = std::chrono::milliseconds(0);
  TcpRig rig(a);
  const auto r = rig.run({"reflash", "-I", path.string(), "--wifi", "127.0.0.1"});
  EXPECT_EQ(r.code, 0) << r.out;
  // The emulator starts with minor version 7, as LockedLoggerGetsNoFirmware checks, so 8 shows
  // that the update was carried out.
  EXPECT_EQ(rig.logger->state().version.minor, 8);
}


// ---- faults of the commands that change the logger -------------------------

// A key file of another owner: it answers no challenge of these loggers.
std::filesystem::path other_owner_key(const testkit::TempDir& dir) {
  // Key number 1, whereas Keys uses number 0: a valid key file of the same size that fails only
  // because it belongs to someone else.
  const auto other = *zvd::zve::RsaPrivateKey::adopt(testkit::zve_fixture::rsa_key(1024, 1));
  const auto blob = zvd::zve::key_to_blob(other);
  const auto path = dir / "other.wsk";
  if (!platform::atomic_file::write_file(path, std::as_bytes(std::span(blob)))) throw std::runtime_error("wsk");
  return path;
}

// How a locked logger is met: no key, the owner's key file, another key file.
enum class KeyArg { None, Owner, Other };

std::vector<std::string> with_key(std::vector<std::string> args, KeyArg key, const TcpRig& rig,
                                  const std::filesystem::path& other) {
  // Without either key the arguments stay unchanged, and the program is left with the rig's key
  // place, which is empty unless the test has filled it.
  if (key == KeyArg::Owner) args.insert(args.end(), {"--key", rig.keys.wsk.string()});
  if (key == KeyArg::Other) args.insert(args.end(), {"--key", other.string()});
  return args;
}

// True as soon as one of the codes has reached the logger. Checking for false therefore rules out
// all of them at once.
bool received(const LoggerEmulator& logger, std::initializer_list<std::uint16_t> codes) {
  const auto got = logger.received_codes();
  return std::any_of(got.begin(), got.end(),
                     [&](std::uint16_t c) { return std::find(codes.begin(), codes.end(), c) != codes.end(); });
}

std::string key_does_not_fit(const std::filesystem::path& key) {
  // The path in the text shows that the message names the very file the user chose.
  return "KOLVEN is locked and could not be unlocked: the key " + key.string() + " does not fit this logger\n";
}

// A configuration of several blocks, and where each block starts.
Bytes several_block_zvc() {
  auto c = testkit::zvd_config::log_config();
  testkit::zvd_config::can_interface(c, 2, 0);
  testkit::zvd_config::can_message(c, 3, 2);
  testkit::zvd_config::channel(c, 4);
  auto bytes = zvd::zvd::encode_config(c, true);
  if (!bytes) throw std::runtime_error("zvc");
  return *bytes;
}

std::vector<std::size_t> block_starts(const Bytes& zvc) {
  std::vector<std::size_t> out;
  // Bytes 4 and 5 of a block give its length, low byte first, counted from the block's own start:
  // 20 01 means 0x0120, so the next block is 288 bytes further on. The condition keeps both bytes
  // inside the file.
  for (std::size_t at = 0; at + 6 <= zvc.size();) {
    out.push_back(at);
    const std::size_t length = zvc[at + 4] | (zvc[at + 5] << 8);
    // A length of 0 would leave the position where it is and never end the loop.
    if (length == 0) break;
    at += length;
  }
  return out;
}

TEST(ConfigureCommand, DamagedFilesAndLockedLoggersGetNothing) {
  testkit::TempDir dir;
  const Bytes good = several_block_zvc();
  const auto starts = block_starts(good);
  // With four blocks or more the middle one, at size / 2, is neither the first nor the last: for
  // four these are 0, 2 and 3.
  ASSERT_GE(starts.size(), 4u);
  // One flipped bit in a block's check sum byte (its last byte).
  const auto damaged = [&](std::size_t block) {
    Bytes b = good;
    // A block ends where the next one starts, and the last one ends with the file.
    const std::size_t end = block + 1 < starts.size() ? starts[block + 1] : good.size();
    b[end - 1] ^= 0x01;
    return b;
  };
  const auto bad_block = [&](std::size_t block) {
    // The message has to give the byte where the damaged block starts, so the walk through the
    // blocks here has to agree with the program's own.
    return " is not a valid configuration: external ZVC block at byte " + std::to_string(starts[block]) +
           ": checksum mismatch\nA block of the file is damaged: its checksum does not add up. Nothing was sent to the logger.\n";
  };
  const auto other = other_owner_key(dir);
  struct Case {
    const char* name;
    Bytes file;
    bool locked;
    KeyArg key;
    int code;
    std::string out_end;  // after the path for a file fault
    bool sent;
  };
  const std::size_t middle = starts.size() / 2;
  // For the first block the expected text stops at the colon, so any reason may follow; for the
  // later blocks the full message with its position is compared.
  const std::vector<Case> cases = {
      {"good file", good, false, KeyArg::None, 0, "Configuration sent successfully\n", true},
      {"first block damaged", damaged(0), false, KeyArg::None, 1, " is not a valid configuration: ", false},
      {"middle block damaged", damaged(middle), false, KeyArg::None, 1, bad_block(middle), false},
      {"last block damaged", damaged(starts.size() - 1), false, KeyArg::None, 1, bad_block(starts.size() - 1), false},
      {"locked, no key", good, true, KeyArg::None, 1, std::string(kLockedSentence) + "\n", false},
      {"locked, another owner's key", good, true, KeyArg::Other, 1, key_does_not_fit(other), false},
      {"locked, the owner's key", good, true, KeyArg::Owner, 0, "Configuration sent successfully\n", true},
  };
  for (const auto& c : cases) {
    const auto path = dir / "trip.zvc";
    write_bytes(path, c.file);
    EmuSetup a;
    set_serial(a, 1234);
    // A temporary Keys is enough, since the key file of the rig created next holds the same owner
    // key.
    if (c.locked) Keys{}.lock(a);
    TcpRig rig(a);
    const auto r = rig.run(with_key({"configure", "-I", path.string(), "--wifi", "127.0.0.1"}, c.key, rig, other));
    EXPECT_EQ(r.code, c.code) << c.name << "\n" << r.out;
    // With an intact file the network warning or unlocking lines may come first, so the end of the
    // output is compared. A damaged file is reported at once, with its path at the very beginning.
    if (c.file == good) {
      EXPECT_TRUE(r.out.ends_with(c.out_end)) << c.name << "\n" << r.out;
    } else {
      // A damaged file is refused before the logger is opened.
      EXPECT_TRUE(r.out.starts_with(path.string() + c.out_end)) << c.name << "\n" << r.out;
      EXPECT_EQ(rig.face->command_requests(), 0) << c.name;
    }
    // These codes stand for the sending of a configuration. For the locked loggers without a
    // fitting key none of them may arrive, so the lock is checked before the first part goes out.
    EXPECT_EQ(received(*rig.logger, {0x0b, 0x0c, 0x0d}), c.sent) << c.name << "\n" << r.out;
    EXPECT_EQ(rig.logger->state().config == good, c.sent) << c.name;
  }
}

TEST(FormatCommand, LockedOrHangingUpLogger) {
  testkit::TempDir dir;
  const auto other = other_owner_key(dir);
  struct Case {
    const char* name;
    bool locked;
    KeyArg key;
    bool hang_up;
    std::string out_end;
    bool sent;  // the command went out
  };
  const std::vector<Case> cases = {
      {"locked, no key", true, KeyArg::None, false, std::string(kLockedSentence) + "\n", false},
      {"locked, another owner's key", true, KeyArg::Other, false, key_does_not_fit(other), false},
      {"the logger hangs up on the command", false, KeyArg::None, true,
       "Clearing KOLVEN storage...         [ Error ]\nI/O error: the logger closed the connection\n", true},
  };
  for (const auto& c : cases) {
    EmuSetup a;
    set_serial(a, 1234);
    a.partitions = {{testkit::emu::EmuLog{}}};
    if (c.locked) Keys{}.lock(a);
    TcpRig rig(a);
    // The face closes the connection when this command comes in and does not pass it on to the
    // emulator. The program has to report the loss as an error and must not assume that the
    // storage was cleared.
    if (c.hang_up) rig.face->hang_up_on_next(0x0e);
    const auto r = rig.run(with_key({"format", "--wifi", "127.0.0.1"}, c.key, rig, other));
    EXPECT_EQ(r.code, 1) << c.name;
    EXPECT_TRUE(r.out.ends_with(c.out_end)) << c.name << "\n" << r.out;
    // The progress line appears only when the command is tried, so a locked logger is turned away
    // before it.
    EXPECT_EQ(r.out.find("Clearing") != std::string::npos, c.sent) << c.name << "\n" << r.out;
    // The logger that hangs up never carries the command out either.
    EXPECT_FALSE(received(*rig.logger, {0x0e, 0x28})) << c.name;
    // The log put there beforehand still exists in all three cases.
    EXPECT_EQ(rig.logger->state().partitions[0].size(), 1u) << c.name;
  }
}

TEST(ReflashCommand, LockedLoggerGetsNoFirmware) {
  testkit::TempDir dir;
  const auto path = dir / "fw.bin";
  write_bytes(path, Image{}.bytes());
  const auto other = other_owner_key(dir);
  struct Case {
    const char* name;
    KeyArg key;
    std::string out_end;
  };
  const std::vector<Case> cases = {
      {"no key", KeyArg::None, std::string(kLockedSentence) + "\n"},
      {"another owner's key", KeyArg::Other, key_does_not_fit(other)},
  };
  for (const auto& c : cases) {
    EmuSetup a;
    set_serial(a, 1234);
    a.reboot_time = std::chrono::milliseconds(0);
    Keys{}.lock(a);
    TcpRig rig(a);
    const auto r = rig.run(with_key({"reflash", "-I", path.string(), "--wifi", "127.0.0.1"}, c.key, rig, other));
    EXPECT_EQ(r.code, 1) << c.name;
    EXPECT_TRUE(r.out.ends_with(c.out_end)) << c.name << "\n" << r.out;
    // The lock is reported before the microcontroller is compared. A locked logger may not report
    // its type, and the message about that would hide the real reason.
    EXPECT_EQ(r.out.find("microcontroller"), std::string::npos) << c.name << "\n" << r.out;
    // No command of the update may arrive, and the version in the next line is still the one the
    // emulator started with.
    EXPECT_FALSE(received(*rig.logger, {0x07, 0x08, 0x09})) << c.name;
    EXPECT_EQ(rig.logger->state().version.minor, 7) << c.name;
  }
}

// The read-only commands meet a locked logger the same way; info still
// prints its report first.
TEST(NetworkCommands, KeyThatDoesNotFitIsNamed) {
  testkit::TempDir dir;
  const auto other = other_owner_key(dir);
  for (const char* command : {"info", "set-time", "download"}) {
    EmuSetup a;
    set_serial(a, 1234);
    Keys{}.lock(a);
    TcpRig rig(a);
    std::vector<std::string> args{command, "--wifi", "127.0.0.1", "--key", other.string()};
    // download needs a selection; --list is the one that works without an output folder.
    if (std::string_view(command) == "download") args.push_back("--list");
    const auto r = rig.run(args);
    EXPECT_EQ(r.code, 1) << command;
    EXPECT_TRUE(r.out.ends_with(key_does_not_fit(other))) << command << "\n" << r.out;
    EXPECT_TRUE(rig.logger->state().locked);
  }
}

// Names, versions and texts from the logger reach the terminal with their
// control characters escaped: a name cannot retitle, clear or colour it.
TEST(NetworkCommands, LoggerTextsAreShownEscaped) {
  // The bytes c2 9b are UTF-8 for U+009B, a control character that some terminals take as the
  // start of a sequence; it is shown by its code point as \x9b. The literal is split because the 1
  // after it would be read as part of the escape.
  const std::string hostile = "\x1b]0;owned\x07\x1b[2J\x1b[31mred\xc2\x9b" "1m\x7f";
  const std::string shown = "\\x1b]0;owned\\x07\\x1b[2J\\x1b[31mred\\x9b1m\\x7f";
  EmuSetup a;
  set_serial(a, 1234);
  a.config_id = {9, 8, 7};
  a.config = Bytes(64, 0x55);
  a.card.product = {0x1b, '[', '2', 'J', 'G'};
  auto log = emu_log(hostile, 1, 1700000000);
  // The same id as the active configuration makes info print this log's name too, so both commands
  // have to escape it.
  log.config_id = a.config_id;
  a.partitions = {{log}};
  TcpRig rig(a);
  for (const auto& args : std::vector<std::vector<std::string>>{{"info", "--wifi", "127.0.0.1"},
                                                                 {"download", "--list", "--wifi", "127.0.0.1"}}) {
    const auto r = rig.run(args);
    EXPECT_EQ(r.code, 0) << args[0] << "\n" << r.out;
    EXPECT_NE(r.out.find(shown), std::string::npos) << args[0] << "\n" << r.out;
    EXPECT_NE(r.out.find("\\x1b[2JG"), std::string::npos) << args[0] << "\n" << r.out;
    // Finding the escaped form is not enough, since the raw bytes could be printed elsewhere as
    // well; none may be left anywhere in the output.
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << args[0];
    EXPECT_EQ(r.out.find('\x07'), std::string::npos) << args[0];
    EXPECT_EQ(r.out.find("\xc2\x9b"), std::string::npos) << args[0];
  }
}


// ---- download faults ----------------------------------------------------------

TEST(DownloadLogs, FaultsOverTheNetwork) {
  using testkit::emu::EmuLog;
  using testkit::emu::TcpFace;
  const Bytes sample = sample_log();
  const auto sample_text = std::string(sample.begin(), sample.end());
  // Rounds up to whole sectors: 1000 bytes would give (1000 + 511) / 512 = 2.
  const std::uint64_t sample_sectors = (sample.size() + 511) / 512;
  struct Case {
    const char* name;
    std::vector<EmuLog> logs;
    // Prepares the fault or the folder before the command starts. It may be left empty, so the
    // loop tests it before the call.
    std::function<void(TcpFace&, const std::filesystem::path&)> before;
    std::vector<std::string> selection;
    int code;
    std::vector<std::string> out_holds;
    std::function<void(const std::filesystem::path&)> check;
  };
  const auto one_file = [](const std::filesystem::path& out) {
    const auto names = names_in(out);
    EXPECT_EQ(names.size(), 1u);
    // An empty folder gives an empty name, because front() on an empty vector is undefined; the
    // failed count above has been recorded by then.
    return names.empty() ? std::string() : names.front();
  };
  auto enlarged = emu_log("enlarged", 1, 1700000000);
  // The entry claims 100000 sectors more than the log has. The copy must not follow it all that
  // way but stop one sector past the data.
  enlarged.listed_extra_sectors = 100000;
  // Stopping each stream after 2048 bytes leaves the second log incomplete for good, while a
  // single cut at 1300 bytes, inside the third sector, can be made up by resuming. So the first
  // run fails with code 1 and counts what it had saved, and the second ends in OK with a warning.
  const std::vector<Case> cases = {
      {"logs saved earlier in the command are counted",
       {emu_log("first", 512, 1700000000, 1), emu_log("second", 1, 1700000100)},
       // Every stream stops after 2 KiB: the first log (1 KiB) arrives, the second never does.
       [](TcpFace& f, const auto&) { f.stall_sector_streams_after(2048); },
       {"--all"},
       1,
       {"[ Error ]\n", "(1 log(s) saved before this)\n"},
       [&](const auto& out) { EXPECT_TRUE(one_file(out).starts_with("first_")); }},
      {"a resumed copy is complete: OK with its warning",
       {emu_log("resumed", 1, 1700000000)},
       [](TcpFace& f, const auto&) { f.drop_next_sector_stream_after(1300); },
       {"--all"},
       0,
       {"[  OK   ]\nWarning: resumed_", "it was resumed; the log is complete"},
       [&](const auto& out) {
         // The copy was put together from two streams; equal bytes show that no sector is missing
         // or doubled where they join.
         EXPECT_EQ(read_file(out / one_file(out)).substr(0, sample.size()), sample_text);
       }},
      {"a catalogue entry far past its data",
       {enlarged, emu_log("next", 1, 1700000100)},
       {},
       {"--log", "1"},
       0,
       {"[ Error ]\nWarning: enlarged_",
        std::to_string((sample_sectors + 1) * 512) + " bytes downloaded, but the logger's catalogue lists " +
            std::to_string(sample.size()) + " bytes"},
       [&](const auto& out) {
         const auto file = out / one_file(out);
         // The file ends one sector after the data, which is also the number of downloaded bytes
         // that the warning gives.
         EXPECT_EQ(std::filesystem::file_size(file), (sample_sectors + 1) * 512);
         EXPECT_EQ(read_file(file).substr(0, sample.size()), sample_text);
       }},
      {"long and dotted names",
       {emu_log(std::string(255, 'n'), 512, 1700000000), emu_log(".", 512, 1700000000),
        emu_log(".hidden", 512, 1700000000)},
       {},
       {"--all"},
       0,
       {},
       [](const auto& out) {
         const auto names = names_in(out);
         EXPECT_EQ(names.size(), 3u);
         for (const auto& n : names) {
           EXPECT_FALSE(n.starts_with(".")) << n;
           // 255 bytes is the usual limit for a file name, and the longest log name uses all of
           // it. The name has to be shortened in front of the time stamp, which the next check
           // still expects whole.
           EXPECT_LE(n.size(), 255u) << n;
           EXPECT_NE(n.find("_20231114_221320"), std::string::npos) << n;
         }
       }},
      {"temporary files of runs ended by force are removed",
       {emu_log("fresh", 512, 1700000000)},
       [](TcpFace&, const std::filesystem::path& out) {
         std::filesystem::create_directories(out);
         // The first two have the full form: the prefix, six characters and .part. The others each
         // miss one point of it, with five characters, another ending or no prefix, and so are not
         // the program's to delete.
         for (const char* n : {".haldora-download-Ab3xY9.part", ".haldora-check-000000.part",
                               ".haldora-download-short.part", ".haldora-download-Ab3xY9.partial", "notes.part"}) {
           std::ofstream(out / n) << "left";
         }
       },
       {"--all"},
       0,
       {"[  OK   ]\n"},
       [](const auto& out) {
         const auto names = names_in(out);
         // Three of the five files left there remain, and the new log makes four. In this order
         // the dot files come first, with the capital A before the small s.
         ASSERT_EQ(names.size(), 4u);
         EXPECT_EQ(names[0], ".haldora-download-Ab3xY9.partial");
         EXPECT_EQ(names[1], ".haldora-download-short.part");
         EXPECT_TRUE(names[2].starts_with("fresh_")) << names[2];
         EXPECT_EQ(names[3], "notes.part");
       }},
  };
  for (const auto& c : cases) {
    // The checks run inside lambdas shared by the cases, so a failure there would not say which
    // case it belongs to.
    SCOPED_TRACE(c.name);
    EmuSetup a;
    set_serial(a, 1234);
    a.partitions = {c.logs};
    TcpRig rig(a);
    const auto out = rig.keys.tmp / "out";
    // The face has to know of the fault before the command opens its stream, and leftover files
    // must lie in the folder before the command looks through it.
    if (c.before) c.before(*rig.face, out);
    std::vector<std::string> args{"download"};
    args.insert(args.end(), c.selection.begin(), c.selection.end());
    args.insert(args.end(), {"--wifi", "127.0.0.1", "-O", out.string()});
    const auto r = rig.run(args);
    EXPECT_EQ(r.code, c.code) << r.out;
    for (const auto& piece : c.out_holds) EXPECT_NE(r.out.find(piece), std::string::npos) << piece << "\n" << r.out;
    c.check(out);
  }
}

}  // namespace
}  // namespace haldora_cli::logger
