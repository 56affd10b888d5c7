/*
 * Checks how an environment for another program is built from an existing one. environment_with
 * reads a null-terminated array of "NAME=value" entries and returns new strings with the settings
 * applied; entry_pointers then turns those strings into a null-terminated pointer array again.
 * Table cases cover order, similar names and duplicates, and a last test uses the environment of
 * the running process.
 */
#include "platform/process_environment.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace pe = platform::process_environment;

namespace {

TEST(ProcessEnvironment, SettingsReplaceOrJoinTheEntriesInTheirOrder) {
  struct Case {
    const char* what;
    std::vector<const char*> given;  // without the closing null
    std::vector<pe::Setting> settings;
    std::vector<std::string> expected;
  };
  // A name matches only when it is the whole text before '=' or the whole entry. With A=9 given,
  // "A=1", "B=2", "A=3" becomes "A=9", "B=2": the first place is reused and the later duplicate
  // dropped.
  const Case cases[] = {
      {"an entry of the name takes the value in its place",
       {"HOME=/home/u", "HALDORA_GRAPHICS_RETRY=0", "PATH=/bin"},
       {{"HALDORA_GRAPHICS_RETRY", "1"}},
       {"HOME=/home/u", "HALDORA_GRAPHICS_RETRY=1", "PATH=/bin"}},
      {"a new name goes at the end",
       {"HOME=/home/u"},
       {{"HALDORA_GRAPHICS_RETRY", "1"}, {"HALDORA_SOFTWARE_GPU", "1"}},
       {"HOME=/home/u", "HALDORA_GRAPHICS_RETRY=1", "HALDORA_SOFTWARE_GPU=1"}},
      {"a longer name that starts the same is another variable",
       {"HALDORA_SOFTWARE_GPU_X=a", "XHALDORA_SOFTWARE_GPU=b"},
       {{"HALDORA_SOFTWARE_GPU", "1"}},
       {"HALDORA_SOFTWARE_GPU_X=a", "XHALDORA_SOFTWARE_GPU=b", "HALDORA_SOFTWARE_GPU=1"}},
      {"an empty value and an entry without '=' stay",
       {"EMPTY=", "ODD"},
       {{"ODD", "set"}},
       {"EMPTY=", "ODD=set"}},
      {"a name twice keeps only its first place", {"A=1", "B=2", "A=3"}, {{"A", "9"}}, {"A=9", "B=2"}},
      {"nothing given", {}, {{"A", "1"}}, {"A=1"}},
  };
  for (const Case& c : cases) {
    // A copy, because the table is const and the array needs its closing null.
    std::vector<const char*> environment = c.given;
    environment.push_back(nullptr);
    EXPECT_EQ(pe::environment_with(environment.data(), c.settings), c.expected) << c.what;
  }
  const pe::Setting one[] = {{"A", "1"}};
  // A null environment counts as an empty one.
  EXPECT_EQ(pe::environment_with(nullptr, one), std::vector<std::string>{"A=1"});
}

TEST(ProcessEnvironment, TheRunningEnvironmentIsOnlyRead) {
  ::setenv("HALDORA_ENV_CHECK", "before", 1);
  const pe::Setting settings[] = {{"HALDORA_ENV_CHECK", "after"}, {"HALDORA_ENV_NEW", "1"}};
  auto entries = pe::environment_with(environ, settings);
  EXPECT_STREQ(std::getenv("HALDORA_ENV_CHECK"), "before");
  EXPECT_EQ(std::getenv("HALDORA_ENV_NEW"), nullptr);
  // The pointers refer into the strings of entries, as the check on front() shows, so entries must
  // stay alive and unchanged while they are used. The extra element is the closing null.
  const auto pointers = pe::entry_pointers(entries);
  ASSERT_EQ(pointers.size(), entries.size() + 1);
  EXPECT_EQ(pointers.back(), nullptr);
  EXPECT_NE(std::find(entries.begin(), entries.end(), "HALDORA_ENV_CHECK=after"), entries.end());
  EXPECT_EQ(pointers.front(), entries.front().data());
  ::unsetenv("HALDORA_ENV_CHECK");
}

}  // namespace
