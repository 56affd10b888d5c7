#include "kolven_link/sd.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "emu_link.hpp"
#include "fenwyr_core/utf8.hpp"
#include "kolven_link/diag.hpp"
#include "scripted_link.hpp"
#include "testkit/temp_dir.hpp"

namespace kolven_link::sd {
namespace {

using testing::EmuLink;
using testing::ScriptedLink;
using testkit::emu::EmuLog;
using testkit::emu::EmuSetup;

std::vector<std::string> english(const std::vector<kolven_link::Sentence>& sentences) {
  std::vector<std::string> out;
  for (const auto& s : sentences) out.push_back(s.text());
  return out;
}

EmuLog emu_log(std::string name, std::uint32_t start_time = 1'600'000'000) {
  EmuLog log;
  log.name = std::move(name);
  log.start_time = start_time;
  log.generated_size = 4 * 512;
  return log;
}

// A partitioned card with these many logs per partition, opened at feature level 2.
EmuSetup card(std::vector<std::size_t> counts) {
  EmuSetup s;
  s.partitioned = true;
  s.partitions.clear();
  for (std::size_t p = 0; p < counts.size(); ++p) {
    s.partitions.emplace_back();
    for (std::size_t i = 0; i < counts[p]; ++i) s.partitions[p].push_back(emu_log("Log" + std::to_string(i)));
  }
  return s;
}

struct Counted {
  std::vector<Millis> sleeps;
  Sleeper sleeper() {
    return [this](Millis d) { sleeps.push_back(d); };
  }
};

CatalogueEntry entry(std::string_view name, std::uint8_t partition = 0, std::uint32_t start = 0,
                     bool encrypted = false) {
  CatalogueEntry e;
  std::copy(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(name.size(), 255)),
            e.info.name.begin());
  e.info.start_time = start;
  e.info.encrypted = encrypted;
  e.partition = partition;
  return e;
}

TEST(PartitionLogCount, NamesPartitionsThatDoNotExist) {
  struct Case {
    std::size_t partitions;
    std::uint8_t asked;
    std::string text;
  };
  const Case cases[] = {
      {2, 5, "The card has 2 partition(s); that is not one of them"},
      {1, 1, "The card has 1 partition(s); Backup 1 is not one of them"},
      {3, 3, "The card has 3 partition(s); Backup 3 is not one of them"},
  };
  for (const auto& c : cases) {
    EmuLink emu(card(std::vector<std::size_t>(c.partitions, 1)));
    emu.link->set_link_flags({2, 0});
    auto r = partition_log_count(*emu.link, c.asked);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.text);
    EXPECT_EQ(emu.link->get_link_flags(), (LinkFlags{2, static_cast<std::uint8_t>(c.partitions)}));
  }
  EmuLink emu(card({1, 3}));
  emu.link->set_link_flags({2, 0});
  EXPECT_EQ(partition_log_count(*emu.link, 1), 3);
}

TEST(ReadCardInfo, FailedStatusReadIsOneMasterPartition) {
  EmuLink emu(card({2, 3}));
  emu.link->set_link_flags({2, 7});
  ScriptedLink link(*emu.link);
  link.on_status = [] { return Result<std::optional<StatusRecord>>(std::unexpected(LinkError(std::make_error_code(std::errc::io_error)))); };
  CatalogueProgress progress;
  Counted c;
  auto info = read_card_info(link, progress, c.sleeper());
  ASSERT_TRUE(info) << info.error();
  ASSERT_EQ(info->partitions.size(), 1u);
  EXPECT_EQ(info->partitions[0].size(), 2u);
  EXPECT_EQ(link.get_link_flags(), (LinkFlags{0, 0}));  // this wrapper's own flags were never written
  EXPECT_EQ(info->card_text, "Version : 2     Type: SD32G     Block Size: 512 bytes    Free Space: 29296 / 30436 MB");
  EXPECT_EQ(info->card_megabytes, 30436u);
  EXPECT_EQ(info->partition_card_texts, std::vector<std::string>{info->card_text});
  auto count = partition_log_count(link, 1);
  ASSERT_FALSE(count);
  EXPECT_EQ(count.error(), "The card has 1 partition(s); Backup 1 is not one of them");
}

