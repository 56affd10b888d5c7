// The reflash job against the logger emulator: on an emulated USB bus (the
// logger leaves and comes back as a new device) and over localhost TCP. The
// job's waits only move a manual clock, so a 300 s run takes milliseconds.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "kolven_link/usb_ops.hpp"
#include "kolven_link/wifi.hpp"
#include "kvusb/devices.hpp"
#include "reflash/firmware_file.hpp"
#include "reflash/job.hpp"
#include "testkit/emu/logger_emulator.hpp"
#include "testkit/emu/tcp_face.hpp"
#include "testkit/emu/usb_bus.hpp"
#include "testkit/firmware_image.hpp"
#include "testkit/manual_clock.hpp"

namespace reflash_job_test {

using namespace haldora::reflash;
using namespace std::chrono_literals;
using testkit::emu::EmuSetup;
using testkit::emu::EmuVersion;

constexpr std::string_view kNotBack = "The logger has not come back yet. It may still be updating.";

FirmwareImage new_image() {
  testkit::FirmwareImageSpec spec;  // 3.8.0 for a 618
  spec.major = 3;
  spec.minor = 9;
  spec.patch = 1;
  FirmwareImage image;
  image.bytes = spec.bytes();
  image.version = {3, 9, 1, 0};
  image.micro = 618;
  return image;
}

EmuSetup setup_with(auto&& change) {
  EmuSetup s;
  s.version = {3, 8, 0, 0, 4000};
  s.version_after_update = {3, 9, 1, 0, 4100};
  s.serial = 1234567;
  change(s);
  return s;
}

double seconds(std::chrono::nanoseconds d) { return std::chrono::duration<double>(d).count(); }

// One logger on an emulated USB bus, found again by its USB serial number.
struct UsbRig {
  explicit UsbRig(EmuSetup setup) {
    testkit::emu::PluggedDevice device;
    device.product_id = 0x07c2;
    device.options.serial = "1234567";
    device.logger = std::make_shared<testkit::emu::LoggerEmulator>(std::move(setup), clock);
    emulator = device.logger;
    bus.plug(std::move(device));
  }
  std::shared_ptr<kolven_link::LoggerLink> open() {
    auto usb = kvusb::devices::open_by_serial_number("1234567", kvusb::UsbSettings{}, bus);
    if (!usb || !*usb) return nullptr;
    return std::make_shared<kolven_link::usb_ops::UsbLink>(*usb, [this](std::chrono::milliseconds d) {
      clock.advance(d);
    });
  }
  ReflashJob job(std::string expected_serial) {
    ReflashJob job;
    job.image = new_image();
    job.expected_serial = std::move(expected_serial);
    job.link = open();
    job.progress = std::make_shared<ReflashProgress>();
    job.reconnect = [this] { return open(); };
    job.clock = &clock;
    job.sleep = [this](std::chrono::milliseconds d) { clock.advance(d); };
    return job;
  }
  // The connected logger's serial number.
  std::string serial_text() {
    auto link = open();
    auto identity = link->read_identity(nullptr);
    return identity ? identity->serial_number : std::string("(no identity)");
  }

