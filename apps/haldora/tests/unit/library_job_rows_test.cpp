// The library import job over small fixtures (every failure text, the
// message check in the job thread's language, the kinds it accepts), the
// rows of the library tree, and the project library's label and
// channel-reference rules.

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <filesystem>
#include <thread>

#include "haldora/i18n.hpp"
#include "library/imports.hpp"
#include "library/tree/node_row.hpp"
#include "project/library/rules.hpp"

namespace library_job_rows_test {

using namespace haldora::library;
using haldora::library::tree::NodeKey;
using ::testing::StartsWith;
namespace fs = std::filesystem;

const fs::path kData = fs::path(HALDORA_TEST_DIR) / "data" / "library";

// What one job answers for `path`, run on a thread of its own in `language`.
LibraryImportAnswer run_job(const fs::path& path,
                            haldora::i18n::UiLanguage language = haldora::i18n::UiLanguage::English) {
  // Nobody reads until the job has ended, so the channel is unbounded: sending can't block on a
  // full queue and stall the join.
  auto [sender, receiver] = fenwyr_core::channel::make_unbounded<LibraryImportAnswer>();
  // The sender moves into the thread and on into the job, hence `mutable`. The path may be
  // captured by reference because the thread is joined before this function returns.
  std::thread job([&, sender = std::move(sender)]() mutable {
    haldora::i18n::set_language(language);
    import_job(std::move(sender), path);
  });
  job.join();
  // After the join an answer is either there or will never come, so the read need not wait. A job
  // that sent nothing becomes an ordinary failure with the text "no answer".
  auto answer = receiver.try_recv();
  if (!answer) return std::unexpected(haldora::i18n::Text::verbatim("no answer"));
  return std::move(*answer);
}

TEST(LibraryImportJob, FailureTextsByFixture) {
  struct Case {
    const char* file;
    const char* text;  // the whole failure text, or its start with `prefix`
    bool prefix;
  };
  // ".dbc" and "a." give the same text, as neither has any letters in its extension. The prefix
  // rows fix only the start, because the rest comes from the system or the parser.
  const Case cases[] = {
      {"notes.txt", "unsupported file type .txt", false},
      {".dbc", "unsupported file type .", false},
      {"a.", "unsupported file type .", false},
      {"plain_text.dbc", "This is not a valid DBC file.", false},
      {"no_messages.dbc", "The database contains no CAN messages.", false},
      {"no_header.ldf", "invalid DBC: not an LDF: no LIN_description_file header", false},
      {"page.arxml", "not an AUTOSAR file (root element <html>)", false},
      {"frameless.arxml", "The database contains no CAN messages.", false},
      {"missing.dbc", "I/O error: ", true},
      {"missing.arxml", "cannot read ARXML: ", true},
      {"repaired_include.a2l", "Parser error: ", true},
      {"absolute_include.a2l", "Parser error: ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto answer = run_job(kData / c.file);
    ASSERT_FALSE(answer.has_value());
    if (c.prefix) {
      EXPECT_THAT(answer.error().english(), StartsWith(c.text));
    } else {
      EXPECT_EQ(answer.error(), c.text);
    }
    // Each failure text must fit on a single line, including the ones compared by their start
    // only.
    EXPECT_EQ(answer.error().english().find('\n'), std::string::npos);
  }
  // An include of an absolute path is refused, not followed.
  EXPECT_THAT(run_job(kData / "absolute_include.a2l").error().english(),
              ::testing::HasSubstr("absolute path is refused"));
}

// The message check's texts are written out in the language of the thread
// that shows them, whatever the language of the job's thread; the readers'
// own texts stay as they give them.
TEST(LibraryImportJob, MessageCheckSpeaksTheLanguageShown) {
  using haldora::i18n::UiLanguage;
  struct Case {
    const char* file;
    UiLanguage job;
    const char* english;
    const char* chinese;
  };
  const Case cases[] = {
      {"plain_text.dbc", UiLanguage::English, "This is not a valid DBC file.", "这不是有效的 DBC 文件。"},
      {"plain_text.dbc", UiLanguage::Chinese, "This is not a valid DBC file.", "这不是有效的 DBC 文件。"},
      {"no_messages.dbc", UiLanguage::Chinese, "The database contains no CAN messages.", "该数据库不包含 CAN 报文。"},
      {"frameless.arxml", UiLanguage::English, "The database contains no CAN messages.", "该数据库不包含 CAN 报文。"},
      {"no_header.ldf", UiLanguage::Chinese, "invalid DBC: not an LDF: no LIN_description_file header",
       "invalid DBC: not an LDF: no LIN_description_file header"},
  };
  // Sets the language of the test's own thread, which the first str() of every round is read in;
  // run_job sets the job's language in the other thread.
  haldora::i18n::set_language(UiLanguage::English);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto answer = run_job(kData / c.file, c.job);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().str(), c.english);
    // str() is worked out at each call, so the same answer reads differently under the guard. The
    // guard ends with the round, which puts English back for the next one.
    const haldora::i18n::LanguageGuard chinese(UiLanguage::Chinese);
    EXPECT_EQ(answer.error().str(), c.chinese);
  }
}

