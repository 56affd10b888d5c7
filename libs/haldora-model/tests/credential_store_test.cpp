/*
 * Runs the credential key store against a temporary folder. The store keeps an index, keys.json,
 * with a label, an id and an active flag per key, and puts the key itself, sealed by a protector,
 * in a file named after the id. Changes are made while holding a lock on the folder, whereas
 * listing needs just the folder path. Most tests share a fixture with a reversible protector; the
 * last ones cover the JSON forms, label comparison and the real store located through environment
 * variables.
 */
#include "haldora_model/credential_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "haldora_model/aes_gcm.hpp"
#include "testkit/python.hpp"
#include "testkit/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace cs = haldora_model::credential_store;
using cs::CredentialKeyEntry;

// Stands in for the user's protection: reversible, bound to the entropy, and
// visibly not the key itself.
class FakeProtector final : public cs::KeyProtector {
 public:
  // The output is the entropy, a '|' and the key bytes XORed with 0xA5, so 0x01 is written as
  // 0xA4. The size is therefore predictable, which the test of the first key relies on.
  std::expected<std::vector<std::uint8_t>, cs::IoError> protect(std::span<const std::uint8_t> bytes,
                                                                std::string_view entropy) const override {
    if (fail) return std::unexpected(cs::IoError{std::make_error_code(std::errc::io_error), "refused"});
    std::vector<std::uint8_t> out(entropy.begin(), entropy.end());
    out.push_back('|');
    for (auto b : bytes) out.push_back(static_cast<std::uint8_t>(b ^ 0xA5));
    return out;
  }
  std::expected<std::vector<std::uint8_t>, cs::IoError> unprotect(std::span<const std::uint8_t> bytes,
                                                                  std::string_view entropy) const override {
    const std::string head = std::string(entropy) + "|";
    // The length is checked first because std::equal reads as many bytes as the head has, and a
    // shorter input would be read past its end. A head that does not match counts as sealed for
    // someone else.
    if (bytes.size() < head.size() || !std::equal(head.begin(), head.end(), bytes.begin())) {
      return std::unexpected(cs::IoError{std::make_error_code(std::errc::permission_denied), {}});
    }
    std::vector<std::uint8_t> out;
    // XOR with the same value undoes itself: 0xA4 becomes 0x01 again.
    for (auto b : bytes.subspan(head.size())) out.push_back(static_cast<std::uint8_t>(b ^ 0xA5));
    return out;
  }
  // Makes protect fail while unprotect goes on working. Tests set it through protector_, which all
  // stores of the fixture share.
  bool fail = false;
};

// Gives consecutive bytes, so keys with different starts differ in all positions and are easy to
// recognise in hex: key_of(1) is 01 02 up to 10. Values past 255 wrap round.
cs::Key key_of(std::uint8_t first) {
  cs::Key k;
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(first + i);
  return k;
}

std::vector<std::uint8_t> vec(const cs::Key& k) { return {k.begin(), k.end()}; }

// Gives each test a temporary folder of its own. The key folder inside it does not exist at first,
// so tests can see when it is created.
class CredentialStoreTest : public ::testing::Test {
 protected:
  fs::path folder() const { return dir_ / "FenwyrApps" / "CredentialKeys"; }
  // Opens a new store on each call, so what one operation leaves for the next has to pass through
  // the files on disk.
  cs::CredentialStore store() { return cs::open_store(folder(), protector_); }
  fs::path index() const { return folder() / "keys.json"; }
  // Replaces the index with the exact bytes given, valid or not. The folder is created first
  // because some tests write an index before any key was added.
  void write_index(std::string_view text) {
    fs::create_directories(folder());
    std::ofstream(index(), std::ios::binary) << text;
  }
  std::string read_index() const { return testkit::TempDir::read(index()); }
  // Reads the label without a check, which relies on list_keys leaving out entries that have none.
  std::vector<std::string> labels() const {
    std::vector<std::string> out;
    for (const auto& e : cs::list_keys(folder())) out.push_back(*e.label);
    return out;
  }
  // Takes the folder lock for the length of one call. The guard is declared after the store, so it
  // is released before the store goes away, and a second call in the same test can take the lock
  // again.
  std::expected<CredentialKeyEntry, cs::IoError> add(std::string_view label, const cs::Key& key,
                                                     bool active = false) {
    auto s = store();
    auto guard = cs::try_lock(s);
    EXPECT_TRUE(guard.has_value());
    return cs::add_key(s, label, key, active);
  }
  std::expected<void, cs::IoError> remove(std::string_view label) {
    auto s = store();
    auto guard = cs::try_lock(s);
    EXPECT_TRUE(guard.has_value());
    return cs::remove_key(s, label);
  }