  testkit::ManualClock clock;
  testkit::emu::EmulatedUsbBus bus{&clock};
  std::shared_ptr<testkit::emu::LoggerEmulator> emulator;
};

TEST(ReflashJob, UsbLoggerBackWithTheNewVersion) {
  UsbRig rig(setup_with([](EmuSetup& s) { s.reboot_time = 40s; }));
  ReflashJob job = rig.job(rig.serial_text());
  const auto old_link = job.link;
  auto progress = job.progress;
  const auto start = rig.clock.now();
  const auto result = reflash(std::move(job));
  ASSERT_TRUE(result) << result.error();
  EXPECT_NE(result->link, old_link) << "a new link to the restarted logger";
  EXPECT_EQ(result->logger.firmware_version, (haldora::device::FirmwareNumbers{3, 9, 1, 4100}));
  EXPECT_EQ(result->logger.micro, 618);
  EXPECT_EQ(progress->read_text(), "Reflash Completed!");
  EXPECT_TRUE(progress->waiting_for_logger.load());
  EXPECT_EQ(progress->sent.load(), 524288u);
  EXPECT_EQ(progress->total.load(), 524288u);
  const double took = seconds(rig.clock.now() - start);
  EXPECT_GE(took, 40.0);
  EXPECT_LT(took, 45.0);
}

TEST(ReflashJob, UsbOutcomesAndWhenTheyCome) {
  struct Case {
    const char* name;
    EmuSetup setup;
    bool expect_serial;
    std::string text_start;  // empty: success
    double at_least;
    double below;
  };
  const std::string old_back =
      "Reflash failed: the logger came back on its old firmware 3.8.0, not 3.9.1.\nIt is safe to try again.";
  const std::vector<Case> cases = {
      // Never leaves, keeps answering with its old version: the deadline is
      // the later of upload + 180 s and start + 300 s.
      {"never leaving", setup_with([](EmuSetup& s) { s.restarts_after_update = false; }), true, old_back, 300.0, 302.0},
      // Leaves and comes back on the old version: fails at its first answer.
      {"back on the old version", setup_with([](EmuSetup& s) {
         s.reboot_time = 10s;
         s.version_after_update = s.version;
       }),
       true, old_back, 10.0, 15.0},
      // Another serial answers: not this logger, ignored until the deadline.
      {"another serial", setup_with([](EmuSetup& s) {
         s.reboot_time = 5s;
         s.serial_after_update = 7654321;
       }),
       true, std::string(kNotBack), 300.0, 302.0},
      // With no expected serial any logger's answer counts.
      {"any serial", setup_with([](EmuSetup& s) {
         s.reboot_time = 5s;
         s.serial_after_update = 7654321;
       }),
       false, "", 5.0, 9.0},
      // Gone for good.
      {"never back", setup_with([](EmuSetup& s) { s.reboot_time = 100000s; }), true, std::string(kNotBack), 300.0,
       302.0},
      // Rejected by the logger: nothing is waited for.
      {"rejected", setup_with([](EmuSetup& s) { s.firmware_status = 5; }), true,
       "Reflash failed: the logger rejected the firmware (error 5).\nIt still has its old firmware.", 0.0, 1.0},
      // The link fails during the upload (after the transfer's own time-out):
      // no wait for the logger follows.
      {"mid-upload", setup_with([](EmuSetup& s) { s.unanswered = {0x08}; }), true,
       "Reflash failed: ", 0.0, 301.0},
  };
  for (const auto& c : cases) {
    UsbRig rig(c.setup);
    ReflashJob job = rig.job(c.expect_serial ? rig.serial_text() : std::string());
    const auto start = rig.clock.now();
    const auto result = reflash(std::move(job));
    const double took = seconds(rig.clock.now() - start);
    if (c.text_start.empty()) {
      EXPECT_TRUE(result) << c.name << ": " << (result ? std::string() : result.error().text.english());
    } else {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error().text.english().rfind(c.text_start, 0), 0u) << c.name << ": " << result.error();
    }
    EXPECT_GE(took, c.at_least) << c.name;
    EXPECT_LT(took, c.below) << c.name;
  }
}

// A failure after which the logger still answered hands its link back, so
// that the program stays connected to a logger running its old firmware; a
// logger that is gone hands back nothing.
TEST(ReflashJob, ALoggerThatAnswersAtTheEndIsHandedBack) {
  struct Case {
    const char* name;
    EmuSetup setup;
    bool answering;
    bool identity_read_again;
  };
  const std::vector<Case> cases = {
      {"rejected", setup_with([](EmuSetup& s) { s.firmware_status = 5; }), true, false},
      {"back on the old version", setup_with([](EmuSetup& s) {
         s.reboot_time = 10s;
         s.version_after_update = s.version;
       }),
       true, true},
      {"never back", setup_with([](EmuSetup& s) { s.reboot_time = 100000s; }), false, false},
      {"silent mid-upload", setup_with([](EmuSetup& s) { s.unanswered = {0x08}; }), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UsbRig rig(c.setup);
    ReflashJob job = rig.job(rig.serial_text());
    const auto sent_on = job.link;
    const auto result = reflash(std::move(job));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().link != nullptr, c.answering) << result.error();
    EXPECT_EQ(result.error().logger.has_value(), c.identity_read_again) << result.error();
    if (!result.error().link) continue;
    // The link handed back answers.
    EXPECT_TRUE(result.error().link->read_firmware_version().has_value());
    if (c.identity_read_again) {
      EXPECT_EQ(result.error().logger->firmware_version.minor, 8);
    } else {
      EXPECT_EQ(result.error().link, sent_on);
    }
  }
}

