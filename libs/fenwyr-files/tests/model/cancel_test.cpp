#include "fenwyr_files/export/cancel.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "testkit/temp_dir.hpp"

namespace fx = fenwyr_files::export_;

namespace {

// A file that records what reaches it; scripted results let a test make a
// write fail, come back interrupted, or take fewer bytes.
struct FakeState {
  std::string data;
  std::vector<std::size_t> write_sizes;
  // Consumed one per write call: -1 interrupted, -2 an I/O error, 0 takes
  // nothing, n > 0 takes at most n bytes. Empty: takes everything.
  std::deque<long> script;
  bool committed = false;
};

class FakeFile final : public fx::OutputFile {
 public:
  explicit FakeFile(FakeState& s) : s_(s) {}
  std::expected<std::size_t, std::error_code> write(std::span<const std::uint8_t> bytes) override {
    std::size_t take = bytes.size();
    if (!s_.script.empty()) {
      long step = s_.script.front();
      s_.script.pop_front();
      if (step == -1) return std::unexpected(std::make_error_code(std::errc::interrupted));
      if (step == -2) return std::unexpected(std::make_error_code(std::errc::no_space_on_device));
      take = std::min<std::size_t>(take, static_cast<std::size_t>(step));
    }
    s_.data.append(reinterpret_cast<const char*>(bytes.data()), take);
    s_.write_sizes.push_back(take);
    return take;
  }
  std::expected<std::uint64_t, std::error_code> seek(std::int64_t, fx::SeekFrom) override { return 0; }
  std::expected<void, std::error_code> commit() override {
    s_.committed = true;
    return {};
  }

 private:
  FakeState& s_;
};

std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

fx::CancellableWriter make_writer(FakeState& s, std::optional<fx::ExportCancel> cancel, std::size_t cap) {
  return fx::CancellableWriter(std::make_unique<FakeFile>(s), std::move(cancel), cap);
}

TEST(CancellableWriter, SmallWritesStayBufferedUntilFlush) {
  FakeState s;
  auto w = make_writer(s, std::nullopt, 16);
  ASSERT_TRUE(w.write_all(std::string_view("abc")));
  ASSERT_TRUE(w.write_all(std::string_view("defg")));
  EXPECT_TRUE(s.data.empty());
  ASSERT_TRUE(w.flush());
  EXPECT_EQ(s.data, "abcdefg");
  EXPECT_EQ(s.write_sizes, std::vector<std::size_t>{7});
}

TEST(CancellableWriter, WriteOfExactlyTheFreeSpaceFillsTheBuffer) {
  FakeState s;
  auto w = make_writer(s, std::nullopt, 16);
  ASSERT_TRUE(w.write_all(std::string(10, 'a')));
  auto r = w.write(bytes_of(std::string(6, 'b')));
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, 6u);
  EXPECT_EQ(w.buffered(), 16u);
  EXPECT_TRUE(s.data.empty());
  // One more byte writes the full buffer out first.
  ASSERT_TRUE(w.write_all(std::string_view("c")));
  EXPECT_EQ(s.data, std::string(10, 'a') + std::string(6, 'b'));
  EXPECT_EQ(w.buffered(), 1u);
}

TEST(CancellableWriter, LargeWriteGoesStraightToTheFile) {
  FakeState s;
  auto w = make_writer(s, std::nullopt, 16);
  std::string big(40, 'x');
  auto r = w.write(bytes_of(big));
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, 40u);
  EXPECT_EQ(s.data, big);
  EXPECT_EQ(w.buffered(), 0u);
}

TEST(CancellableWriter, CancelStopsWritesAndFlushesButReleaseWritesTheBuffer) {
  FakeState s;
  fx::ExportCancel cancel;
  {
    auto w = make_writer(s, cancel, 16);
    ASSERT_TRUE(w.write_all(std::string_view("row1")));
    cancel.set();
    auto r = w.write_all(std::string_view("row2"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "Export cancelled");
    EXPECT_TRUE(r.error().is_cancelled());
    auto f = w.flush();
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error().text(), "Export cancelled");
    EXPECT_TRUE(s.data.empty());
  }
  EXPECT_EQ(s.data, "row1");
  EXPECT_FALSE(s.committed);
}

