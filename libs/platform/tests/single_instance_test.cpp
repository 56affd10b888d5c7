/*
 * Tests the lock file that lets one running program keep out a second. lock_path picks the file
 * from the environment, and acquire tries a given number of times to lock it, calling the supplied
 * sleeper between tries. Success yields an object that holds the lock until it is destroyed;
 * failure says through taken whether another holder was the reason. Sleepers here only record the
 * gaps, so the retry tests do not wait.
 */
#include "platform/single_instance.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "testkit/temp_dir.hpp"

// POSIX leaves it to the program to declare this; the spawn below hands it to the child.
extern char** environ;

namespace si = platform::single_instance;
using namespace std::chrono_literals;

namespace {

// The returned function keeps a pointer to this object, which must therefore outlive it and stay
// where it is.
struct CountingSleeper {
  std::vector<std::chrono::milliseconds> sleeps;
  si::Sleeper sleeper() {
    return [this](std::chrono::milliseconds gap) { sleeps.push_back(gap); };
  }
};

TEST(SingleInstance, LockFileLivesInTheRuntimeFolderWhenItIsAbsolute) {
  struct Case {
    std::map<std::string, std::string> env;
    std::filesystem::path expected;
  };
  // An unset, empty or relative XDG_RUNTIME_DIR falls back to the folder passed as the second
  // argument.
  const std::vector<Case> cases = {
      {{{"XDG_RUNTIME_DIR", "/run/user/1000"}}, "/run/user/1000/haldora.lock"},
      {{}, "/home/ann/.config/app/haldora.lock"},
      {{{"XDG_RUNTIME_DIR", ""}}, "/home/ann/.config/app/haldora.lock"},
      {{{"XDG_RUNTIME_DIR", "run/user"}}, "/home/ann/.config/app/haldora.lock"},
  };
  for (const auto& c : cases) {
    auto env = [&](const char* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    EXPECT_EQ(si::lock_path(env, "/home/ann/.config/app"), c.expected);
  }
}

TEST(SingleInstance, SecondHolderIsRefusedUntilTheFirstEnds) {
  testkit::TempDir dir;
  const auto file = dir.path() / "haldora.lock";
  CountingSleeper sleeper;
  auto first = si::acquire(file, 1, 100ms, sleeper.sleeper());
  ASSERT_TRUE(first.has_value());
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // Both holders live in one process. A lock owned by the process, as classic fcntl record locks
  // are, would let this second call in.
  auto second = si::acquire(file, 1, 100ms, sleeper.sleeper());
  ASSERT_FALSE(second.has_value());
  EXPECT_TRUE(second.error().taken);
  EXPECT_TRUE(sleeper.sleeps.empty());

  { auto gone = std::move(*first); }
  EXPECT_TRUE(si::acquire(file, 1, 100ms, sleeper.sleeper()).has_value());
}

// A restarted program waits for the one that started it: every try but the
// last is followed by a sleep of the gap.
TEST(SingleInstance, RetriesSleepBetweenTries) {
  testkit::TempDir dir;
  const auto file = dir.path() / "haldora.lock";
  auto holder = si::acquire(file, 1, 100ms, {});
  ASSERT_TRUE(holder.has_value());
  CountingSleeper sleeper;
  auto waited = si::acquire(file, 50, 100ms, sleeper.sleeper());
  ASSERT_FALSE(waited.has_value());
  EXPECT_TRUE(waited.error().taken);
  // 50 tries have 49 gaps between them; no sleep follows the last.
  EXPECT_EQ(sleeper.sleeps, std::vector<std::chrono::milliseconds>(49, 100ms));

  // Freed while waiting: the next try wins and the sleeps stop there.
  CountingSleeper freeing;
  auto release_on_third = [&](std::chrono::milliseconds gap) {
    freeing.sleeps.push_back(gap);
    // Moving the lock into a local that ends at once releases it during the third sleep, so the
    // fourth try succeeds and no further sleep is recorded.
    if (freeing.sleeps.size() == 3) { auto gone = std::move(*holder); }
  };
  EXPECT_TRUE(si::acquire(file, 50, 100ms, release_on_third).has_value());
  EXPECT_EQ(freeing.sleeps.size(), 3u);
}

TEST(SingleInstance, RefusesLinksAndOtherKindsOfFile) {
  testkit::TempDir dir;
  const auto target = dir.path() / "elsewhere";
  const auto link = dir.path() / "link.lock";
  // The link dangles on purpose: an open that followed it with O_CREAT would create the target.
  // The refusal is not reported as taken, since nobody holds a lock.
  std::filesystem::create_symlink(target, link);
  auto linked = si::acquire(link, 1, 100ms, {});
  ASSERT_FALSE(linked.has_value());
  EXPECT_FALSE(linked.error().taken);
  EXPECT_FALSE(std::filesystem::exists(target));  // nothing created through the link

  const auto fifo = dir.path() / "fifo.lock";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto piped = si::acquire(fifo, 1, 100ms, {});  // returns instead of waiting for a writer
  ASSERT_FALSE(piped.has_value());
  EXPECT_FALSE(piped.error().taken);
}

// A program started while the lock is held (a file dialog, say) must not
// keep it once the desktop program has gone.
TEST(SingleInstance, ChildProcessesDoNotInheritTheLock) {
  testkit::TempDir dir;
  const auto file = dir.path() / "haldora.lock";
  auto lock = si::acquire(file, 1, 100ms, {});
  ASSERT_TRUE(lock.has_value());
  pid_t child = -1;
  const char* argv[] = {"sleep", "30", nullptr};
  // With no file actions given, the child inherits every descriptor not marked close-on-exec. It
  // sleeps long enough to be still running when the lock is tried again.
  ASSERT_EQ(::posix_spawnp(&child, "sleep", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  { auto gone = std::move(*lock); }
  // Must come before the kill: the child's death would close an inherited descriptor and hide the
  // very thing tested.
  auto again = si::acquire(file, 1, 100ms, {});
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_TRUE(again.has_value()) << "the child process still holds the lock";
}

}  // namespace