TEST(ReadCardInfo, EmptyPartitionsTakeOnePauseForTheWholeRun) {
  EmuLink emu(card({0, 0, 0}));
  emu.link->set_link_flags({2, 0});
  CatalogueProgress progress;
  Counted c;
  auto info = read_card_info(*emu.link, progress, c.sleeper());
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->partitions, (std::vector<std::vector<CatalogueEntry>>(3)));
  EXPECT_TRUE(info->messages.empty());
  EXPECT_EQ(c.sleeps, std::vector<Millis>{Millis{2000}});
  // Each empty partition's count was asked twice.
  EXPECT_EQ(emu.requests(0x25).size(), 6u);
  EXPECT_EQ(progress.total.load(), 0u);
}

TEST(ReadCardInfo, FailedCardInformationReadsAsItsText) {
  EmuLink emu(card({1, 1}));
  emu.link->set_link_flags({2, 0});
  ScriptedLink link(*emu.link);
  int calls = 0;
  link.on_card_info = [&]() -> std::optional<Result<CardInfo>> {
    if (calls++ == 0) return Result<CardInfo>(std::unexpected(LinkError(std::make_error_code(std::errc::io_error))));
    return std::nullopt;
  };
  CatalogueProgress progress;
  Counted c;
  auto info = read_card_info(link, progress, c.sleeper());
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->card_text, "Get MMC Info failed");
  EXPECT_FALSE(info->card_megabytes);
  ASSERT_EQ(info->partition_card_texts.size(), 2u);
  EXPECT_EQ(info->partition_card_texts[0], "Get MMC Info failed");
  EXPECT_TRUE(info->partition_card_texts[1].starts_with("Version : 2     Type: SD32G"));
  EXPECT_EQ(progress.done.load(), 2u);
  EXPECT_EQ(progress.total.load(), 2u);
}

TEST(ReadPartitionCatalogue, StartBeyondTheEndIsEmpty) {
  EmuLink emu(card({5}));
  emu.link->set_link_flags({2, 0});
  CatalogueProgress progress;
  Counted c;
  CataloguePause pause(c.sleeper());
  auto r = read_partition_catalogue(*emu.link, 0, pause, 7, progress, c.sleeper());
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->entries.empty());
  EXPECT_TRUE(r->messages.empty());
  EXPECT_EQ(progress.total.load(), 0u);
  EXPECT_TRUE(c.sleeps.empty());
  auto from3 = read_partition_catalogue(*emu.link, 0, pause, 3, progress, c.sleeper());
  ASSERT_TRUE(from3);
  ASSERT_EQ(from3->entries.size(), 2u);
  EXPECT_EQ(from3->entries[0].index, 3);
  EXPECT_FALSE(from3->entries[0].newest);
  EXPECT_TRUE(from3->entries[1].newest);
}

TEST(ReadPartitionCatalogue, AFailedEntryRereadsThePartition) {
  for (const bool fails_twice : {false, true}) {
    EmuLink emu(card({1, 10}));
    emu.link->set_link_flags({2, 2});
    ScriptedLink link(*emu.link);
    int failures = 0;
    link.on_log_info = [&](std::uint8_t p, std::uint16_t i) -> std::optional<Result<LogInfo>> {
      if (p == 1 && i == 3 && (failures++ == 0 || fails_twice)) {
        return Result<LogInfo>(std::unexpected(LinkError(LinkError::NoReply{0x26, std::chrono::seconds(5)})));
      }
      return std::nullopt;
    };
    CatalogueProgress progress;
    Counted c;
    CataloguePause pause(c.sleeper());
    auto r = read_partition_catalogue(link, 1, pause, 0, progress, c.sleeper());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(c.sleeps, std::vector<Millis>{Millis{2000}});
    EXPECT_EQ(progress.total.load(), 20u);
    if (!fails_twice) {
      ASSERT_EQ(r->entries.size(), 10u);
      EXPECT_TRUE(r->messages.empty());
      EXPECT_EQ(progress.done.load(), 14u);
      for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(r->entries[i].index, i);
        EXPECT_EQ(r->entries[i].partition, 1);
        EXPECT_EQ(r->entries[i].newest, i == 9);
      }
    } else {
      ASSERT_EQ(r->entries.size(), 3u);
      ASSERT_EQ(r->messages.size(), 1u);
      EXPECT_EQ(r->messages[0],
                "Backup 1: log 4 of 10 could not be read (command 38: no reply within 5s); the later logs are not "
                "shown. The catalogue may be incomplete: reconnect the logger and refresh");
      EXPECT_EQ(progress.done.load(), 8u);
    }
  }
}