  testkit::TempDir dir_;
  std::shared_ptr<FakeProtector> protector_ = std::make_shared<FakeProtector>();
};

// The questions asked first must work without a folder and must not create one; the first key then
// creates the folder, the key file and the index.
TEST_F(CredentialStoreTest, FirstKeyCreatesFolderFileAndIndex) {
  EXPECT_TRUE(cs::list_keys(folder()).empty());
  EXPECT_FALSE(cs::active_key(folder()).has_value());
  EXPECT_EQ(cs::default_label(folder()), "Key1");
  EXPECT_FALSE(fs::exists(folder()));

  auto added = add("Key1", key_of(1));
  ASSERT_TRUE(added.has_value()) << added.error().text();
  EXPECT_EQ(added->label, "Key1");
  EXPECT_FALSE(added->active);
  ASSERT_TRUE(added->key_id.has_value());
  EXPECT_EQ(added->key_id->size(), 32u);
  // Compared as exact text: no spaces, members in alphabetical order, and the label spelled as
  // given.
  EXPECT_EQ(read_index(), "[{\"Active\":false,\"KeyId\":\"" + *added->key_id + "\",\"Label\":\"Key1\"}]");

  const fs::path key_file = folder() / (*added->key_id + ".bin");
  const std::string stored = testkit::TempDir::read(key_file);
  EXPECT_EQ(stored.size(), cs::kEntropy.size() + 1 + 16);  // the protector's output, nothing more
  struct stat st{};
  ASSERT_EQ(::stat(key_file.c_str(), &st), 0);
  // Key file and index are open to their owner alone, and so is the folder, which also needs the
  // execute bit to be entered.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(index().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  auto s = store();
  // Labels are found whatever their case, while the entry keeps its own spelling.
  EXPECT_EQ(cs::read_key(s, "KEY1"), vec(key_of(1)));
  EXPECT_EQ(cs::read_key_text(s, "key1"), "0102030405060708090a0b0c0d0e0f10");
  EXPECT_EQ(cs::active_key(folder())->label, "Key1");  // none active: the first
}

// All three keys are added as active, so Python must see the flag on the last one alone. It also
// checks that the ids are random (version 4) UUIDs, although they are written without hyphens.
TEST_F(CredentialStoreTest, PythonReadsIndexAndSeesVersionFourIds) {
  for (const char* label : {"Alpha", "Beta", "Gamma"}) ASSERT_TRUE(add(label, key_of(9), true));
  const auto run = testkit::run_python(testkit::source_dir() / "libs/haldora-model/tests/secrets_reference.py",
                                       {"index", index().string()});
  ASSERT_EQ(run.status, 0) << run.output;
  std::istringstream in(run.output);
  std::string label, id, active, version, variant;
  std::vector<std::string> seen;
  // Fields are split at white space, five to a key, which works because none of these labels has a
  // space.
  while (in >> label >> id >> active >> version >> variant) {
    EXPECT_EQ(version, "4");
    EXPECT_EQ(variant, "rfc4122");
    EXPECT_EQ(active, label == "Gamma" ? "True" : "False");
    seen.push_back(label);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
}

// "KEY2" blocks "Key2", so the first free number is 3.
TEST_F(CredentialStoreTest, DefaultLabelSkipsTakenNamesWhateverTheirCase) {
  ASSERT_TRUE(add("Key1", key_of(1)));
  ASSERT_TRUE(add("KEY2", key_of(2)));
  EXPECT_EQ(cs::default_label(folder()), "Key3");
}

// The entry is found without regard to case and keeps its first spelling and its id. The new key
// thus goes into the same file, and no second entry appears.
TEST_F(CredentialStoreTest, AddingUnderAnExistingLabelReplacesItsKey) {
  auto first = add("Key1", key_of(1));
  ASSERT_TRUE(first);
  auto again = add("key1", key_of(50));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->label, "Key1");
  EXPECT_EQ(again->key_id, first->key_id);
  EXPECT_EQ(cs::list_keys(folder()).size(), 1u);
  EXPECT_EQ(cs::read_key(store(), "Key1"), vec(key_of(50)));
}

