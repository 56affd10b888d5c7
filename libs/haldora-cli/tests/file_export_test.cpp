#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>


#include "fake_services.hpp"
#include "haldora_cli/convert.hpp"
#include "haldora_cli/interrupt.hpp"
#include "log_fixtures.hpp"
#include "platform/creation_mask.hpp"
#include "testkit/temp_dir.hpp"
#include "zvd/zvd.hpp"

namespace haldora_cli::convert {
namespace {

namespace fs = std::filesystem;

// Sorted because the iterator's order is not defined. The sort is by byte, so "Trip.MF4" comes
// before "in.zvd". Names with a leading dot are listed too, so a leftover temporary file makes a
// comparison fail.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Keeps only the nine permission bits, so the result can be compared with values such as 0600. If
// stat fails, the test is marked as failed and the zeroed struct gives 0.
mode_t mode_of(const fs::path& p) {
  struct stat st{};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return st.st_mode & 0777;
}

// Installs a backend for one test and removes it afterwards.
struct BackendScope {
  // Takes whatever the backend's own member can hold: a lambda with captures, or nullptr for a
  // backend that has no writer. The backend is shared by the whole process and the scope does not
  // remember an earlier one, so a test should hold one scope at a time.
  explicit BackendScope(decltype(ExportBackend::export_log) f) {
    ExportBackend b;
    b.export_log = std::move(f);
    install_export_backend(std::move(b));
  }
  ~BackendScope() { reset_export_backend(); }
};

std::expected<ReadStats, std::string> write_marker(int fd, std::string_view text) {
  // One write without a loop is enough for a few bytes; a partial write counts as failure. The
  // size is cast to the signed type so that a result of -1 compares correctly.
  if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    return std::unexpected(std::string("short write"));
  }
  return ReadStats{};
}

class FileExport : public ::testing::Test {
 protected:
  testkit::TempDir dir;
  ConsoleSettings settings;
  // Writes in.zvd into the test's folder and opens it. Tests that call this must therefore expect
  // "in.zvd" in every later listing of the folder.
  ZvdReader log() {
    const auto p = testing::write_bytes(dir.path() / "in.zvd", testing::small_log());
    auto r = open_log(p);
    EXPECT_TRUE(r.has_value());
    return std::move(*r);
  }
};

TEST_F(FileExport, TemporaryFilesAreNewOwnerOnlyAndNamedByThePattern) {
  auto a = create_temp_file(dir.path(), ".haldora-export-", ".mf4");
  auto b = create_temp_file(dir.path(), ".haldora-export-", ".mf4");
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->path(), b->path());
  const std::string name = a->path().filename().string();
  // The prefix has 16 characters, then come 6 random ones and the 4 of ".mf4", 26 in all. That is
  // why the loop below looks at substr(16, 6).
  ASSERT_EQ(name.size(), std::string(".haldora-export-").size() + 6 + 4) << name;
  EXPECT_TRUE(name.starts_with(".haldora-export-") && name.ends_with(".mf4")) << name;
  for (char c : name.substr(16, 6)) EXPECT_NE(kTempNameAlphabet.find(c), std::string_view::npos) << name;
  // Owner only while the content is incomplete; the usual permissions come when the file is
  // persisted.
  EXPECT_EQ(mode_of(a->path()), 0600u);
  EXPECT_GE(a->fd(), 0);
  // Copied first, because a is moved from in the next block. The new owner is destroyed at the end
  // of that block and removes the file, while b keeps its own.
  const auto kept_path = a->path();
  { auto dropped = std::move(*a); }
  EXPECT_FALSE(fs::exists(kept_path));
  EXPECT_TRUE(fs::exists(b->path()));

  auto missing = create_temp_file(dir.path() / "nope", ".tmp", "");
  ASSERT_FALSE(missing.has_value());
  // The message shows the folder and prefix but not the random letters, so it can be compared.
  EXPECT_TRUE(missing.error().starts_with("No such file or directory at path \"" + (dir.path() / "nope").string() + "/.tmp"))
      << missing.error();
  auto temp_out = export_temp_path(dir.path() / "nope" / "x.mf4", "mf4");
  ASSERT_FALSE(temp_out.has_value());
  // The failure names the output and its missing folder, not our temporary file.
  EXPECT_EQ(temp_out.error(), "Cannot write " + (dir.path() / "nope" / "x.mf4").string() + ": the folder " +
                                  (dir.path() / "nope").string() + " does not exist");
}