TEST(LibraryImportJob, AcceptedFilesBecomeEntriesOfTheirKind) {
  // The upper-case extension is accepted like the lower-case one.
  const auto caps = run_job(kData / "CAPS.DBC");
  ASSERT_TRUE(caps.has_value()) << caps.error();
  EXPECT_EQ(caps->kind(), DatabaseKind::Dbc);
  EXPECT_EQ(caps->path, kData / "CAPS.DBC");
  ASSERT_NE(caps->database.can(), nullptr);
  EXPECT_EQ(caps->database.can()->Messages.size(), 3u);

  // An LDF without frames becomes an entry, while a DBC or ARXML without messages fails in the
  // tests above.
  const auto lin = run_job(kData / "frameless.ldf");
  ASSERT_TRUE(lin.has_value()) << lin.error();
  EXPECT_EQ(lin->kind(), DatabaseKind::Ldf);
  EXPECT_TRUE(lin->database.lin()->Messages.empty());

  // A parse failure without includes is repaired from the text, with the
  // repair among the warnings.
  const auto a2l = run_job(kData / "repaired.a2l");
  ASSERT_TRUE(a2l.has_value()) << a2l.error();
  EXPECT_EQ(a2l->kind(), DatabaseKind::A2l);
  // Stops the test here, since front() on an empty vector is undefined.
  ASSERT_FALSE(a2l->warnings.empty());
  EXPECT_THAT(a2l->warnings.front(), StartsWith("skipped MEASUREMENT B"));
  ASSERT_TRUE(a2l->database.a2l_entry()->Module);
  // MEASUREMENT B was skipped in the repair, which leaves one measurement.
  EXPECT_EQ(a2l->database.a2l_entry()->Module->Measurements.size(), 1u);
}

TEST(LibraryImportJob, ArxmlDatabaseCarriesTheFullPath) {
  const fs::path arxml = kData / "one_frame.arxml";  // a small AUTOSAR 4 system
  const auto answer = run_job(arxml);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(answer->kind(), DatabaseKind::Arxml);
  EXPECT_EQ(answer->database.can()->FileName, arxml.string());
}

// Entries built in place: a DBC of 3 messages with 2, 0 and 5 signals, an
// LDF without schedule tables, an A2L of compu methods only.
LibraryEntry dbc_entry() {
  dbc::model::DbcDatabase database;
  database.Messages.resize(3);
  database.Messages[0].Items.resize(2);
  // The message at index 1 keeps no signals and serves as the row that can't open. The entry's
  // label adds up 2 + 0 + 5 = 7 signals.
  database.Messages[2].Items.resize(5);
  return {LibraryDatabase::dbc(std::move(database)), "/db/three.dbc", {}};
}

