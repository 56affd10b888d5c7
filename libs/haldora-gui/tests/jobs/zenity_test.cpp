/*
 * Checks how a file dialog request becomes a zenity command line and how the finished run becomes
 * a list of paths. The first tests call the two pure steps, zenity_arguments and zenity_choice,
 * with no process involved. The StandIn tests then run ZenityDialogs end to end against small
 * shell scripts written to a temporary folder, so neither zenity nor a display is needed.
 */
#include "haldora/gui/zenity_dialog.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using haldora::file_picker::FileDialog;
using namespace haldora::gui;
namespace fs = std::filesystem;

TEST(ZenityArguments, OneArgumentPerSettingAndFilter) {
  FileDialog d;
  // Letters become two-case brackets so that matching ignores case, while digits and punctuation
  // stay bare: mf4 gives *.[mM][fF]4. The lone "*" becomes the pattern * rather than *.*.
  d.add_filter("UDS command list", {"csv", "TXT"}).add_filter("Logs", {"zvd", "mf4", "a-b"}).add_filter("All files", {"*"});
  // The directory has no final slash here, yet the expected argument ends in one; with no file
  // name set, that slash marks it as a folder.
  d.set_title("Import").set_directory("/home/u/logs");
  d.parent_window = 4194311;
  EXPECT_EQ(zenity_arguments(DialogKind::OpenFile, d),
            (std::vector<std::string>{"--file-selection", "--title=Import", "--filename=/home/u/logs/",
                                      "--file-filter=UDS command list | *.[cC][sS][vV] *.[tT][xX][tT]",
                                      "--file-filter=Logs | *.[zZ][vV][dD] *.[mM][fF]4 *.[aA]-[bB]", "--file-filter=All files | *",
                                      "--modal", "--attach=4194311"}));
}

TEST(ZenityArguments, KindsAndWhatIsAbsent) {
  struct Case {
    DialogKind kind;
    std::vector<std::string> tail;
  };
  const Case cases[] = {
      {DialogKind::OpenFile, {}},
      {DialogKind::OpenFiles, {"--multiple", "--separator=\n"}},
      {DialogKind::SaveFile, {"--save", "--confirm-overwrite"}},
      {DialogKind::PickFolder, {"--directory"}},
  };
  FileDialog d;  // no parent window: no --modal, no --attach
  d.set_file_name("truck.zvc");
  for (const auto& c : cases) {
    std::vector<std::string> want{"--file-selection", "--filename=truck.zvc"};
    want.insert(want.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(zenity_arguments(c.kind, d), want);
  }
  // A directory that already ends in a slash must not gain a second one: /cfg/ and truck.zvc give
  // /cfg/truck.zvc. Index 1 is the file name because no title is set.
  d.set_directory("/cfg/");
  EXPECT_EQ(zenity_arguments(DialogKind::SaveFile, d)[1], "--filename=/cfg/truck.zvc");
}

TEST(ZenityChoice, ExitCodesAndAnswers) {
  struct Case {
    DialogKind kind;
    int exit_code;
    const char* output;
    std::vector<const char*> paths;  // empty: nothing
  };
  const std::vector<Case> cases = {
      {DialogKind::OpenFile, 0, "/a b/c.csv\n", {"/a b/c.csv"}},
      {DialogKind::OpenFile, 1, "", {}},      // cancelled
      {DialogKind::OpenFile, 5, "/x\n", {}},   // cannot be shown
      {DialogKind::OpenFile, -1, "/x\n", {}},  // ended by a signal
      {DialogKind::OpenFile, 0, "", {}},
      {DialogKind::OpenFiles, 0, "/a.zvd\n/b c.zvd\n", {"/a.zvd", "/b c.zvd"}},
      {DialogKind::PickFolder, 0, "/logs|x\n", {"/logs|x"}},
  };
  for (const auto& c : cases) {
    ProgramRun run;
    run.exit_code = c.exit_code;
    run.output = c.output;
    std::optional<std::vector<fs::path>> want;
    // With no paths, want stays nullopt, which differs from an optional holding an empty list.
    if (!c.paths.empty()) want.emplace(c.paths.begin(), c.paths.end());
    EXPECT_EQ(zenity_choice(c.kind, run), want) << c.output;
  }
}

// A stand-in zenity proves that each value reaches the program as one
// argument, untouched by any shell, and that exit codes are read.
class StandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's folder.
    dir_ = fs::temp_directory_path() / ("haldora-zenity-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path script(const std::string& body) {
    const fs::path p = dir_ / "zenity";
    // The temporary stream closes at the end of this statement, so the script is complete and no
    // longer open for writing when it is run. Each call replaces the previous script at the same
    // path.
    std::ofstream(p) << "#!/bin/sh\n" << body;
    fs::permissions(p, fs::perms::owner_all);
    return p;
  }
  fs::path dir_;
};

TEST_F(StandIn, NameWithSpacesQuotesAndBarComesBackWhole) {
  // Prints the --filename argument back, as zenity prints the choice.
  const auto program = script(
      "for a in \"$@\"; do case \"$a\" in --filename=*) printf '%s\\n' \"${a#--filename=}\";; esac; done\n");
  // If a shell expanded this name, the touch would leave a file called pwned, which the checks
  // below look for.
  const std::string name = "a b \"c\" 'd' | $(touch pwned) ;e.txt";
  FileDialog d;
  d.set_file_name(name);
  ZenityDialogs dialogs(program.string());
  EXPECT_EQ(dialogs.save_file(d), fs::path(name));
  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_FALSE(fs::exists(dir_ / "pwned"));
}

TEST_F(StandIn, CancelFailureAndMissingProgramGiveNothing) {
  // The first two scripts print a path before failing, so output alone must not count as a choice.
  for (const char* body : {"echo /x; exit 1\n", "echo /x; exit 255\n", "kill -9 $$\n"}) {
    ZenityDialogs dialogs(script(body).string());
    EXPECT_FALSE(dialogs.pick_file({})) << body;
  }
  ZenityDialogs missing((dir_ / "no-such-zenity").string());
  EXPECT_FALSE(missing.pick_folder({}));
  ZenityDialogs several(script("printf '/a\\n/b\\n'\n").string());
  EXPECT_EQ(several.pick_files({}), (std::vector<fs::path>{"/a", "/b"}));
}

}  // namespace
