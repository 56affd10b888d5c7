/*
 * Runs the logger's read commands against an emulated logger and checks the decoded records as
 * well as the exact errors for short, refused and hanging exchanges. Each emulator is set up from
 * rich_setup, whose byte patterns make a wrong offset visible, and wrapped in an EmulatedLogger.
 * Before the command is issued, a test may cut the next reply or script a stuck write through
 * face. The serial number tests also look at the bytes written to the command endpoint.
 */
#include "kvusb/logger/commands.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <numeric>

#include "emu_fixture.hpp"
#include "kvusb/frame.hpp"
#include "kvusb/types.hpp"

namespace kvusb::logger {
namespace {

using testing::EmulatedLogger;
using testkit::emu::Bytes;
using testkit::emu::EmuLog;
using testkit::emu::EmuSetup;
namespace cmd = frame::commands;
using namespace std::chrono_literals;

// Byte n of each page is a start value plus n, so reading at a wrong offset changes the result;
// pages 2 and 3 start with their own number to tell them apart. The tests below repeat these
// numbers, so change both together.
EmuSetup rich_setup() {
  EmuSetup s;
  s.version = {0x0203, 9, 4, 3, 0x01020304};
  std::iota(s.identity_page.begin(), s.identity_page.end(), std::uint8_t{0x40});
  std::iota(s.page2.begin(), s.page2.end(), std::uint8_t{2});
  std::iota(s.page3.begin(), s.page3.end(), std::uint8_t{3});
  s.serial = 0x00bc614e;
  s.status_tail = {0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6};
  s.partitions = {{}, {}};
  s.partitioned = true;
  s.config = Bytes(321, 0x5c);
  std::iota(s.config_id.begin(), s.config_id.end(), std::uint8_t{0});
  return s;
}

TEST(Records, DecodeEmulatorReplies) {
  EmulatedLogger e(rich_setup());
  auto& l = *e.logger;

  auto v = read_firmware_version(l);
  ASSERT_TRUE(v) << v.error().text();
  EXPECT_EQ(*v, (types::FirmwareVersion{0x0203, 9, 4, 3, 0x01020304}));
  EXPECT_EQ(types::release_kind_name(v->release_kind), "RC");

  auto info = read_config_info(l);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->size, 321u);
  // The stored bytes run from 00 to 0f; the text reverses each of the first three groups, so 00 01
  // 02 03 reads 03020100.
  EXPECT_EQ(types::identifier_text(info->identifier), "03020100-0504-0706-0809-0a0b0c0d0e0f");

  auto status = read_status_record(l);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->partitions, 2);
  EXPECT_EQ(status->serial_number, 0x00bc614eu);
  // raw starts with the serial number, low byte first (0x00bc614e gives 4e 61 bc 00), and ends
  // with the six status_tail bytes.
  EXPECT_EQ(status->raw, (std::array<std::uint8_t, 10>{0x4e, 0x61, 0xbc, 0x00, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6}));

  auto page = read_identity_page(l);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->head[0], 0x40);
  EXPECT_EQ(page->head[63], 0x40 + 63);
  EXPECT_EQ(page->blocks[0][0], 0x40 + 64);
  // The page is a head of 64 bytes and four blocks of 16, so this is byte 64 + 3 * 16 + 15 = 127.
  EXPECT_EQ(page->blocks[3][15], 0x40 + 127);

  auto p2 = read_page(l, 2);
  ASSERT_TRUE(p2);
  EXPECT_EQ((*p2)[0], 2);
  EXPECT_EQ((*p2)[63], 2 + 63);
  EXPECT_EQ(read_page(l, 3).value()[1], 4);

  auto card = transact(l, cmd::kReadCardInfo.spec, {}, cmd::kReadCardInfo.min_reply, 1s, 1s);
  ASSERT_TRUE(card);
  const auto c = types::parse_card_info(card->bytes);
  // Taken from the emulator's own state because rich_setup leaves the card at its defaults.
  const auto want = e.emulator->state().card;
  EXPECT_EQ(c.product_name, want.product);
  EXPECT_EQ(c.version, want.version);
  EXPECT_EQ(c.block_size, want.block_size);
  EXPECT_EQ(c.total_sectors, want.total_sectors);
  EXPECT_EQ(c.free_sectors, want.free_sectors);
}

