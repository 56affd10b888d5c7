#include "kolven_link/link.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "emu_link.hpp"
#include "testkit/temp_dir.hpp"

namespace kolven_link {
namespace {

using testing::Bytes;
using testing::EmuLink;
using testing::set_identity;
using testkit::emu::EmuSetup;
using testkit::emu::EmuVersion;

EmuSetup identified_logger(EmuVersion version) {
  EmuSetup s;
  s.version = version;
  s.micro_type = 4;
  s.serial = 7654321;
  set_identity(s, 2, 1, 5, 1234, "TEXT", "ZOV02_A1_B005_SN0001234");
  return s;
}

TEST(ReadIdentity, FeatureLevelsAndVersionTexts) {
  struct Case {
    EmuVersion version;
    std::uint8_t level;
    std::string text;
  };
  const Case cases[] = {
      {{1, 41, 0, 0, 1}, 0, "1.41.0 "},
      {{1, 42, 0, 1, 2}, 1, "1.42.0 A"},
      {{2, 0, 0, 2, 3}, 2, "2.0.0 B"},
      {{2, 3, 4, 3, 4}, 2, "2.3.4 RC"},
      {{2, 3, 4, 0, 5}, 2, "2.3.4 "},
      {{2, 3, 4, 9, 6}, 2, "2.3.4 "},
  };
  for (const auto& c : cases) {
    EmuSetup s = identified_logger(c.version);
    s.partitioned = true;
    s.partitions.assign(3, {});
    EmuLink emu(s);
    auto id = emu.link->read_identity(nullptr);
    ASSERT_TRUE(id) << id.error().text();
    EXPECT_EQ(id->feature_level, c.level) << c.text;
    EXPECT_EQ(id->version_text, c.text);
    EXPECT_EQ(id->build, c.version.build);
    EXPECT_FALSE(id->locked);
    EXPECT_EQ(id->microcontroller, std::optional<std::uint16_t>(618));
    EXPECT_EQ(id->serial_text, "ZOV02_A1_B005_SN0001234");
    EXPECT_EQ(id->serial_number, "0001234");
    // The status record (and so the partition count) is asked only from level 1.
    const std::uint8_t partitions = c.level >= 1 ? 3 : 0;
    EXPECT_EQ(id->partition_count, partitions);
    EXPECT_EQ(emu.link->get_link_flags(), (LinkFlags{c.level, partitions}));
    EXPECT_EQ(emu.requests(0x27).size(), c.level >= 1 ? 1u : 0u);
    // The lock is asked only at level 2.
    EXPECT_EQ(emu.requests(0x2b).size(), c.level == 2 ? 1u : 0u);
    EXPECT_TRUE(id->messages.empty());
    EXPECT_TRUE(emu.pauses.empty());
  }
}

TEST(ReadIdentity, StartingLoggerIsAskedThreeTimes) {
  EmuLink emu(identified_logger({0, 0, 0, 0, 0}));
  auto id = emu.link->read_identity(nullptr);
  ASSERT_TRUE(id) << id.error().text();
  EXPECT_EQ(emu.requests(0x02).size(), 3u);
  EXPECT_EQ(emu.pauses, (std::vector<Millis>{Millis{1000}, Millis{1000}}));
  EXPECT_EQ(id->feature_level, 0);
  EXPECT_EQ(id->version_text, "0.0.0 ");
}

TEST(ReadIdentity, NoSerialRecordFallsBackToStatusNumber) {
  EmuSetup s = identified_logger({2, 1, 0, 0, 1});
  set_identity(s, 2, 1, 5, 1234, "", "");
  EmuLink emu(s);
  auto id = emu.link->read_identity(nullptr);
  ASSERT_TRUE(id);
  EXPECT_EQ(id->serial_text, kNotSetSerialText);
  EXPECT_EQ(id->serial_number, "7654321");
}

// The USB link with page 2 unreadable.
class NoPageTwo : public usb_ops::UsbLink {
 public:
  using UsbLink::UsbLink;
  Result<std::array<std::uint8_t, 64>> read_page(std::uint8_t) override {
    return std::unexpected(LinkError(kvusb::UsbError::DeviceStatus{0x23, 3}));
  }
};

TEST(ReadIdentity, UnreadablePagesUseTheUsbSerialNumber) {
  struct Case {
    std::optional<std::string> usb;
    std::string text;
    std::string number;
  };
  const Case cases[] = {
      {"ZOV04_B2_SN0009999", "ZOV04_B2_SN0009999", "0009999"},
      {"ZOV04_B2", "ZOV04_B2", "ZOV04_B2"},
      {"FAKE0001", std::string(kNotSetSerialText), "7654321"},
  };
  for (const auto& c : cases) {
    testkit::usb::FakeDeviceOptions o;
    o.serial = c.usb;
    EmuLink emu(identified_logger({2, 1, 0, 0, 1}), o);
    std::vector<Millis> pauses;
    NoPageTwo link(emu.logger, [&](Millis d) { pauses.push_back(d); });
    auto id = link.read_identity(nullptr);
    ASSERT_TRUE(id) << id.error().text();
    EXPECT_EQ(id->serial_text, c.text);
    EXPECT_EQ(id->serial_number, c.number);
    // Three attempts at the serial record, a pause of 1 s between them.
    EXPECT_EQ(pauses, (std::vector<Millis>{Millis{1000}, Millis{1000}}));
  }
}

TEST(ReadIdentity, FailingVersionQuestionIsReturned) {
  EmuLink emu(identified_logger({2, 1, 0, 0, 1}));
  emu.face.drop_next();
  auto id = emu.link->read_identity(nullptr);
  ASSERT_FALSE(id);
  ASSERT_NE(id.error().usb(), nullptr);
}

// A signer that records what it was asked and answers `answer`.
struct RecordingSigner {
  explicit RecordingSigner(Bytes answer, bool explicit_choice = true) {
    signer.explicit_key_choice = explicit_choice;
    signer.sign = [this, answer](std::span<const std::uint8_t, 128> challenge)
        -> std::expected<std::vector<std::uint8_t>, std::string> {
      asked.emplace_back(challenge.begin(), challenge.end());
      if (answer.empty()) return std::unexpected(std::string("no key"));
      return answer;
    };
  }
  UnlockSigner signer;
  std::vector<Bytes> asked;
};

EmuSetup locked_logger() {
  EmuSetup s = identified_logger({2, 5, 1, 0, 9});
  s.locked = true;
  for (std::size_t i = 0; i < s.challenge.size(); ++i) s.challenge[i] = static_cast<std::uint8_t>(i * 3);
  s.unlock_answer = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  return s;
}

TEST(ReadIdentity, LockedWithoutSigner) {
  EmuLink emu(locked_logger());
  auto id = emu.link->read_identity(nullptr);
  ASSERT_TRUE(id) << id.error().text();
  EXPECT_TRUE(id->locked);
  EXPECT_EQ(id->messages, (std::vector<std::string>{"Unlock failed"}));
  EXPECT_FALSE(id->microcontroller);
  EXPECT_TRUE(id->serial_text.empty());
  EXPECT_TRUE(id->serial_number.empty());
  EXPECT_TRUE(emu.requests(0x2a).empty());
  EXPECT_TRUE(emu.requests(0x2e).empty());
}

TEST(ReadIdentity, LockedLoggerUnlockedByTenByteAnswer) {
  EmuLink emu(locked_logger());
  RecordingSigner signer({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  auto id = emu.link->read_identity(&signer.signer);
  ASSERT_TRUE(id) << id.error().text();
  EXPECT_FALSE(id->locked);
  EXPECT_EQ(id->messages,
            (std::vector<std::string>{"Device is locked! Attempting to unlock device.", "Device Unlocked"}));
  ASSERT_EQ(signer.asked.size(), 1u);
  const auto challenge = locked_logger().challenge;
  EXPECT_EQ(signer.asked[0], Bytes(challenge.begin(), challenge.end()));
  const auto sent = emu.requests(0x2a);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].payload, (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_FALSE(emu.emulator->state().locked);
  EXPECT_EQ(id->microcontroller, std::optional<std::uint16_t>(618));
  EXPECT_EQ(id->serial_text, "ZOV02_A1_B005_SN0001234");
}

TEST(ReadIdentity, AnswersOfOtherLengthsAreNeverSent) {
  for (const Bytes& answer : {Bytes(12, 1), Bytes(9, 1), Bytes(128, 1)}) {
    EmuLink emu(locked_logger());
    RecordingSigner signer(answer);
    auto id = emu.link->read_identity(&signer.signer);
    ASSERT_TRUE(id) << id.error().text();
    EXPECT_EQ(signer.asked.size(), 1u);
    EXPECT_TRUE(emu.requests(0x2a).empty()) << answer.size();
    EXPECT_TRUE(id->locked);
    EXPECT_EQ(id->messages, (std::vector<std::string>{"Unlock failed"}));
  }
}

TEST(ReadIdentity, FailingSignerSendsNothing) {
  EmuLink emu(locked_logger());
  RecordingSigner signer({});
  auto id = emu.link->read_identity(&signer.signer);
  ASSERT_TRUE(id);
  EXPECT_TRUE(emu.requests(0x2a).empty());
  EXPECT_EQ(id->messages, (std::vector<std::string>{"Unlock failed"}));
}

TEST(SendUnlockResponse, RefusesAnyLengthButTen) {
  EmuLink emu(locked_logger());
  const Bytes twelve(12, 1);
  auto r = emu.link->send_unlock_response(twelve);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "invalid argument: unlock response must be exactly 10 bytes");
  EXPECT_TRUE(emu.requests().empty());
  const Bytes wrong(10, 0);
  auto refused = emu.link->send_unlock_response(wrong);
  ASSERT_TRUE(refused);
  EXPECT_FALSE(*refused);
}

// The USB link presented as a network link, for the rule that only keys the
// user chose explicitly answer a networked logger.
class AsNetwork : public usb_ops::UsbLink {
 public:
  using UsbLink::UsbLink;
  bool is_network() const override { return true; }
};

TEST(UnlockIfLocked, NetworkLinkAsksOnlyAnExplicitKey) {
  for (const bool explicit_choice : {false, true}) {
    EmuLink emu(locked_logger());
    AsNetwork link(emu.logger, [](Millis) {});
    RecordingSigner signer({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, explicit_choice);
    std::vector<std::string> messages;
    auto r = link.unlock_if_locked(&signer.signer, messages);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, explicit_choice);
    EXPECT_EQ(signer.asked.size(), explicit_choice ? 1u : 0u);
    EXPECT_EQ(emu.requests(0x2a).size(), explicit_choice ? 1u : 0u);
  }
}

class LockQuestionFails : public usb_ops::UsbLink {
 public:
  using UsbLink::UsbLink;
  Result<bool> read_lock_state() override { return std::unexpected(LinkError(kvusb::UsbError::NotConnected{})); }
};

TEST(UnlockIfLocked, FailingLockQuestionAfterResponseCountsAsUnlocked) {
  EmuLink emu(locked_logger());
  LockQuestionFails link(emu.logger, [](Millis) {});
  RecordingSigner signer({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  std::vector<std::string> messages;
  auto r = link.unlock_if_locked(&signer.signer, messages);
  ASSERT_TRUE(r);
  EXPECT_TRUE(*r);
  EXPECT_EQ(messages, (std::vector<std::string>{"Device is locked! Attempting to unlock device.", "Device Unlocked"}));
}

TEST(UnlockIfLocked, FailingChallengeIsReturned) {
  EmuLink emu(locked_logger());
  emu.face.drop_next();
  std::vector<std::string> messages;
  RecordingSigner signer({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  auto r = emu.link->unlock_if_locked(&signer.signer, messages);
  ASSERT_FALSE(r);
  EXPECT_TRUE(signer.asked.empty());
  EXPECT_TRUE(messages.empty());
}

// A card of five logs in partition 0; log `match` was recorded with the
// active configuration.
EmuSetup card_of_five(int match, Bytes config = Bytes(30, 7)) {
  EmuSetup s;
  s.config = std::move(config);
  s.config_id = {0xc0, 0xf1, 0x6, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
  for (int i = 0; i < 5; ++i) {
    testkit::emu::EmuLog log;
    log.name = "LOG" + std::to_string(i);
    log.generated_size = 512;
    if (i == match) log.config_id = s.config_id;
    s.partitions[0].push_back(log);
  }
  return s;
}

// A configuration image carrying a name record.
Bytes named_image(std::string_view name) {
  Bytes rec(27, 0);
  rec[0] = 1;
  rec[4] = static_cast<std::uint8_t>(27 + name.size());
  rec[26] = static_cast<std::uint8_t>(name.size());
  rec.insert(rec.end(), name.begin(), name.end());
  return rec;
}

TEST(FindConfigLog, WalksFromTheNewestAndStopsAtTheFirstMatch) {
  struct Case {
    int match;
    std::vector<std::uint32_t> positions;
    std::optional<std::uint16_t> index;
  };
  const Case cases[] = {
      {4, {0}, 4},
      {1, {0, 1, 2, 3}, 1},
      {0, {0, 1, 2, 3, 4}, 0},
      {-1, {0, 1, 2, 3, 4}, std::nullopt},
  };
  for (const auto& c : cases) {
    EmuLink emu(card_of_five(c.match));
    std::vector<std::uint32_t> positions;
    auto found = emu.link->find_config_log([&](std::uint32_t position, std::uint32_t count) {
      EXPECT_EQ(count, 5u);
      positions.push_back(position);
      return true;
    });
    ASSERT_TRUE(found) << found.error().text();
    EXPECT_EQ(positions, c.positions) << c.match;
    ASSERT_EQ(found->has_value(), c.index.has_value());
    if (!c.index) continue;
    EXPECT_EQ((*found)->index, *c.index);
    // The image has no name record: the log's own name stays.
    EXPECT_EQ((*found)->name, "LOG" + std::to_string(*c.index));
    // Log indexes asked from the newest down.
    const auto asked = emu.requests(0x10);
    ASSERT_EQ(asked.size(), c.positions.size());
    EXPECT_EQ(asked.front().payload, (Bytes{4, 0}));
  }
}

TEST(FindConfigLog, NameFromTheConfigurationImage) {
  EmuLink emu(card_of_five(2, named_image("Fleet 7")));
  auto found = emu.link->find_config_log({});
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->name, "Fleet 7");
  EXPECT_EQ((*found)->index, 2);
}

TEST(FindConfigLog, CallbackEndsTheSearch) {
  EmuLink emu(card_of_five(0));
  std::vector<std::uint32_t> positions;
  auto found = emu.link->find_config_log([&](std::uint32_t position, std::uint32_t) {
    positions.push_back(position);
    return position < 2;
  });
  ASSERT_TRUE(found);
  EXPECT_FALSE(*found);
  EXPECT_EQ(positions, (std::vector<std::uint32_t>{0, 1, 2}));
}

TEST(FindConfigLog, ConnectionFailureEndsTheSearch) {
  EmuLink emu(card_of_five(0));
  int calls = 0;
  auto found = emu.link->find_config_log([&](std::uint32_t, std::uint32_t) {
    if (++calls == 2) emu.face.drop_next();  // the second log's info gets no reply
    return true;
  });
  ASSERT_FALSE(found);
  EXPECT_TRUE(found.error().concerns_connection());
  EXPECT_EQ(calls, 2);
}

std::string file_text(const std::filesystem::path& p) { return testkit::TempDir::read(p); }

TEST(SaveActiveConfig, WritesTheImage) {
  testkit::TempDir dir;
  const auto path = dir.write("active.zvc", "old");
  EmuLink emu(card_of_five(0, Bytes{'n', 'e', 'w', 0, 1}));
  auto info = emu.link->save_active_config(path);
  ASSERT_TRUE(info) << info.error().text();
  EXPECT_EQ(info->size, 5u);
  EXPECT_EQ(file_text(path), std::string("new\0\1", 5));
}

TEST(SaveActiveConfig, NoActiveConfigurationRemovesTheFile) {
  testkit::TempDir dir;
  const auto path = dir.write("active.zvc", "old");
  EmuLink emu(card_of_five(0, Bytes{}));
  auto info = emu.link->save_active_config(path);
  ASSERT_TRUE(info) << info.error().text();
  EXPECT_EQ(info->size, 0u);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(emu.requests(0x1c).empty());
}

TEST(SaveActiveConfig, FailedReadKeepsTheEarlierFile) {
  testkit::TempDir dir;
  const auto path = dir.write("active.zvc", "old");
  // A logger reporting an image larger than any configuration fails the read.
  EmuLink emu(card_of_five(0, Bytes(600000, 1)));
  auto saved = emu.link->save_active_config(path);
  ASSERT_FALSE(saved);
  EXPECT_EQ(file_text(path), "old");
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

TEST(SendConfigQuiet, Outcomes) {
  EmuLink emu;
  EXPECT_EQ(emu.link->send_config_quiet(Bytes{1, 2, 3, 4}), SendOutcome::Accepted);
  EXPECT_EQ(emu.link->send_config_quiet(Bytes{}), SendOutcome::Failed);
  EmuLink refusing;
  refusing.face.drop_next();
  EXPECT_EQ(refusing.link->send_config_quiet(Bytes{1}), SendOutcome::Failed);
}

TEST(ReadSerialInfo, DecodesThePages) {
  EmuLink emu(identified_logger({2, 1, 0, 0, 1}));
  auto r = emu.link->read_serial_info();
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (modem::SerialRecord{"TEXT", "ZOV02_A1_B005_SN0001234", 1234, 5, 2, 1}));
}

}  // namespace
}  // namespace kolven_link