// Adding B without the flag leaves A active. Adding C with it clears A, so there is never more
// than one active key here.
TEST_F(CredentialStoreTest, MakeActiveMovesTheFlag) {
  ASSERT_TRUE(add("A", key_of(1), true));
  ASSERT_TRUE(add("B", key_of(2), false));
  auto entries = cs::read_entries(folder());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_TRUE(entries[0].active);
  EXPECT_FALSE(entries[1].active);
  ASSERT_TRUE(add("C", key_of(3), true));
  entries = cs::read_entries(folder());
  EXPECT_EQ(std::count_if(entries.begin(), entries.end(), [](const auto& e) { return e.active; }), 1);
  EXPECT_TRUE(entries[2].active);
  EXPECT_EQ(cs::active_key(folder())->label, "C");
}

// Digits compare as characters, so Key10 comes before Key2. The hyphen counts only to break a tie,
// which puts Key-2 beside Key2 and not ahead of all the others; for equal words, lower case comes
// first.
TEST_F(CredentialStoreTest, ListedInWordOrder) {
  write_index(
      "[{\"Active\":false,\"KeyId\":\"a\",\"Label\":\"Key2\"},{\"Active\":false,\"KeyId\":\"b\",\"Label\":\"Key10\"},"
      "{\"Active\":false,\"KeyId\":\"c\",\"Label\":\"Key-2\"},{\"Active\":false,\"KeyId\":\"d\",\"Label\":\"Key1\"},"
      "{\"Active\":false,\"KeyId\":\"e\",\"Label\":\"key1\"}]");
  EXPECT_EQ(labels(), (std::vector<std::string>{"key1", "Key1", "Key10", "Key-2", "Key2"}));
}

// Reading treats a broken index as an empty list, but add and remove must refuse: writing a new
// index over it would lose the entries it may still hold. An empty file counts as broken as well,
// unlike a missing one.
TEST_F(CredentialStoreTest, IndexThatIsNotAnArrayIsLeftAlone) {
  for (const std::string text : {"{\"Label\":\"Key1\"}", "[1,", "not json", "[] []", ""}) {
    write_index(text);
    EXPECT_TRUE(cs::list_keys(folder()).empty()) << text;
    EXPECT_TRUE(cs::read_entries(folder()).empty()) << text;
    const std::string message = index().string() + " could not be read; nothing was changed";
    auto a = add("Key1", key_of(1));
    ASSERT_FALSE(a.has_value()) << text;
    EXPECT_EQ(a.error().text(), message);
    EXPECT_EQ(a.error().code, std::errc::bad_message);
    auto r = remove("Key1");
    ASSERT_FALSE(r.has_value()) << text;
    EXPECT_EQ(r.error().text(), message);
    EXPECT_EQ(read_index(), text);
    // The index is the one item in the folder, so the refused add left no key file or temporary
    // file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1);  // no key file
  }
}

// Byte order marks at the start are skipped, even several of them, and a byte that is not valid
// UTF-8 becomes U+FFFD instead of spoiling the whole index.
TEST_F(CredentialStoreTest, ReadingRepairsAndSkipsMarks) {
  const struct {
    std::string text;
    std::vector<std::string> labels;
  } cases[] = {
      {"\xEF\xBB\xBF[{\"Active\":true,\"KeyId\":\"a\",\"Label\":\"K\"}]", {"K"}},
      {"\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF[{\"KeyId\":\"a\",\"Label\":\"K\"}] \r\n", {"K"}},
      {"[{\"KeyId\":\"a\",\"Label\":\"K\xFF\"}]", {"K\uFFFD"}},
      {" [ ] ", {}},
  };
  for (const auto& c : cases) {
    write_index(c.text);
    EXPECT_EQ(labels(), c.labels) << c.text;
    // Tells an empty list that was read correctly, as in the last case, from one that is empty
    // because the index could not be read.
    EXPECT_TRUE(cs::load_entries(folder()).has_value()) << c.text;
  }
}