TEST(Records, ShortFirmwareVersionReplies) {
  {
    // Ten bytes are enough: the release kind is the last byte and the build reads 0.
    EmulatedLogger e(rich_setup());
    e.face.truncate_next(10);
    auto v = read_firmware_version(*e.logger);
    ASSERT_TRUE(v) << v.error().text();
    EXPECT_EQ(*v, (types::FirmwareVersion{0x0203, 9, 4, 3, 0}));
  }
  {
    EmulatedLogger e(rich_setup());
    e.face.truncate_next(7);
    auto v = read_firmware_version(*e.logger);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error(), UsbError(UsbError::ReplyLength{0x02, 0x03, 10, 7}));
    EXPECT_EQ(v.error().text(), "command 0x02: reply has 7 bytes, expected 10");
  }
}

TEST(Records, ReadPageRefusalsAndShortPages) {
  struct Case {
    std::uint8_t page;
    std::optional<std::size_t> truncate;
    UsbError error;
    const char* text;
  };
  // Below 6 bytes a reply is measured against 6 and the second error field is empty; from 6 on it
  // is measured against the 69 of a whole page. 68 is the longest reply that still fails.
  const Case cases[] = {
      {9, std::nullopt, UsbError::DeviceStatus{0x23, 3}, "command 0x23: device status 3"},
      {2, 40, UsbError::ReplyLength{0x23, 2, 69, 40}, "command 0x23: reply has 40 bytes, expected 69"},
      {2, 68, UsbError::ReplyLength{0x23, 2, 69, 68}, "command 0x23: reply has 68 bytes, expected 69"},
      {2, 5, UsbError::ReplyLength{0x23, std::nullopt, 6, 5}, "command 0x23: reply has 5 bytes, expected 6"},
  };
  for (const auto& c : cases) {
    // A new emulator for each case, so that no truncation carries over to the next.
    EmulatedLogger e(rich_setup());
    if (c.truncate) e.face.truncate_next(*c.truncate);
    auto r = read_page(*e.logger, c.page);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(r.error().text(), c.text);
  }
  // 69 bytes (the checksum cut off) are a whole page.
  EmulatedLogger e(rich_setup());
  e.face.truncate_next(69);
  EXPECT_TRUE(read_page(*e.logger, 2));
}

TEST(Records, LogInformation) {
  EmuSetup s = rich_setup();
  EmuLog plain;
  plain.start_time = 0x65f00000;
  plain.value2 = 2;
  plain.value3 = 3;
  plain.value4 = 4;
  plain.generated_size = 5000;
  plain.name = std::string(255, 'n');
  plain.encrypted = 2;
  plain.config_id[0] = 0xee;
  EmuLog encrypted;
  encrypted.generated_size = 512;
  // The explicit length keeps the leading zero byte. From a plain C string the name would be
  // empty, and the test could not show that decoding stops at the first zero.
  encrypted.name = std::string("\0after", 6);
  encrypted.encrypted = 1;
  EmuLog utf8;
  utf8.generated_size = 1;
  // The two-byte character is valid and kept; the lone ff cannot occur in UTF-8 and comes back as
  // U+FFFD, bytes ef bf bd.
  utf8.name = "Fahrt \xc3\xbc \xff";
  s.partitions = {{plain, encrypted}, {utf8}};
  EmulatedLogger e(s);

  auto info_of = [&](std::uint8_t partition, std::uint16_t index) {
    // The log index goes out low byte first: partition 0, index 1 gives 00 01 00.
    const Bytes payload{partition, static_cast<std::uint8_t>(index), static_cast<std::uint8_t>(index >> 8)};
    auto r = transact(*e.logger, cmd::kReadPartitionLogInfo.spec, payload, cmd::kReadPartitionLogInfo.min_reply, 1s, 1s);
    EXPECT_TRUE(r) << (r ? "" : r.error().text());
    return types::parse_log_info(r->bytes);
  };
  const auto a = info_of(0, 0);
  EXPECT_EQ(a.start_time, 0x65f00000u);
  EXPECT_EQ(a.value2, 2u);
  EXPECT_EQ(a.value3, 3u);
  EXPECT_EQ(a.value4, 4u);
  EXPECT_EQ(a.size, 5000u);
  EXPECT_EQ(a.first_sector, s.first_log_sector);
  // 5000 bytes need ten sectors of 512, since nine hold only 4608. The log therefore ends at first
  // + 9, and the next one starts at first + 10.
  EXPECT_EQ(a.last_sector, s.first_log_sector + 9);
  EXPECT_EQ(a.identifier[0], 0xee);
  EXPECT_FALSE(a.encrypted);  // only 1 counts
  EXPECT_EQ(types::log_name_text(a), std::string(255, 'n'));

  const auto b = info_of(0, 1);
  EXPECT_TRUE(b.encrypted);
  EXPECT_EQ(types::log_name_text(b), "");
  EXPECT_EQ(b.first_sector, s.first_log_sector + 10);

  EXPECT_EQ(types::log_name_text(info_of(1, 0)), "Fahrt \xc3\xbc \xef\xbf\xbd");
}

