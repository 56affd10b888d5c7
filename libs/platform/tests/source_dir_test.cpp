// Test binaries find their fixtures through testkit::source_dir(). Run by
// hand from some other folder, they must stop with what is missing, not
// crash later on an absent file.

#include <gtest/gtest.h>
#include <testkit/temp_dir.hpp>

#include <stdlib.h>

#include <filesystem>

namespace {

struct Case {
  const char* name;
  bool set_variable;  // HALDORA_SOURCE_DIR names the temporary folder
  const char* message;
};

TEST(SourceDirDeathTest, OutsideTheSourceTreeTheRunStopsNamingWhatIsMissing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Case cases[] = {
      {"no variable, another folder", false,
       "HALDORA_SOURCE_DIR is not set and .* is not the source tree \\(it has no libs/testkit\\)"},
      {"a variable naming another folder", true,
       "HALDORA_SOURCE_DIR=.* is not the source tree \\(it has no libs/testkit\\)"},
  };
  testkit::TempDir elsewhere;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          std::filesystem::current_path(elsewhere.path());
          if (c.set_variable)
            setenv("HALDORA_SOURCE_DIR", elsewhere.path().c_str(), 1);
          else
            unsetenv("HALDORA_SOURCE_DIR");
          (void)testkit::source_dir();
        },
        ::testing::ExitedWithCode(2), c.message);
  }
  // Where ctest runs it, the folder is the source tree.
  EXPECT_TRUE(std::filesystem::is_directory(testkit::source_dir() / "libs" / "testkit"));
}

}  // namespace
