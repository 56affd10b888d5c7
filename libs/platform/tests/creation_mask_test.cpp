#include "platform/creation_mask.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "platform/atomic_file.hpp"
#include "platform/temp_file.hpp"
#include "testkit/temp_dir.hpp"

namespace cm = platform::creation_mask;

namespace {

// Sets a mask for one test, the one before put back after.
class MaskFor {
 public:
  explicit MaskFor(mode_t mask) : before_(::umask(mask)) {}
  ~MaskFor() { ::umask(before_); }
  MaskFor(const MaskFor&) = delete;
  MaskFor& operator=(const MaskFor&) = delete;

 private:
  mode_t before_;
};

mode_t mode_of(const std::filesystem::path& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 07777;
}

TEST(CreationMask, ReadsTheMaskInForceAndLeavesIt) {
  for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{002}, mode_t{0}, mode_t{0027}, mode_t{0777}}) {
    MaskFor set(mask);
    EXPECT_EQ(cm::current(), mask) << std::oct << mask;
    EXPECT_EQ(cm::ordinary_file_mode(), 0666 & ~mask) << std::oct << mask;
    // Reading it set nothing: the mask is still the one set above.
    const mode_t still = ::umask(mask);
    EXPECT_EQ(still, mask) << std::oct << mask;
  }
}

// The ways a file of ordinary permissions is made; each one asks for the
// mask.
struct OrdinaryWrite {
  const char* name;
  std::function<bool(const std::filesystem::path& folder, int k)> write;
};

const OrdinaryWrite kWrites[] = {
    {"atomic file",
     [](const std::filesystem::path& folder, int k) {
       auto f = platform::atomic_file::AtomicFile::create(folder / ("out" + std::to_string(k % 4) + ".txt"));
       if (!f || !f->write(std::string_view("x"))) return false;
       f->discard();
       return true;
     }},
    {"temporary file renamed",
     [](const std::filesystem::path& folder, int k) {
       auto f = platform::temp_file::TempFile::create(folder, ".haldora-check-", ".part");
       return f && !f->rename_to(folder / ("kept" + std::to_string(k % 4) + ".bin"), true);
     }},
};

// One thread writes files in a loop while this one keeps reading the
// process's mask: a writer that set the mask to read it would show here as
// a mask other than the one in force.
TEST(CreationMask, NeverChangesWhileAnotherThreadWritesFiles) {
  constexpr mode_t kMask = 027;
  MaskFor set(kMask);
  for (const OrdinaryWrite& way : kWrites) {
    SCOPED_TRACE(way.name);
    testkit::TempDir dir;
    std::atomic<bool> done{false};
    std::atomic<bool> failed{false};
    std::thread writer([&] {
      for (int k = 0; k < 4000 && !failed; ++k) {
        if (!way.write(dir.path(), k)) failed = true;
      }
      done = true;
    });
    long reads = 0;
    long others = 0;
    mode_t other = kMask;
    while (!done) {
      const mode_t now = cm::current();
      ++reads;
      if (now != kMask) {
        ++others;
        other = now;
      }
    }
    writer.join();
    EXPECT_FALSE(failed);
    EXPECT_GT(reads, 0);
    EXPECT_EQ(others, 0) << "the mask read " << std::oct << other << " " << std::dec << others << " times of "
                         << reads;
    // The files the writer left have the permissions of the mask.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      EXPECT_EQ(mode_of(entry.path()), 0666 & ~kMask) << entry.path();
  }
}

}  // namespace
