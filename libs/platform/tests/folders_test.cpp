/*
 * Tests how the per-user folders and the temporary folder are chosen from environment variables.
 * Variables come from a lookup function passed in, backed by a map, so the process's own
 * environment is neither read through it nor changed. The XdgFolders tests compare resolved paths,
 * while the temp_folder test uses real entries on disk because that function reports folders it
 * can't use.
 */
#include "platform/folders.hpp"
#include "platform/temp_folder.hpp"
#include "testkit/temp_dir.hpp"

#include <gtest/gtest.h>

#include <expected>
#include <fstream>
#include <map>
#include <string>

namespace pf = platform::folders;

namespace {

// The lambda owns the map, so the returned object stays usable after this call. A name not in the
// map gives nullopt and one mapped to "" gives an empty string, a difference the tests below
// depend on.
pf::XdgFolders with_env(std::map<std::string, std::string> vars) {
  return pf::XdgFolders([vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  });
}

TEST(XdgFolders, FallBackBelowHome) {
  auto f = with_env({{"HOME", "/home/ann"}});
  EXPECT_EQ(f.roaming_app_data(), "/home/ann/.config");
  EXPECT_EQ(f.local_app_data(), "/home/ann/.local/share");
  EXPECT_EQ(f.program_data(), "/home/ann/.local/share");
  EXPECT_EQ(f.cache(), "/home/ann/.cache");
}

TEST(XdgFolders, VariablesWinWhenAbsolute) {
  auto f = with_env({{"HOME", "/home/ann"},
                     {"XDG_CONFIG_HOME", "/cfg"},
                     {"XDG_DATA_HOME", "/data"},
                     {"PROGRAMDATA", "/srv/shared"},
                     {"XDG_CACHE_HOME", "/tmp/ann-cache"}});
  EXPECT_EQ(f.cache(), "/tmp/ann-cache");
  EXPECT_EQ(f.roaming_app_data(), "/cfg");
  EXPECT_EQ(f.local_app_data(), "/data");
  EXPECT_EQ(f.program_data(), "/srv/shared");
}

TEST(XdgFolders, EmptyOrRelativeVariablesAreIgnored) {
  auto f = with_env({{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", ""}, {"XDG_DATA_HOME", "rel/data"}});
  EXPECT_EQ(f.roaming_app_data(), "/home/ann/.config");
  EXPECT_EQ(f.local_app_data(), "/home/ann/.local/share");
  // With PROGRAMDATA absent, the shared folder is the local data folder after its own fallback,
  // not the rejected "rel/data".
  EXPECT_EQ(f.program_data(), f.local_app_data());
}

TEST(XdgFolders, ProgramDataFollowsTheVariableEvenWhenEmpty) {
  auto f = with_env({{"HOME", "/home/ann"}, {"PROGRAMDATA", ""}});
  // Unlike the XDG variables, PROGRAMDATA is taken as it stands once present, so an empty value
  // yields an empty path instead of the fallback.
  EXPECT_EQ(f.program_data(), "");
}

TEST(XdgFolders, WithoutHomeVariableUsesTheAccount) {
  // The password database decides; whatever it says, the folder is absolute
  // or empty, never relative to the working folder.
  auto f = with_env({});
  auto roaming = f.roaming_app_data();
  // Both outcomes pass because the account's home depends on the machine running the test.
  EXPECT_TRUE(roaming.empty() || (roaming.is_absolute() && roaming.filename() == ".config"));
}

TEST(TempFolder, NamesTheFolderItCannotUse) {
  const testkit::TempDir dir;
  const std::string file = (dir.path() / "plain").string();
  { std::ofstream(file) << "x"; }
  // Only named, never created, so using it gives "no such file or directory".
  const std::string missing = (dir.path() / "gone").string();
  struct Case {
    const char* name;
    std::map<std::string, std::string> vars;
    // Holds either the folder or the whole error text, which has to name the path and the system's
    // reason.
    std::expected<std::string, std::string> expected;
  };
  // An empty TMPDIR is passed over in favour of TMP, but one naming a missing folder or a plain
  // file is an error. In the first case TMP points to a missing folder, which shows it does not
  // matter once TMPDIR is usable. With nothing set the answer is /tmp, so that folder has to be
  // usable on the test machine.
  const Case cases[] = {
      {"TMPDIR is a folder", {{"TMPDIR", dir.path().string()}, {"TMP", missing}}, dir.path().string()},
      {"TMPDIR empty, TMP used", {{"TMPDIR", ""}, {"TMP", dir.path().string()}}, dir.path().string()},
      {"nothing set", {}, std::string("/tmp")},
      {"TMPDIR missing",
       {{"TMPDIR", missing}},
       std::unexpected("The temporary folder " + missing + " can't be used: " +
                       std::make_error_code(std::errc::no_such_file_or_directory).message())},
      {"TMPDIR a file",
       {{"TMPDIR", file}},
       std::unexpected("The temporary folder " + file + " can't be used: " +
                       std::make_error_code(std::errc::not_a_directory).message())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = pf::temp_folder([&](const char* name) -> std::optional<std::string> {
      auto it = c.vars.find(name);
      if (it == c.vars.end()) return std::nullopt;
      return it->second;
    });
    if (c.expected) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(got->string(), *c.expected);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), c.expected.error());
    }
  }
}

}  // namespace