TEST(CancellableWriter, WriterWithoutFlagNeverCancels) {
  FakeState s;
  auto w = make_writer(s, std::nullopt, 16);
  EXPECT_FALSE(w.cancelled());
  ASSERT_TRUE(w.write_all(std::string(100, 'z')));
  ASSERT_TRUE(w.commit());
  EXPECT_TRUE(s.committed);
  EXPECT_EQ(s.data.size(), 100u);
}

TEST(CancellableWriter, FileFailuresAndShortWrites) {
  struct Case {
    const char* name;
    std::deque<long> script;
    std::string expected_text;  // empty: success
    std::string expected_data;
    std::size_t left_buffered;
  };
  const std::vector<Case> cases = {
      {"interrupted is retried", {-1, -1}, "", "0123456789", 0},
      {"partial writes continue", {3, 4}, "", "0123456789", 0},
      {"zero bytes taken", {0}, "failed to write the buffered data", "", 10},
      {"error after a partial write keeps the rest", {4, -2}, "No space left on device", "0123", 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeState s;
    auto w = make_writer(s, std::nullopt, 16);
    ASSERT_TRUE(w.write_all(std::string_view("0123456789")));
    s.script = c.script;
    auto r = w.flush();
    if (c.expected_text.empty()) {
      EXPECT_TRUE(r);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text(), c.expected_text);
    }
    EXPECT_EQ(s.data, c.expected_data);
    EXPECT_EQ(w.buffered(), c.left_buffered);
    s.script.clear();
  }
}

TEST(CancellableWriter, WriteAllFailsWhenTheFileTakesNothing) {
  FakeState s;
  auto w = make_writer(s, std::nullopt, 8);
  s.script = {0};
  auto r = w.write_all(std::string(20, 'q'));  // bypasses the buffer
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, fx::IoErrorKind::WriteZero);
  EXPECT_EQ(r.error().text(), "failed to write whole buffer");
}

// A block of half the buffer or more goes to the file as it is, after the
// bytes buffered before it; a smaller one is buffered. Interrupted and
// short writes go on, a failure or a file that takes nothing ends it, and a
// cancelled writer writes nothing more.
TEST(CancellableWriter, UnbufferedBlocksFollowTheBufferedBytes) {
  struct Case {
    const char* name;
    std::size_t block;
    std::deque<long> script;  // from the block's first write on
    std::string expected_text;  // empty: success
    std::vector<std::size_t> write_sizes;  // after "head" went out
    std::size_t left_buffered;
    bool cancel = false;
  };
  const std::vector<Case> cases = {
      {"half the buffer", 8, {}, "", {4, 8}, 0},
      {"larger than the buffer", 40, {}, "", {4, 40}, 0},
      {"below half stays buffered", 7, {}, "", {}, 11},
      {"interrupted and short writes go on", 20, {-1, 5, -1}, "", {4, 5, 15}, 0},
      {"error", 20, {-2}, "No space left on device", {4}, 0},
      {"nothing taken", 20, {0}, "failed to write whole buffer", {4, 0}, 0},
      {"cancelled", 20, {}, "Export cancelled", {}, 4, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeState s;
    fx::ExportCancel cancel;
    auto w = make_writer(s, cancel, 16);
    ASSERT_TRUE(w.write_all(std::string_view("head")));
    std::string block;
    for (std::size_t i = 0; i < c.block; ++i) block.push_back(static_cast<char>('a' + i % 26));
    if (c.cancel) cancel.set();
    s.script = {1'000};  // the buffered head, whole
    s.script.insert(s.script.end(), c.script.begin(), c.script.end());
    auto r = w.write_all_unbuffered(bytes_of(block));
    if (c.expected_text.empty()) {
      EXPECT_TRUE(r);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text(), c.expected_text);
    }
    EXPECT_EQ(w.buffered(), c.left_buffered);
    EXPECT_EQ(s.write_sizes, c.write_sizes);
    std::string landed;
    for (const std::size_t n : c.write_sizes) landed.resize(landed.size() + n);
    const std::string want = ("head" + block).substr(0, landed.size());
    EXPECT_EQ(s.data, want);
    if (c.expected_text.empty()) {
      s.script.clear();
      ASSERT_TRUE(w.flush());
      EXPECT_EQ(s.data, "head" + block);
    }
  }
}

TEST(CancellableWriter, ProgressReachesTheReporter) {
  std::vector<fx::ProgressEvent> seen;
  fx::ExportProgress p([&](const fx::ProgressEvent& e) { seen.push_back(e); });
  p.report(fx::Percent{0});
  p.report(fx::Stage{"Writing MF4 file..."});
  fx::ExportProgress().report(fx::Percent{5});  // a reporter without function ignores events
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(std::get<fx::Stage>(seen[1]).text, "Writing MF4 file...");
}

std::size_t entries(const std::filesystem::path& dir) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir),
                                                std::filesystem::directory_iterator()));
}

