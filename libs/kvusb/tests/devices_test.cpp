/*
 * Tests how loggers are recognised, listed and opened by serial number or slot, and what happens
 * when one leaves the bus and returns. Each bus test plugs devices into an EmulatedUsbBus and
 * passes it to the functions under test as their device source; opened loggers then answer through
 * their own emulators. The clock is declared before the bus because the bus and the emulators are
 * handed references to it.
 */
#include "kvusb/devices.hpp"

#include <gtest/gtest.h>

#include <numeric>

#include "kvusb/frame.hpp"
#include "kvusb/logger/commands.hpp"
#include "kvusb/upload.hpp"
#include "testkit/emu/usb_bus.hpp"

namespace kvusb::devices {
namespace {

using testkit::ManualClock;
using testkit::emu::EmulatedUsbBus;
using testkit::emu::EmuSetup;
using testkit::emu::LoggerEmulator;
using testkit::emu::PluggedDevice;
using namespace std::chrono_literals;

// Vendor and product stay at the PluggedDevice defaults, which SlotList shows to be the logger
// 16d0:0d97. A serial of nullopt makes a device without a serial number.
PluggedDevice logger_device(ManualClock& clock, std::optional<std::string> serial, std::uint8_t bus,
                            std::vector<std::uint8_t> ports, EmuSetup setup = {}) {
  PluggedDevice d;
  d.bus = bus;
  d.ports = std::move(ports);
  d.options.serial = std::move(serial);
  d.logger = std::make_shared<LoggerEmulator>(std::move(setup), clock);
  return d;
}

TEST(Devices, LoggerIdentification) {
  struct Case {
    std::uint16_t vendor;
    std::uint16_t product;
    bool logger;
  };
  // The near misses, one product id below and one above 0d97 and a vendor one too high, show that
  // exact pairs are matched and not ranges.
  const Case cases[] = {
      {0x16d0, 0x07c2, true},  {0x16d0, 0x0d7c, true},  {0x16d0, 0x0d97, true}, {0x16d0, 0x0f14, true},
      {0x16d0, 0x0d96, false}, {0x16d0, 0x0d98, false}, {0x16d1, 0x0d97, false}, {0x0000, 0x0000, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_logger(c.vendor, c.product), c.logger) << c.vendor << ":" << c.product;
}

TEST(Devices, SlotList) {
  ManualClock clock;
  EmulatedUsbBus bus(&clock);
  EXPECT_TRUE(slot_list(bus).empty());
  PluggedDevice other;
  other.product_id = 0x0d96;
  bus.plug(other);
  EXPECT_TRUE(slot_list(bus).empty());
  bus.plug(logger_device(clock, "A1", 1, {4, 2}));
  auto second = logger_device(clock, "A2", 3, {1});
  second.product_id = 0x0f14;
  bus.plug(std::move(second));
  // A slot is the bus number, a dash and the port path joined by dots: bus 1 with ports 4 and 2
  // gives 1-4.2.
  EXPECT_EQ(slot_list(bus), (std::vector<UsbDeviceInfo>{{"1-4.2", 0x16d0, 0x0d97}, {"3-1", 0x16d0, 0x0f14}}));
  auto loggers = list_loggers(bus);
  ASSERT_TRUE(loggers);
  ASSERT_EQ(loggers->size(), 2u);
  EXPECT_EQ((*loggers)[0].serial_number, "A1");
  EXPECT_EQ((*loggers)[0].speed, UsbSpeed::High);

  // slot_list returns no error, so a failed listing looks like an empty bus there; the other two
  // calls pass the reason on.
  bus.set_listing_fails(true);
  EXPECT_TRUE(slot_list(bus).empty());
  EXPECT_EQ(list_loggers(bus).error().text(), "cannot open USB device: Input/Output Error");
  EXPECT_EQ(open_by_slot("1-4.2", bus).error(), UsbError(UsbError::Open{"Input/Output Error"}));
}

TEST(Devices, OpenBySerialNumber) {
  struct Case {
    std::vector<std::optional<std::string>> serials;
    std::string wanted;
    std::optional<std::size_t> opened;  // index of the logger opened
  };
  // An equal serial number wins; otherwise the trimmed text must be contained in exactly one. The
  // empty text is contained in each serial number, so it opens a logger only when there is a
  // single candidate.
  const Case cases[] = {
      {{"KV1234561", "KV1234562"}, "KV123456", std::nullopt},  // common beginning: both contain it
      {{"KV1234561", "KV1234562"}, "KV1234562", 1},
      {{"KV1234561", "KV1234562"}, "  KV1234561 ", 0},
      {{"KV1234561", "KV1234562"}, "4562", 1},                 // the only one containing it
      {{"KV1234561", "KV1234562"}, "", std::nullopt},
      {{"KV1234561"}, "", 0},
      {{std::nullopt}, "", std::nullopt},                     // no serial number never matches
      {{std::nullopt, " KV7 "}, "KV7", 1},
      {{"KV12", "KV1"}, "KV1", 1},                              // equality before containment
      {{}, "KV1", std::nullopt},
  };
  for (const auto& c : cases) {
    ManualClock clock;
    EmulatedUsbBus bus(&clock);
    for (std::size_t i = 0; i < c.serials.size(); ++i) {
      // Plugging order ties serial i, port i + 1 and face i together, so c.opened can index both
      // the serials and the faces.
      bus.plug(logger_device(clock, c.serials[i], 1, {static_cast<std::uint8_t>(i + 1)}));
    }
    auto r = open_by_serial_number(c.wanted, {}, bus);
    // No match, or an ambiguous one, is a success holding a null pointer, so the result has to be
    // checked twice.
    ASSERT_TRUE(r) << r.error().text();
    if (!c.opened) {
      EXPECT_EQ(*r, nullptr) << "'" << c.wanted << "'";
      continue;
    }
    ASSERT_NE(*r, nullptr) << "'" << c.wanted << "'";
    EXPECT_EQ((*r)->pipe().serial_number(), c.serials[*c.opened]);
    // The opened logger answers through its own emulator.
    EXPECT_TRUE(logger::read_firmware_version(**r));
    // The one write is the version request above, so opening a logger sends no command of its own.
    EXPECT_EQ(bus.face(*c.opened)->device()->written(usb::kCommandOut).size(), 1u);
  }
}

TEST(Devices, OpenBySlot) {
  ManualClock clock;
  EmulatedUsbBus bus(&clock);
  PluggedDevice no_sd = logger_device(clock, "S1", 2, {1, 3});
  no_sd.options.has_sd_stream = false;
  const auto a = bus.plug(std::move(no_sd));
  PluggedDevice no_reply = logger_device(clock, "S2", 2, {2});
  no_reply.options.has_reply = false;
  bus.plug(std::move(no_reply));

  // No endpoint 0x83: opens normally, only the SD stream fails.
  auto pipe = open_by_slot("2-1.3", bus);
  ASSERT_TRUE(pipe) << pipe.error().text();
  EXPECT_EQ((*pipe)->read(usb::kSdStreamIn, 512, 100ms).error(), TransferError::NotPresent{});
  logger::UsbLogger opened(*pipe, {});
  EXPECT_TRUE(logger::read_firmware_version(opened));

  // Unlike 0x83, endpoint 0x82 is required, so its absence already fails the open.
  auto missing = open_by_slot("2-2", bus);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "cannot open USB device: endpoint 0x82 missing on interface 0");

  // A slot whose logger was unplugged meanwhile.
  const auto slots = slot_list(bus);
  ASSERT_EQ(slots.size(), 2u);
  bus.unplug(a);
  auto gone = open_by_slot(slots[0].slot, bus);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), UsbError(UsbError::Open{"device no longer present"}));
  EXPECT_EQ(gone.error().text(), "cannot open USB device: device no longer present");
  // The logger opened earlier notices the unplugging through its own pipe.
  EXPECT_FALSE(opened.pipe().is_present());
}