TEST(ReadPartitionCatalogue, DoubtfulEntriesAreReadAgainAndKept) {
  EmuSetup s = card({3});
  s.partitions[0][1].start_time = 0;
  EmuLink emu(s);
  emu.link->set_link_flags({2, 1});
  CatalogueProgress progress;
  Counted c;
  CataloguePause pause(c.sleeper());
  auto r = read_partition_catalogue(*emu.link, 0, pause, 0, progress, c.sleeper());
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->entries.size(), 3u);
  EXPECT_EQ(english(r->messages), std::vector<std::string>{
                             "Master: log 2 (Log1) looks wrong: it has no start time. Refresh in a few seconds; if it "
                             "stays, check the downloaded file"});
  EXPECT_EQ(emu.requests(0x26).size(), 4u);
  EXPECT_EQ(c.sleeps, std::vector<Millis>{Millis{2000}});
  CatalogueEntry reversed = r->entries[0];
  reversed.info.first_sector = 10;
  reversed.info.last_sector = 9;
  reversed.info.start_time = 0;
  EXPECT_EQ(english(catalogue_warnings({reversed}, "Backup 2")),
            std::vector<std::string>{"Backup 2: log 1 (Log0) looks wrong: its end sector is before its start sector. "
                                     "Refresh in a few seconds; if it stays, check the downloaded file"});
}

TEST(CardInfoText, SmallCardsHaveNoMegabytes) {
  SdCardInfo info;
  CardInfo record;
  record.product_name = {' ', 'S', 0, 'D', ' '};
  record.version = 1;
  record.block_size = 512;
  record.total_sectors = 2047;
  record.free_sectors = 1000;
  card_info_text(info, 2, record);
  EXPECT_EQ(info.partition_card_texts,
            (std::vector<std::string>{"Get MMC Info failed", "Get MMC Info failed",
                                      "Version : 1     Type: SD     Block Size: 512 bytes    Free Space: 0 / 0 MB"}));
  EXPECT_TRUE(info.card_text.empty());
  card_info_text(info, 0, record);
  EXPECT_TRUE(info.card_text.ends_with("Free Space: 0 / 0 MB"));
  EXPECT_FALSE(info.card_megabytes);
}

TEST(CardName, Table) {
  const std::pair<std::array<std::uint8_t, 5>, std::string> cases[] = {
      {{'I', 'S', '0', '1', '6'}, "EMMC"},
      {{'S', 'D', '3', '2', 'G'}, "SD32G"},
      {{' ', 'A', 0, 'B', '\t'}, "AB"},
      {{0xE9, 'x', 0, 0, 0}, "\xC3\xA9x"},
      {{0, 0, 0, 0, 0}, ""},
  };
  for (const auto& [bytes, name] : cases) {
    CardInfo c;
    c.product_name = bytes;
    EXPECT_EQ(diag::card_name(c), name);
  }
}