TEST_F(CredentialStoreTest, MembersOfTheWrongKindAndInvalidEntries) {
  write_index(
      "[{\"Active\":\"true\",\"KeyId\":\"a\",\"Label\":\"StringFlag\"},"
      "{\"Active\":true,\"Label\":\"NoId\"},"
      "{\"active\":true,\"keyid\":\"c\",\"label\":\"lower\"},"
      "7,"
      "{\"Active\":false,\"KeyId\":\" \",\"Label\":\"BlankId\"}]");
  auto entries = cs::read_entries(folder());
  // Each array element keeps its place, even the bare number, so nothing shifts when the index is
  // written again.
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_FALSE(entries[0].active);  // a string is not a flag
  EXPECT_EQ(entries[1].label, "NoId");
  EXPECT_FALSE(entries[1].key_id.has_value());
  EXPECT_EQ(entries[2], CredentialKeyEntry{});  // names match with case
  EXPECT_EQ(entries[3], CredentialKeyEntry{});
  // An entry is listed when it has both a label and an id that is not blank; the other four lack
  // one of them.
  EXPECT_EQ(labels(), (std::vector<std::string>{"StringFlag"}));

  // add_key keeps every entry, writing the one that was not an object as nulls.
  auto added = add("New", key_of(1));
  ASSERT_TRUE(added);
  // Members of the wrong kind are written back in their read form: the text "true" becomes false,
  // and names in the wrong case become nulls. The new key is not active, so the flag on NoId
  // stays.
  EXPECT_EQ(read_index(),
            "[{\"Active\":false,\"KeyId\":\"a\",\"Label\":\"StringFlag\"},"
            "{\"Active\":true,\"KeyId\":null,\"Label\":\"NoId\"},"
            "{\"Active\":false,\"KeyId\":null,\"Label\":null},"
            "{\"Active\":false,\"KeyId\":null,\"Label\":null},"
            "{\"Active\":false,\"KeyId\":\" \",\"Label\":\"BlankId\"},"
            "{\"Active\":false,\"KeyId\":\"" +
                *added->key_id + "\",\"Label\":\"New\"}]");
  // remove_key drops the invalid ones.
  ASSERT_TRUE(remove("StringFlag"));
  // The removal also dropped the four invalid entries, leaving New alone. It was added as inactive
  // and takes over the flag as the first remaining key.
  EXPECT_EQ(read_index(), "[{\"Active\":true,\"KeyId\":\"" + *added->key_id + "\",\"Label\":\"New\"}]");
}

// Ids come from an index that may hold any text, so an id must be a single plain file name. Dots
// are fine inside a longer name; separators of both kinds, a colon and a zero byte are not.
TEST(KeyFilePath, OnlyPlainNamesInsideTheFolder) {
  const fs::path folder = "/keys";
  const struct {
    std::string id;
    bool ok;
  } cases[] = {
      {"0123abcd", true}, {"..x", true},  {"a.b", true},   {"", false},       {".", false},
      {"..", false},      {"a/b", false}, {"a\\b", false}, {"c:x", false},    {"/", false},
      {std::string("a\0b", 3), false},
  };
  for (const auto& c : cases) {
    auto p = cs::key_file_path(folder, c.id);
    EXPECT_EQ(p.has_value(), c.ok) << c.id;
    if (p) {
      // The ending is added to the whole id and replaces nothing: "a.b" gives "a.b.bin".
      EXPECT_EQ(*p, folder / (c.id + ".bin"));
    }
  }
}

TEST_F(CredentialStoreTest, KeyIdsThatNameNoFileInTheFolder) {
  // The last id passes through two levels of escaping: the C++ literal yields two backslashes,
  // which JSON reads as one.
  for (const char* id : {"..", "a/b", "c:d", "e\\\\f"}) {
    write_index(std::string("[{\"Active\":true,\"KeyId\":\"") + id + "\",\"Label\":\"Bad\"}]");
    // Plants a real file where the id "a/b" would lead, so the refusal is shown to come from the
    // id and not from a missing file.
    fs::create_directories(folder() / "a");
    std::ofstream(folder() / "a" / "b.bin") << "x";
    EXPECT_FALSE(cs::read_key(store(), "Bad").has_value()) << id;
    EXPECT_EQ(cs::read_key_text(store(), "Bad"), "") << id;
    // "bad" matches the existing "Bad", so the add would reuse that entry's id. It fails for this
    // reason and does not pick a fresh id.
    auto r = add("bad", key_of(1));
    ASSERT_FALSE(r.has_value()) << id;
    EXPECT_EQ(r.error().text(), "invalid key id");
    EXPECT_EQ(testkit::TempDir::read(folder() / "a" / "b.bin"), "x");
    EXPECT_EQ(labels(), (std::vector<std::string>{"Bad"}));  // still listed
  }
  EXPECT_FALSE(fs::exists(dir_ / "FenwyrApps" / "..bin"));
}