TEST(ReflashJob, MidUploadFailureKeepsTheOldFirmwareText) {
  UsbRig rig(setup_with([](EmuSetup& s) { s.unanswered = {0x08}; }));
  const auto result = reflash(rig.job(rig.serial_text()));
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().text.english().ends_with("\nThe logger still has its old firmware.")) << result.error();
  EXPECT_EQ(rig.emulator->state().version.minor, 8);
}

// A logger that comes back on the bus but whose every identity read fails
// is not counted as seen: the job waits for the deadline and then says it
// has not come back, never "safe to try again".
TEST(ReflashJob, IdentityErrorsUntilTheDeadline) {
  UsbRig rig(setup_with([](EmuSetup& s) {
    s.reboot_time = 5s;
    s.version_after_update = s.version;
  }));
  ReflashJob job = rig.job(rig.serial_text());
  int reads = 0;
  job.reconnect = [&rig, &reads] {
    auto link = rig.open();
    if (link) {
      // The first command of the identity read is never answered.
      rig.bus.face(0)->stall_next();
      ++reads;
    }
    return link;
  };
  const auto start = rig.clock.now();
  const auto result = reflash(std::move(job));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text.english().rfind(kNotBack, 0), 0u) << result.error();
  EXPECT_GE(seconds(rig.clock.now() - start), 300.0);
  EXPECT_GT(reads, 1) << "the job kept trying";
}

// A logger over localhost TCP: the link reconnects itself after the upload.
struct TcpRig {
  explicit TcpRig(EmuSetup setup, std::chrono::seconds reconnect_limit = 120s)
      : emulator(std::make_shared<testkit::emu::LoggerEmulator>(std::move(setup), clock)), face(emulator) {
    kolven_link::socket::SocketSettings s;
    s.command_port = face.command_port();
    s.stream_port = face.stream_port();
    s.connect_timeout = 2s;
    s.reply_timeout = 2s;
    s.reflash_reconnect_limit = reconnect_limit;
    auto made = kolven_link::wifi::new_socket_logger("127.0.0.1", s, clock, [this](std::chrono::milliseconds d) {
      clock.advance(d);
    });
    if (made) link = *made;
  }
  ReflashJob job() {
    ReflashJob job;
    job.image = new_image();
    auto identity = link->read_identity(nullptr);
    job.expected_serial = identity ? identity->serial_number : "(none)";
    job.link = link;
    job.progress = std::make_shared<ReflashProgress>();
    job.clock = &clock;
    job.sleep = [this](std::chrono::milliseconds d) { clock.advance(d); };
    return job;
  }
  testkit::ManualClock clock;
  std::shared_ptr<testkit::emu::LoggerEmulator> emulator;
  testkit::emu::TcpFace face;
  std::shared_ptr<kolven_link::LoggerLink> link;
};

// A link whose logger restarts before the answer to the last upload step
// gets out; `network` makes it stand for a networked logger's link.
class LastAnswerLost : public kolven_link::usb_ops::UsbLink {
 public:
  LastAnswerLost(std::shared_ptr<kvusb::UsbLogger> logger, kolven_link::Sleeper sleeper,
                 std::shared_ptr<testkit::emu::UsbFace> face, bool network)
      : UsbLink(std::move(logger), std::move(sleeper)), face_(std::move(face)), network_(network) {}
  bool is_network() const override { return network_; }
  kolven_link::Result<std::optional<std::uint16_t>> update_firmware(std::span<const std::uint8_t> image,
                                                                    const kolven_link::Progress& progress) override {
    return UsbLink::update_firmware(image, [&](std::uint64_t done, std::uint64_t total) {
      if (done == total) face_->stall_next();
      if (progress) progress(done, total);
    });
  }