TEST(ConfirmEntry, NewestMayGrowOlderMustNotChange) {
  EmuLink emu(card({2}));
  emu.link->set_link_flags({2, 0});
  CatalogueProgress progress;
  Counted c;
  CataloguePause pause(c.sleeper());
  auto list = read_partition_catalogue(*emu.link, 0, pause, 0, progress, c.sleeper());
  ASSERT_TRUE(list);
  ASSERT_EQ(list->entries.size(), 2u);
  ScriptedLink link(*emu.link);
  std::optional<LogInfo> answer;
  link.on_log_info = [&](std::uint8_t, std::uint16_t) -> std::optional<Result<LogInfo>> {
    if (answer) return Result<LogInfo>(*answer);
    return std::nullopt;
  };
  const std::filesystem::path dest = "/data/out.zvd";
  EXPECT_EQ(confirm_entry(link, list->entries[0], pause, dest, 0), std::nullopt);
  EXPECT_EQ(confirm_entry(link, list->entries[1], pause, dest, 0), std::nullopt);

  LogInfo grown = list->entries[1].info;
  grown.last_sector += 4;
  grown.size += 2048;
  answer = grown;
  EXPECT_EQ(confirm_entry(link, list->entries[1], pause, dest, 0), std::nullopt);

  LogInfo changed = list->entries[0].info;
  changed.size += 1;
  answer = changed;
  EXPECT_EQ(confirm_entry(link, list->entries[0], pause, dest, 3),
            "/data/out.zvd: the selected recording changed, moved or is no longer available in Master. This recording "
            "was not saved. Refresh the log list and select it again (3 log(s) saved before this)");

  LogInfo shrunk = list->entries[1].info;
  shrunk.last_sector -= 1;
  answer = shrunk;
  EXPECT_NE(confirm_entry(link, list->entries[1], pause, dest, 0), std::nullopt);

  answer.reset();
  link.on_log_info = [](std::uint8_t, std::uint16_t) -> std::optional<Result<LogInfo>> {
    return Result<LogInfo>(std::unexpected(LinkError(std::make_error_code(std::errc::io_error))));
  };
  const auto failed = confirm_entry(link, list->entries[0], pause, dest, 1);
  ASSERT_TRUE(failed);
  EXPECT_TRUE(failed->text().starts_with("/data/out.zvd: could not confirm the selected recording's details: I/O error: "));
  EXPECT_TRUE(failed->text().ends_with("(1 log(s) saved before this)"));
}