TEST(CancellableWriterFile, CommitReplacesTheTargetAndSeeksLandInPlace) {
  testkit::TempDir dir;
  auto target = dir.write("out.mf4", "previous");
  auto w = fx::create_cancellable_writer(target, fx::ExportCancel());
  ASSERT_TRUE(w);
  ASSERT_TRUE(w->write_all(std::string_view("AAAAAAAAAA")));
  ASSERT_TRUE(w->seek(2, fx::SeekFrom::Start));
  ASSERT_TRUE(w->write_all(std::string_view("bb")));
  auto end = w->seek(0, fx::SeekFrom::End);
  ASSERT_TRUE(end);
  EXPECT_EQ(*end, 10u);
  EXPECT_EQ(testkit::TempDir::read(target), "previous");
  ASSERT_TRUE(w->commit());
  EXPECT_EQ(testkit::TempDir::read(target), "AAbbAAAAAA");
  EXPECT_EQ(entries(dir.path()), 1u);
}

TEST(CancellableWriterFile, CancelledOutputLeavesTheOldFileAndNoTemporary) {
  testkit::TempDir dir;
  auto target = dir.write("out.mf4", "previous");
  fx::ExportCancel cancel;
  {
    auto w = fx::create_cancellable_writer(target, cancel);
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->write_all(std::string(3'000'000, 'x')));
    cancel.set();
    auto r = w->commit();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "Export cancelled");
  }
  EXPECT_EQ(testkit::TempDir::read(target), "previous");
  EXPECT_EQ(entries(dir.path()), 1u);
}