 private:
  std::shared_ptr<testkit::emu::UsbFace> face_;
  bool network_;
};

TEST(ReflashJob, LinkLostAfterTheLastByte) {
  for (const bool network : {false, true}) {
    UsbRig rig(setup_with([](EmuSetup& s) { s.reboot_time = 20s; }));
    ReflashJob job = rig.job(rig.serial_text());
    auto usb = kvusb::devices::open_by_serial_number("1234567", kvusb::UsbSettings{}, rig.bus);
    ASSERT_TRUE(usb && *usb);
    job.link = std::make_shared<LastAnswerLost>(
        *usb, [&rig](std::chrono::milliseconds d) { rig.clock.advance(d); }, rig.bus.face(0), network);
    if (network) job.reconnect = nullptr;
    const auto start = rig.clock.now();
    const auto result = reflash(std::move(job));
    if (network) {
      // The logger may still be flashing: never "safe to try again".
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().text.english().rfind(kNotBack, 0), 0u) << result.error();
      EXPECT_LT(seconds(rig.clock.now() - start), 5.0) << "at once";
    } else {
      // On USB all bytes went out: the job waits and finds the new firmware.
      EXPECT_TRUE(result) << result.error();
    }
  }
}

TEST(ReflashJob, NetworkLoggerOutcomes) {
  {
    TcpRig rig(setup_with([](EmuSetup& s) { s.reboot_time = 20s; }));
    ASSERT_TRUE(rig.link);
    const auto result = reflash(rig.job());
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->link, rig.link) << "the networked job keeps its link";
  }
  const std::string old_back =
      "Reflash failed: the logger came back on its old firmware 3.8.0, not 3.9.1.\nIt is safe to try again.";
  {
    // Still answering on its old version, its link never dropped: a
    // networked logger answers once its firmware is running, so its first
    // answer is the verdict.
    TcpRig rig(setup_with([](EmuSetup& s) { s.restarts_after_update = false; }));
    ASSERT_TRUE(rig.link);
    const auto start = rig.clock.now();
    const auto result = reflash(rig.job());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text.english(), old_back);
    // The link's own pause after the upload (15 s), then its first answer.
    EXPECT_LT(seconds(rig.clock.now() - start), 20.0);
  }
  {
    // Restarts, does not answer for 20 s, and comes back on its old
    // version: the first answer after the restart decides.
    TcpRig rig(setup_with([](EmuSetup& s) {
      s.reboot_time = 20s;
      s.version_after_update = s.version;
    }));
    ASSERT_TRUE(rig.link);
    const auto start = rig.clock.now();
    const auto result = reflash(rig.job());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text.english(), old_back);
    EXPECT_GE(seconds(rig.clock.now() - start), 20.0);
    EXPECT_LT(seconds(rig.clock.now() - start), 25.0);
  }
}

TEST(ReflashJob, StatusStartText) {
  ReflashStatus progress;
  EXPECT_EQ(progress.total.load(), 524288u) << "before the first step";
  store_progress(progress, 10, 20);
  EXPECT_EQ(progress.sent.load(), 10u);
  EXPECT_EQ(progress.total.load(), 20u);
  set_status(progress, "Logger is updating. Waiting to reconnect...");
  EXPECT_EQ(progress.read_text(), "Logger is updating. Waiting to reconnect...");
  // The text the job starts with names the image's version and type.
  UsbRig rig(setup_with([](EmuSetup& s) { s.firmware_status = 5; }));
  ReflashJob job = rig.job("");
  auto shared = job.progress;
  (void)reflash(std::move(job));
  EXPECT_EQ(shared->read_text(), "Reflashing Started. \nSending Firmware 3.9.1 for 618 microcontroller");
  EXPECT_FALSE(shared->waiting_for_logger.load());
}

}  // namespace reflash_job_test