TEST(LogFileName, ReplacesCharactersAndNamesBackups) {
  EXPECT_EQ(log_file_name(entry("Run:1", 2), "X"), "Run_1_X_19700101_000000_BK2");
  EXPECT_EQ(log_file_name(entry("Run:1", 0), "X"), "Run_1_X_19700101_000000");
  EXPECT_EQ(log_file_name(entry("a/b\\c*?\"<>|\x01\x7f\xc2\x85", 0, 1'600'000'000), "L"),
            "a_b_c__________L_20200913_122640");
  EXPECT_EQ(log_file_name(entry("\xff", 1), "S"), "\xef\xbf\xbd_S_19700101_000000_BK1");
}

// The serial number and the start time tell two logs apart: a long name
// gives way to them, and no name makes a hidden file or names a folder.
TEST(LogFileName, LongAndDottedNames) {
  std::string wide;
  while (wide.size() + 2 <= 255) wide += "\xc3\xa9";  // 254 bytes of two-byte characters
  const std::string tail = "_SN0001234_20200913_122640";
  struct Case {
    const char* name;
    std::string log_name;
    std::uint8_t partition;
    std::string expected_start;
    std::string expected_end;
  };
  const std::vector<Case> cases = {
      {"255 bytes", std::string(255, 'x'), 0, "xxx", tail},
      {"255 bytes on a backup", std::string(255, 'x'), 3, "xxx", tail + "_BK3"},
      {"two-byte characters", wide, 0, "\xc3\xa9", tail},
      {"a dot", ".", 0, "_" + tail, tail},
      {"two dots", "..", 0, "__" + tail, tail},
      {"hidden", ".hidden", 0, "_hidden" + tail, tail},
      {"dots inside stay", "a.b.", 0, "a.b." + tail, tail},
      {"empty", "", 0, tail, tail},
  };
  for (const auto& c : cases) {
    const auto name = log_file_name(entry(c.log_name, c.partition, 1'600'000'000), "SN0001234");
    EXPECT_LE(name.size(), 243u) << c.name;
    EXPECT_TRUE(name.starts_with(c.expected_start)) << c.name << ": " << name;
    EXPECT_TRUE(name.ends_with(c.expected_end)) << c.name << ": " << name;
    EXPECT_EQ(fenwyr_core::utf8::repair(name), name) << c.name << ": cut inside a character";
  }
  // With a counter the log's name gives way again, never the time.
  std::vector<CatalogueEntry> same(12, entry(std::string(255, 'x'), 0, 1'600'000'000));
  const auto paths = log_target_path(same, "/out", "SN0001234");
  for (const auto& p : paths) {
    const auto n = p.filename().string();
    EXPECT_LE(n.size(), 255u);
    EXPECT_NE(n.find(tail), std::string::npos) << n;
  }
  EXPECT_TRUE(paths.back().filename().string().ends_with(tail + " (11).zvd")) << paths.back();
}

TEST(LogTargetPath, RepeatedNamesGetCounters) {
  const std::filesystem::path folder = "/out";
  const auto names = [&](const std::vector<CatalogueEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& p : log_target_path(entries, folder, "L")) {
      EXPECT_EQ(p.parent_path(), folder);
      out.push_back(p.filename().string());
    }
    return out;
  };
  const std::string b = "A_L_19700101_000000";
  EXPECT_EQ(names({entry("A"), entry("A"), entry("A")}),
            (std::vector<std::string>{b + ".zvd", b + " (1).zvd", b + " (2).zvd"}));
  EXPECT_EQ(names({entry("A"), entry("a")}), (std::vector<std::string>{b + ".zvd", "a_L_19700101_000000 (1).zvd"}));
  EXPECT_EQ(names({entry("A"), entry("A", 0, 0, true)}), (std::vector<std::string>{b + ".zvd", b + ".zve"}));
  // Names that try to leave the folder stay inside it.
  for (const auto& n : names({entry(".."), entry("../../etc/passwd"), entry("/abs")})) {
    EXPECT_EQ(n.find('/'), std::string::npos) << n;
  }
}

TEST(LogTargetPath, LongestNamesFitOneComponent) {
  testkit::TempDir dir;
  std::string ascii(255, 'x');
  std::string wide;
  while (wide.size() + 2 <= 255) wide += "\xc3\xa9";  // 254 bytes of two-byte characters
  std::vector<CatalogueEntry> entries;
  for (int i = 0; i < 3; ++i) entries.push_back(entry(ascii, 3, 0, true));
  for (int i = 0; i < 3; ++i) entries.push_back(entry(wide, 1));
  const auto paths = log_target_path(entries, dir.path(), "SN0001234");
  ASSERT_EQ(paths.size(), 6u);
  for (const auto& p : paths) {
    const auto name = p.filename().string();
    EXPECT_LE(name.size(), 255u);
    EXPECT_EQ(fenwyr_core::utf8::repair(name), name) << "cut inside a character";
    std::ofstream f(p);
    EXPECT_TRUE(f.good()) << name;
  }
  EXPECT_TRUE(paths[2].filename().string().ends_with(" (2).zve"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 6);
}

// A well-framed count is still only believed where a card could hold it:
// all ones never, and above what any card holds only within the card's own
// size. An impossible count asks for no log at all.
TEST(ReadCardInfo, ImpossibleLogCountsAreRefusedBeforeAnyLogIsAsked) {
  struct Case {
    const char* name;
    std::uint16_t count;
    std::uint32_t card_sectors;
    bool card_answers;
    std::string error;  // empty: the count is believed
  };
  const Case cases[] = {
      {"all ones", 0xFFFF, 62333952, true,
       "Master: log count 65535 is more than the card can hold (65534 at most)"},
      {"more than a small card holds", 5000, 4096, true,
       "Master: log count 5000 is more than the card can hold (4096 at most)"},
      {"what a large card holds", 5000, 62333952, true, ""},
      {"a card that cannot say its size", 5000, 4096, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmuSetup s = card({2});
    s.card.total_sectors = c.card_sectors;
    EmuLink emu(s);
    emu.link->set_link_flags({2, 0});
    testkit::emu::ReplyFaults lie;
    lie.payload = testkit::emu::Bytes{static_cast<std::uint8_t>(c.count & 0xff), static_cast<std::uint8_t>(c.count >> 8)};
    emu.face.faults_for(0x25, lie, -1);
    emu.face.faults_for(0x0f, lie, -1);
    ScriptedLink link(*emu.link);
    link.on_log_info = [](std::uint8_t, std::uint16_t) -> std::optional<Result<LogInfo>> {
      return Result<LogInfo>(std::unexpected(LinkError::NoReply{0x26, Millis{5}}));
    };
    if (!c.card_answers) {
      link.on_card_info = [] {
        return std::optional<Result<CardInfo>>(std::unexpected(LinkError::NoReply{0x1b, Millis{5}}));
      };
    }
    CatalogueProgress progress;
    Counted counted;
    auto info = read_card_info(link, progress, counted.sleeper());
    if (c.error.empty()) {
      // Believed: the logs are asked for (here each read fails).
      EXPECT_GT(link.log_info_calls, 0);
      continue;
    }
    ASSERT_FALSE(info);
    EXPECT_EQ(info.error(), c.error);
    EXPECT_EQ(link.log_info_calls, 0);
    EXPECT_EQ(progress.total.load(), 0u);
    // The plain form names the count and the card's limit.
    const Sentence& said = info.error();
    ASSERT_EQ(said.values().size(), 2u);
    const auto* inner = std::get_if<Sentence>(&said.values()[1].value);
    ASSERT_TRUE(inner && inner->plain());
    EXPECT_NE(inner->plain()->text().find("more than its card can hold"), std::string::npos);
  }
}

TEST(CardLogCapacity, OneBlockPerLogAtTheLeast) {
  const struct {
    std::uint32_t sectors;
    std::uint16_t block;
    std::uint64_t capacity;
  } cases[] = {{4096, 512, 4096}, {4096, 0, 4096}, {4096, 4096, 512}, {62333952, 512, kLargestLogCount}, {0, 512, 0}};
  for (const auto& c : cases) {
    CardInfo card;
    card.total_sectors = c.sectors;
    card.block_size = c.block;
    EXPECT_EQ(card_log_capacity(card), c.capacity) << c.sectors << " sectors of " << c.block;
  }
}

// A status record the logger answered with noise is said: the card is then
// listed as one partition, which may not be all it holds.
TEST(ReadCardInfo, RefusedStatusRecordIsSaid) {
  EmuLink emu(card({2, 3}));
  emu.link->set_link_flags({2, 0});
  testkit::emu::ReplyFaults noise;
  noise.echo = 0x1234;
  emu.face.faults_for(0x27, noise, -1);
  CatalogueProgress progress;
  Counted c;
  auto info = read_card_info(*emu.link, progress, c.sleeper());
  ASSERT_TRUE(info) << info.error();
  ASSERT_EQ(info->partitions.size(), 1u);
  ASSERT_FALSE(info->messages.empty());
  EXPECT_TRUE(info->messages[0].text().starts_with("The logger's status record could not be read ("))
      << info->messages[0];
  EXPECT_TRUE(info->messages[0].text().ends_with("), so the card is listed as one partition")) << info->messages[0];
  // A logger without the record (feature level 0) is not a failure.
  EmuLink old(card({2}));
  old.link->set_link_flags({0, 0});
  auto plain = read_card_info(*old.link, progress, c.sleeper());
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_TRUE(plain->messages.empty()) << english(plain->messages)[0];
}

}  // namespace
}  // namespace kolven_link::sd
