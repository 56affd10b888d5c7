// The USB scan through the real libusb back end: this binary runs itself
// again inside `umockdev-run` with a logger (product 0x07C2) and a device one
// product id below the loggers' described in sysfs; umockdev answers the
// scan's transfers from a replay of URBs: the serial record, a stalled page
// read and the status record that gives the serial number.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "device/connection.hpp"
#include "kvusb/frame.hpp"
#include "kvusb/usb.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/usb/umockdev_bed.hpp"

namespace device_usb_testbed_test {

using testkit::umockdev::device;
using testkit::umockdev::in_testbed;
using testkit::umockdev::kSanitized;
using testkit::umockdev::urb;

// The scan's exchanges with the logger, each request with its answer as a
// child: the short legacy serial request of level 2 (answered with 20 bytes),
// page 2 (stalled: no identity pages), the status record (serial 1234567).
std::string replay() {
  using kvusb::frame::build_frame;
  const std::size_t in = 512;  // a reply read asks for whole 512-byte packets
  std::string out = "@DEV /dev/bus/usb/001/005 (usbdevfs)\nUSBDEVFS_CONNECTINFO 0 0500000000000000\n";
  std::vector<std::uint8_t> serial_answer(20, 0);
  serial_answer[9] = 0x2a;
  serial_answer[17] = 0x07;
  out += urb(0, kvusb::usb::kCommandOut, 0, 4, {0x04, 0xbc, 0x02, 0xbc});
  out += urb(1, kvusb::usb::kReplyIn, 0, in, serial_answer);
  const auto page = build_frame(0, 0x23, std::vector<std::uint8_t>{2});
  out += urb(0, kvusb::usb::kCommandOut, 0, page.size(), page);
  out += urb(1, kvusb::usb::kReplyIn, -32, in, {});
  const auto status = build_frame(1, 0x27, {});
  out += urb(0, kvusb::usb::kCommandOut, 0, status.size(), status);
  out += urb(1, kvusb::usb::kReplyIn, 0, in,
             build_frame(1, 0x27, std::vector<std::uint8_t>{0, 0x87, 0xd6, 0x12, 0x00, 1, 2, 3, 4, 5, 6, 7}));
  return out;
}

TEST(DeviceUsbTestbed, ScanListsTheLoggerThroughLibusb) {
  if (kSanitized) GTEST_SKIP() << "umockdev's preload library cannot come before a sanitizer runtime";
  if (in_testbed()) GTEST_SKIP() << "this is the inner run";
  const std::string runner = "/usr/bin/umockdev-run";
  if (::access(runner.c_str(), X_OK) != 0) GTEST_SKIP() << "umockdev is not installed";
  testkit::TempDir dir;
  const auto bed = dir.write("loggers.umockdev", device("2", 5, "07c2", "C207") + "\n" + device("3", 6, "07c1", "C107"));
  const auto urbs = dir.write("logger.ioctl", replay());
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string command = runner + " -d " + bed.string() + " -i /dev/bus/usb/001/005=" + urbs.string() + " -- " +
                              self + " --gtest_filter=DeviceUsbTestbed.Inner* --gtest_brief=1 > " +
                              (dir / "inner.log").string() + " 2>&1";
  const int status = std::system(command.c_str());
  const std::string log = testkit::TempDir::read(dir / "inner.log");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
  EXPECT_NE(log.find("[  PASSED  ] 1 test."), std::string::npos) << log;
}

TEST(DeviceUsbTestbed, InnerScan) {
  if (!in_testbed()) GTEST_SKIP() << "runs inside the umockdev testbed only";
  auto [sender, receiver] = fenwyr_core::channel::make_unbounded<haldora::device::TextOr<haldora::device::UsbScanResult>>();
  haldora::device::connection::usb_scan_job(std::nullopt, kvusb::devices::system_devices(), sender);
  auto got = receiver.try_recv();
  ASSERT_TRUE(got && *got);
  const haldora::device::UsbScanResult& r = **got;
  EXPECT_TRUE(r.errors.empty()) << r.errors.front();
  ASSERT_TRUE(r.slots.slots[0]);
  EXPECT_EQ(r.slots.slots[0]->device_id, "1-2");
  EXPECT_EQ(r.slots.slots[0]->protocol_level, 2);
  EXPECT_EQ(r.slots.slots[0]->serial_record, (kvusb::types::SerialRecord{0x2a, 0x07}));
  EXPECT_FALSE(r.slots.slots[1]);  // the other device is no logger
  EXPECT_EQ(r.listed, (std::vector<haldora::device::UsbListEntry>{{"1234567", 0}}));
}

}  // namespace device_usb_testbed_test

#include "testkit/usb/umockdev_claim.hpp"
