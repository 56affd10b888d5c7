#pragma once
// Pieces of a umockdev testbed for the libusb back end: sysfs descriptions of
// USB devices with a logger's interface, and the lines of a URB replay. A
// test runs its own binary again inside `umockdev-run` with them; the inner
// tests go through the real libusb back end.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace testkit::umockdev {

// Device, configuration, interface 0 and the bulk endpoints 0x02, 0x82,
// 0x83 and 0x84 with 512-byte packets; the product id (little-endian hex,
// "970D") goes into bytes 10-11.
inline std::string descriptors(const char* product_le) {
  return std::string("12010002FF000040D016") + product_le +
         "00010102030109022E0001010080320904000004FF000000"
         "0705020200020007058202000200070583020002000705840200020"
         "0";
}

// One device of vendor 0x16D0 on bus 1 at `port`, as /dev/bus/usb/001/00<devnum>.
inline std::string device(const std::string& port, int devnum, const char* product, const char* product_le) {
  const std::string node = "bus/usb/001/00" + std::to_string(devnum);
  return "P: /devices/pci0000:00/0000:00:14.0/usb1/1-" + port + "\n" + "N: " + node + "\n" + "E: DEVNAME=/dev/" + node +
         "\n" + "E: DEVTYPE=usb_device\nE: SUBSYSTEM=usb\nE: BUSNUM=001\n" + "E: DEVNUM=00" + std::to_string(devnum) +
         "\n" + "A: busnum=1\nA: devnum=" + std::to_string(devnum) + "\nA: idVendor=16d0\nA: idProduct=" + product +
         "\nA: speed=480\nA: bConfigurationValue=1\n" + "A: dev=189:" + std::to_string(devnum - 1) +
         "\nH: descriptors=" + descriptors(product_le) + "\n";
}

inline bool in_testbed() { return std::getenv("UMOCKDEV_DIR") != nullptr; }

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

// One bulk URB of the replay: umockdev matches a submitted URB by type,
// endpoint, flags, length and (going out) content, and answers it with the
// status, the actual length and (coming in) the data recorded here.
inline std::string urb(int depth, std::uint8_t endpoint, int status, std::size_t length,
                       const std::vector<std::uint8_t>& data) {
  std::ostringstream line;
  line << std::string(static_cast<std::size_t>(depth), ' ') << "USBDEVFS_REAPURBNDELAY 0 3 " << unsigned{endpoint}
       << ' ' << status << " 0 " << length << ' ' << data.size() << " 0 ";
  for (const auto b : data) line << "0123456789ABCDEF"[b >> 4] << "0123456789ABCDEF"[b & 15];
  return line.str() + "\n";
}

}  // namespace testkit::umockdev