TEST_F(FileExport, PersistMovesOnlyTheFileThisProcessWrote) {
  // Twenty rounds with the same prefix in one folder. Exactly twenty names at the end show that
  // each temporary name went away when its file was persisted.
  for (int i = 0; i < 20; ++i) {
    auto t = create_temp_file(dir.path(), ".tmp", "");
    ASSERT_TRUE(t.has_value());
    ASSERT_TRUE(t->write_all(std::vector<std::uint8_t>{1}).has_value());
    ASSERT_TRUE(t->persist(dir.path() / ("kept" + std::to_string(i))).has_value());
  }
  EXPECT_EQ(names_in(dir.path()).size(), 20u);

  // Someone swaps another file in under the temporary name: it is not moved
  // over the output.
  auto t = create_temp_file(dir.path(), ".tmp", "");
  ASSERT_TRUE(t.has_value());
  ASSERT_TRUE(t->write_all(std::vector<std::uint8_t>{'m', 'i', 'n', 'e'}).has_value());
  // The open descriptor follows the file to "moved-away", so the path and the descriptor now mean
  // two different files. Persist has to notice this, since a plain rename by name would put
  // "planted" in the output.
  fs::rename(t->path(), dir.path() / "moved-away");
  testing::write_text(t->path(), "planted");
  auto r = t->persist(dir.path() / "target");
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().find("was replaced while it was written"), std::string::npos) << r.error();
  EXPECT_FALSE(fs::exists(dir.path() / "target"));
  // Read while t is still alive: the refused persist itself must not delete or change the file it
  // does not own.
  EXPECT_EQ(testing::read_all(t->path()), "planted");
}

// The export's file has no name while it is written, so that nothing is
// left behind by a process that is killed; complete, it replaces the output
// and gets the usual permissions. Where unnamed files cannot be made, the
// named file stands in, and the handler of a second signal removes it.
TEST_F(FileExport, ExportFilesHaveNoNameUntilCompleteAndNamedOnesAreTracked) {
  const auto output = dir.path() / "out.mf4";
  testing::write_text(output, "older");
  {
    auto t = export_temp_path(output, "mf4");
    ASSERT_TRUE(t.has_value()) << t.error();
    // Holds only where the test folder's file system can make unnamed files; elsewhere the test
    // stops here with this message.
    ASSERT_FALSE(t->named()) << "this file system makes unnamed files";
    // The older output is still the only name in the folder while the new file is open.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.mf4"});
    ASSERT_TRUE(t->write_all(std::vector<std::uint8_t>{'n', 'e', 'w'}).has_value());
    ASSERT_TRUE(t->persist(output).has_value());
  }
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.mf4"});
  EXPECT_EQ(testing::read_all(output), "new");
  // Persist must widen the permissions from owner only to what a file created in the ordinary way
  // would get.
  EXPECT_EQ(mode_of(output), platform::creation_mask::ordinary_file_mode());
  {
    // Dropped before it is complete: nothing appears, the output stays.
    auto t = export_temp_path(output, "mf4");
    ASSERT_TRUE(t.has_value());
    ASSERT_TRUE(t->write_all(std::vector<std::uint8_t>{'x'}).has_value());
  }
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.mf4"});
  EXPECT_EQ(testing::read_all(output), "new");

  // The last argument turns unnamed files off, which forces the path used on file systems without
  // them.
  auto named = export_temp_path(output, "mf4", false);
  ASSERT_TRUE(named.has_value());
  ASSERT_TRUE(named->named());
  EXPECT_TRUE(fs::exists(named->path()));
  // Called directly in place of a signal. The object named is still alive, so its file is removed
  // by the handler's list and not by its destructor.
  interrupt::remove_tracked_files();
  EXPECT_FALSE(fs::exists(named->path()));
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.mf4"});
  // Once persisted or dropped, a file is no longer the handler's: a later
  // output of that name is never removed by it.
  auto kept = export_temp_path(dir.path() / "kept.mf4", "mf4", false);
  ASSERT_TRUE(kept.has_value());
  ASSERT_TRUE(kept->persist(dir.path() / "kept.mf4").has_value());
  interrupt::remove_tracked_files();
  EXPECT_TRUE(fs::exists(dir.path() / "kept.mf4"));

  // A folder of the program's own goes with the file in it.
  auto folder = create_temp_folder(dir.path(), ".tmp");
  ASSERT_TRUE(folder.has_value());
  // A folder is entered in the list by hand, and the slot returned is needed to take it out again.
  const int folder_slot = interrupt::track_temporary_file(*folder);
  auto inside = create_temp_file(*folder, ".merge-", "");
  ASSERT_TRUE(inside.has_value());
  interrupt::remove_tracked_files();
  EXPECT_FALSE(fs::exists(*folder));
  // Frees the slot, so that later removals do not act on this path again.
  interrupt::forget_temporary_file(folder_slot);
}

