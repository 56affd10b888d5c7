/*
 * Checks the console front end from argument words to printed bytes. The first tests call the
 * option parser directly; the Dispatcher tests send whole command lines through run_line with
 * FakeServices and compare exit code and captured text exactly. Since the fake finds no logger,
 * the text shows how far a command got: an option refusal, a file error or the "No KOLVEN logger
 * found" line. The last tests cover column counting in Console, the settings paths and the real
 * services' timing values.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "fake_services.hpp"
#include "haldora_cli/console.hpp"
#include "haldora_cli/text.hpp"
#include "testkit/temp_dir.hpp"

namespace haldora_cli::console {
namespace {

using testing::FakeServices;
using testing::run_line;

TEST(ParseOptions, NamesValuesAndStrays) {
  // The words before the first option ("stray.zvd") belong to nothing and are dropped, so twelve
  // words give seven options. A word that starts with a dash opens a new option, even a lone "-"
  // or "--", and the words up to the next one become its values. An empty word is kept as a value:
  // "--serial" ends up with "A" and "".
  const std::vector<std::string> args = {"stray.zvd", "--serial", "A", "", "-I", "-",
                                         "---Serial", "--key=a.wsk", "-S", "can0", "a.dbc", "--"};
  const auto o = parse_options(args);
  ASSERT_EQ(o.size(), 7u);
  // The fields are the name without its leading dashes in upper case, the word as typed, and the
  // values. The typed form is kept because messages quote it.
  EXPECT_EQ(o[0], (CommandOption{"SERIAL", "--serial", {"A", ""}}));
  EXPECT_EQ(o[1], (CommandOption{"I", "-I", {}}));
  EXPECT_EQ(o[2], (CommandOption{"", "-", {}}));
  EXPECT_EQ(o[3], (CommandOption{"SERIAL", "---Serial", {}}));
  // There is no splitting at "=": the whole word becomes the name, so "--key=a.wsk" does not match
  // an option named KEY.
  EXPECT_EQ(o[4], (CommandOption{"KEY=A.WSK", "--key=a.wsk", {}}));
  EXPECT_EQ(o[5], (CommandOption{"S", "-S", {"can0", "a.dbc"}}));
  EXPECT_EQ(o[6], (CommandOption{"", "--", {}}));
}

TEST(ParseOptions, UnicodeUpperCase) {
  const std::vector<std::string> args = {"-\xC3\xA9t\xC3\xA9"};  // "-été"
  // Case folding must work on characters, not bytes: C3 A9 becomes C3 89, and the plain "t"
  // between them becomes "T".
  EXPECT_EQ(parse_options(args)[0].name, "\xC3\x89T\xC3\x89");
  EXPECT_EQ(text::to_lower("CONVERT-FILE"), "convert-file");
  EXPECT_EQ(text::to_lower("\xC3\x89"), "\xC3\xA9");
}

class Dispatcher : public ::testing::Test {
 protected:
  // Starts with no program folder and no settings paths, and is new for each test.
  FakeServices services;
};

// One command line with the exit code and the complete output it must give; the rows below fill
// the fields in this order.
struct Case {
  std::vector<std::string> args;
  int code;
  std::string out;
};

TEST_F(Dispatcher, HelpVersionAndUnknownWords) {
  // Built once, because "help", "help HELP", "help --version" and "/?" must all give the same
  // general screen. Only the second word picks a screen: "/? Diag nosuch" shows the diag help and
  // ignores the rest. An unknown second word is quoted back with control bytes written out, so an
  // escape byte appears as the four characters \x1b.
  const std::string general = general_help();
  const std::vector<Case> cases = {
      {{"help"}, 0, general},
      {{"HELP", "nosuch"}, 2, "Unknown command \"nosuch\"\nType \"help\" for the list of commands\n"},
      {{"help", "convert"}, 2, "Unknown command \"convert\"\nType \"help\" for the list of commands\n"},
      {{"-h", "\x1b[2Jx"}, 2, "Unknown command \"\\x1b[2Jx\"\nType \"help\" for the list of commands\n"},
      {{"help", ""}, 2, "Unknown command \"\"\nType \"help\" for the list of commands\n"},
      {{"help", "HELP"}, 0, general},
      {{"help", "--version"}, 0, general},
      {{"/?", "Diag", "nosuch"}, 0, help_diag()},
      {{"/?"}, 0, general},
      {{"help", "DOWNLOAD", "extra", "words"}, 0, help_download()},
      {{"-h", "convert-file"}, 0, help_convert_file()},
      {{"--help", "convert-folder"}, 0, help_convert_folder()},
      {{"/?", "Set-Time"}, 0, help_set_time()},
      {{"-v"}, 0, "haldora-cli 2.0.0.945\n"},
      {{"VERSION"}, 0, "haldora-cli 2.0.0.945\n"},
      {{"--version", "now"}, 0, "haldora-cli 2.0.0.945\n"},
      {{"-I", "a.zvd"}, 2, "Unrecognized command\n"},
      {{"convert"}, 2, "Unrecognized command\n"},
  };
  for (const auto& c : cases) {
    auto r = run_line(c.args, services);
    EXPECT_EQ(r.code, c.code) << c.args[0];
    EXPECT_EQ(r.out, c.out) << c.args[0];
  }
}

TEST_F(Dispatcher, RefusingCommandsStopBeforeTheHandler) {
  // Each unknown option gets its own line, in the order typed, and the closing hint names the
  // command in lower case even for "SET-TIME". No logger or file message follows, which shows that
  // the check comes first: "configure" does not even report that a.zvc is missing.
  const std::vector<Case> cases = {
      {{"format", "--help"}, 2,
       "Unknown option --help\nNothing was sent to the logger.\nType \"help format\" for help on this command\n"},
      {{"SET-TIME", "--serial=ZOV03_123", "-x"}, 2,
       "Unknown option --serial=ZOV03_123\nUnknown option -x\nNothing was sent to the logger.\n"
       "Type \"help set-time\" for help on this command\n"},
      {{"configure", "-I", "a.zvc", "-"}, 2,
       "Unknown option -\nNothing was sent to the logger.\nType \"help configure\" for help on this command\n"},
      {{"reflash", "--nfc"}, 2,
       "Unknown option --nfc\nNothing was sent to the logger.\nType \"help reflash\" for help on this command\n"},
  };
  for (const auto& c : cases) {
    auto r = run_line(c.args, services);
    EXPECT_EQ(r.code, c.code) << c.args[0];
    EXPECT_EQ(r.out, c.out) << c.args[0];
  }
}

TEST_F(Dispatcher, LoggerCommandsReachTheLoggerThroughTheServices) {
  const std::string no_logger = "KOLVEN is not connected\nNo KOLVEN logger found on USB\n";
  // Exit code 1 means the command ran and failed, while 2 stands for a wrong command line. "info"
  // and "download" only warn about "--foo" and go on to the logger. "configure" and "reflash" read
  // their input before they look for a logger, so the missing file is reported instead; a.zvc and
  // no-such.bin must therefore not exist in the folder the tests run in.
  const std::vector<Case> cases = {
      {{"info"}, 1, no_logger},
      {{"diag", "--nfc"}, 1, no_logger},
      {{"info", "--foo"}, 1, "Unknown option --foo ignored\n" + no_logger},
      {{"download", "--list", "--foo"}, 1, "Unknown option --foo ignored\n" + no_logger},
      {{"format"}, 1, no_logger},
      {{"set-time"}, 1, no_logger},
      {{"configure", "-I", "a.zvc"}, 1, "a.zvc is not a valid configuration: file does not exist\nThere is no such file. Nothing was sent to the logger.\n"},
      {{"reflash", "-I", "no-such.bin"}, 1, "no-such.bin: No such file or directory\nNothing was sent to the logger.\n"},
  };
  for (const auto& c : cases) {
    auto r = run_line(c.args, services);
    EXPECT_EQ(r.code, c.code) << c.args[0];
    EXPECT_EQ(r.out, c.out) << c.args[0];
  }
}

TEST_F(Dispatcher, WarnedOptionsLetTheCommandRun) {
  auto r = run_line({"convert-file", "--help"}, services);
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out,
            "Unknown option --help ignored\nInput file not specified\n"
            "Type \"help convert-file\" for help on this command\n");
}

TEST(ConsoleOutput, ColumnsAndStatusLines) {
  std::ostringstream out;
  Console c(out);
  write(c, "Processing \xC3\xA9t\xC3\xA9.zvd");  // 18 characters, 20 bytes
  EXPECT_EQ(c.column, 18u);
  // The status starts at column 80, so 80 - 18 = 62 spaces are added. Counting bytes would give 60
  // and shift the status for names with accents.
  status_line(c, kStatusOk, 80);
  EXPECT_EQ(c.column, 0u);
  EXPECT_EQ(out.str(), "Processing \xC3\xA9t\xC3\xA9.zvd" + std::string(62, ' ') + "[  OK   ]\n");

  std::ostringstream out2;
  Console c2(out2);
  // Text already past column 80 gets no padding, and the status follows it directly.
  write(c2, std::string(85, 'x'));
  status_line(c2, kStatusError, 80);
  EXPECT_EQ(out2.str(), std::string(85, 'x') + "[ Error ]\n");

  std::ostringstream out3;
  Console c3(out3);
  write(c3, "ab\ncdef");
  // A newline sets the count back to 0, so only "cdef" is counted.
  EXPECT_EQ(c3.column, 4u);
}

// A file name that is not UTF-8 is shown with one replacement mark per bad
// byte, and counts one column per mark.
TEST(ConsoleOutput, BytesThatAreNotTextAreShownAsReplacementMarks) {
  std::ostringstream out;
  Console c(out);
  write(c, "Processing caf\xE9\xFF.zvd");
  EXPECT_EQ(out.str(), "Processing caf\xEF\xBF\xBD\xEF\xBF\xBD.zvd");
  // 11 for "Processing ", 3 for "caf", 2 marks and 4 for ".zvd" make 20.
  EXPECT_EQ(c.column, 20u);
}

TEST(ConsoleOutput, ABrokenStreamDoesNotStopLaterWrites) {
  std::ostringstream out;
  Console c(out);
  // The first write is lost on the failed stream. Nothing here clears the error before the second,
  // so write itself has to leave the stream usable.
  out.setstate(std::ios::badbit);
  write(c, "lost");
  write(c, "kept");
  EXPECT_EQ(out.str(), "kept");
}

TEST(Services, SettingsFilePlaces) {
  const auto c = settings_candidates_in("/pd", "/local");
  ASSERT_EQ(c.size(), 2u);
  // Order matters in this list: the shared place comes before the user's own.
  EXPECT_EQ(c[0], std::filesystem::path("/pd/Fenwyr Technology/Settings/Haldora.xml"));
  EXPECT_EQ(c[1], std::filesystem::path("/local/Fenwyr Technology/Haldora/Haldora.xml"));
  SystemConsoleServices system;
  ASSERT_TRUE(system.program_folder().has_value());
  EXPECT_TRUE(std::filesystem::is_directory(*system.program_folder()));
  EXPECT_EQ(system.format_settle_time(), std::chrono::seconds(5));
  EXPECT_EQ(system.reflash_timing().come_back_limit, std::chrono::seconds(180));
}

}  // namespace
}  // namespace haldora_cli::console