// Large outputs go to the disk in whole blocks past the page cache, small
// ones and the tails of large ones through it, and a seek turns the rest
// to the page cache: the file holds the same bytes in every case, on a
// disk file system and in memory (tmpfs) alike.
TEST(CancellableWriterFile, WrittenBytesLandWhateverTheSizeAndSeeks) {
  struct Case {
    std::size_t size;
    std::size_t piece;
    std::optional<std::size_t> rewrite_at;  // seek there, overwrite 3 bytes, seek back to the end
  };
  const Case cases[] = {
      {0, 1, std::nullopt},
      {100, 7, std::nullopt},
      {std::size_t{1} << 20, 4'096, std::nullopt},
      {(std::size_t{3} << 20) + 123, 262'144, std::nullopt},
      {(std::size_t{5} << 20) + 5, 7'777, std::nullopt},
      // Over the end of the first block, which went to the disk directly.
      {(std::size_t{3} << 20) + 17, 100'000, std::size_t{1'048'574}},
  };
  testkit::TempDir dir;
  std::vector<std::filesystem::path> folders{dir.path()};
  if (std::filesystem::is_directory("/dev/shm")) folders.emplace_back("/dev/shm");
  for (const auto& folder : folders) {
    for (const bool on_descriptor : {false, true}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(folder.string() + (on_descriptor ? " descriptor " : " atomic ") + std::to_string(c.size));
        const auto target = folder / ("haldora-direct-" + std::to_string(::getpid()) + ".bin");
        std::string want(c.size, '\0');
        for (std::size_t i = 0; i < c.size; ++i) want[i] = static_cast<char>(i * 131 + i / 4'099);
        int fd = -1;
        {
          std::optional<fx::CancellableWriter> w;
          if (on_descriptor) {
            fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            ASSERT_GE(fd, 0);
            w.emplace(fx::descriptor_output_file(fd), std::nullopt);
          } else {
            auto made = fx::create_cancellable_writer(target, std::nullopt);
            ASSERT_TRUE(made);
            w.emplace(std::move(*made));
          }
          for (std::size_t at = 0; at < c.size; at += c.piece) {
            ASSERT_TRUE(w->write_all(std::string_view(want).substr(at, c.piece)));
            if (c.rewrite_at && at <= *c.rewrite_at && *c.rewrite_at + 3 <= at + c.piece) {
              ASSERT_TRUE(w->seek(static_cast<std::int64_t>(*c.rewrite_at), fx::SeekFrom::Start));
              ASSERT_TRUE(w->write_all(std::string_view("xyz")));
              want.replace(*c.rewrite_at, 3, "xyz");
              ASSERT_TRUE(w->seek(0, fx::SeekFrom::End));
            }
          }
          ASSERT_TRUE(w->commit());
        }
        if (fd >= 0) {
          // The caller's descriptor is left for ordinary writes.
          EXPECT_EQ(::fcntl(fd, F_GETFL) & O_DIRECT, 0);
          ::close(fd);
        }
        const std::string got = testkit::TempDir::read(target);
        std::filesystem::remove(target);
        ASSERT_EQ(got.size(), want.size());
        EXPECT_TRUE(got == want);
      }
    }
  }
}

// A seek to where the next byte goes anyway keeps the writes past the page
// cache (an MF4 file seeks to its start before its first byte); a seek that
// moves hands the rest to the cache.
TEST(CancellableWriterFile, ASeekThatDoesNotMoveKeepsTheDirectWrites) {
  testkit::TempDir dir;
  const auto target = dir.path() / "out.bin";
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  const auto direct = [fd] { return (::fcntl(fd, F_GETFL) & O_DIRECT) != 0; };
  constexpr std::size_t kHalf = std::size_t{3} << 20;
  std::string want(2 * kHalf + 99, '\0');
  for (std::size_t i = 0; i < want.size(); ++i) want[i] = static_cast<char>(i * 7 + i / 5'003);
  {
    fx::CancellableWriter w(fx::descriptor_output_file(fd), std::nullopt);
    if (!direct()) {
      ::close(fd);
      GTEST_SKIP() << "the test folder takes no direct writes";
    }
    const auto at_start = w.seek(0, fx::SeekFrom::Start);
    ASSERT_TRUE(at_start);
    EXPECT_EQ(*at_start, 0u);
    ASSERT_TRUE(w.write_all(std::string_view(want).substr(0, kHalf)));
    const auto in_place = w.seek(static_cast<std::int64_t>(kHalf), fx::SeekFrom::Start);
    ASSERT_TRUE(in_place);
    EXPECT_EQ(*in_place, kHalf);
    EXPECT_TRUE(direct());
    ASSERT_TRUE(w.write_all(std::string_view(want).substr(kHalf)));
    EXPECT_TRUE(direct());
    const auto back = w.seek(5, fx::SeekFrom::Start);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, 5u);
    EXPECT_FALSE(direct());
    ASSERT_TRUE(w.write_all(std::string_view("Z")));
    want[5] = 'Z';
    const auto end = w.seek(0, fx::SeekFrom::End);
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, want.size());
    ASSERT_TRUE(w.commit());
  }
  ::close(fd);
  const std::string got = testkit::TempDir::read(target);
  ASSERT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want);
}

// A seek a few bytes past the end of the file (to the next block of an MF4
// file, which starts on a multiple of 8) keeps the writes past the page
// cache too: the bytes skipped read as zeros, as the hole of a seek does, a
// seek with nothing written after it leaves the file as it was, and bytes
// already in the file are never overwritten by zeros.
TEST(CancellableWriterFile, ASeekJustPastTheEndKeepsTheDirectWritesAndReadsAsZeros) {
  constexpr std::size_t kBig = (std::size_t{3} << 20) + 3;
  std::string big(kBig, '\0');
  for (std::size_t i = 0; i < kBig; ++i) big[i] = static_cast<char>(1 + i % 251);
  struct Step {
    std::optional<std::int64_t> skip;  // seek this far past the position
    std::string bytes;                 // then write these
  };
  struct Case {
    const char* name;
    std::string existing;  // the file's bytes before (opened without truncating)
    std::vector<Step> steps;
    std::string want;
    bool stays_direct;
  };
  const std::string tail(std::size_t{2} << 20, 'b');
  const Case cases[] = {
      {"gap of 5", "", {{std::nullopt, big}, {5, tail}}, big + std::string(5, '\0') + tail, true},
      {"two seeks", "", {{std::nullopt, big}, {3, ""}, {4, tail}}, big + std::string(7, '\0') + tail, true},
      {"no write after", "", {{std::nullopt, big}, {5, ""}}, big, true},
      {"wide gap", "", {{std::nullopt, big}, {5'000, "cd"}}, big + std::string(5'000, '\0') + "cd", false},
      {"over bytes in the file", std::string(100, 'x'), {{std::nullopt, "ab"}, {8, "cd"}},
       "ab" + std::string(8, 'x') + "cd" + std::string(88, 'x'), false},
  };
  testkit::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto target = dir.path() / "out.bin";
    {
      std::ofstream(target, std::ios::binary | std::ios::trunc) << c.existing;
    }
    const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const auto direct = [fd] { return (::fcntl(fd, F_GETFL) & O_DIRECT) != 0; };
    {
      fx::CancellableWriter w(fx::descriptor_output_file(fd), std::nullopt);
      const bool can_direct = direct();
      std::int64_t at = 0;
      for (const Step& step : c.steps) {
        if (step.skip) {
          at += *step.skip;
          const auto moved = w.seek(at, fx::SeekFrom::Start);
          ASSERT_TRUE(moved);
          EXPECT_EQ(*moved, static_cast<std::uint64_t>(at));
        }
        ASSERT_TRUE(w.write_all(std::string_view(step.bytes)));
        at += static_cast<std::int64_t>(step.bytes.size());
      }
      if (can_direct) {
        EXPECT_EQ(direct(), c.stays_direct);
      }
      ASSERT_TRUE(w.commit());
    }
    // The descriptor is where the last seek or write left it.
    std::int64_t end = 0;
    for (const Step& step : c.steps) end += step.skip.value_or(0) + static_cast<std::int64_t>(step.bytes.size());
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), end);
    ::close(fd);
    const std::string got = testkit::TempDir::read(target);
    ASSERT_EQ(got.size(), c.want.size());
    EXPECT_TRUE(got == c.want);
  }
}

