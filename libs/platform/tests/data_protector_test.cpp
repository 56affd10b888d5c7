/*
 * Checks that secrets sealed with DataProtector open again only with the same master key and the
 * same entropy, and that every other case ends in a specific ProtectErrc. The master key lives as
 * a file in the folder given to the constructor and is made by the first protect, so most tests
 * call protect before they look at the key or open a blob. Two protectors on one folder therefore
 * share a key, while two folders give two independent ones.
 */
#include "platform/data_protector.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <fstream>
#include <thread>
#include <vector>

#include "testkit/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using platform::data_protector::DataProtector;
using platform::data_protector::ProtectErrc;

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

std::string numbered(std::string_view prefix, int i) {
  std::string out(prefix);
  out += std::to_string(i);
  return out;
}

// Matches by prefix, since rfind with position 0 can only succeed at the start of the name.
// Returns an empty path when no such entry exists, which callers can test before using it.
fs::path key_file(const fs::path& folder) {
  for (const auto& e : fs::directory_iterator(folder)) {
    if (e.path().filename().string().rfind("master", 0) == 0) return e.path();
  }
  return {};
}

TEST(DataProtector, RoundTripAndOutputLayout) {
  testkit::TempDir dir;
  const DataProtector p(dir / "keys");
  // The empty secret is the lower edge: its blob is exactly kOverhead bytes long and must still
  // open to an empty result.
  for (const std::string& secret : {std::string(), std::string("x"), std::string(1000, 'k')}) {
    auto blob = p.protect(bytes(secret), bytes("Meadow"));
    ASSERT_TRUE(blob.has_value()) << blob.error().message();
    ASSERT_EQ(blob->size(), platform::data_protector::kOverhead + secret.size());
    EXPECT_EQ((*blob)[0], 1);
    // Short secrets are left out because the search would prove nothing: an empty string is found
    // in any text, and a single "x" may turn up in sealed bytes by chance.
    if (secret.size() >= 8) {
      // Sealed, not stored in the clear.
      EXPECT_EQ(std::string(blob->begin(), blob->end()).find(secret.substr(0, 8)), std::string::npos);
    }
    auto back = p.unprotect(*blob, bytes("Meadow"));
    ASSERT_TRUE(back.has_value()) << back.error().message();
    EXPECT_EQ(std::string(back->begin(), back->end()), secret);
  }
  // Fresh nonce for each call.
  EXPECT_NE(*p.protect(bytes("same"), bytes("e")), *p.protect(bytes("same"), bytes("e")));
}

