#include "haldora_model/project/entry_store.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "haldora_model/project/archive.hpp"

namespace {

namespace hp = haldora_model::project;
using Bytes = std::vector<std::uint8_t>;

hp::ProjectEntry stored(std::string name, std::uint64_t index) {
  hp::ProjectEntry e;
  e.name = std::move(name);
  e.content = {1, 2};
  e.archive_index = index;
  e.has_stored_time = 1;
  e.stored_date = 0x5021;
  return e;
}

TEST(EntryStore, FindsTheEntryHoweverItsNameIsWritten) {
  const std::vector<hp::ProjectEntry> entries{stored("a.txt", 0), stored("\\Mod\\ZezAridad_CAN1.xml", 1),
                                              stored("/Top.XML", 2), stored("mod/zezaridad_can1.xml", 3)};
  struct Case {
    const char* name;
    int found;  // index, -1 for none
  };
  const Case cases[] = {
      {"mod/zezaridad_can1.xml", 1},  // the first of two that match
      {"MOD\\ZEZARIDAD_CAN1.XML", 1},
      {"//mod//zezaridad_can1.xml", -1},  // only leading separators go; inner ones count
      {"top.xml", 2},
      {"\\top.xml", 2},
      {"a.txt", 0},
      {"b.txt", -1},
  };
  for (const Case& c : cases) {
    const hp::ProjectEntry* got = hp::find_stored_entry(entries, c.name);
    EXPECT_EQ(got == nullptr ? -1 : static_cast<int>(got - entries.data()), c.found) << c.name;
  }
  // The archive's own look-up keeps the stored name as it is.
  EXPECT_EQ(hp::find_entry(entries, "top.xml"), nullptr);
}

TEST(EntryStore, PutKeepsTheStoredNameAndDropsTheStampOnlyForNewContent) {
  hp::Project p;
  p.entries = {stored("\\Mod\\ZezAridad_CAN1.xml", 4), stored("x", hp::kNeverStored)};

  hp::put_entry(p, "mod/zezaridad_can1.xml", Bytes{1, 2});
  EXPECT_EQ(p.entries[0].has_stored_time, 1);

  hp::put_entry(p, "mod/zezaridad_can1.xml", Bytes{9});
  ASSERT_EQ(p.entries.size(), 2u);
  EXPECT_EQ(p.entries[0].name, "\\Mod\\ZezAridad_CAN1.xml");
  EXPECT_EQ(p.entries[0].content, Bytes{9});
  EXPECT_EQ(p.entries[0].has_stored_time, 0);
  EXPECT_EQ(p.entries[0].archive_index, 4u);

  // A new entry: separators made '/', leading ones dropped, case kept, the
  // next archive index (a never-stored entry counting as 0).
  hp::put_entry(p, "\\New\\Module.xml", Bytes{7});
  ASSERT_EQ(p.entries.size(), 3u);
  EXPECT_EQ(p.entries[2].name, "New/Module.xml");
  EXPECT_EQ(p.entries[2].content, Bytes{7});
  EXPECT_EQ(p.entries[2].archive_index, 5u);
  EXPECT_EQ(p.entries[2].has_stored_time, 0);

  hp::Project empty;
  hp::put_entry(empty, "a", Bytes{});
  ASSERT_EQ(empty.entries.size(), 1u);
  EXPECT_EQ(empty.entries[0].archive_index, 0u);
}

}  // namespace