// A file that stops taking bytes fails the output however far its blocks
// went, from a write or from the commit, and the writing stops cleanly;
// the same when the output is dropped with blocks still on their way.
// Files: a full disk (which refuses direct writes, so the bytes go the
// buffered way), and a pipe with no reader, which takes O_DIRECT and fails
// the blocks on the writing thread.
TEST(CancellableWriterFile, AFileThatStopsTakingBytesFailsTheOutput) {
  struct sigaction ignore {}, before {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &before), 0);
  for (const bool pipe : {false, true}) {
    for (const bool commit : {true, false}) {
      SCOPED_TRACE(std::string(pipe ? "pipe" : "full disk") + (commit ? " committed" : " dropped"));
      int fd = -1;
      if (pipe) {
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        ::close(ends[0]);
        fd = ends[1];
      } else {
        fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        if (fd < 0) continue;
      }
      std::optional<fx::IoError> failure;
      {
        fx::CancellableWriter w(fx::descriptor_output_file(fd), std::nullopt);
        const std::string piece(300'000, 'x');
        for (int i = 0; i < 40 && !failure; ++i) {
          if (auto r = w.write_all(piece); !r) failure = r.error();
        }
        if (commit && !failure) {
          if (auto r = w.commit(); !r) failure = r.error();
        }
      }
      ::close(fd);
      if (commit) {
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->code, pipe ? std::errc::broken_pipe : std::errc::no_space_on_device);
      }
    }
  }
  ::sigaction(SIGPIPE, &before, nullptr);
}

TEST(CancellableWriterFile, MissingFolderIsAnOsError) {
  testkit::TempDir dir;
  auto w = fx::create_cancellable_writer(dir / "no-such-folder" / "out.mf4", std::nullopt);
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().kind, fx::IoErrorKind::Os);
  EXPECT_EQ(w.error().code, std::errc::no_such_file_or_directory);
}

}  // namespace