TEST(Devices, LoggerComesBackAfterFirmwareUpdate) {
  ManualClock clock;
  EmulatedUsbBus bus(&clock);
  EmuSetup setup;
  setup.reboot_time = 4s;
  bus.plug(logger_device(clock, "FW1", 1, {2}, setup));
  auto l = open_by_serial_number("FW1", {}, bus);
  ASSERT_TRUE(l && *l);
  // The variable shares its name with the namespace; logger::transact still compiles because
  // lookup before :: ignores variables.
  auto& logger = **l;
  namespace cmd = frame::commands;
  std::vector<std::uint8_t> image(testkit::emu::kFirmwareSize, 0);
  std::iota(image.begin(), image.begin() + 100, std::uint8_t{1});
  // The checksum is the low 16 bits of the byte sum: 1 to 100 add up to 5050, or 0x13ba, which is
  // sent as ba 13.
  const std::uint16_t sum = static_cast<std::uint16_t>(std::accumulate(image.begin(), image.end(), 0u));
  const std::vector<std::uint8_t> start{0, 0, 0, 0, 0, 0, 8, 0};
  ASSERT_TRUE(logger::transact(logger, cmd::kFirmwareUpdateStart.spec, start, 1, 5s, 5s));
  ASSERT_TRUE(upload::send_chunks(logger, cmd::kFirmwareUpdateChunk.spec, image, std::nullopt, nullptr));
  const std::vector<std::uint8_t> finish{static_cast<std::uint8_t>(sum), static_cast<std::uint8_t>(sum >> 8)};
  auto verdict = logger::transact(logger, cmd::kFirmwareUpdateFinish.spec, finish, 7, 5s, 5s);
  ASSERT_TRUE(verdict);
  EXPECT_EQ(verdict->bytes[5], 0);

  // After the verdict the logger is off the bus for reboot_time; advancing the clock by the same 4
  // s brings it back without real waiting.
  EXPECT_TRUE(slot_list(bus).empty());
  EXPECT_FALSE(logger.pipe().is_present());
  clock.advance(4s);
  ASSERT_EQ(slot_list(bus).size(), 1u);
  auto again = open_by_serial_number("FW1", {}, bus);
  ASSERT_TRUE(again && *again);
  auto version = logger::read_firmware_version(**again);
  ASSERT_TRUE(version);
  EXPECT_EQ(version->build, setup.version_after_update.build);
  // The pipe from before the update stays dead even though the logger is back, so callers must
  // open it again.
  EXPECT_FALSE(logger.pipe().is_present());
}

}  // namespace
}  // namespace kvusb::devices