// Removing the active key hands the flag to the first one left, here A, so a store with keys is
// not left without an active one.
TEST_F(CredentialStoreTest, RemovingKeys) {
  auto a = add("A", key_of(1));
  auto b = add("B", key_of(2), true);
  auto c = add("C", key_of(3));
  ASSERT_TRUE(a && b && c);
  ASSERT_TRUE(remove("b"));
  EXPECT_FALSE(fs::exists(folder() / (*b->key_id + ".bin")));
  auto entries = cs::read_entries(folder());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].label, "A");
  EXPECT_TRUE(entries[0].active);  // the first remaining one
  EXPECT_FALSE(entries[1].active);

  const std::string before = read_index();
  // An unknown label is no error, and the index stays the same byte for byte.
  EXPECT_TRUE(remove("Nobody"));
  EXPECT_EQ(read_index(), before);

  // A key file that is already gone does not stop the removal.
  fs::remove(folder() / (*c->key_id + ".bin"));
  EXPECT_TRUE(remove("C"));
  EXPECT_EQ(labels(), (std::vector<std::string>{"A"}));
}

// Sealing has to succeed before the index is written; otherwise the index would name a key that
// has no file.
TEST_F(CredentialStoreTest, ProtectorFailureWritesNothing) {
  protector_->fail = true;
  auto r = add("A", key_of(1));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "refused");
  EXPECT_FALSE(fs::exists(index()));
}

TEST_F(CredentialStoreTest, BlankLabelRefused) {
  // The last label is an ideographic space, so blank means Unicode white space and not just the
  // ASCII kind.
  for (const char* label : {"", "  ", "\u3000"}) {
    auto r = add(label, key_of(1));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), "Label cannot be null or empty.");
    EXPECT_EQ(r.error().code, std::errc::invalid_argument);
  }
  EXPECT_FALSE(cs::read_key(store(), " ").has_value());
}

// The replaced content lacks the head that unprotect looks for, so the key cannot be opened.
// Listing uses the index alone and still shows it.
TEST_F(CredentialStoreTest, KeyOfAnotherUserIsListedButNotRead) {
  auto a = add("A", key_of(1));
  ASSERT_TRUE(a);
  std::ofstream(folder() / (*a->key_id + ".bin"), std::ios::trunc) << "someone else's";
  EXPECT_FALSE(cs::read_key(store(), "A").has_value());
  EXPECT_EQ(labels(), (std::vector<std::string>{"A"}));
}

// The lock belongs to the folder and not to the store object, so a second store on the same folder
// is turned away at once instead of waiting.
TEST_F(CredentialStoreTest, BusyWhileAnotherOperationHoldsTheFolder) {
  auto first = store();
  auto second = cs::open_store(folder(), protector_);
  auto guard = cs::try_lock(first);
  ASSERT_TRUE(guard.has_value());
  auto busy = cs::try_lock(second);
  ASSERT_FALSE(busy.has_value());
  EXPECT_EQ(busy.error().text(),
            "Credential keys are busy. Try again when the current key operation finishes.");
  EXPECT_EQ(busy.error().code, std::errc::operation_would_block);
  // Another folder has its own lock.
  auto elsewhere = cs::open_store(dir_ / "other", protector_);
  EXPECT_TRUE(cs::try_lock(elsewhere).has_value());
  // The same folder spelled relative to the working folder shares it.
  {
    const fs::path old = fs::current_path();
    fs::current_path(dir_.path());
    auto relative = cs::open_store(fs::path("FenwyrApps") / "CredentialKeys", protector_);
    EXPECT_FALSE(cs::try_lock(relative).has_value());
    // The working folder is shared by the whole process, so it is put back before other tests run.
    fs::current_path(old);
  }
  guard = std::unexpected(cs::IoError{});  // drop the guard
  EXPECT_TRUE(cs::try_lock(second).has_value());
}

