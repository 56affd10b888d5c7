#include "kolven_link/diag.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "emu_link.hpp"
#include "emu_tcp.hpp"
#include "testkit/python.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/zone_guard.hpp"

namespace kolven_link::diag {

void PrintTo(const ReportRow& row, std::ostream* os) { *os << '{' << row.label << ": " << row.value << '}'; }

namespace {

using testing::Bytes;
using testkit::emu::EmuSetup;

// ---- formatters against Python's datetime and format() ---------------------

std::vector<std::string> reference(const std::string& kind, const std::vector<std::string>& values) {
  std::vector<std::string> args{kind};
  args.insert(args.end(), values.begin(), values.end());
  const auto run = testkit::run_python(testkit::source_dir() / "libs/kolven-link/tests/report_reference.py", args);
  EXPECT_EQ(run.status, 0) << run.output;
  std::vector<std::string> lines;
  std::istringstream in(run.output);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

template <class T>
std::vector<std::string> texts(const std::vector<T>& values) {
  std::vector<std::string> out;
  for (const auto v : values) out.push_back(fmt::format("{}", v));
  return out;
}

TEST(ReportFormatters, ClockTextMatchesPython) {
  const std::vector<std::uint32_t> values{0,          1,          59,         86399,      951782400, 951868799,
                                          1700000000, 2147483647, 2147483648, 4102444800, 4294967295};
  const auto expected = reference("clock", texts(values));
  ASSERT_EQ(expected.size(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(clock_text(values[i]), expected[i]) << values[i];
  EXPECT_EQ(clock_text(1700000000), "2023-11-14 22:13:20");
}

TEST(ReportFormatters, SizeText) {
  const std::vector<std::uint32_t> values{0, 1, 999, 1000, 1023, 1024, 15193, 999999, 1000000, 1234567, 4294967295};
  const auto grouped = reference("size", texts(values));
  ASSERT_EQ(grouped.size(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(size_text(values[i]).substr(0, grouped[i].size() + 3), grouped[i] + " MB") << values[i];
  }
  EXPECT_EQ(size_text(15193), "15,193 MB (14.8 GB)");
  EXPECT_EQ(size_text(512), "512 MB");
  EXPECT_EQ(size_text(1023), "1,023 MB");
  EXPECT_EQ(size_text(1024), "1,024 MB (1.0 GB)");
  EXPECT_EQ(size_text(4294967295), "4,294,967,295 MB (4194304.0 GB)");
}

TEST(ReportFormatters, PcClockIsLocalTimeCountedAsUtc) {
  // Winter, summer and both sides of the two changes of 2023 in Berlin.
  const std::vector<std::int64_t> instants{0,          1700000000, 1690000000, 1679792399, 1679792400,
                                           1698540000, 1698541199, 1698541200, 4102444800};
  for (const char* zone : {"Europe/Berlin", "UTC", "America/St_Johns"}) {
    testkit::ZoneGuard guard(zone);
    const auto expected = reference("local", texts(instants));
    ASSERT_EQ(expected.size(), instants.size());
    for (std::size_t i = 0; i < instants.size(); ++i) {
      const auto at = std::chrono::system_clock::time_point(std::chrono::seconds(instants[i]));
      EXPECT_EQ(std::to_string(pc_clock_seconds(at)), expected[i]) << zone << " " << instants[i];
    }
  }
  testkit::ZoneGuard guard("Europe/Berlin");
  EXPECT_EQ(pc_clock_seconds(std::chrono::system_clock::time_point(std::chrono::seconds(1700000000))),
            1700000000 + 3600);
}

TEST(ReportFormatters, CardName) {
  struct Case {
    std::array<std::uint8_t, 5> bytes;
    std::string name;
  };
  const Case cases[] = {
      {{'I', 'S', '0', '1', '6'}, "EMMC"},
      {{0, 0, 0, 0, 0}, ""},
      {{'S', 0, 'D', '3', 'G'}, "SD3G"},
      {{' ', 'S', 'D', ' ', ' '}, "SD"},
      {{'I', 'S', '0', '1', ' '}, "IS01"},
      {{'A', 0xE9, 0, 0, 0}, "A\xc3\xa9"},
  };
  for (const auto& c : cases) {
    CardInfo card;
    card.product_name = c.bytes;
    EXPECT_EQ(card_name(card), c.name);
  }
}

// ---- the information report against the emulator -------------------------

constexpr std::int64_t kEmuClock = 0x5f000000;

LoggerIdentity identity_of(LoggerLink& link) {
  auto id = link.read_identity(nullptr);
  EXPECT_TRUE(id) << id.error().text();
  return id ? *id : LoggerIdentity{};
}

EmuSetup named(EmuSetup s = {}) {
  testing::set_identity(s, 3, 1, 5, 1234, "TEXTA", "ZOV03_A1_B005_SN0001234");
  s.card.total_sectors = 31116288;  // 15,193 MB
  s.card.free_sectors = 15558144;
  s.card.product = {'I', 'S', '0', '1', '6'};
  return s;
}

UnixNow at(std::int64_t t) {
  return [t] { return t; };
}

TEST(InfoReport, LockedLogger) {
  EmuSetup s = named();
  s.locked = true;
  testing::EmuLink emu(s);
  const auto id = identity_of(*emu.link);
  ASSERT_TRUE(id.locked);
  const auto before = emu.requests().size();
  const auto info = gather_info(*emu.link, id, at(kEmuClock));
  EXPECT_EQ(emu.requests().size(), before);  // nothing asked of a locked logger
  const auto sections = info_report(info, std::nullopt);
  EXPECT_EQ(print_rows(sections),
            "Logger\n"
            "  Model:           KOLVEN (model unknown)\n"
            "  Serial number:   \n"
            "  Serial:          \n"
            "  Connection:      USB\n"
            "  Locked:          yes\n"
            "\n"
            "Firmware\n"
            "  Version:         3.7.2\n"
            "  Build:           release\n"
            "  Feature level:   2 (partitions, lock, micro type)\n"
            "  Microcontroller: not readable while the logger is locked\n");
}

TEST(InfoReport, FeatureLevelZero) {
  EmuSetup s = named();
  s.version = {1, 40, 3, 3, 100};
  testing::EmuLink emu(s);
  const auto id = identity_of(*emu.link);
  ASSERT_EQ(id.feature_level, 0);
  const auto info = gather_info(*emu.link, id, at(kEmuClock - 90000));
  EXPECT_TRUE(emu.requests(0x27).empty()) << "no status read before 1.42";
  ASSERT_EQ(info.log_counts.size(), 1u);
  const auto sections = info_report(info, std::nullopt);
  EXPECT_EQ(print_rows(sections),
            "Logger\n"
            "  Model:           KOLVEN ZOD\n"
            "  Serial number:   ZOV03_A1_B005_SN0001234\n"
            "  Serial:          0001234\n"
            "  Connection:      USB\n"
            "  Locked:          no\n"
            "\n"
            "Firmware\n"
            "  Version:         1.40.3 RC\n"
            "  Build:           RC (release candidate)\n"
            "  Feature level:   0 (before 1.42: no partitions)\n"
            "  Microcontroller: NXP LPC54618\n"
            "\n"
            "Clock\n"
            "  Logger time:     2020-07-04 04:05:20\n"
            "  PC time:         2020-07-03 03:05:20\n"
            "  Logger vs PC:    +90000 s (1.0 days ahead)\n"
            "\n"
            "SD card\n"
            "  Type:            EMMC\n"
            "  Version:         2\n"
            "  Block size:      512 bytes\n"
            "  Capacity:        15,193 MB (14.8 GB)\n"
            "  Free space:      7,596 MB (7.4 GB) (50 % free)\n"
            "  Partitions:      (could not be read: not reported before firmware 1.42)\n"
            "  Logs on Master:  0 logs\n"
            "\n"
            "Active configuration\n"
            "  Configuration:   none\n");
}

// A USB link whose Master partition cannot be selected.
class MasterFails : public usb_ops::UsbLink {
 public:
  using UsbLink::UsbLink;
  Result<std::uint16_t> read_log_count(std::uint8_t partition) override {
    if (partition == 0) return std::unexpected(LinkError(LinkError::NoReply{0x25, std::chrono::seconds(4)}));
    return UsbLink::read_log_count(partition);
  }
};

TEST(InfoReport, FourPartitionsWithAFailingMaster) {
  EmuSetup s = named();
  s.partitioned = true;
  s.partitions.assign(4, {});
  s.partitions[1].resize(1);
  s.partitions[2].resize(2);
  s.config = Bytes(1234, 7);
  s.config_id = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
  testing::EmuLink emu(s);
  MasterFails link(emu.logger, [](Millis) {});
  const auto id = identity_of(link);
  const auto info = gather_info(link, id, at(kEmuClock + 3599));
  EXPECT_EQ(link.get_link_flags().partition_count, 4);
  EXPECT_TRUE(emu.requests(0x1b).empty()) << "no card read without the Master";
  const auto sections = info_report(info, "Fleet_2024");
  ASSERT_EQ(sections.size(), 5u);
  EXPECT_EQ(print_rows(std::span(sections).subspan(2)),
            "Clock\n"
            "  Logger time:      2020-07-04 04:05:20\n"
            "  PC time:          2020-07-04 05:05:19\n"
            "  Logger vs PC:     -3599 s (behind)\n"
            "\n"
            "SD card\n"
            "  Space applies to: Master\n"
            "  Card:             (could not be read: Master partition could not be selected)\n"
            "  Partitions:       4\n"
            "  Logs on Master:   (could not be read: command 37: no reply within 4s)\n"
            "  Logs on Backup 1: 1 log\n"
            "  Logs on Backup 2: 2 logs\n"
            "  Logs on Backup 3: 0 logs\n"
            "\n"
            "Active configuration\n"
            "  Name:             Fleet_2024\n"
            "  GUID:             00112233-4455-6677-8899-aabbccddeeff\n"
            "  Size:             1234 bytes\n");
}

// A USB link whose page reads or status record fail or are missing.
class PageTrouble : public usb_ops::UsbLink {
 public:
  using UsbLink::UsbLink;
  Result<std::array<std::uint8_t, 64>> read_page(std::uint8_t page) override {
    if (fail_page) return std::unexpected(LinkError(LinkError::InvalidArgument{"page refused"}));
    return UsbLink::read_page(page);
  }
  Result<std::array<std::uint8_t, 128>> read_hardware_page() override {
    if (fail_hardware) return std::unexpected(LinkError(LinkError::InvalidArgument{"hardware page refused"}));
    return UsbLink::read_hardware_page();
  }
  Result<std::optional<StatusRecord>> read_status() override {
    if (no_status) return std::optional<StatusRecord>();
    return UsbLink::read_status();
  }
  bool fail_page = false;
  bool fail_hardware = false;
  bool no_status = false;
};

TEST(GatherInfo, HardwarePageStates) {
  struct Case {
    bool fail_page;
    bool fail_hardware;
    std::optional<std::string> error;
    std::size_t hardware_reads;
  };
  const Case cases[] = {
      {false, false, std::nullopt, 1},
      {true, false, "invalid argument: page refused", 0},
      {false, true, "invalid argument: hardware page refused", 0},
  };
  for (const auto& c : cases) {
    EmuSetup s = named();
    s.hardware_page[5] = 0x42;
    s.page3[0] = 8;
    testing::EmuLink emu(s);
    PageTrouble link(emu.logger, [](Millis) {});
    const auto id = identity_of(link);
    link.fail_page = c.fail_page;
    link.fail_hardware = c.fail_hardware;
    const auto before = emu.requests(0x22).size();
    const auto info = gather_info(link, id, at(kEmuClock));
    ASSERT_TRUE(info.hardware_page.has_value());
    EXPECT_EQ(emu.requests(0x22).size() - before, c.hardware_reads);
    if (c.error) {
      ASSERT_FALSE(*info.hardware_page);
      EXPECT_EQ(info.hardware_page->error(), *c.error);
    } else {
      ASSERT_TRUE(*info.hardware_page);
      EXPECT_EQ((*info.hardware_page)->bytes[5], 0x42);
      EXPECT_EQ((*info.hardware_page)->bytes[128], 8);
    }
  }
}

TEST(GatherInfo, MissingStatusCountsAsZeros) {
  EmuSetup s = named();
  s.partitioned = true;
  s.partitions.assign(3, {});
  testing::EmuLink emu(s);
  PageTrouble link(emu.logger, [](Millis) {});
  const auto id = identity_of(link);
  link.no_status = true;
  const auto info = gather_info(link, id, at(kEmuClock));
  ASSERT_TRUE(info.status);
  EXPECT_EQ(info.status->partitions, 0);
  EXPECT_EQ(info.log_counts.size(), 1u);
  EXPECT_EQ(info_report(info, std::nullopt)[3].rows.at(5), (ReportRow{"Partitions", "1 (whole card)"}));
}

TEST(InfoReport, NetworkLogger) {
  EmuSetup s = named();
  s.card.total_sectors = 0;
  s.card.free_sectors = 1000000;
  s.card.product = {'S', 'D', '6', '4', 0};
  s.config = Bytes(10, 1);
  testing::EmuTcp emu(s);
  auto link = emu.connect();
  ASSERT_TRUE(link);
  const auto id = identity_of(*link);
  const auto info = gather_info(*link, id, at(kEmuClock));
  EXPECT_FALSE(info.hardware_page.has_value());
  const auto sections = info_report(info, std::nullopt);
  EXPECT_EQ(print_rows(sections),
            "Logger\n"
            "  Model:           KOLVEN Zoz\n"
            "  Serial number:   ZOV03_A1_B005_SN0001234\n"
            "  Serial:          0001234\n"
            "  Connection:      Wi-Fi (TCP/IP)\n"
            "  Locked:          no\n"
            "\n"
            "Firmware\n"
            "  Version:         3.7.2\n"
            "  Build:           release\n"
            "  Feature level:   2 (partitions, lock, micro type)\n"
            "  Microcontroller: NXP LPC54618\n"
            "\n"
            "Clock\n"
            "  Logger time:     2020-07-04 04:05:20\n"
            "  PC time:         2020-07-04 04:05:20\n"
            "  Logger vs PC:    0 s\n"
            "\n"
            "SD card\n"
            "  Type:            SD64\n"
            "  Version:         2\n"
            "  Block size:      512 bytes\n"
            "  Capacity:        0 MB\n"
            "  Free space:      488 MB\n"
            "  Partitions:      1 (whole card)\n"
            "  Logs on Master:  0 logs\n"
            "\n"
            "Active configuration\n"
            "  Name:            (no log on the card carries it)\n"
            "  GUID:            00000000-0000-0000-0000-000000000000\n"
            "  Size:            10 bytes\n");
}

TEST(InfoReport, ClockAndModelRows) {
  LoggerInfo info;
  info.identity.serial_text = " ZOV05_A ";
  info.identity.microcontroller = 0xFFFF;  // -1 as a signed number
  info.identity.firmware.release_kind = 9;
  info.identity.feature_level = 1;
  info.clock = std::uint32_t{100000};
  info.status = std::unexpected(std::string("broken"));
  info.card = std::unexpected(std::string("card gone"));
  info.config = std::unexpected(std::string("no answer"));
  struct Case {
    std::int64_t pc;
    std::string pc_text;
    std::string drift;
  };
  const Case cases[] = {
      {100000 - 7200, "1970-01-02 01:46:40", "+7200 s (2.0 h ahead)"},
      {100045, "1970-01-02 03:47:25", "-45 s (behind)"},
      {100000 + 172800, "1970-01-04 03:46:40", "-172800 s (2.0 days behind)"},
      {100000 - 3600, "1970-01-02 02:46:40", "+3600 s (1.0 h ahead)"},
      {100000 - 86399, "1970-01-01 03:46:41", "+86399 s (24.0 h ahead)"},
      {-5, "-5", "+100005 s (1.2 days ahead)"},
      {4294967296, "4294967296", "-4294867296 s (49709.1 days behind)"},
  };
  for (const auto& c : cases) {
    info.pc_time = c.pc;
    const auto sections = info_report(info, std::nullopt);
    ASSERT_EQ(sections.size(), 5u);
    EXPECT_EQ(sections[0].rows[0], (ReportRow{"Model", "KOLVEN 2 / IMU"}));
    EXPECT_EQ(sections[1].rows[1], (ReportRow{"Build", "unknown"}));
    EXPECT_EQ(sections[1].rows[2], (ReportRow{"Feature level", "1 (partitions)"}));
    EXPECT_EQ(sections[1].rows[3], (ReportRow{"Microcontroller", "not reported"}));
    EXPECT_EQ(sections[2].rows[1], (ReportRow{"PC time", c.pc_text}));
    EXPECT_EQ(sections[2].rows[2], (ReportRow{"Logger vs PC", c.drift}));
    EXPECT_EQ(sections[3].rows, (std::vector<ReportRow>{{"Card", "(could not be read: card gone)"},
                                                        {"Partitions", "(could not be read: broken)"}}));
    EXPECT_EQ(sections[4].rows, (std::vector<ReportRow>{{"Configuration", "(could not be read: no answer)"}}));
  }
  info.clock = std::unexpected(std::string("late"));
  const auto sections = info_report(info, std::nullopt);
  EXPECT_EQ(sections[2].rows[0].value, "(could not be read: late)");
  EXPECT_EQ(sections[2].rows[2].value, "(could not be read: late)");
}

TEST(InfoReport, ModelFollowsTheBoardTypeOverUsb) {
  LoggerInfo info;
  info.identity.serial_text = "ZOV03_A";
  info.identity.locked = true;
  HardwarePage page;
  page.bytes[128 + 2] = 1;  // field 2 at offset 0 (fields 0 and 1 are 0 long)
  page.bytes[0] = 18;
  info.hardware_page = page;
  EXPECT_EQ(info_report(info, std::nullopt)[0].rows[0].value, "KOLVEN Zoz");
  info.hardware_page = std::unexpected(std::string("no page"));
  EXPECT_EQ(info_report(info, std::nullopt)[0].rows[0].value, "KOLVEN ZOD");
  info.is_network = true;
  EXPECT_EQ(info_report(info, std::nullopt)[0].rows[0].value, "KOLVEN Zoz");
}

TEST(PrintRows, WidthCountsCharacters) {
  std::vector<ReportSection> sections(2);
  sections[0].title = "A";
  push_row(sections[0], "Größe", "1");
  push_row_owned(sections[0], "x", std::string("2"));
  sections[1].title = "B";
  push_row(sections[1], "Model", "KOLVEN ZOD");
  EXPECT_EQ(print_rows(sections), "A\n  Größe: 1\n  x:     2\n\nB\n  Model: KOLVEN ZOD\n");
  EXPECT_EQ(print_rows({}), "");
}

// ---- hardware page -----------------------------------------------------------

HardwarePage page_of(std::vector<std::uint8_t> lengths, std::vector<std::uint8_t> data) {
  HardwarePage p;
  std::copy(data.begin(), data.end(), p.bytes.begin());
  std::copy(lengths.begin(), lengths.end(), p.bytes.begin() + 128);
  return p;
}

std::vector<std::string> values(const ReportSection& s) {
  std::vector<std::string> out;
  for (const auto& r : s.rows) out.push_back(r.value);
  return out;
}

TEST(HardwarePage, AllLengthsZero) {
  HardwarePage page;
  page.bytes.fill(7);
  std::fill(page.bytes.begin() + 128, page.bytes.end(), 0);
  EXPECT_EQ(field_count(page), 0u);
  const auto s = hardware_page_report(page);
  EXPECT_EQ(s.title, "Hardware (EEPROM page 3)");
  ASSERT_EQ(s.rows.size(), 14u);
  for (const auto& r : s.rows) EXPECT_EQ(r.value, "not in this page") << r.label;
  // The board type is read without the field count: byte 0.
  EXPECT_EQ(board_type(page), 7u);
}

TEST(HardwarePage, FieldRule) {
  // Lengths 0 and 0: both one byte wide at offset 0.
  auto p = page_of({0, 0, 1}, {0x2A, 0x05});
  EXPECT_EQ(field_count(p), 3u);
  EXPECT_EQ(field_value(p, 0), 0x2Au);
  EXPECT_EQ(field_value(p, 1), 0x2Au);
  EXPECT_EQ(field_value(p, 2), 0x2Au);
  EXPECT_EQ(field_value(p, 3), std::nullopt);  // beyond the field count
  EXPECT_EQ(field_value(p, 3, false), 0x05u);  // offset 1

  // A length of 12 reads 8 bytes but moves the next field by 12.
  std::vector<std::uint8_t> data(128);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
  p = page_of({12, 1}, data);
  EXPECT_EQ(field_value(p, 0), 0x0706050403020100u);
  EXPECT_EQ(field_value(p, 1), 12u);

  // Offsets wrap at 256: 100 + 100 + 60 = 260 places field 3 at 4.
  p = page_of({100, 100, 60, 2}, data);
  EXPECT_EQ(field_value(p, 3), 0x0504u);
  EXPECT_EQ(field_value(p, 1), 0x6B6A696867666564u);  // offset 100, 8 of its 100 bytes
  EXPECT_EQ(field_value(p, 2), std::nullopt);                // offset 200
  // A field ending past byte 127 is not in the page.
  p = page_of({120, 8, 1, 121, 8}, data);
  EXPECT_EQ(field_value(p, 1), 0x7F7E7D7C7B7A7978u);
  EXPECT_EQ(field_value(p, 2), std::nullopt);  // 128 + 1
  EXPECT_EQ(field_value(p, 64), std::nullopt);
}

TEST(HardwarePage, Decoding) {
  // Fields 0-13 one byte each at offsets 0-13, then field 14 two bytes.
  std::vector<std::uint8_t> lengths(14, 1);
  lengths.push_back(2);
  const std::vector<std::uint8_t> data{5, 0, 3, 1, 2, 1, 0, 0, 1, 0, 2, 1, 2, 1, 0, 0};
  const auto s = hardware_page_report(page_of(lengths, data));
  EXPECT_EQ(s.rows, (std::vector<ReportRow>{
                        {"HW version", "5 (hardware page revision)"},
                        {"Assembly date", "not set"},
                        {"Board type", "3 (board with NFC reader)"},
                        {"CAN FD channels", "1 channel"},
                        {"Digital inputs", "2 inputs"},
                        {"Digital outputs", "1 output"},
                        {"Analog inputs", "0 inputs"},
                        {"CAN 0", "not fitted"},
                        {"CAN 1", "integrated"},
                        {"CAN 2 (SPI controller)", "not fitted"},
                        {"CAN 3 (SPI controller)", "fitted (2)"},
                        {"LIN", "fitted (1)"},
                        {"GNSS", "u-blox NEO-M8U"},
                        {"Accelerometer", "ST LSM6DS33"},
                    }));
  const std::vector<std::uint8_t> other{5, 0, 7, 0, 1, 0, 1, 9, 2, 0, 0, 0, 4, 2, 0, 0};
  const auto v = values(hardware_page_report(page_of(lengths, other)));
  EXPECT_EQ(v[2], "7 (firmware pin map 7)");
  EXPECT_EQ(v[3], "0 channels");
  EXPECT_EQ(v[4], "1 input");
  EXPECT_EQ(v[5], "0 outputs");
  EXPECT_EQ(v[6], "1 input");
  EXPECT_EQ(v[7], "9 (unknown)");
  EXPECT_EQ(v[8], "2 (unknown)");
  EXPECT_EQ(v[12], "4 (unknown module)");
  EXPECT_EQ(v[13], "2 (unknown sensor)");
}

TEST(HardwarePage, ExtraFields) {
  // Fields 0-19 one byte each, field 20 one byte holding 5, field 15 holding
  // 0 (no row), field 21 beyond the page.
  std::vector<std::uint8_t> lengths(21, 1);
  lengths.push_back(200);
  lengths.push_back(1);
  std::vector<std::uint8_t> data(128, 0);
  data[14] = 9;
  data[20] = 5;
  const auto s = hardware_page_report(page_of(lengths, data));
  ASSERT_EQ(s.rows.size(), 16u);
  EXPECT_EQ(s.rows[14], (ReportRow{"Field 14", "9 (meaning not known)"}));
  EXPECT_EQ(s.rows[15], (ReportRow{"Field 20", "5 (meaning not known)"}));
}

TEST(HardwarePage, AssemblyDates) {
  // Field 1 is 4 bytes at offset 1 unless the case says otherwise.
  const auto date_of = [](std::uint32_t n) {
    std::vector<std::uint8_t> data(128, 0);
    for (int i = 0; i < 4; ++i) data[1 + i] = static_cast<std::uint8_t>(n >> (8 * i));
    return values(hardware_page_report(page_of({1, 4}, data)))[1];
  };
  const std::vector<std::uint32_t> ymd{20230415, 19900101, 21001231, 20240229};
  const auto ymd_expected = reference("ymd", texts(ymd));
  ASSERT_EQ(ymd_expected.size(), ymd.size());
  for (std::size_t i = 0; i < ymd.size(); ++i) {
    EXPECT_EQ(date_of(ymd[i]), ymd_expected[i] + " (stored as yyyyMMdd)") << ymd[i];
  }
  const std::vector<std::uint32_t> unix{1262304000, 1700000000, 2208988799};
  const auto unix_expected = reference("unixdate", texts(unix));
  ASSERT_EQ(unix_expected.size(), unix.size());
  for (std::size_t i = 0; i < unix.size(); ++i) {
    EXPECT_EQ(date_of(unix[i]), unix_expected[i] + " (stored as Unix seconds)") << unix[i];
  }
  EXPECT_EQ(date_of(20230415), "2023-04-15 (stored as yyyyMMdd)");
  EXPECT_EQ(date_of(1700000000), "2023-11-14 (stored as Unix seconds)");
  // Not dates and outside the Unix range.
  EXPECT_EQ(reference("ymd", {"20231301", "20230230"}), (std::vector<std::string>{"-", "-"}));
  EXPECT_EQ(date_of(20231301), "20231301 (format not known)");
  EXPECT_EQ(date_of(20230230), "20230230 (format not known)");
  EXPECT_EQ(date_of(19891231), "19891231 (format not known)");
  EXPECT_EQ(date_of(2208988800), "2208988800 (format not known)");
  EXPECT_EQ(date_of(0), "not set");

  // An OLE date needs a length byte of exactly 8.
  const auto ole_of = [](double d, std::uint8_t length, std::uint8_t before = 1) {
    std::vector<std::uint8_t> data(128, 0);
    const auto bits = std::bit_cast<std::uint64_t>(d);
    for (int i = 0; i < 8; ++i) data[before + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    return values(hardware_page_report(page_of({before, length}, data)))[1];
  };
  const std::vector<double> oles{45000.0, 45000.75, 32874.0, 73050.5};
  const auto ole_expected = reference("ole", texts(oles));
  ASSERT_EQ(ole_expected.size(), oles.size());
  for (std::size_t i = 0; i < oles.size(); ++i) {
    EXPECT_EQ(ole_of(oles[i], 8), ole_expected[i] + " (stored as an OLE date)") << oles[i];
  }
  EXPECT_EQ(ole_of(45000.0, 8), "2023-03-15 (stored as an OLE date)");
  EXPECT_EQ(ole_of(45000.0, 12), "0 (format not known)");
  EXPECT_EQ(ole_of(73051.0, 8), "0 (format not known)");
  EXPECT_EQ(ole_of(32873.0, 8), "0 (format not known)");
  // Offset 120 is the last one an 8-byte double fits at.
  EXPECT_EQ(ole_of(45000.0, 8, 120), "2023-03-15 (stored as an OLE date)");
}

// ---- NFC reader --------------------------------------------------------------

TEST(NfcReader, StatesOverUsb) {
  struct Case {
    std::array<std::uint8_t, 10> info;
    NfcState state;
  };
  const Case cases[] = {
      {{0, 0, 0, 0, 'N', 'F', 'C', ' ', 'O', 'K'}, {NfcState::Kind::Answered, ""}},
      {{9, 9, 9, 9, 'N', 'O', ' ', 'N', 'F', 'C'}, {NfcState::Kind::NotFound, ""}},
      {{0, 0, 0, 0, 'N', 0x01, 'C', ' ', 'O', 'K'}, {NfcState::Kind::Other, "N.C OK"}},
      {{0, 0, 0, 0, 'n', 'f', 'c', ' ', 'o', 0xFF}, {NfcState::Kind::Other, "nfc o."}},
  };
  for (const auto& c : cases) {
    EmuSetup s;
    s.diag_info = c.info;
    testing::EmuLink emu(s);
    auto r = read_nfc_state(*emu.link);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(*r, c.state);
    EXPECT_EQ(emu.requests(0x43).size(), 1u);
    EXPECT_EQ(emu.requests(0x42).size(), 1u);
  }
}

TEST(NfcReader, DiagModeIsLeftEvenWhenTheQuestionFails) {
  testing::EmuLink emu;
  emu.face.stall_next();
  auto r = read_nfc_state(*emu.link);
  ASSERT_FALSE(r);
  EXPECT_EQ(emu.requests(0x42).size(), 1u);
}

TEST(NfcReader, NotOverTheNetwork) {
  testing::EmuTcp emu;
  auto link = emu.connect();
  ASSERT_TRUE(link);
  auto r = read_nfc_state(*link);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("is not available over this connection"), std::string::npos) << r.error().text();
}

TEST(NfcReader, Rows) {
  const auto board = [](std::uint8_t type) { return page_of({0, 0, 1}, {type}); };
  const auto b3 = board(3);
  const auto b7 = board(7);
  HardwarePage out_of_page = page_of({100, 100, 60}, {});
  struct Case {
    const HardwarePage* page;
    std::optional<ReadOr<NfcState>> nfc;
    std::string value;
  };
  const std::vector<Case> cases{
      {&b3, std::nullopt, "not checked"},
      {&b7, std::nullopt, "none on this board (board type 7)"},
      {nullptr, std::nullopt, "not checked (hardware page not read)"},
      {&out_of_page, std::nullopt, "not checked (hardware page not read)"},
      {&b3, ReadOr<NfcState>(std::unexpected(std::string("command 67: no reply within 4s"))),
       "(could not be read: command 67: no reply within 4s)"},
      {&b3, ReadOr<NfcState>(NfcState{NfcState::Kind::Answered, ""}), "OK (the reader answered at start-up)"},
      {nullptr, ReadOr<NfcState>(NfcState{NfcState::Kind::NotFound, ""}), "not found (no reader answered at start-up)"},
      {&b3, ReadOr<NfcState>(NfcState{NfcState::Kind::Other, "N.C OK"}),
       "not reported by this firmware (\"N.C OK\")"},
  };
  for (const auto& c : cases) {
    const auto s = nfc_reader_rows(c.page, c.nfc);
    EXPECT_EQ(s.title, "Diagnostics (NFC reader)");
    EXPECT_EQ(s.rows, (std::vector<ReportRow>{{"NFC reader", c.value}}));
  }
}

}  // namespace
}  // namespace kolven_link::diag
