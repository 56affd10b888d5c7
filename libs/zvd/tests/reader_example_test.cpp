// The sample log in examples/ is the output of the sample generator, opens
// cleanly and agrees with the sample database. Run with
// HALDORA_WRITE_EXAMPLES=1 to (re)write the log from the generator.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "testkit/temp_dir.hpp"
#include "testkit/zvd_sample.hpp"
#include "zvd/collectors.hpp"
#include "zvd/reader.hpp"

namespace zvd::reader {
namespace {

namespace sample = testkit::zvd_sample;

std::filesystem::path examples() { return testkit::source_dir() / "examples"; }

// Message identifier (with bit 31 for extended frames, as DBC writes it)
// to its DLC, from the BO_ lines.
std::map<std::uint32_t, std::uint32_t> dbc_messages(const std::filesystem::path& file) {
  std::map<std::uint32_t, std::uint32_t> out;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    // The space in the prefix keeps out other keywords that begin alike, such as BO_TX_BU_.
    if (line.rfind("BO_ ", 0) != 0) continue;
    std::istringstream s(line.substr(4));
    std::uint32_t id = 0, dlc = 0;
    std::string name;
    // The colon stays attached to the name: "256 Abc: 8 X" gives id 256, name "Abc:" and dlc 8.
    s >> id >> name >> dlc;
    out[id] = dlc;
  }
  return out;
}

TEST(ExampleLog, IsTheGeneratorOutput) {
  const testkit::LogBytes bytes = sample::sample_log();
  const auto path = examples() / sample::kFileName;
  // Writing comes before the comparison, and the stream closes with this block, so the read below
  // sees the complete new file.
  if (std::getenv("HALDORA_WRITE_EXAMPLES") != nullptr) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  const std::string stored = testkit::TempDir::read(path);
  // Must stop the test on a mismatch: the comparison below reads as many stored bytes as the
  // generator gave.
  ASSERT_EQ(stored.size(), bytes.size()) << path;
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(),
                         reinterpret_cast<const std::uint8_t*>(stored.data())));
  EXPECT_LT(bytes.size(), 1u << 20);
}

TEST(ExampleLog, OpensAndAgreesWithTheDatabase) {
  auto r = open_file(examples() / sample::kFileName);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->serial, "1234567");
  EXPECT_TRUE(r->start_time_from_name);
  EXPECT_TRUE(r->timeline.windows.empty());

  const auto dbc = dbc_messages(examples() / "sample.dbc");
  ASSERT_EQ(dbc.size(), 4u);
  auto src = r->open_sectors(r->strict_jumps(), false);
  ASSERT_TRUE(src);
  // State and stats live outside the loop so that they carry over from sector to sector.
  collectors::CollectorState state;
  ReadStats stats;
  std::map<std::uint32_t, int> frames;
  std::map<std::uint8_t, int> buses;
  std::uint32_t last_time = 0;
  // A read error ends the loop just as the end of the data does; the exact frame counts below
  // reveal a log that stopped early.
  while (read_block(*src).value_or(BlockRead::End) == BlockRead::SectorReady) {
    auto list = collectors::collect_sector(
        *r, std::span<const std::uint8_t>(src->buffer.data(), kSectorSize), state, false, stats,
        nullptr);
    ASSERT_TRUE(list);
    for (const auto& p : *list) {
      const auto& head = std::get<collectors::CanFrameHead>(p.head);
      // Bit 31 marks extended frames, to match the database keys: 0x18FEF100 becomes 0x98FEF100.
      const std::uint32_t id = head.id | ((head.flags & collectors::kCanExtended) ? 0x80000000u : 0);
      ASSERT_TRUE(dbc.contains(id)) << std::hex << id;
      EXPECT_EQ(p.data.size(), dbc.at(id));
      // Times may repeat but not go back, across all buses and sectors.
      EXPECT_GE(head.time, last_time);
      last_time = head.time;
      ++frames[id];
      ++buses[p.bus];
    }
  }
  EXPECT_EQ(damage_report(stats), "");
  // An identifier that never occurred reads as 0 here and fails. These four are all the database
  // may hold, given the size check above.
  EXPECT_EQ(frames[0x100], 1000);
  EXPECT_EQ(frames[0x200], 500);
  EXPECT_EQ(frames[0x300], 100);
  EXPECT_EQ(frames[0x98FEF100u], 100);
  EXPECT_EQ(buses.size(), 3u);
  // 999000 ticks of 10 µs are 9.99 s, so the last frame may come slightly before the full ten
  // seconds.
  EXPECT_GE(last_time, 999000u);  // ten seconds of 10 µs ticks
}

}  // namespace
}  // namespace zvd::reader