LibraryEntry ldf_entry() {
  dbc::model::LdfFile file;
  file.Messages.resize(1);
  file.Messages[0].Items.resize(4);
  // The last part is the list of warnings; its single text produces the "1 warnings" line of the
  // label.
  return {LibraryDatabase::ldf(std::move(file)), "/db/body.ldf", {"one"}};
}

LibraryEntry a2l_entry() {
  grobuf::records::A2lEntry entry;
  entry.Module.emplace();
  // Only the number of compu methods is shown in the row, so a null value is enough.
  entry.Module->CompuMethods.insert("Ident", nullptr);
  return {LibraryDatabase::a2l(std::move(entry)), "/db/ecu.a2l", {}};
}

TEST(LibraryNodeRows, LabelsCountsAndOpening) {
  const std::vector<LibraryEntry> entries{dbc_entry(), ldf_entry(), a2l_entry()};
  // A key is the entry, the message in it and the signal in that message, with the unused parts
  // left empty. {0, 0, 1} is the second signal of the first message of entry 0; its level is 2,
  // one less than the parts filled in.
  const std::vector<NodeKey> nodes{{0, {}, {}}, {0, 0, {}}, {0, 1, {}}, {0, 0, 1}, {1, {}, {}}, {2, {}, {}}};
  const std::set<NodeKey> none;
  const auto row = [&](std::size_t i, const std::set<NodeKey>& open = {}, bool all = false) {
    return tree::node_row(nodes, i, entries, 10, open, none, {}, all);
  };
  EXPECT_EQ(row(0).label, "[DBC] /db/three.dbc\n3 messages, 7 signals");
  EXPECT_TRUE(row(0).can_open);
  EXPECT_EQ(row(0).level, 0u);
  EXPECT_TRUE(row(1).can_open);
  // Only entry rows carry a label here; a message row has none.
  EXPECT_FALSE(row(1).label);
  EXPECT_EQ(row(1).level, 1u);
  EXPECT_FALSE(row(2).can_open);  // the signal-less message
  EXPECT_FALSE(row(3).can_open);
  EXPECT_EQ(row(3).level, 2u);
  // The counted words stay plural even for one. The warnings line appears only for an entry that
  // has warnings, so the other two labels end without it.
  EXPECT_EQ(row(4).label, "[LDF] /db/body.ldf\n1 frames, 4 signals, 0 schedule tables\n1 warnings");
  EXPECT_EQ(row(5).label, "[A2L] /db/ecu.a2l\n0 measurements, 0 characteristics, 1 compu methods");
  // An A2L row doesn't open here even though its module has a compu method.
  EXPECT_FALSE(row(5).can_open);

  // Open from the set, or all of them with expand-all.
  EXPECT_FALSE(row(1).open);
  EXPECT_TRUE(row(1, {nodes[1]}).open);
  // Expand-all sets `open` on every row, also on those whose `can_open` is false, such as the
  // message without signals. `open` alone therefore doesn't tell that a row has children.
  for (std::size_t i = 0; i < nodes.size(); ++i) EXPECT_TRUE(row(i, {}, true).open) << i;
  EXPECT_FALSE(row(0).reserved);
}

TEST(LibraryNodeRows, MarkedIconsSelectionAndColumns) {
  const std::vector<LibraryEntry> entries{dbc_entry(), ldf_entry(), a2l_entry()};
  const std::vector<NodeKey> nodes{{0, {}, {}}, {1, {}, {}}, {2, {}, {}}, {0, 0, {}}};
  // The doubled slash is deliberate: "/db//three.dbc" still marks the entry at "/db/three.dbc", so
  // marks are compared as paths and not as plain text.
  const std::set<std::string> marked{"/db//three.dbc", "/db/body.ldf", "/db/ecu.a2l"};
  const std::string prefix = "FenwyrApps.Forms.FormDbcLibrary/imageList1.ImageStream/";
  const char* expected[] = {"04", "06", "10"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(tree::node_row(nodes, i, entries, 10, {}, {}, marked, false).icon, prefix + expected[i]) << i;
    // Without the mark, the same entry must show some other icon.
    EXPECT_NE(tree::node_row(nodes, i, entries, 10, {}, {}, {}, false).icon, prefix + expected[i]) << i;
  }
  // The number after the entries is the column count and sets how many cells a row gets. The set
  // of open nodes comes next, then the set of selected ones.
  const auto one = tree::node_row(nodes, 3, entries, 1, {}, {nodes[3]}, marked, false);
  EXPECT_EQ(one.cells.size(), 1u);
  EXPECT_TRUE(one.selected);
  EXPECT_EQ(tree::node_row(nodes, 3, entries, 10, {}, {}, {}, false).cells.size(), 10u);
}