TEST_F(FileExport, WriteFileAtomicallyReplacesTheTarget) {
  const auto target = dir.path() / "out.zvc";
  testing::write_text(target, "old");
  ASSERT_TRUE(write_file_atomically(target, std::vector<std::uint8_t>{'n', 'e', 'w'}).has_value());
  EXPECT_EQ(testing::read_all(target), "new");
  // No temporary file may remain next to the target after the replacement.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.zvc"});
  EXPECT_EQ(mode_of(target), platform::creation_mask::ordinary_file_mode());

  // A target that is a folder cannot be replaced; nothing is left behind.
  fs::create_directory(dir.path() / "sub");
  // A file cannot be renamed over a folder, so this fails in the last step, after the temporary
  // file was made; the listing shows that it was cleaned up.
  auto r = write_file_atomically(dir.path() / "sub", std::vector<std::uint8_t>{1});
  EXPECT_FALSE(r.has_value());
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"out.zvc", "sub"}));
}

TEST_F(FileExport, SameFileCheck) {
  const auto in = testing::write_bytes(dir.path() / "in.zvd", testing::small_log());
  fs::create_directory(dir.path() / "d");
  EXPECT_TRUE(same_file(in, in));
  EXPECT_TRUE(same_file(dir.path() / "d" / ".." / "in.zvd", in));  // exists: canonical forms
  EXPECT_TRUE(same_file(dir.path() / "." / "in.zvd", dir.path() / "in.zvd"));
  // Neither path has to exist: such names are compared by their text, where a doubled slash makes
  // no difference.
  EXPECT_TRUE(same_file("a//b.zvd", "a/b.zvd"));
  EXPECT_TRUE(same_file("./a.zvd", "./a.zvd"));
  EXPECT_FALSE(same_file(in, dir.path() / "out.zvd"));  // the output does not exist yet
  // A link to the input counts as the input, because an export to it would otherwise replace or
  // overwrite what is being read.
  fs::create_symlink(in, dir.path() / "link.zvd");
  EXPECT_TRUE(same_file(in, dir.path() / "link.zvd"));
  testing::write_text(dir.path() / "other.zvd", "x");
  EXPECT_FALSE(same_file(in, dir.path() / "other.zvd"));
}

TEST_F(FileExport, OutputIsTheInput) {
  auto l = log();
  const auto in = dir.path() / "in.zvd";
  const auto before = testing::read_all(in);
  // The input path is passed only so that it can be compared with the output. The log is open at
  // this point, and the refusal must come before anything is written.
  auto o = export_zvd_file(l, in, in, settings, "", nullptr);
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.text, "The output is the input file");
  EXPECT_EQ(testing::read_all(in), before);
}

TEST_F(FileExport, UnknownFormatsAndMissingWriters) {
  auto l = log();
  // The format comes from the output's extension, in lower case and without the dot. "Trip" has
  // none, so its message below ends right after the space.
  auto o = export_zvd_file(l, std::nullopt, dir.path() / "Trip.xyz", settings, "", nullptr);
  EXPECT_EQ(o.text, "unsupported output format xyz");
  o = export_zvd_file(l, std::nullopt, dir.path() / "Trip", settings, "", nullptr);
  EXPECT_EQ(o.text, "unsupported output format ");
  {
    BackendScope none(nullptr);  // a build without the log writers
    o = export_zvd_file(l, std::nullopt, dir.path() / "Trip.MF4", settings, "", nullptr);
    EXPECT_EQ(o.text, export_unavailable_text("mf4"));
  }
  // XML is written from the configuration and needs the schema, which is null here.
  o = export_zvd_file(l, std::nullopt, dir.path() / "Config.XML", settings, "", nullptr);
  EXPECT_EQ(o.text, "ZovConfig.xsd is needed for XML output");
  // None of the four refused exports created a file.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"in.zvd"});
}

