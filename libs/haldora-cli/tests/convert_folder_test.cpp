/*
 * Runs the convert-folder command on logs written into a TempDir and checks the exit code, the
 * console text and the names left in the output folder. The ConvertFolder fixture lays out the
 * input, output and program folders, and its ok_line and error_line build the status lines that
 * the tests join in processing order. Listing and name clashes are tested by calling
 * collect_log_files and output_clashes directly. A test that needs an encrypted log calls add_zve,
 * which writes the matching key file owner.wsk as well. With -C the logs are merged, and one test
 * repeats that merge through zvd::merge to compare the bytes.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "fake_services.hpp"
#include "haldora_cli/convert.hpp"
#include "log_fixtures.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/zve_fixture.hpp"
#include "zvd/merge.hpp"

namespace haldora_cli::convert {
namespace {

namespace fs = std::filesystem;
using testing::FakeServices;
using testing::run_line;

// A directory iterator gives entries in no set order, so the names are sorted before they are
// compared with a literal list. The iterator throws when the folder does not exist, so an empty
// result also shows that the folder is there.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Points the system's temporary folder somewhere the test can watch.
struct TempFolderScope {
  // The folder is created before TMPDIR names it, since code that asks for the temporary folder
  // may require an existing one.
  explicit TempFolderScope(const fs::path& folder) {
    fs::create_directories(folder);
    // The old value is copied into a string before setenv runs, because the pointer from getenv
    // may not survive a change of the environment.
    if (const char* old = std::getenv("TMPDIR")) saved = old;
    ::setenv("TMPDIR", folder.c_str(), 1);
  }
  // TMPDIR belongs to the whole process. Without this step later tests would be sent to a folder
  // that goes away with this test's TempDir.
  ~TempFolderScope() {
    if (saved) {
      ::setenv("TMPDIR", saved->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  // Empty means that TMPDIR was not set at all, which the destructor restores with unsetenv; a
  // variable set to an empty string is kept apart from that.
  std::optional<std::string> saved;
};

// The status starts after column 80: "Processing A.zvd" has 16 characters and gets 64 spaces. The
// size test keeps the unsigned subtraction from wrapping, so a line of 80 or more characters gets
// no padding.
std::string pad_to_80(const std::string& line) { return line + std::string(line.size() < 80 ? 80 - line.size() : 0, ' '); }

class ConvertFolder : public ::testing::Test {
 protected:
  // The schema is copied into the folder that services reports as the program's, so that a run
  // without --xsd can find it. The output folder is deliberately absent here: a run has to create
  // it.
  void SetUp() override {
    fs::create_directories(in());
    fs::create_directories(dir.path() / "bin");
    fs::copy_file(testing::schema_file(), dir.path() / "bin" / "ZovConfig.xsd");
    services.folder = dir.path() / "bin";
  }
  fs::path in() const { return dir.path() / "in"; }
  fs::path out() const { return dir.path() / "out"; }
  std::string ok_line(const std::string& name) { return pad_to_80("Processing " + name) + "[  OK   ]\n"; }
  // The error text stands on a line of its own below the status line, while a successful log has
  // the status line alone.
  std::string error_line(const std::string& name, const std::string& text) {
    return pad_to_80("Processing " + name) + "[ Error ]\n" + text + "\n";
  }
  // A key file and a ZVE log encrypted for it.
  void add_zve(const std::string& name, std::uint8_t seed = 1) {
    // One key serves both for the key file and for the encryption, which is why owner.wsk opens
    // the log. An ASSERT that fails here leaves only this helper, not the test that called it.
    EVP_PKEY* pkey = testkit::zve_fixture::rsa_key(1024);
    auto key = zvd::zve::RsaPrivateKey::adopt(pkey);
    ASSERT_TRUE(key.has_value());
    const auto blob = zvd::zve::key_to_blob(*key);
    // The key file lies beside the input folder, not in it, so checks of the input folder's names
    // see logs only.
    testing::write_bytes(dir.path() / "owner.wsk", std::vector<std::uint8_t>(blob.begin(), blob.end()));
    testkit::zve_fixture::ZveOptions o;
    o.key = pkey;
    o.session_key = std::vector<std::uint8_t>(16, 0x5A);
    // The seed has to agree with the logs this one is merged with: the tests below show that
    // small_log(1) and small_log(2) count as different configurations.
    o.zvd = testing::small_log(seed);
    testing::write_bytes(in() / name, testkit::zve_fixture::build_zve(o));
  }
  testkit::TempDir dir;
  FakeServices services;
};

// The extension counts in either case and a link to a log is listed, while a folder with a log's
// name is not. The name ".zvd" is skipped too: std::filesystem sees it as a stem without an
// extension.
TEST_F(ConvertFolder, ListsSortsAndSkipsWhatIsNoLog) {
  testing::write_bytes(in() / "b.ZVD", testing::small_log());
  testing::write_bytes(in() / "A.zvd", testing::small_log());
  // The bytes are those of a plain log, so whether this file is listed depends on its name and on
  // the flag, not on its content.
  testing::write_bytes(in() / "C.zve", testing::small_log());
  testing::write_text(in() / "notes.txt", "x");
  testing::write_text(in() / ".zvd", "x");
  fs::create_directory(in() / "sub.zvd");
  fs::create_symlink(in() / "A.zvd", in() / "link.zvd");
  auto files = collect_log_files(in(), false);
  ASSERT_TRUE(files.has_value());
  std::vector<std::string> names;
  for (const auto& f : *files) names.push_back(f.filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"A.zvd", "b.ZVD", "link.zvd"}));
  files = collect_log_files(in(), true);
  EXPECT_EQ(files->size(), 4u);
  // Sorting ignores case: the order is A.zvd, b.ZVD, C.zve, link.zvd. By byte values C.zve would
  // come before b.ZVD and stand at index 1.
  EXPECT_EQ((*files)[2].filename(), "C.zve");
}

// One unreadable log does not stop the others: both good logs are converted, and the run still
// ends with 1. The type is accepted in capitals, and the output extension is written in lower
// case.
TEST_F(ConvertFolder, PerFileToConfigurationXml) {
  testing::write_bytes(in() / "b.ZVD", testing::small_log());
  testing::write_bytes(in() / "A.zvd", testing::small_log());
  testing::write_text(in() / "bad.zvd", "not a log");
  auto r = run_line({"convert-folder", "-I", in().string(), "-O", out().string(), "-F", "XML"}, services);
  EXPECT_EQ(r.code, 1);
  // The log is opened once more just to obtain its error, so the expected text follows the
  // library's wording instead of repeating it.
  auto bad = open_log(in() / "bad.zvd");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(r.out, ok_line("A.zvd") + ok_line("b.ZVD") + error_line("bad.zvd", open_error_message(bad.error())));
  EXPECT_EQ(names_in(out()), (std::vector<std::string>{"A.xml", "b.xml"}));
}

// The output folder is made, with its parent, before the logs are counted, so it exists even
// though the run fails. With -C the answer is the same.
TEST_F(ConvertFolder, NothingToConvertStillCreatesTheOutputFolder) {
  fs::create_directory(in() / "only-a-folder");
  auto r = run_line({"convert-folder", "-I", in().string(), "-O", (out() / "deep").string(), "-F", "mf4"}, services);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "There is nothing to convert\n");
  EXPECT_TRUE(fs::is_directory(out() / "deep"));
  r = run_line({"convert-folder", "-I", in().string(), "-O", out().string(), "-F", "mf4", "-C"}, services);
  EXPECT_EQ(r.out, "There is nothing to convert\n");
}

// A.zvd converted to zvd in its own folder would be A.zvd again. The bytes are compared because an
// output opened for writing would already have emptied the log.
TEST_F(ConvertFolder, OutputEqualToInputLeavesEveryLogAlone) {
  testing::write_bytes(in() / "A.zvd", testing::small_log());
  const auto before = testing::read_all(in() / "A.zvd");
  auto r = run_line({"convert-folder", "-I", in().string(), "-O", in().string(), "-F", "zvd"}, services);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, error_line("A.zvd", "The output is the input file"));
  EXPECT_EQ(testing::read_all(in() / "A.zvd"), before);
}

// Both X logs lead to X.xml, so neither is converted, while Y.zvd goes through. Each message names
// its own log first and the other second. The two X names need a file system that tells case
// apart.
TEST_F(ConvertFolder, TwoLogsForOneOutputFailBoth) {
  testing::write_bytes(in() / "X.zvd", testing::small_log());
  testing::write_bytes(in() / "X.ZVD", testing::small_log());
  testing::write_bytes(in() / "Y.zvd", testing::small_log());
  const auto x_out = (out() / "X.xml").string();
  auto r = run_line({"convert-folder", "-I", in().string(), "-O", out().string(), "-F", "xml"}, services);
  EXPECT_EQ(r.code, 1);
  // X.zvd and X.ZVD sort equal, so they keep the folder's order.
  const auto x_upper = error_line("X.ZVD", "X.ZVD and X.zvd would both be converted to " + x_out +
                                               "; rename one of them and convert again");
  const auto x_lower = error_line("X.zvd", "X.zvd and X.ZVD would both be converted to " + x_out +
                                               "; rename one of them and convert again");
  EXPECT_TRUE(r.out == x_upper + x_lower + ok_line("Y.zvd") || r.out == x_lower + x_upper + ok_line("Y.zvd"))
      << r.out;
  EXPECT_EQ(names_in(out()), std::vector<std::string>{"Y.xml"});
}

TEST_F(ConvertFolder, ClashTable) {
  // This test writes none of these four files, so the clashes found here come from the names
  // alone. The result has one text for each listed file at the same index, empty where nothing
  // clashes.
  const std::vector<fs::path> files = {in() / "X.ZVD", in() / "X.zvd", in() / "Y.zvd", in() / "Z.zve"};
  auto c = output_clashes(files, in(), "zvd");
  EXPECT_EQ(c[0], "X.ZVD and X.zvd would both be converted to " + (in() / "X.zvd").string() +
                      "; rename one of them and convert again");
  EXPECT_FALSE(c[1].empty());
  EXPECT_EQ(c[2], "");  // its output is its own input: the export refuses that itself
  // Z.zve would become Z.zvd, which is not in the list, so nothing clashes.
  EXPECT_EQ(c[3], "");
  testing::write_text(in() / "Z.zvd", "x");
  // The two logs differ in extension only, and the extension is replaced, so both lead to Z.mf4.
  const std::vector<fs::path> with_zve = {in() / "Z.zvd", in() / "Z.zve"};
  c = output_clashes(with_zve, out(), "mf4");
  EXPECT_EQ(c[1], "Z.zve and Z.zvd would both be converted to " + (out() / "Z.mf4").string() +
                      "; rename one of them and convert again");

  // An output name that already leads to another listed log.
  testing::write_text(in() / "B.zvd", "b");
  fs::create_directories(out());
  fs::create_symlink(in() / "B.zvd", out() / "A.mf4");
  const std::vector<fs::path> linked = {in() / "A.zvd", in() / "B.zvd"};
  c = output_clashes(linked, out(), "mf4");
  // A.mf4 is a link to B.zvd, so writing it could reach the log behind it. Only A.zvd is refused;
  // the output of B.zvd is B.mf4, which leads nowhere.
  EXPECT_EQ(c[0], "The output " + (out() / "A.mf4").string() + " of A.zvd would replace the log B.zvd" +
                      "; convert to another folder");
  EXPECT_EQ(c[1], "");
}

TEST_F(ConvertFolder, EncryptedLogsNeedAWorkingKey) {
  testing::write_bytes(in() / "A.zvd", testing::small_log());
  add_zve("C.zve");
  // Without -E the ZVE log is not listed, and the count says so.
  auto r = run_line({"convert-folder", "-I", in().string(), "-O", out().string(), "-F", "xml"}, services);
  // Leaving out encrypted logs when no key was given is no failure, hence 0. Once -E names a key
  // that cannot be used, the same skipping ends with 1.
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "Skipping 1 encrypted log (.zve): they are converted only with their key file (-E)\n" +
                       ok_line("A.zvd"));

  // A missing key file: the warning, the ZVD logs, exit code 1.
  fs::remove_all(out());
  r = run_line({"convert-folder", "-I", in().string(), "-O", out().string(), "-F", "xml", "-E",
                (dir.path() / "none.wsk").string()},
               services);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "Security key file not exist. Encrypted files will not be processed.\n"
                   "Skipping 1 encrypted log (.zve): the key file cannot be used\n" +
                       ok_line("A.zvd"));

  testing::write_text(dir.path() / "junk.wsk", "junk");
  // The output folder is not cleared before this run, so A.xml of the run above is still there and
  // is replaced without complaint.
  r = run_line({"convert-folder", "-I", in().string(), "-O", out().string(), "-F", "xml", "-E",
                (dir.path() / "junk.wsk").string()},
               services);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "Security key file is not valid. Encrypted files will not be processed.\n"
                   "Skipping 1 encrypted log (.zve): the key file cannot be used\n" +
                       ok_line("A.zvd"));

  // With the key the ZVE log is decrypted in memory and converted.
  fs::remove_all(out());
  r = run_line({"convert-folder", "-I", in().string(), "-O", out().string(), "-F", "xml", "-E",
                (dir.path() / "owner.wsk").string()},
               services);
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(r.out, ok_line("A.zvd") + ok_line("C.zve"));
  EXPECT_EQ(names_in(out()), (std::vector<std::string>{"A.xml", "C.xml"}));
  // No decrypted copy may stay beside the logs.
  EXPECT_EQ(names_in(in()), (std::vector<std::string>{"A.zvd", "C.zve"}));
}

TEST_F(ConvertFolder, WrongKeyFailsTheEncryptedLog) {
  add_zve("C.zve");
  // This key file is well formed but belongs to another key, so no warning about the file appears:
  // the log is listed, tried and fails with its own error line.
  EVP_PKEY* other = testkit::zve_fixture::rsa_key(1024, 1);
  auto key = zvd::zve::RsaPrivateKey::adopt(other);
  const auto blob = zvd::zve::key_to_blob(*key);
  testing::write_bytes(dir.path() / "other.wsk", std::vector<std::uint8_t>(blob.begin(), blob.end()));
  auto r = run_line({"convert-folder", "-I", in().string(), "-O", out().string(), "-F", "xml", "-E",
                     (dir.path() / "other.wsk").string()},
                    services);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, error_line("C.zve", zvd::zve::ZveError::wrong_key().text()));
}

// The log that cannot be opened is named and left out, and the other two are merged. The status is
// OK, yet the code is 1 because of the skipped log. The output name is the earliest log's name,
// two underscores, then the date and time of the latest.
TEST_F(ConvertFolder, ConcatenationMergesIntoOneOutput) {
  testing::write_bytes(in() / "LOG2_20240517_094000.zvd", testing::small_log(1, 500000));
  testing::write_bytes(in() / "LOG1_20240517_093000.zvd", testing::small_log(1, 1000));
  testing::write_text(in() / "LOG3.zvd", "not a log");
  const auto tmp = dir.path() / "tmp";
  TempFolderScope scope(tmp);
  auto r = run_line({"convert-folder", "-I", in().string(), "-O", out().string(), "-F", "xml", "-C"}, services);
  // The scope has created this folder, so an empty list means that the run removed whatever it put
  // there.
  EXPECT_TRUE(names_in(tmp).empty());
  auto bad = open_log(in() / "LOG3.zvd");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "Skipping LOG3.zvd: " + open_error_message(bad.error()) + "\n" +
                       pad_to_80("Processing folder " + in().string()) + "[  OK   ]\n");
  EXPECT_EQ(names_in(out()), std::vector<std::string>{"LOG1_20240517_093000__20240517_094000.xml"});
}

TEST_F(ConvertFolder, ConcatenationOfDifferentConfigurationsWritesNothing) {
  testing::write_bytes(in() / "LOG1_20240517_093000.zvd", testing::small_log(1));
  testing::write_bytes(in() / "LOG2_20240517_094000.zvd", testing::small_log(2));
  // The merge works in a folder of its own under the temporary folder.
  const auto tmp = dir.path() / "tmp";
  TempFolderScope scope(tmp);
  auto r = run_line({"convert-folder", "-I", in().string(), "-O", out().string(), "-F", "xml", "-C"}, services);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, pad_to_80("Processing folder " + in().string()) +
                       "[ Error ]\nLOG2_20240517_094000.zvd was recorded with a different configuration; only "
                       "logs of the same configuration can be merged\n");
  // The output folder was created but stays empty, and the merge's own folder is gone after the
  // failure too.
  EXPECT_TRUE(names_in(out()).empty());
  EXPECT_TRUE(names_in(tmp).empty());
}

TEST_F(ConvertFolder, FoldersThatCannotBeMadeOrRead) {
  // A regular file stands where a parent folder is needed, so the folder cannot be created. The
  // input folder is empty as well, and the output folder's error is the one reported.
  testing::write_text(dir.path() / "file", "x");
  auto r = run_line({"convert-folder", "-I", in().string(), "-O", (dir.path() / "file" / "sub").string(), "-F", "mf4"},
                    services);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, (dir.path() / "file" / "sub").string() + ": Not a directory\n");
}

// With a single log there is no later date to add, so the output keeps that log's plain name.
TEST_F(ConvertFolder, ConcatenationWithOneLogConvertsItAlone) {
  testing::write_bytes(in() / "Solo.zvd", testing::small_log());
  auto r = run_line({"convert-folder", "-I", in().string(), "-O", out().string(), "-F", "xml", "-C"}, services);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(names_in(out()), std::vector<std::string>{"Solo.xml"});
}

TEST_F(ConvertFolder, ConcatenationDecryptsInMemory) {
  testing::write_bytes(in() / "LOG1_20240517_093000.zvd", testing::small_log(1, 1000));
  // Seed 1 gives this log the configuration of the plain one; with another seed the merge would be
  // refused.
  add_zve("LOG2_20240517_094000.zve", 1);
  auto r = run_line({"convert-folder", "-I", in().string(), "-O", out().string(), "-F", "xml", "-C", "-E",
                     (dir.path() / "owner.wsk").string()},
                    services);
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(names_in(out()), std::vector<std::string>{"LOG1_20240517_093000__20240517_094000.xml"});
}

// A collecting writer for the merge run by the test itself.
class CollectMerge final : public zvd::merge::MergeWriter {
 public:
  // Appending reports success each time, so an error from the merge below has its cause in the
  // logs and not in this writer.
  std::expected<void, zvd::reader::IoError> write_all(std::span<const std::uint8_t> b) override {
    bytes.insert(bytes.end(), b.begin(), b.end());
    return {};
  }
  std::expected<void, zvd::reader::IoError> flush() override { return {}; }
  std::vector<std::uint8_t> bytes;
};

TEST_F(ConvertFolder, ConcatenationWritesTheMergeOfAllItsLogs) {
  // The command keeps no log open while it waits for the merge; what it
  // writes is still the merge of the logs as they were opened.
  for (const bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted ? "with a ZVE log" : "ZVD logs");
    // Both folders are emptied for each round, or LOG2 of the first round would be merged again
    // beside its encrypted counterpart.
    fs::remove_all(in());
    fs::remove_all(out());
    fs::create_directories(in());
    testing::write_bytes(in() / "LOG1_20240517_093000.zvd", testing::small_log(1, 1000));
    // The merge goes by the times in the names: 09:10, 09:20, 09:30, so LOG3 comes first and LOG1
    // last. Neither the LOG numbers nor the second arguments of small_log (700, 400, 1000 in that
    // order) would give this.
    testing::write_bytes(in() / "LOG3_20240517_091000.zvd", testing::small_log(1, 700));
    if (encrypted) {
      add_zve("LOG2_20240517_092000.zve");
    } else {
      testing::write_bytes(in() / "LOG2_20240517_092000.zvd", testing::small_log(1, 400));
    }
    std::vector<std::string> line{"convert-folder", "-I", in().string(), "-O", out().string(), "-F", "zvd", "-C"};
    if (encrypted) line.insert(line.end(), {"-E", (dir.path() / "owner.wsk").string()});
    auto r = run_line(line, services);
    ASSERT_EQ(r.code, 0) << r.out;
    const auto output = out() / "LOG3_20240517_091000__20240517_093000.zvd";
    ASSERT_EQ(names_in(out()), std::vector<std::string>{output.filename().string()});

    // Stays empty in the round without encryption, where a null pointer is then passed on as the
    // key.
    std::optional<zvd::zve::RsaPrivateKey> key;
    if (encrypted) {
      const auto blob = testing::read_all(dir.path() / "owner.wsk");
      auto parsed = zvd::zve::key_from_blob(
          std::span(reinterpret_cast<const std::uint8_t*>(blob.data()), blob.size()));
      ASSERT_TRUE(parsed.has_value());
      key = std::move(*parsed);
    }
    auto files = collect_log_files(in(), encrypted, nullptr);
    ASSERT_TRUE(files.has_value());
    ASSERT_EQ(files->size(), 3u);
    // Both lists are filled in the same loop, so a log and its name share an index, as merge_logs
    // needs them.
    std::vector<ZvdReader> logs;
    std::vector<std::string> names;
    for (const auto& f : *files) {
      auto log = open_folder_log(f, key ? &*key : nullptr);
      ASSERT_TRUE(log.has_value()) << log.error();
      logs.push_back(std::move(*log));
      names.push_back(f.filename().string());
    }
    CollectMerge want;
    auto order = zvd::merge::merge_logs(logs, names, want);
    ASSERT_TRUE(order.has_value()) << order.error().text();
    // The collected bytes become a string because read_all returns one; the comparison covers the
    // whole file.
    EXPECT_EQ(testing::read_all(output), std::string(want.bytes.begin(), want.bytes.end()));
  }
}

TEST_F(ConvertFolder, DataFormatsAreWritten) {
  testing::write_bytes(in() / "A.zvd", testing::small_log());
  // The -F option takes a second value here, the CSV format, after the file type.
  auto r = run_line({"convert-folder", "-I", in().string(), "-O", out().string(), "-F", "csv", "Regional"}, services);
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(names_in(out()), std::vector<std::string>{"A.csv"});
  EXPECT_FALSE(testing::read_all(out() / "A.csv").empty());
}

}  // namespace
}  // namespace haldora_cli::convert