TEST(DataProtector, KeyIsOwnerOnlyAndCreatedOnce) {
  testkit::TempDir dir;
  const DataProtector p(dir / "keys");
  ASSERT_TRUE(p.protect(bytes("a"), bytes("e")));
  struct stat st{};
  ASSERT_EQ(::stat((dir / "keys").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  const fs::path key = key_file(dir / "keys");
  ASSERT_FALSE(key.empty());
  ASSERT_EQ(::stat(key.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  const std::string first = testkit::TempDir::read(key);
  // A second protect has to reuse the key file. If it wrote a new one, blobs sealed earlier could
  // no longer be opened.
  ASSERT_TRUE(p.protect(bytes("b"), bytes("e")));
  EXPECT_EQ(testkit::TempDir::read(key), first);
  // No temporary file is left beside the key.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "keys"), fs::directory_iterator()), 1);
}

// Every way of not being the same user, purpose or intact blob fails.
TEST(DataProtector, RefusesOtherEntropyOtherKeyAndDamage) {
  testkit::TempDir dir;
  const DataProtector p(dir / "a");
  const DataProtector other(dir / "b");
  const auto blob = *p.protect(bytes("secret"), bytes("entropy"));
  // Without this call the "other master key" case would fail with MasterKeyMissing and never reach
  // the check of the blob itself.
  ASSERT_TRUE(other.protect(bytes("x"), bytes("entropy")));  // b gets its own key

  // Flips the lowest bit of one byte in a copy, so the byte is sure to change and `blob` stays
  // intact for the other cases. The offsets used follow the layout: 0 is the format byte, 1 the
  // start of the nonce, 13 the start of the ciphertext, and the final byte belongs to the tag.
  const auto damaged = [&](std::size_t at) {
    auto b = blob;
    b[at] ^= 0x01;
    return b;
  };
  struct Case {
    const char* name;
    const DataProtector* with;
    std::vector<std::uint8_t> blob;
    std::string entropy;
  } cases[] = {
      {"other entropy", &p, blob, "entropY"},
      {"no entropy", &p, blob, ""},
      {"other master key", &other, blob, "entropy"},
      {"format byte", &p, damaged(0), "entropy"},
      {"nonce", &p, damaged(1), "entropy"},
      {"ciphertext", &p, damaged(13), "entropy"},
      {"tag", &p, damaged(blob.size() - 1), "entropy"},
      {"cut short", &p, std::vector<std::uint8_t>(blob.begin(), blob.end() - 1), "entropy"},
      {"empty", &p, {}, "entropy"},
  };
  for (const auto& c : cases) {
    auto r = c.with->unprotect(c.blob, bytes(c.entropy));
    ASSERT_FALSE(r.has_value()) << c.name;
    // All causes report the same Damaged value, so a caller can't tell wrong entropy from a
    // changed or truncated blob.
    EXPECT_EQ(r.error(), ProtectErrc::Damaged) << c.name;
  }
}

TEST(DataProtector, MissingOrBrokenKeyIsAnErrorNeverClearText) {
  testkit::TempDir dir;
  const DataProtector p(dir / "keys");
  const auto blob = *p.protect(bytes("secret"), bytes("e"));

  // A protector whose key was never made cannot open anything, and does not
  // make a key just to fail.
  const DataProtector fresh(dir / "none");
  auto r = fresh.unprotect(blob, bytes("e"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), ProtectErrc::MasterKeyMissing);
  EXPECT_FALSE(fs::exists(dir / "none"));

  // A key file of the wrong size is neither used nor replaced.
  const fs::path key = key_file(dir / "keys");
  testkit::TempDir::read(key);
  { std::ofstream(key, std::ios::binary | std::ios::trunc) << "short"; }
  // Sealing must fail here too. Quietly making a fresh key would overwrite the broken file and cut
  // off whatever was sealed under the old one.
  auto protect = p.protect(bytes("x"), bytes("e"));
  ASSERT_FALSE(protect.has_value());
  EXPECT_EQ(protect.error(), ProtectErrc::MasterKeyUnusable);
  auto open = p.unprotect(blob, bytes("e"));
  ASSERT_FALSE(open.has_value());
  EXPECT_EQ(open.error(), ProtectErrc::MasterKeyUnusable);
  EXPECT_EQ(testkit::TempDir::read(key), "short");
}

// Threads that create the key at the same moment all end up with one key.
TEST(DataProtector, RacingFirstUsesShareOneKey) {
  testkit::TempDir dir;
  constexpr int kThreads = 8;
  // Sized before the threads start, so each thread writes only its own element and no lock or
  // reallocation is involved.
  std::vector<std::vector<std::uint8_t>> blobs(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      // Each thread builds its own protector, so no object is shared and agreement on the key has
      // to come through the folder.
      const DataProtector p(dir / "keys");
      auto b = p.protect(bytes(numbered("s", i)), bytes("e"));
      // A failed protect leaves the slot empty, and the unprotect below then fails the test from
      // the main thread with the index shown.
      if (b) blobs[i] = std::move(*b);
    });
  }
  for (auto& t : threads) t.join();
  const DataProtector p(dir / "keys");
  for (int i = 0; i < kThreads; ++i) {
    // One protector opens all eight blobs, which works only if every thread sealed with the key
    // that ended up on disk.
    auto back = p.unprotect(blobs[i], bytes("e"));
    ASSERT_TRUE(back.has_value()) << i;
    EXPECT_EQ(std::string(back->begin(), back->end()), numbered("s", i));
  }
}

TEST(DataProtector, UserFolderFollowsTheLocalDataFolder) {
  testkit::TempDir dir;
  const char* old = std::getenv("XDG_DATA_HOME");
  // Copied before setenv, because changing the variable may invalidate the pointer getenv
  // returned.
  const std::string saved = old ? old : "";
  ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
  // EXPECT rather than ASSERT lets the test go on to restore the environment after a mismatch.
  EXPECT_EQ(platform::data_protector::user_key_folder(), dir / "haldora" / "protector");
  // Unset and empty are different states, so the variable is removed again if it was not there
  // before.
  if (old) {
    ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
  } else {
    ::unsetenv("XDG_DATA_HOME");
  }
}

}  // namespace