TEST(CredentialJson, EscapingAndExportForm) {
  const CredentialKeyEntry entries[] = {
      {"a/b\tc\"d\\e", "id", true},
      {std::nullopt, std::nullopt, false},
      {std::string("\x01\x1F \xEF\xBF\xBE\xEF\xBF\xBF \xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80"), "x", false},
  };
  EXPECT_EQ(cs::entries_json(entries),
            "[{\"Active\":true,\"KeyId\":\"id\",\"Label\":\"a\\/b\\u0009c\\\"d\\\\e\"},"
            "{\"Active\":false,\"KeyId\":null,\"Label\":null},"
            "{\"Active\":false,\"KeyId\":\"x\",\"Label\":\"\\u0001\\u001f \\ufffe\\uffff "
            "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80\"}]");
  EXPECT_EQ(cs::entries_json({}), "[]");
  EXPECT_EQ(cs::key_export_json({"abc/=", "Key 1"}), "{\"EncryptedKey\":\"abc\\/=\",\"Label\":\"Key 1\"}");
  EXPECT_EQ(cs::key_export_json({}), "{\"EncryptedKey\":null,\"Label\":null}");
}

// Checks that another program can open the export given the file and the passphrase. The slash in
// the label also shows that the escaped form reads back correctly.
TEST(CredentialJson, PythonOpensAnExportedKey) {
  testkit::TempDir dir;
  cs::Key key = key_of(0xC0);
  auto exported = haldora_model::aes_gcm::encrypt_with_default_passphrase("Fleet/Key", key);
  ASSERT_TRUE(exported);
  const fs::path file = dir.write("export.json", cs::key_export_json({exported->encrypted_key, exported->label}));
  const auto run = testkit::run_python(testkit::source_dir() / "libs/haldora-model/tests/secrets_reference.py",
                                       {"export", file.string(), std::string(haldora_model::aes_gcm::kDefaultPassphrase)});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, "Fleet/Key c0c1c2c3c4c5c6c7c8c9cacbcccdcecf\n");
}

// Full upper-casing may change the length: "ß" becomes "SS", so the two spellings match, which a
// comparison character by character would miss. A trailing space still makes a different label.
TEST(CredentialStoreLabels, SameLabelByFullUpperCase) {
  EXPECT_TRUE(cs::same_label("stra\u00DFe", "STRASSE"));
  EXPECT_TRUE(cs::same_label("key1", "KEY1"));
  EXPECT_FALSE(cs::same_label("key1", "key2"));
  EXPECT_FALSE(cs::same_label("key", "key "));
}

// The real store: the user's folder and the user's protection.
TEST(SharedStore, LocalAppDataElseTheLocalDataFolder) {
  testkit::TempDir dir;
  // Copies the value, since the pointer from getenv may stop being valid once the variable is
  // changed. An unset variable is kept apart from an empty one, so restore can unset it again.
  const auto save = [](const char* name) -> std::optional<std::string> {
    if (const char* v = std::getenv(name)) return std::string(v);
    return std::nullopt;
  };
  const auto restore = [](const char* name, const std::optional<std::string>& v) {
    if (v) {
      ::setenv(name, v->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  };
  const auto local = save("LOCALAPPDATA");
  const auto xdg = save("XDG_DATA_HOME");
  ::setenv("XDG_DATA_HOME", (dir / "xdg").c_str(), 1);
  ::setenv("LOCALAPPDATA", (dir / "local").c_str(), 1);
  auto s = cs::shared_store();
  ASSERT_TRUE(s.has_value());
  // Both variables are set at this point, so LOCALAPPDATA takes precedence.
  EXPECT_EQ(s->folder, dir / "local" / "FenwyrApps" / "CredentialKeys");
  {
    auto guard = cs::try_lock(*s);
    ASSERT_TRUE(guard);
    ASSERT_TRUE(cs::add_key(*s, "Key1", key_of(7), true));
  }
  EXPECT_EQ(cs::read_key(*s, "Key1"), vec(key_of(7)));
  // The key file is sealed, not the key.
  const auto entry = cs::active_key(s->folder);
  const std::string stored = testkit::TempDir::read(s->folder / (*entry->key_id + ".bin"));
  // Looks for the plain key bytes anywhere in the file, because the real protector's format is not
  // something this test can predict.
  EXPECT_EQ(stored.find(std::string(reinterpret_cast<const char*>(key_of(7).data()), 16)), std::string::npos);

  ::unsetenv("LOCALAPPDATA");
  auto x = cs::shared_store();
  ASSERT_TRUE(x.has_value());
  EXPECT_EQ(x->folder, dir / "xdg" / "FenwyrApps" / "CredentialKeys");
  restore("LOCALAPPDATA", local);
  restore("XDG_DATA_HOME", xdg);
}

}  // namespace
