// The libusb device source against a umockdev testbed: the test runs this
// binary again inside `umockdev-run` with two devices described in sysfs
// (a logger and a device one product id below the loggers'), and the inner
// test lists them through the real libusb backend.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "kvusb/devices.hpp"
#include "testkit/temp_dir.hpp"

namespace kvusb::devices {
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
  return "P: /devices/pci0000:00/0000:00:14.0/usb1/1-" + port + "\n" + "N: " + node + "\n" +
         "E: DEVNAME=/dev/" + node + "\n" + "E: DEVTYPE=usb_device\nE: SUBSYSTEM=usb\nE: BUSNUM=001\n" +
         "E: DEVNUM=00" + std::to_string(devnum) + "\n" + "A: busnum=1\nA: devnum=" + std::to_string(devnum) +
         "\nA: idVendor=16d0\nA: idProduct=" + product + "\nA: speed=480\nA: bConfigurationValue=1\n" +
         "A: dev=189:" + std::to_string(devnum - 1) + "\nH: descriptors=" + descriptors(product_le) + "\n";
}

bool in_testbed() { return std::getenv("UMOCKDEV_DIR") != nullptr; }

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

TEST(LibusbTestbed, ListsTheLoggerThroughLibusb) {
  if (kSanitized) GTEST_SKIP() << "umockdev's preload library cannot come before a sanitizer runtime";
  if (in_testbed()) GTEST_SKIP() << "this is the inner run";
  const std::string runner = "/usr/bin/umockdev-run";
  if (::access(runner.c_str(), X_OK) != 0) GTEST_SKIP() << "umockdev is not installed";
  testkit::TempDir dir;
  const auto bed = dir.write("loggers.umockdev", device("2", 5, "0d97", "970D") + "\n" + device("3", 6, "0d96", "960D"));
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string command = runner + " -d " + bed.string() + " -- " + self +
                              " --gtest_filter=LibusbTestbed.Inner* --gtest_brief=1 > " +
                              (dir / "inner.log").string() + " 2>&1";
  const int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << testkit::TempDir::read(dir / "inner.log");
  EXPECT_NE(testkit::TempDir::read(dir / "inner.log").find("1 test"), std::string::npos);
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

}  // namespace
}  // namespace kvusb::devices