TEST(Records, IdentifierText) {
  types::Identifier id{};
  EXPECT_EQ(types::identifier_text(id), "00000000-0000-0000-0000-000000000000");
  std::iota(id.begin(), id.end(), std::uint8_t{0xf0});
  EXPECT_EQ(types::identifier_text(id), "f3f2f1f0-f5f4-f7f6-f8f9-fafbfcfdfeff");
}

// Python's uuid module reads the same 16 bytes the same way (bytes_le).
TEST(Records, IdentifierTextAgreesWithPythonUuid) {
  const char* python = "/usr/bin/python3";
  if (::access(python, X_OK) != 0) GTEST_SKIP() << "no " << python;
  types::Identifier id{};
  // The cast keeps the low byte, which scatters the values: af for i = 0, then 0x14d cut to 4d for
  // i = 1.
  for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<std::uint8_t>(0x9e * (i + 1) + 0x11);
  std::string hex;
  for (const auto b : id) hex += fmt::format("{:02x}", b);
  const std::string command =
      fmt::format("{} -c \"import uuid; print(uuid.UUID(bytes_le=bytes.fromhex('{}')))\"", python, hex);
  // With pclose as the deleter, the pipe is closed and the child waited for even when an assertion
  // below returns early.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  ASSERT_NE(pipe, nullptr);
  char line[128] = {};
  ASSERT_NE(std::fgets(line, sizeof line, pipe.get()), nullptr);
  // Python's print ends the line with a newline and fgets keeps it, hence the one added here.
  EXPECT_EQ(types::identifier_text(id) + "\n", line);
}

// The decoded record is the same at each level and only the request differs: nine raw bytes at
// level 0, four at levels 1 and 2, and a regular frame with command 0x15 at 3 and 7.
TEST(Records, SerialRecordByProtocolLevel) {
  EmuSetup s = rich_setup();
  // u64 from the first 8 page bytes, u16 from the next two.
  const std::uint64_t value = 0x4746454443424140;
  const std::uint16_t extra = 0x4948;
  for (const std::uint8_t level : {0, 1, 2, 3, 7}) {
    // A fresh logger for each level, so exactly one write is recorded and the framed request
    // carries sequence number 0.
    EmulatedLogger e(s);
    auto r = read_serial_record(*e.logger, level);
    ASSERT_TRUE(r) << int(level) << ": " << r.error().text();
    EXPECT_EQ(*r, (types::SerialRecord{value, extra})) << int(level);
    const auto sent = e.face.device()->written(usb::kCommandOut);
    ASSERT_EQ(sent.size(), 1u);
    const Bytes want = level == 0   ? Bytes{0, 0, 0, 0, 9, 0, 0xbc, 0x02, 0xbe}
                       : level <= 2 ? Bytes{0x04, 0xbc, 0x02, 0xbc}
                                    : frame::build_frame(0, 0x15, {});
    EXPECT_EQ(sent[0], want) << int(level);
  }
}

TEST(Records, LegacySerialAnswerTooShort) {
  EmulatedLogger e(rich_setup());
  e.face.set_raw_answer_length(18);
  auto r = read_serial_record(*e.logger, 0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), UsbError(UsbError::ReplyLength{0, std::nullopt, 19, 18}));
  EXPECT_EQ(r.error().text(), "command 0x00: reply has 18 bytes, expected 19");
  // The raw exchange draws no sequence number: the next command still uses 0.
  ASSERT_TRUE(read_firmware_version(*e.logger));
  EXPECT_EQ(e.face.device()->written(usb::kCommandOut).back()[0], 0);
}

TEST(Records, LegacySerialWithoutAnswer) {
  EmulatedLogger e(rich_setup());
  // The request itself gets stuck, so the timeout names the command endpoint and not the one an
  // answer would arrive on.
  e.face.device()->script_write(usb::kCommandOut, {.kind = testkit::usb::WriteScript::Kind::Hang});
  auto r = read_serial_record(*e.logger, 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), UsbError(UsbError::Transfer{usb::kCommandOut, TransferError::TimedOut{}}));
  EXPECT_EQ(e.logger->abandoned_count(), 0u);
}

}  // namespace
}  // namespace kvusb::logger
