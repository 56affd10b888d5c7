// Library imports against independent references: databases that canmatrix
// writes (DBC and ARXML with standard, extended, J1939 and multiplexed
// frames) import to the frames and signals canmatrix reads back, and the
// stored name's time is what Python's strftime makes of the file's time.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "library/imports.hpp"
#include "library/labels.hpp"
#include "testkit/python.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/zone_guard.hpp"

namespace {

using namespace haldora::library;
namespace fs = std::filesystem;

// What one import job answers for `path`, run on this thread.
LibraryImportAnswer import_now(const fs::path& path) {
  auto [sender, receiver] = fenwyr_core::channel::make_unbounded<LibraryImportAnswer>();
  import_job(std::move(sender), path);
  auto answer = receiver.try_recv();
  if (!answer) return std::unexpected(std::string("no answer"));
  return std::move(*answer);
}

// Frames by their label identifier (bit 31 for extended ones): the frame's
// name and its sorted signal names.
using Listing = std::map<std::uint32_t, std::pair<std::string, std::vector<std::string>>>;

TEST(LibraryReferences, CanmatrixDatabasesImportToWhatCanmatrixLists) {
  const testkit::TempDir dir;
  const auto run = testkit::run_python(fs::path(HALDORA_TEST_DIR) / "library_canmatrix.py", {dir.path().string()});
  ASSERT_EQ(run.status, 0) << run.output;
  std::map<std::string, Listing> theirs;
  Listing* file = nullptr;
  std::uint32_t frame = 0;
  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string tag;
    words >> tag;
    if (tag == "FILE") {
      std::string name;
      words >> name;
      file = &theirs[name];
    } else if (tag == "F" && file != nullptr) {
      std::uint32_t id = 0;
      int extended = 0;
      std::string name;
      words >> id >> extended >> name;
      frame = extended == 1 ? (id | kExtendedBit) : id;
      (*file)[frame].first = name;
    } else if (tag == "S" && file != nullptr) {
      std::string name;
      words >> name;
      (*file)[frame].second.push_back(name);
    }
  }
  ASSERT_EQ(theirs.size(), 2u) << run.output;

  for (auto& [name, listing] : theirs) {
    SCOPED_TRACE(name);
    ASSERT_EQ(listing.size(), 4u);
    const auto entry = import_now(dir / name);
    ASSERT_TRUE(entry) << entry.error();
    EXPECT_EQ(entry->kind(), name.ends_with(".arxml") ? DatabaseKind::Arxml : DatabaseKind::Dbc);
    Listing ours;
    for (std::size_t m = 0;; ++m) {
      const auto label = message_label(entry->kind(), entry->database, m);
      if (!label) break;
      auto signals = message_signal_names(entry->kind(), entry->database, m);
      std::ranges::sort(signals);
      const std::string id_text = label->first & kExtendedBit ? fmt::format("[0x{:08X}] ", label->first & ~kExtendedBit)
                                                              : fmt::format("[0x{:03X}] ", label->first);
      ASSERT_TRUE(label->second.starts_with(id_text)) << label->second;
      ours[label->first] = {label->second.substr(id_text.size()), std::move(signals)};
    }
    for (auto& [id, frame_listing] : listing) std::ranges::sort(frame_listing.second);
    EXPECT_EQ(ours, listing);
  }
}

TEST(LibraryReferences, StoredNameTimeIsPythonsStrftime) {
  const testkit::ZoneGuard zone("CET-1CEST,M3.5.0,M10.5.0/3");
  const testkit::TempDir dir;
  const fs::path file = dir.write("Engine.dbc", "VERSION \"\"\n");
  // Winter and summer time, a morning and an evening hour, the last
  // second of a day.
  for (const char* when : {"2024-01-15 09:05:07", "2024-07-15 23:59:59", "2023-10-29 02:30:00"}) {
    SCOPED_TRACE(when);
    const auto touched = testkit::run_command({"/usr/bin/touch", "-d", when, file.string()});
    ASSERT_EQ(touched.status, 0) << touched.output;
    for (const bool flag : {false, true}) {
      const auto python = testkit::run_command(
          {"/usr/bin/python3", "-c",
           "import os, sys, time\n"
           "pattern = '%d%m%Y%I%M%S' if sys.argv[2] == '1' else '%d%m%Y%H%M%S'\n"
           "print(time.strftime(pattern, time.localtime(os.stat(sys.argv[1]).st_mtime)), end='')\n",
           file.string(), flag ? "1" : "0"});
      ASSERT_EQ(python.status, 0) << python.output;
      EXPECT_EQ(stored_name(file, flag), "engine.dbc" + python.output + ".isf") << flag;
    }
  }
}

}  // namespace
