// The USB scan through the real libusb back end: this binary runs itself
// again inside `umockdev-run` with a logger (product 0x07C2) and a device one
// product id below the loggers' described in sysfs; umockdev answers the
// scan's transfers from a replay of URBs: the serial record, a stalled page
// read and the status record that gives the serial number.
//
// umockdev cannot answer the interface claim (its replay knows URBs, not the
// claim's ioctls), so inside the testbed this binary grants the claim itself
// and passes every call outside the testbed on to the library.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "device/connection.hpp"
#include "kvusb/frame.hpp"
#include "kvusb/usb.hpp"
#include "testkit/temp_dir.hpp"

namespace {

// Device, configuration, interface 0 and the bulk endpoints 0x02, 0x82,
// 0x83 and 0x84 with 512-byte packets; the product id goes into bytes 10-11.
std::string descriptors(const char* product_le) {
  return std::string("12010002FF000040D016") + product_le +
         "00010102030109022E0001010080320904000004FF000000"
         "0705020200020007058202000200070583020002000705840200020"
         "0";
}

std::string device(const std::string& port, int devnum, const char* product, const char* product_le) {
  const std::string node = "bus/usb/001/00" + std::to_string(devnum);
  return "P: /devices/pci0000:00/0000:00:14.0/usb1/1-" + port + "\n" + "N: " + node + "\n" + "E: DEVNAME=/dev/" + node +
         "\n" + "E: DEVTYPE=usb_device\nE: SUBSYSTEM=usb\nE: BUSNUM=001\n" + "E: DEVNUM=00" + std::to_string(devnum) +
         "\n" + "A: busnum=1\nA: devnum=" + std::to_string(devnum) + "\nA: idVendor=16d0\nA: idProduct=" + product +
         "\nA: speed=480\nA: bConfigurationValue=1\n" + "A: dev=189:" + std::to_string(devnum - 1) +
         "\nH: descriptors=" + descriptors(product_le) + "\n";
}

bool in_testbed() { return std::getenv("UMOCKDEV_DIR") != nullptr; }

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

std::string urb(int depth, std::uint8_t endpoint, int status, std::size_t length, const std::vector<std::uint8_t>& data) {
  std::ostringstream line;
  line << std::string(static_cast<std::size_t>(depth), ' ') << "USBDEVFS_REAPURBNDELAY 0 3 " << unsigned{endpoint}
       << ' ' << status << " 0 " << length << ' ' << data.size() << " 0 ";
  for (const auto b : data) line << "0123456789ABCDEF"[b >> 4] << "0123456789ABCDEF"[b & 15];
  return line.str() + "\n";
}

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

}  // namespace

// umockdev answers the claim's ioctls with ENOTTY; see the top of the file.
struct libusb_device_handle;
extern "C" int libusb_claim_interface(libusb_device_handle* handle, int interface_number) {
  if (std::getenv("UMOCKDEV_DIR") != nullptr) return 0;
  using Claim = int (*)(libusb_device_handle*, int);
  static const auto real = reinterpret_cast<Claim>(::dlsym(RTLD_NEXT, "libusb_claim_interface"));
  return real(handle, interface_number);
}
