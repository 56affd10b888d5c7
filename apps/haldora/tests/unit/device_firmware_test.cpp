// The firmware update's front end: the shipped-firmware listing, the
// firmware-file job with the fake dialog back end, and the update driven
// from the confirmation to the outcome against the logger emulator on an
// emulated USB bus (its restart only moves a manual clock).

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "device/firmware.hpp"
#include "device/poller.hpp"
#include "fenwyr_core/unicode.hpp"
#include "device_emu.hpp"
#include "haldora/i18n.hpp"
#include "testkit/firmware_image.hpp"
#include "testkit/gui/fake_dialogs.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/python.hpp"

namespace device_firmware_test {

namespace fs = std::filesystem;
using haldora::device::FirmwareNumbers;
using haldora::device::ReflashState;
using haldora::device::ShippedFirmware;
using namespace std::chrono_literals;

// Writes firmware-like files with Debian's Python: `size` bytes of 0xff with
// the version at 0x10000 and the code byte at 0x10009.
void python_bin(const fs::path& path, std::size_t size, unsigned major, unsigned minor, unsigned patch, unsigned code) {
  // The length guard keeps the file at exactly `size` bytes: a Python slice assigned past the end
  // would grow the array. '<HBB' packs a little-endian 16-bit major and one byte each for minor
  // and patch, four bytes for a four-byte slice. The path goes into a quoted Python literal as it
  // is, so it must hold no quote or backslash.
  const std::string script = fmt::format(
      "import struct\nb = bytearray(b'\\xff' * {})\n"
      "if len(b) >= 0x1000a:\n  b[0x10000:0x10004] = struct.pack('<HBB', {}, {}, {})\n  b[0x10009] = {}\n"
      "open('{}', 'wb').write(bytes(b))\n",
      size, major, minor, patch, code, path.string());
  const auto run = testkit::run_command({"/usr/bin/python3", "-c", script});
  // A fatal assertion leaves only this helper, not the calling test, which then goes on without
  // the file.
  ASSERT_EQ(run.status, 0) << run.output;
}

// The build number is set to zero because versions are compared whole, the build included.
FirmwareNumbers v(std::uint16_t major, std::uint8_t minor, std::uint8_t patch) { return {major, minor, patch, 0}; }

// A version as images carry it: without the build number.
FirmwareNumbers no_build(FirmwareNumbers n) {
  // The argument is a copy, so the connected logger's own record keeps its build number.
  n.build = 0;
  return n;
}

// Each file tries one rule of the listing. The version 9.0.0 is given to the files that must be
// left out, so one admitted by mistake would beat the real entries or add a key, and the
// comparison of the whole map would fail.
TEST(ShippedFirmware, ListingKeepsTheGreatestVersionPerMicrocontroller) {
  testkit::TempDir dir;
  const fs::path d = dir.path();
  python_bin(d / "a_606.bin", 65547, 1, 45, 2, 2);
  python_bin(d / "b_606.bin", 65547, 1, 45, 2, 2);  // equal: the later path wins
  // It loses although its patch is higher: 1.44.9 against 1.45.2 is decided by the minor number.
  python_bin(d / "older_606.bin", 70000, 1, 44, 9, 2);
  // The helper still writes this file's code byte, at offset 65545, the last one. The listing
  // drops it all the same, while the files of 65547 bytes above are kept.
  python_bin(d / "short_608.bin", 65546, 9, 0, 0, 3);  // one byte short of the code byte's end
  python_bin(d / "code0.bin", 70000, 9, 0, 0, 0);
  python_bin(d / "code5.bin", 70000, 9, 0, 0, 5);
  // The upper-case extension counts as .bin, and code byte 1 files the image under microcontroller
  // 628.
  python_bin(d / "FW.BIN", 600000, 2, 0, 0, 1);  // larger than an image: only the header is read
  python_bin(d / ".bin", 70000, 9, 0, 0, 3);     // a name that is only the extension
  python_bin(d / "image.bin.txt", 70000, 9, 0, 0, 3);
  std::ofstream(d / "pack.zip") << "not read by the fake";
  std::ofstream(d / "broken.zip") << "x";
  std::vector<fs::path> asked;
  // Takes the place of the archive reader, so the archives need no real contents. One archive
  // fails, which must not end the listing or lose the other files.
  const auto lister = [&](const fs::path& path) -> std::expected<std::vector<haldora::reflash::ArchiveImage>, std::string> {
    asked.push_back(path);
    if (path.filename() == "broken.zip") return std::unexpected(std::string("not an archive"));
    // Two images in one archive are judged separately: 3.9.1 becomes the entry for 618, while
    // 1.44.0 for 606 loses to the loose file with 1.45.2.
    return std::vector<haldora::reflash::ArchiveImage>{{"x.bin", 618, v(3, 9, 1)}, {"y.bin", 606, v(1, 44, 0)}};
  };
  const auto found = haldora::device::list_firmware_files(d, lister);
  // An archive's entry carries the path of the archive, not the member's name. The absence of 608
  // shows that the short file, the bare extension and the .txt file were all left out.
  const std::map<std::uint16_t, ShippedFirmware> expected{{606, {d / "b_606.bin", v(1, 45, 2)}},
                                                          {618, {d / "pack.zip", v(3, 9, 1)}},
                                                          {628, {d / "FW.BIN", v(2, 0, 0)}}};
  EXPECT_EQ(found, expected);
  // The folder is gone through in path order, whatever order the file system gives. The rule that
  // the later of two equal versions wins depends on it. Only archives reach the lister.
  EXPECT_EQ(asked, (std::vector<fs::path>{d / "broken.zip", d / "pack.zip"}));
  // A folder that does not exist gives an empty listing, not an exception.
  EXPECT_TRUE(haldora::device::list_firmware_files(d / "missing").empty());
}

// Runs the same rules through the real archive reader: two of the four members are good, and the
// bad ones must be skipped without failing the archive.
TEST(ShippedFirmware, ArchiveImagesReadWithTheRealLister) {
  testkit::TempDir dir;
  const fs::path d = dir.path();
  python_bin(d / "m606.bin", 70000, 1, 46, 1, 2);
  python_bin(d / "m618.bin", 65547, 3, 9, 0, 4);
  python_bin(d / "short.bin", 65546, 9, 9, 9, 2);
  python_bin(d / "code5.bin", 70000, 9, 9, 9, 5);
  // The members are stored under a folder, fw/, with the two unusable ones between the good ones,
  // so both the folder and the gaps have to be handled.
  const std::string script = fmt::format(
      "import zipfile\nwith zipfile.ZipFile('{}', 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "  for n in ['m606.bin', 'short.bin', 'code5.bin', 'm618.bin']: z.write('{}' + '/' + n, 'fw/' + n)\n",
      (d / "Firmware.zip").string(), d.string());
  const auto run = testkit::run_command({"/usr/bin/python3", "-c", script});
  ASSERT_EQ(run.status, 0) << run.output;
  // The loose files must go before the folder is listed. At equal versions the later path wins,
  // and m606.bin sorts after Firmware.zip, so the entry for 606 would name the loose file instead
  // of the archive.
  for (const char* name : {"m606.bin", "m618.bin", "short.bin", "code5.bin"}) fs::remove(d / name);
  const auto images = haldora::reflash::zip_firmware_images(d / "Firmware.zip");
  ASSERT_TRUE(images.has_value()) << images.error();
  // This has to be a fatal check, as the lines below index both elements.
  ASSERT_EQ(images->size(), 2u);
  // The member is reported by its file name alone, without the fw/ it was stored under, and the
  // archive's order is kept.
  EXPECT_EQ((*images)[0].member, "m606.bin");
  EXPECT_EQ((*images)[0].micro, 606);
  EXPECT_EQ((*images)[0].version, v(1, 46, 1));
  EXPECT_EQ((*images)[1].micro, 618);
  const auto found = haldora::device::list_firmware_files(d);
  EXPECT_EQ(found.at(606), (ShippedFirmware{d / "Firmware.zip", v(1, 46, 1)}));
  // An archive that cannot be opened is an error, unlike a missing folder, which just lists
  // nothing.
  EXPECT_FALSE(haldora::reflash::zip_firmware_images(d / "nothing.zip").has_value());
}

TEST(ShippedFirmware, NewerOnlyWhenGreaterThanTheLoggers) {
  testkit::TempDir dir;
  python_bin(dir.path() / "fw606.bin", 70000, 1, 45, 2, 2);
  struct Case {
    const char* name;
    std::optional<std::uint16_t> micro;
    // The version the logger runs; the shipped file has 1.45.2 in every case.
    FirmwareNumbers firmware;
    bool offered;
  };
  // The comparison is strict and goes from major to patch: 0.99.9 is older than 1.45.2 because the
  // major number decides, and an equal version is not offered. Without a microcontroller, or
  // without a file for it, even a logger at 0.1.0 is offered nothing.
  const Case cases[] = {
      {"older patch", 606, v(1, 45, 1), true},  {"equal", 606, v(1, 45, 2), false},
      {"newer minor", 606, v(1, 46, 0), false}, {"older major", 606, v(0, 99, 9), true},
      {"no entry", 608, v(0, 1, 0), false},     {"micro unknown", std::nullopt, v(0, 1, 0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The listing stays in the App once made, so each case needs a fresh one to see both the state
    // before it and the state after it.
    haldora::app::App app;
    app.device.transports.firmware_folder = dir.path();
    EXPECT_FALSE(haldora::device::newer_shipped_firmware(app).has_value());
    EXPECT_FALSE(app.device.shipped_firmware.has_value()) << "no logger: nothing is listed yet";
    haldora::device::ConnectedLogger logger;
    logger.micro = c.micro;
    logger.firmware_version = c.firmware;
    app.device.connected_logger = logger;
    const auto got = haldora::device::newer_shipped_firmware(app);
    EXPECT_EQ(got.has_value(), c.offered);
    if (got) {
      EXPECT_EQ(got->path, dir.path() / "fw606.bin");
    }
    // The listing is stored even when it leads to no offer, so the folder is not read again for
    // each question.
    EXPECT_TRUE(app.device.shipped_firmware.has_value());
  }
  // Listed once: a file removed later is still offered.
  haldora::app::App app;
  app.device.transports.firmware_folder = dir.path();
  haldora::device::ConnectedLogger logger;
  logger.micro = 606;
  app.device.connected_logger = logger;
  ASSERT_TRUE(haldora::device::newer_shipped_firmware(app));
  // Only the stored listing can answer the next call, so an offered path may name a file that is
  // gone by the time it is opened.
  fs::remove(dir.path() / "fw606.bin");
  EXPECT_TRUE(haldora::device::newer_shipped_firmware(app));
}

TEST(UpdateQuestion, NamesTheLoggerTwice) {
  haldora::device::ReflashContext r;
  r.serial = "ZOV3-0012345";
  r.current_firmware = "3.8.0 R";
  haldora::reflash::FirmwareImage image;
  // The question shows only the last part of this path, since the folder would not help the user.
  image.source = "/opt/fw/Firmware 3.9.1.zip";
  image.version = v(3, 9, 1);
  image.micro = 618;
  r.image = image;
  EXPECT_EQ(haldora::device::update_question(r),
            "Update the firmware of logger ZOV3-0012345?\n\nCurrent firmware: 3.8.0 R\nNew firmware: 3.9.1 "
            "(microcontroller 618)\nFile: Firmware 3.9.1.zip\n\nThe firmware of logger ZOV3-0012345 will be replaced. "
            "Do not disconnect the logger or close HALDORA until it has reconnected.");
  const haldora::i18n::LanguageGuard zh(haldora::i18n::UiLanguage::Chinese);
  const std::string chinese = haldora::device::update_question(r);
  // The first and last positions differ only if the serial occurs at least twice. If it were
  // missing, both would be npos and the check would fail too.
  EXPECT_NE(chinese.find("ZOV3-0012345"), chinese.rfind("ZOV3-0012345"));
  EXPECT_NE(chinese.find("3.9.1"), std::string::npos);
  EXPECT_EQ(chinese.find("Update the firmware"), std::string::npos);
}

// A logger connected over the emulated USB bus by the program's own scan,
// with the fake dialogs and a folder holding one good image.
// With a serial record the logger that comes back after its restart can be
// told by its serial; without one it cannot.
struct UpdateBench : device_test::Device {
  explicit UpdateBench(std::optional<testkit::emu::EmuSerialRecord> record = std::nullopt) {
    // The restarted logger's new USB device keeps the same clock.
    bus = std::make_shared<testkit::emu::EmulatedUsbBus>(&clock);
    // The base constructor has already given the App its own bus, so replacing the member alone
    // would leave the App scanning the old, empty one.
    app.device.transports.usb = bus;
    // The back end is shared by the whole program, so the destructor has to take it out again.
    haldora::file_picker::set_dialog_backend(dialogs);
    app.context = std::make_shared<haldora::gui::GuiContext>(nullptr, std::make_shared<testkit::gui::FakeRepainter>());
    app.device.transports.firmware_folder = folder.path();
    // The update job's waits move the clock instead of sleeping, so minutes of waiting for the
    // restart pass at once.
    app.device.transports.sleep = [this](std::chrono::milliseconds d) { clock.advance(d); };
    testkit::emu::EmuSetup setup;
    setup.version = {3, 8, 0, 0, 4000};
    // What the emulator reports after the update. It has to agree with the 3.9.1 written into the
    // image below, or the new version could not be recognised.
    setup.version_after_update = {3, 9, 1, 0, 4100};
    if (record) testkit::emu::set_serial_record(setup, *record);
    testkit::emu::PluggedDevice plugged;
    plugged.product_id = 0x07c2;
    plugged.options.serial = "1234567";
    // The restart takes its time on the clock the update job's waits move.
    plugged.logger = std::make_shared<testkit::emu::LoggerEmulator>(setup, clock);
    // Kept before `plugged` is moved into the bus, so that a test can look at the logger itself
    // even when the program has no link to it.
    emulator = plugged.logger;
    bus->plug(std::move(plugged));
    testkit::FirmwareImageSpec spec;
    spec.major = 3;
    spec.minor = 9;
    spec.patch = 1;
    const auto bytes = spec.bytes();
    // The temporary stream closes at the end of this statement, so the file is complete before any
    // test picks it.
    std::ofstream(image_path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                      static_cast<std::streamsize>(bytes.size()));
  }
  // The connection's reads use this bench's clock: they end before it goes.
  ~UpdateBench() {
    (void)idle();
    haldora::file_picker::set_dialog_backend(nullptr);
  }
  bool connect() {
    // A scan the user asked for connects at once when it finds a single logger, and this bench
    // plugs in just one.
    if (!scan(true)) return false;
    return app.device.link != nullptr && app.device.connected_logger.has_value();
  }
  void frame(bool live = false) { haldora::device::poll_device(app, live); }
  // Frames until the connection's own reads (configuration, card) ended.
  bool idle() {
    auto& d = app.device;
    return device_test::run_until([&] { frame(); }, [&] {
      // The pending card read is checked as well, because between two reads nothing is busy
      // although one is still to start.
      return !haldora::device::is_busy(d) && !haldora::device::is_logger_busy(d) && !d.read_card_when_idle;
    });
  }
  // Picks the image in the dialog and waits for its checked result.
  bool pick(std::optional<fs::path> path) {
    // Counted before the pick, so that a second pick in a test waits for its own dialog and not
    // for one already answered.
    const std::size_t before = dialogs->shown().size();
    haldora::device::pick_firmware_file(app);
    if (!dialogs->wait_shown(before + 1)) return false;
    if (path) {
      dialogs->answer(std::vector<fs::path>{*path});
    } else {
      dialogs->answer(std::nullopt);
    }
    // True means only that a frame took the job's result. Whether the file was accepted is seen in
    // the phase.
    return device_test::run_until([&] { frame(); }, [&] { return app.device.firmware_file_job.empty(); });
  }
  testkit::TempDir folder;
  // Built from `folder`, which therefore has to be declared above it.
  fs::path image_path = folder.path() / "fw391.bin";
  std::shared_ptr<testkit::gui::FakeDialogs> dialogs = std::make_shared<testkit::gui::FakeDialogs>();
  std::shared_ptr<testkit::emu::LoggerEmulator> emulator;
};

TEST(FirmwareUpdate, PickedFileAwaitsTheConfirmation) {
  UpdateBench t;
  ASSERT_TRUE(t.connect());
  auto& d = t.app.device;
  ASSERT_TRUE(t.pick(t.image_path));
  const auto shown = t.dialogs->shown().back();
  ASSERT_EQ(shown.dialog.filters.size(), 1u);
  EXPECT_EQ(shown.dialog.filters[0].name, "Firmware Files (*.bin;*.zip)");
  EXPECT_EQ(shown.dialog.filters[0].extensions, (std::vector<std::string>{"bin", "zip"}));
  EXPECT_EQ(shown.dialog.starting_folder, t.folder.path());
  ASSERT_EQ(d.reflash.phase, ReflashState::Confirm);
  EXPECT_EQ(d.reflash.serial, std::string(fenwyr_core::unicode::trim(d.connected_logger->serial)));
  EXPECT_FALSE(d.reflash.current_firmware.empty());
  ASSERT_TRUE(d.reflash.image);
  EXPECT_EQ(d.reflash.image->version, v(3, 9, 1));
  // No: back to idle and the logger keeps its link and firmware.
  d.reflash_confirm_answer = 3;
  // The answer is only left in the state; the next frame acts on it.
  t.frame();
  EXPECT_EQ(d.reflash.phase, ReflashState::Idle);
  EXPECT_NE(d.link, nullptr);
  EXPECT_EQ(d.connected_logger->firmware_version.minor, 8);
  // A cancelled dialog changes nothing.
  ASSERT_TRUE(t.pick(std::nullopt));
  EXPECT_EQ(d.reflash.phase, ReflashState::Idle);
  // A file that is not firmware ends in its check's text.
  std::ofstream(t.folder.path() / "notes.txt") << "x";
  ASSERT_TRUE(t.pick(t.folder.path() / "notes.txt"));
  // A refused file ends in Finished, not Idle, so that its text stays until the user closes the
  // box.
  EXPECT_EQ(d.reflash.phase, ReflashState::Finished);
  EXPECT_EQ(d.reflash.final_text, "Firmware files are .bin or .zip\nNothing was sent to the logger.");
  EXPECT_FALSE(d.reflash.success);
  d.reflash_finished_answer = 0;
  t.frame();
  EXPECT_EQ(d.reflash.phase, ReflashState::Idle);
}

TEST(FirmwareUpdate, ResultForAnotherLoggerIsDropped) {
  UpdateBench t;
  ASSERT_TRUE(t.connect());
  auto& d = t.app.device;
  haldora::device::pick_firmware_file(t.app);
  ASSERT_TRUE(t.dialogs->wait_shown(1));
  // The link stays the same and only the firmware text changes, so the result has to be matched
  // against the logger's identity as well as its link.
  d.connected_logger->firmware = "9.9.9 another";
  t.dialogs->answer(std::vector<fs::path>{t.image_path});
  ASSERT_TRUE(device_test::run_until([&] { t.frame(); }, [&] { return d.firmware_file_job.empty(); }));
  EXPECT_EQ(d.reflash.phase, ReflashState::Idle);
  // The job's hold on the link is let go even though its result was dropped.
  EXPECT_EQ(d.firmware_file_job_link, nullptr);
}

// A loader that fails in a way it cannot report.
struct ThrowingLoader final : haldora::reflash::FirmwareLoader {
  std::expected<haldora::reflash::FirmwareImage, std::string> load_firmware_for_logger(
      const fs::path&, const haldora::reflash::ConnectedLogger&) override {
    // The exception leaves the worker without any result, unlike a returned error, so the poller
    // has to notice the missing answer and end the job itself.
    throw std::runtime_error("lost");
  }
};

TEST(FirmwareUpdate, StoppedFileJobEndsInItsLabel) {
  UpdateBench t;
  ASSERT_TRUE(t.connect());
  t.app.device.transports.firmware_loader = std::make_shared<ThrowingLoader>();
  ASSERT_TRUE(t.pick(t.image_path));
  EXPECT_EQ(t.app.device.reflash.phase, ReflashState::Finished);
  EXPECT_EQ(t.app.device.reflash.final_text, "Reflash: worker stopped");
}

TEST(FirmwareUpdate, YesRefusedWhileBusyOrForAnotherLogger) {
  struct Case {
    const char* name;
    bool live;
    bool other_logger;
    // Null where the refusal must leave the status line as it was.
    const char* status;
    const char* message;
  };
  const Case cases[] = {
      {"live data", true, false, "Stop live data and wait for the running operation before updating the firmware.",
       "The logger is busy. Wait for it to finish, then update the firmware again."},
      {"another logger", false, true, nullptr,
       "A different logger is connected now, or none. The firmware was not changed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateBench t;
    ASSERT_TRUE(t.connect());
    auto& d = t.app.device;
    ASSERT_TRUE(t.pick(t.image_path));
    ASSERT_EQ(d.reflash.phase, ReflashState::Confirm);
    // The reads that follow a connection must be over first. Otherwise the second case could be
    // refused as busy, and the status line could still change after it is noted below.
    ASSERT_TRUE(t.idle());
    const std::string status_before = d.status_text.english();
    // Only the serial is changed, while the link stays, so the refusal must come from comparing it
    // with the one kept at the pick.
    if (c.other_logger) d.connected_logger->serial = "7654321";
    d.reflash_confirm_answer = 2;
    t.frame(c.live);
    EXPECT_EQ(d.reflash.phase, ReflashState::Finished);
    EXPECT_EQ(d.reflash.final_text, c.message);
    EXPECT_FALSE(d.reflash.success);
    EXPECT_EQ(d.status_text.english(), c.status ? std::string(c.status) : status_before);
    EXPECT_NE(d.link, nullptr) << "nothing was sent";
    EXPECT_TRUE(d.reflash.job.empty());
  }
}

TEST(FirmwareUpdate, YesHandsTheLinkToTheUpdateJobUntilItsEnd) {
  constexpr std::string_view kNotBack =
      "The logger has not come back yet. It may still be updating.\nLeave it plugged in for 10 minutes, then scan "
      "again.";
  struct Case {
    const char* name;
    std::optional<testkit::emu::EmuSerialRecord> record;
  };
  const Case cases[] = {
      // The logger that comes back cannot be told from another one: it is
      // not taken, and the user is told to leave it plugged in.
      {"no serial record", std::nullopt},
      // The same logger comes back with the new firmware and is taken.
      {"serial record", testkit::emu::EmuSerialRecord{2, 1, 5, 1234567, "TEXTA", "ZOV02_A1_B005_SN1234567"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateBench t(c.record);
    ASSERT_TRUE(t.connect());
    auto& d = t.app.device;
    // The logger reports a build number and the image has none, so the build is cleared before
    // comparing.
    ASSERT_EQ(no_build(d.connected_logger->firmware_version), v(3, 8, 0));
    ASSERT_TRUE(t.pick(t.image_path));
    ASSERT_EQ(d.reflash.phase, ReflashState::Confirm);
    ASSERT_TRUE(t.idle());
    d.reflash_confirm_answer = 2;
    // This one frame takes the answer, starts the job and gives it the link, so the checks below
    // need no waiting.
    t.frame();
    ASSERT_EQ(d.reflash.phase, ReflashState::Running);
    EXPECT_EQ(d.link, nullptr) << "the update job owns the link";
    EXPECT_EQ(d.status_text, "Updating firmware…");
    EXPECT_TRUE(haldora::device::is_busy(d));
    ASSERT_TRUE(device_test::run_until([&] { t.frame(); }, [&] { return d.reflash.phase == ReflashState::Finished; }));
    // Read from the emulator itself, because in the first case the program ends without a link to
    // ask through.
    EXPECT_EQ(t.emulator->state().version.minor, 9) << "the image went over";
    if (!c.record) {
      EXPECT_FALSE(d.reflash.success);
      EXPECT_EQ(d.reflash.final_text, kNotBack);
      // The pane's status row writes it as one line.
      std::string shown = d.status_text.english();
      std::ranges::replace(shown, '\n', ' ');
      EXPECT_EQ(shown,
                "The logger has not come back yet. It may still be updating. Leave it plugged in for 10 minutes, then "
                "scan again.");
      EXPECT_EQ(d.link, nullptr);
      EXPECT_FALSE(d.connected_logger);
    } else {
      EXPECT_TRUE(d.reflash.success) << d.reflash.final_text;
      EXPECT_EQ(d.reflash.final_text, "Reflash Completed! The logger now runs firmware 3.9.1.");
      EXPECT_EQ(d.status_text, "Reflash completed: firmware 3.9.1");
      // The program is connected again, to the restarted logger.
      EXPECT_NE(d.link, nullptr);
      ASSERT_TRUE(d.connected_logger);
      EXPECT_EQ(no_build(d.connected_logger->firmware_version), v(3, 9, 1));
      // The serial kept for the update was trimmed when the file was picked, so the logger's has
      // to be trimmed here too.
      EXPECT_EQ(fenwyr_core::unicode::trim(d.connected_logger->serial), d.reflash.serial);
    }
    // Closing the box returns to Idle after success and failure alike, which is what allows
    // another update to start.
    d.reflash_finished_answer = 0;
    t.frame();
    EXPECT_EQ(d.reflash.phase, ReflashState::Idle);
  }
}

}  // namespace device_firmware_test