TEST_F(FileExport, FinishedExportReplacesTheOutput) {
  auto l = log();
  std::string seen_ext;
  std::string seen_layout;
  BackendScope scope([&](const ZvdReader&, const ConsoleSettings&, int fd, std::string_view ext,
                                        std::string_view layout) -> std::expected<ReadStats, std::string> {
                        // The views are copied into strings because they need not outlive the
                        // call.
                        seen_ext = ext;
                        seen_layout = layout;
                        auto r = write_marker(fd, "data");
                        if (!r) return r;
                        ReadStats s;
                        // A count other than zero shows that the backend's statistics reach the
                        // outcome and that skipped data does not make the export fail.
                        s.skipped = 2;
                        return s;
                      });
  const auto out = dir.path() / "Trip.MF4";
  testing::write_text(out, "old");
  auto o = export_zvd_file(l, dir.path() / "in.zvd", out, settings, "InfluxDB", nullptr);
  ASSERT_TRUE(o.ok) << o.text;
  EXPECT_EQ(o.stats.skipped, 2u);
  // The backend sees "mf4" although the output is "Trip.MF4", so it need not fold case itself; the
  // layout arrives as it was typed.
  EXPECT_EQ(seen_ext, "mf4");
  EXPECT_EQ(seen_layout, "InfluxDB");
  EXPECT_EQ(testing::read_all(out), "data");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"Trip.MF4", "in.zvd"}));
}

TEST_F(FileExport, FailedExportLeavesTheOutputAlone) {
  auto l = log();
  std::vector<std::string> names_seen;
  fs::path written;
  BackendScope scope([&](const ZvdReader&, const ConsoleSettings&, int fd, std::string_view,
                                        std::string_view) -> std::expected<ReadStats, std::string> {
                        (void)write_marker(fd, "half");
                        // Listed from inside the backend, while the export's file is open and half
                        // written.
                        names_seen = names_in(dir.path());
                        // Linux shows the place of an open file through this link, even for one
                        // without a name: the folder, then a made-up last part. The comparison
                        // below needs the test folder's path to be free of links, because the
                        // kernel reports the resolved one.
                        written = fs::read_symlink("/proc/self/fd/" + std::to_string(fd));
                        return std::unexpected(std::string("there is no data channels to export!"));
                      });
  const auto out = dir.path() / "Trip.csv";
  testing::write_text(out, "old");
  auto o = export_zvd_file(l, std::nullopt, out, settings, "", nullptr);
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.text, "there is no data channels to export!");
  // The export wrote into a file of the output's folder that had no name.
  EXPECT_EQ(written.parent_path(), dir.path()) << written;
  EXPECT_EQ(names_seen, (std::vector<std::string>{"Trip.csv", "in.zvd"}));
  // The four bytes of "half" went into the unnamed file and vanished with it.
  EXPECT_EQ(testing::read_all(out), "old");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"Trip.csv", "in.zvd"}));
}

TEST_F(FileExport, BareOutputNameUsesTheCurrentFolder) {
  auto l = log();
  // The current folder belongs to the whole process. It is put back before the first ASSERT, which
  // would otherwise leave the test early and let later tests run in a folder that is gone.
  const auto cwd = fs::current_path();
  fs::current_path(dir.path());
  BackendScope scope([&](const ZvdReader&, const ConsoleSettings&, int fd, std::string_view,
                                        std::string_view) { return write_marker(fd, "x"); });
  // "bare.blf" has an empty parent path, which must be taken as the current folder when the
  // temporary file is made.
  auto o = export_zvd_file(l, std::nullopt, "bare.blf", settings, "", nullptr);
  fs::current_path(cwd);
  ASSERT_TRUE(o.ok) << o.text;
  EXPECT_EQ(testing::read_all(dir.path() / "bare.blf"), "x");
}

