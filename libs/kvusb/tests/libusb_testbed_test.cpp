// The libusb backend against a umockdev testbed: the test runs this binary
// again inside `umockdev-run` with two devices described in sysfs (a logger
// and a device one product id below the loggers'), and the inner tests go
// through the real libusb backend: listing, opening, and bulk transfers that
// umockdev answers from a replay of URBs (the logger's reply frames, a stall,
// a protocol error, a vanished device).
//
// umockdev cannot answer the interface claim (its replay knows URBs, not the
// claim and driver ioctls), so inside the testbed this binary grants the
// claim itself: it defines libusb_claim_interface, which the backend's call
// binds to, and passes every call outside the testbed on to the library.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <filesystem>
#include <string>

#include "kvusb/devices.hpp"
#include "kvusb/frame.hpp"
#include "kvusb/logger.hpp"
#include "kvusb/usb.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/usb/umockdev_bed.hpp"

namespace kvusb::devices {
namespace {

using testkit::umockdev::device;
using testkit::umockdev::in_testbed;
using testkit::umockdev::kSanitized;
using testkit::umockdev::urb;

// The inner tests' exchanges: each request frame out on 0x02, its answer
// on 0x82 as a child of it. Requests go out with sequence numbers 0, 1, ...
std::string replay() {
  using frame::build_frame;
  const std::uint16_t status = frame::commands::kReadStatus.spec.code;
  const std::size_t in = 512;  // a reply read asks for whole 512-byte packets
  std::string out = "@DEV /dev/bus/usb/001/005 (usbdevfs)\nUSBDEVFS_CONNECTINFO 0 0500000000000000\n";
  const auto request = [&](std::uint8_t sequence) {
    const auto f = build_frame(sequence, status, {});
    return urb(0, usb::kCommandOut, 0, f.size(), f);
  };
  out += request(0) + urb(1, usb::kReplyIn, 0, in, build_frame(0, status, std::vector<std::uint8_t>{0x5A}));
  out += request(1) + urb(1, usb::kReplyIn, -32, in, {});   // EPIPE: the endpoint stalled
  out += request(2) + urb(1, usb::kReplyIn, -71, in, {});   // EPROTO: a bus protocol error
  out += request(3) + urb(1, usb::kReplyIn, -19, in, {});   // ENODEV: unplugged
  return out;
}

TEST(LibusbTestbed, ListsTheLoggerThroughLibusb) {
  if (kSanitized) GTEST_SKIP() << "umockdev's preload library cannot come before a sanitizer runtime";
  if (in_testbed()) GTEST_SKIP() << "this is the inner run";
  const std::string runner = "/usr/bin/umockdev-run";
  if (::access(runner.c_str(), X_OK) != 0) GTEST_SKIP() << "umockdev is not installed";
  testkit::TempDir dir;
  const auto bed = dir.write("loggers.umockdev", device("2", 5, "0d97", "970D") + "\n" + device("3", 6, "0d96", "960D"));
  const auto urbs = dir.write("logger.ioctl", replay());
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string command = runner + " -d " + bed.string() + " -i /dev/bus/usb/001/005=" + urbs.string() + " -- " + self +
                              " --gtest_filter=LibusbTestbed.Inner* --gtest_brief=1 > " +
                              (dir / "inner.log").string() + " 2>&1";
  const int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << testkit::TempDir::read(dir / "inner.log");
  EXPECT_NE(testkit::TempDir::read(dir / "inner.log").find("[  PASSED  ] 2 tests."), std::string::npos)
      << testkit::TempDir::read(dir / "inner.log");
}

TEST(LibusbTestbed, InnerSlotList) {
  if (!in_testbed()) GTEST_SKIP() << "runs inside the umockdev testbed only";
  EXPECT_EQ(slot_list(), (std::vector<UsbDeviceInfo>{{"1-2", 0x16d0, 0x0d97}}));
  auto loggers = list_loggers();
  ASSERT_TRUE(loggers) << loggers.error().text();
  ASSERT_EQ(loggers->size(), 1u);
  EXPECT_EQ((*loggers)[0].bus, 1);
  EXPECT_EQ((*loggers)[0].ports, std::vector<std::uint8_t>{2});
  EXPECT_EQ((*loggers)[0].speed, UsbSpeed::High);
  // Opening a slot that is not there.
  EXPECT_EQ(open_by_slot("1-9").error(), UsbError(UsbError::Open{"device no longer present"}));
}


TEST(LibusbTestbed, InnerExchangesThroughLibusb) {
  if (!in_testbed()) GTEST_SKIP() << "runs inside the umockdev testbed only";
  auto pipe = open_by_slot("1-2");
  ASSERT_TRUE(pipe) << pipe.error().text();
  // The endpoints come from the device's own configuration descriptor.
  EXPECT_TRUE((*pipe)->large_packets());
  logger::UsbLogger logger(*pipe, logger::UsbSettings{});
  const auto& status = frame::commands::kReadStatus;
  const auto run = [&] {
    return logger::transact(logger, status.spec, {}, status.min_reply, std::chrono::milliseconds(1000),
                            std::chrono::milliseconds(1000));
  };

  // The reply frame, framed and checked as from a logger, padded to the
  // command's reply length.
  auto reply = run();
  ASSERT_TRUE(reply) << reply.error().text();
  EXPECT_EQ(reply->received, 7u);
  ASSERT_EQ(reply->bytes.size(), status.spec.reply_len);
  EXPECT_EQ(std::vector<std::uint8_t>(reply->bytes.begin(), reply->bytes.begin() + 7),
            frame::build_frame(0, status.spec.code, std::vector<std::uint8_t>{0x5A}));

  // What the library reports of a failed transfer reaches the caller.
  const UsbError failures[] = {
      UsbError::Transfer{usb::kReplyIn, TransferError::Stalled{}},
      UsbError::Transfer{usb::kReplyIn, TransferError::Other{"LIBUSB_TRANSFER_ERROR"}},
      UsbError::Transfer{usb::kReplyIn, TransferError::Disconnected{}},
  };
  for (const auto& want : failures) {
    auto failed = run();
    ASSERT_FALSE(failed) << want.text();
    EXPECT_EQ(failed.error(), want) << failed.error().text();
  }
}
}  // namespace
}  // namespace kvusb::devices

#include "testkit/usb/umockdev_claim.hpp"
