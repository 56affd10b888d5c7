// Library imports against independent references: databases that canmatrix
// writes (DBC and ARXML with standard, extended, J1939 and multiplexed
// frames) import to the frames and signals canmatrix reads back, the
// stored name's time is what Python's strftime makes of the file's time,
// and the tree's filter finds the signals Python's str.lower() finds.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "library/imports.hpp"
#include "haldora/editors/winforms/tool_strip.hpp"
#include "library/labels.hpp"
#include "library/tree/library_tree.hpp"
#include "library/tree/node_row.hpp"
#include "testkit/python.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/zone_guard.hpp"

namespace library_references_test {

using namespace haldora::library;
namespace fs = std::filesystem;

// What one import job answers for `path`, run on this thread.
LibraryImportAnswer import_now(const fs::path& path) {
  auto [sender, receiver] = fenwyr_core::channel::make_unbounded<LibraryImportAnswer>();
  import_job(std::move(sender), path);
  auto answer = receiver.try_recv();
  if (!answer) return std::unexpected(haldora::i18n::Text::verbatim("no answer"));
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

    // The database row counts what canmatrix lists.
    std::size_t signals = 0;
    for (const auto& [id, frame_listing] : listing) signals += frame_listing.second.size();
    const std::vector<LibraryEntry> entries{*entry};
    const std::vector<tree::NodeKey> nodes{{0, {}, {}}};
    const auto row = tree::node_row(nodes, 0, entries, 10, {}, {}, {}, false);
    ASSERT_TRUE(row.label);
    EXPECT_EQ(*row.label, fmt::format("[{}] {}\n{} messages, {} signals", name.ends_with(".arxml") ? "ARXML" : "DBC",
                                      path_text(dir / name), listing.size(), signals));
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

// The find box's text, trimmed and lower-cased, against signal names
// lower-cased in full (final sigma, dotted I, sharp s, title-case digraphs,
// compatibility letters): the signals shown are those whose name Python's
// str.lower() makes contain the filter.
TEST(LibraryReferences, FilterFindsWhatPythonsLowerFinds) {
  const std::vector<std::string> names = {
      "EngineRPM", "nEngRpm", "\u03a3\u039f\u03a6\u039f\u03a3_Level", "\u0130nlet", "Stra\u00dfe", "STRASSE",
      "\u01c5emal", "\uff21\uff22\uff23", "\u212aelvin", "\u2126hm", "\u00d1and\u00fa", "\u038c\u03a1\u039f\u03a3",
      "Temp_\u00c5"};
  const std::vector<std::string> filters = {
      "rpm", " RPM ", "\u03c3\u03bf\u03c6", "\u039f\u03a3_", "\u03c3_", "i\u0307n", "INLET", "ss", "\u00df",
      "\u01c6", "\u01c4E", "\uff41\uff42", "kelvin", "\u03c9", "\u00f1", "\u03cc\u03c1\u03bf\u03c2",
      "\u03cc\u03c1\u03bf\u03c3", "\u00e5", "_"};

  dbc::model::DbcDatabase db;
  dbc::model::DbcMessage message;
  message.Name = "All";
  for (const auto& name : names) {
    dbc::model::DbcSignal signal;
    signal.Name = name;
    message.Items.push_back(signal);
  }
  db.Messages.push_back(message);
  const std::vector<LibraryEntry> entries = {{LibraryDatabase::dbc(std::move(db)), "/d/names.dbc", {}}};
  std::string ours;
  for (const auto& text : filters) {
    tree::LibraryTreeState state;
    state.filter = haldora::editors::winforms::find_filter(text);
    ASSERT_TRUE(state.filter) << text;
    std::string line;
    for (const tree::NodeKey& key : tree::visible_rows(state, entries)) {
      if (key.signal) line += fmt::format("{} ", *key.signal);
    }
    ours += line + "\n";
  }

  const testkit::TempDir dir;
  std::string names_text;
  for (const auto& name : names) names_text += name + "\n";
  std::string filters_text;
  for (const auto& text : filters) filters_text += text + "\n";
  const auto run = testkit::run_command(
      {"/usr/bin/python3", "-c",
       "import sys\n"
       "names = open(sys.argv[1], encoding='utf-8').read().split('\\n')[:-1]\n"
       "for f in open(sys.argv[2], encoding='utf-8').read().split('\\n')[:-1]:\n"
       "    f = f.strip().lower()\n"
       "    print(''.join('%d ' % i for i, n in enumerate(names) if f in n.lower()))\n",
       dir.write("names.txt", names_text).string(), dir.write("filters.txt", filters_text).string()});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(ours, run.output);
}

}  // namespace library_references_test