TEST(ProjectLibraryRules, UniquePathLabel) {
  using haldora::project::library::unique_path_label;
  // Each call adds the label it returns to this set, which is how the next call knows what is
  // taken. Four calls therefore leave four entries.
  std::set<fs::path> used;
  EXPECT_EQ(unique_path_label(used, "C:\\db\\a.dbc", "first"), fs::path("C:\\db\\a.dbc"));
  // The path is taken by now, so the third argument is appended in brackets.
  EXPECT_EQ(unique_path_label(used, "C:\\db\\a.dbc", "second"), fs::path("C:\\db\\a.dbc (second)"));
  // With an empty path the third argument itself becomes the label, and a repeat gets the same
  // text in brackets: "b.dbc (b.dbc)".
  EXPECT_EQ(unique_path_label(used, "", "b.dbc"), fs::path("b.dbc"));
  EXPECT_EQ(unique_path_label(used, "", "b.dbc"), fs::path("b.dbc (b.dbc)"));
  EXPECT_EQ(used.size(), 4u);
}

TEST(ProjectLibraryRules, KeepsChannelReference) {
  using haldora::project::library::ExportChannelRef;
  using haldora::project::library::keeps_channel_reference;
  const std::vector<std::string> names{"Speed", "Torque"};
  struct Case {
    ExportChannelRef reference;
    bool kept;
  };
  // A reference goes only if its kind, bus, message id, database and signal name all match what is
  // being removed. The first two rows match in full, and each later one differs in a single part.
  const Case cases[] = {
      {{0, 1, 0x100, "a.dbc", "Speed"}, false},
      {{0, 1, 0x100, "a.dbc", "Torque"}, false},
      {{0, 0, 0x100, "a.dbc", "Speed"}, true},   // bus 0
      {{0, 1, 0x100, "b.dbc", "Speed"}, true},   // another database
      {{0, 1, 0x101, "a.dbc", "Speed"}, true},   // another message
      {{0, 1, 0x100, "a.dbc", "speed"}, true},   // case counts
      {{1, 1, 0x100, "a.dbc", "Speed"}, true},   // an LDF reference on a CAN removal
      {{7, 1, 0x100, "a.dbc", "Speed"}, true},   // neither kind
  };
  for (const Case& c : cases) {
    EXPECT_EQ(keeps_channel_reference(c.reference, names, "a.dbc", 0, 1, 0x100), c.kept) << c.reference.signal_name;
  }
  // With no signal names given, nothing matches and the reference stays.
  EXPECT_TRUE(keeps_channel_reference({0, 1, 0x100, "a.dbc", "Speed"}, {}, "a.dbc", 0, 1, 0x100));
  // The removal numbers its kinds differently from the reference: reference kind 0 falls to
  // removals 0 and 1, reference kind 1 to removal 2. Comparing the two numbers directly would keep
  // this reference.
  EXPECT_FALSE(keeps_channel_reference({0, 1, 0x100, "a.dbc", "Speed"}, names, "a.dbc", 1, 1, 0x100));  // CAN FD
  EXPECT_FALSE(keeps_channel_reference({1, 1, 0x21, "a.ldf", "Speed"}, names, "a.ldf", 2, 1, 0x21));
  EXPECT_TRUE(keeps_channel_reference({1, 1, 0x21, "a.ldf", "Speed"}, names, "a.ldf", 0, 1, 0x21));
}

}  // namespace library_job_rows_test