TEST_F(FileExport, ConfigurationXmlOfALog) {
  auto l = log();
  const auto schema = testing::load_schema();
  const auto out = dir.path() / "Config.XML";
  auto o = export_zvd_file(l, dir.path() / "in.zvd", out, settings, "", &schema);
  ASSERT_TRUE(o.ok) << o.text;
  // No log records are read for XML, so the statistics keep their default values.
  EXPECT_EQ(o.stats, ReadStats{});
  EXPECT_EQ(testing::read_all(out), zvd::xml::write_config_xml(l.config, schema));

  // The XML reads back into the same configuration bytes.
  const auto zvc = dir.path() / "back.zvc";
  // True asks for the plain configuration file, false further down for the log form.
  ASSERT_TRUE(convert_config_xml(out, zvc, schema, true).has_value());
  auto config = testing::small_config();
  auto expected = zvd::zvd::encode_config(config, true);
  ASSERT_TRUE(expected.has_value());
  // read_all gives characters, so they are turned into unsigned bytes before the comparison.
  const auto got = testing::read_all(zvc);
  EXPECT_EQ(std::vector<std::uint8_t>(got.begin(), got.end()), *expected);

  // The configuration-only log form: length, blocks, zero bytes to a sector.
  const auto zvd_out = dir.path() / "back.zvd";
  ASSERT_TRUE(convert_config_xml(out, zvd_out, schema, false).has_value());
  const auto area = testing::read_all(zvd_out);
  // The length is padded to whole sectors of 512 bytes; open_log must then accept the file
  // although it holds no records.
  EXPECT_EQ(area.size() % 512, 0u);
  EXPECT_TRUE(open_log(zvd_out).has_value());

  auto bad = convert_config_xml(dir.path() / "missing.xml", zvc, schema, true);
  EXPECT_EQ(bad.error(), "No such file or directory");
  testing::write_text(dir.path() / "broken.xml", "<KOLVENCONFIG");
  bad = convert_config_xml(dir.path() / "broken.xml", zvc, schema, true);
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().starts_with("XML: ")) << bad.error();

  // A CONFIG element among the list blocks reads as a listed configuration
  // block: the conversion refuses it and writes nothing.
  std::string listed = testing::read_all(out);
  const auto blocks_end = listed.find("</BLOCKS>");
  ASSERT_NE(blocks_end, std::string::npos);
  listed.insert(blocks_end, R"(<L><CONFIG UID="5"/></L>)");
  testing::write_text(dir.path() / "listed.xml", listed);
  // A fresh name, since back.zvc exists from the step above and could not show that nothing was
  // written.
  const auto refused = dir.path() / "refused.zvc";
  bad = convert_config_xml(dir.path() / "listed.xml", refused, schema, true);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(),
            "a configuration block with UID 0 stands among the listed blocks; the configuration block must appear "
            "once, at the start");
  EXPECT_FALSE(fs::exists(refused));
}

TEST_F(FileExport, OpenLogRefusals) {
  EXPECT_EQ(open_error_message(open_log(dir.path() / "none.zvd").error()), "file does not exist");
  // The folder is given a log's extension, so the refusal must come from what the path is and not
  // from its name.
  fs::create_directory(dir.path() / "d.zvd");
  EXPECT_EQ(open_error_message(open_log(dir.path() / "d.zvd").error()), "the input is a folder, not a file");
  testing::write_text(dir.path() / "empty.zvd", "");
  EXPECT_EQ(open_error_message(open_log(dir.path() / "empty.zvd").error()), "the input file is empty");
  // Refused by its extension in either case; the content is no log, yet the message is about
  // encryption.
  testing::write_text(dir.path() / "x.ZVE", "data");
  EXPECT_EQ(open_error_message(open_log(dir.path() / "x.ZVE").error()), "encrypted logs (.zve) are not supported");
}

TEST(PrintOutcome, StatusLinesAndDamage) {
  std::ostringstream out;
  console::Console c(out);
  console::write(c, "Processing a.zvd");
  EXPECT_TRUE(print_outcome(c, FileOutcome::success()));
  console::write(c, "Processing b.zvd");
  ReadStats damaged;
  damaged.skipped = 3;
  // Skipped data is still a success: the status stays OK, the result is true, and the damage
  // report follows on its own line.
  EXPECT_TRUE(print_outcome(c, FileOutcome::success(damaged)));
  console::write(c, "Processing c.zvd");
  EXPECT_FALSE(print_outcome(c, FileOutcome::failure("broken")));
  // "Processing a.zvd" has 16 characters, so 64 spaces lead up to column 80. The three names are
  // equally long and share the padding.
  const std::string pad(80 - 16, ' ');
  EXPECT_EQ(out.str(), "Processing a.zvd" + pad + "[  OK   ]\n" + "Processing b.zvd" + pad + "[  OK   ]\n" +
                           zvd::reader::damage_report(damaged) + "\n" + "Processing c.zvd" + pad +
                           "[ Error ]\nbroken\n");
}

}  // namespace
}  // namespace haldora_cli::convert
