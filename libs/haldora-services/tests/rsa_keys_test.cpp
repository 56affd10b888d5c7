#include "haldora_services/rsa_keys.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "key_fixture.hpp"
#include "testkit/env_guard.hpp"
#include "testkit/temp_dir.hpp"

namespace haldora_services::rsa_keys {
namespace {

using testing::container_of;
using testing::test_key;
using testing::write_list;

struct Folder {
  testkit::TempDir tmp;
  KeyPlace place{tmp.path() / "Fenwyr Technology"};

  std::vector<std::string> labels() const {
    std::vector<std::string> out;
    for (const auto& k : list_logger_keys(place).keys()) out.push_back(k.label);
    return out;
  }
  std::string modulus_in(std::string_view container) const {
    auto key = zvd::zve::export_container_key(place.store(), container);
    if (!key || !key->has_value()) return {};
    return zvd::zve::modulus_base64(**key);
  }
  void put_container(const std::string& label, unsigned bits, int slot) const {
    ASSERT_TRUE(zvd::zve::import_container_key(place.store(), container_of(label), test_key(bits, slot)));
  }
};

unsigned mode_of(const std::filesystem::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

bool has_openssl() { return std::system("openssl version > /dev/null 2>&1") == 0; }

TEST(ListLoggerKeys, NoListFileListsNothing) {
  Folder f;
  auto store = list_logger_keys(f.place);
  EXPECT_TRUE(store.keys().empty());
  EXPECT_EQ(store.list_path(), f.place.data_folder / "strings");
  EXPECT_EQ(active_key_label(f.place), std::nullopt);
}

TEST(ListLoggerKeys, DamagedListFilesListNothing) {
  Folder f;
  f.put_container("a", 1024, 0);
  write_list(f.place, {{"a", true}});
  const auto good = platform::atomic_file::read_file(f.place.list_path()).value();
  const std::string cases[] = {good + "x", good.substr(0, good.size() - 1), "", std::string("\x0e\x00\x00\x00\x00", 5)};
  for (const auto& bytes : cases) {
    ASSERT_TRUE(platform::atomic_file::write_file(f.place.list_path(), bytes));
    EXPECT_TRUE(f.labels().empty()) << bytes.size();
  }
}

TEST(ListLoggerKeys, EntryWhoseContainerWasDeletedOutsideIsDropped) {
  Folder f;
  ASSERT_TRUE(list_logger_keys(f.place).create_key("gone"));
  ASSERT_EQ(f.labels(), std::vector<std::string>{"gone"});
  ASSERT_TRUE(f.place.store().remove(container_of("gone")).value());
  EXPECT_TRUE(f.labels().empty());
  EXPECT_EQ(active_key_label(f.place), std::nullopt);
}

TEST(ListLoggerKeys, ActiveLabelIsTheFirstActiveEntry) {
  struct Case {
    std::vector<std::pair<std::string, bool>> entries;
    std::optional<std::string> active;
  };
  const Case cases[] = {
      {{{"a", false}, {"b", false}}, std::nullopt},
      {{{"a", false}, {"b", true}, {"c", true}}, "b"},
      {{{"a", true}, {"b", true}}, "a"},
      // The first active entry has lost its container: the next one is named.
      {{{"lost", true}, {"b", true}}, "b"},
  };
  for (const auto& c : cases) {
    Folder f;
    f.put_container("a", 1024, 0);
    f.put_container("b", 1024, 1);
    f.put_container("c", 1024, 2);
    write_list(f.place, c.entries);
    EXPECT_EQ(active_key_label(f.place), c.active);
    const auto keys = list_logger_keys(f.place).keys();
    for (const auto& k : keys) EXPECT_EQ(k.modulus_id, f.modulus_in(container_of(k.label)));
  }
}

TEST(ListLoggerKeys, TwoEntriesWithOneLabelAreBothKept) {
  Folder f;
  f.put_container("a", 1024, 0);
  write_list(f.place, {{"a", false}, {"a", true}});
  EXPECT_EQ(f.labels(), (std::vector<std::string>{"a", "a"}));
}

TEST(PutKey, RefusesAContainerNoEntryNames) {
  Folder f;
  f.put_container("taken", 1024, 3);
  const auto before = f.modulus_in(container_of("taken"));
  auto store = list_logger_keys(f.place);
  auto r = store.create_key("taken");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "A key called \"taken\" is already stored in the HALDORA key store. Choose another name.");
  EXPECT_EQ(f.modulus_in(container_of("taken")), before);
  EXPECT_FALSE(std::filesystem::exists(f.place.list_path()));
  EXPECT_TRUE(store.keys().empty());
}

TEST(PutKey, ImportUnderAnExistingLabelMovesItToTheEndActive) {
  Folder f;
  auto store = list_logger_keys(f.place);
  for (const char* label : {"a", "b", "c"}) ASSERT_TRUE(store.create_key(label));
  ASSERT_EQ(active_key_label(f.place), "c");
  const auto replacement = test_key(1024, 4);
  const auto wsk = f.tmp / "other.wsk";
  const auto blob = zvd::zve::key_to_blob(replacement);
  ASSERT_TRUE(platform::atomic_file::write_file(wsk, std::as_bytes(std::span(blob))));

  ASSERT_TRUE(store.import_key_file("a", wsk));
  const std::string id = zvd::zve::modulus_base64(replacement);
  const auto keys = store.keys();
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[0].label, "b");
  EXPECT_EQ(keys[1].label, "c");
  EXPECT_EQ(keys[2], (LoggerKey{"a", id, true}));
  EXPECT_FALSE(keys[0].active || keys[1].active);
  EXPECT_EQ(list_logger_keys(f.place).keys(), keys);
  EXPECT_EQ(f.modulus_in(kActiveContainer), id);
  EXPECT_EQ(f.modulus_in(container_of("a")), id);
}

TEST(PutKey, ImportOfAFileThatIsNoBlobChangesNothing) {
  Folder f;
  auto store = list_logger_keys(f.place);
  ASSERT_TRUE(store.create_key("a"));
  const auto path = f.tmp.write("bad.wsk", "not a key");
  auto r = store.import_key_file("b", path);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), zvd::zve::ZveError::not_key_blob().text());
  auto missing = store.import_key_file("b", f.tmp / "missing.wsk");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), std::make_error_code(std::errc::no_such_file_or_directory).message());
  EXPECT_EQ(f.labels(), std::vector<std::string>{"a"});
}

TEST(DeleteKey, TheOnlyKeyTakesTheActiveContainerWithIt) {
  Folder f;
  auto store = list_logger_keys(f.place);
  ASSERT_TRUE(store.create_key("only"));
  ASSERT_FALSE(f.modulus_in(kActiveContainer).empty());
  ASSERT_TRUE(store.delete_key("only"));
  EXPECT_TRUE(store.keys().empty());
  EXPECT_FALSE(f.place.store().read(container_of("only")).value().has_value());
  EXPECT_FALSE(f.place.store().read(kActiveContainer).value().has_value());
  EXPECT_TRUE(std::filesystem::exists(f.place.list_path()));
  EXPECT_TRUE(f.labels().empty());
  // An unknown label is no error and changes nothing.
  EXPECT_TRUE(store.delete_key("never"));
}

TEST(DeleteKey, TheEntryBeforeTheDeletedOneBecomesActive) {
  struct Case {
    std::string active_before;
    std::string deleted;
    std::vector<std::string> left;
    std::string active_after;
  };
  const Case cases[] = {
      {"a", "a", {"b", "c"}, "b"},
      {"c", "a", {"b", "c"}, "b"},
      {"a", "c", {"a", "b"}, "b"},
      {"a", "b", {"a", "c"}, "a"},
  };
  for (const auto& c : cases) {
    Folder f;
    auto store = list_logger_keys(f.place);
    for (const char* label : {"a", "b", "c"}) ASSERT_TRUE(store.create_key(label));
    ASSERT_TRUE(store.set_active_key(c.active_before));
    ASSERT_TRUE(store.delete_key(c.deleted));
    EXPECT_EQ(f.labels(), c.left) << c.deleted;
    EXPECT_EQ(active_key_label(f.place), c.active_after) << c.deleted;
    EXPECT_EQ(f.modulus_in(kActiveContainer), f.modulus_in(container_of(c.active_after)));
  }
}

TEST(SetActiveKey, UnknownLabelIsNotFoundAndChangesNothing) {
  Folder f;
  auto store = list_logger_keys(f.place);
  ASSERT_TRUE(store.create_key("a"));
  auto r = store.set_active_key("b");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "key \"b\" not found");
  EXPECT_EQ(active_key_label(f.place), "a");
  auto e = store.export_key_file("b", f.tmp / "b.wsk");
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error(), "key \"b\" not found");
}

TEST(Labels, PathLikeLabelsStayInsideTheContainerFolder) {
  Folder f;
  auto store = list_logger_keys(f.place);
  for (const char* label : {"../x", "a/b", "..", "/etc/y"}) ASSERT_TRUE(store.create_key(label)) << label;
  const auto keys_folder = f.place.store().folder();
  std::size_t files = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(f.tmp.path())) {
    if (!e.is_regular_file()) continue;
    const auto p = e.path();
    if (p == f.place.list_path()) continue;
    EXPECT_EQ(p.parent_path(), keys_folder) << p;
    ++files;
  }
  EXPECT_EQ(files, 5u);  // four keys and "Kolven"
  EXPECT_EQ(f.labels(), (std::vector<std::string>{"../x", "a/b", "..", "/etc/y"}));
}

TEST(Cache, EachThreadKeepsItsListUntilItForgetsIt) {
  testkit::TempDir tmp;
  testkit::EnvGuard data("XDG_DATA_HOME", tmp.path().string());
  forget_cached_logger_keys();
  EXPECT_TRUE(cached_logger_keys().empty());
  EXPECT_EQ(user_key_place().data_folder, tmp.path() / "Fenwyr Technology");
  std::thread([] { ASSERT_TRUE(list_logger_keys().create_key("k")); }).join();
  EXPECT_TRUE(cached_logger_keys().empty());  // still this thread's old list
  forget_cached_logger_keys();
  const auto keys = cached_logger_keys();
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].label, "k");
  EXPECT_TRUE(keys[0].active);
  EXPECT_EQ(active_key_label(), "k");
  // Changing keys on this thread refreshes its own cache.
  ASSERT_TRUE(list_logger_keys().create_key("m"));
  EXPECT_EQ(cached_logger_keys().size(), 2u);
  forget_cached_logger_keys();
}

TEST(KeyFromPrivateKeyBlob, Checks) {
  const auto blob = zvd::zve::key_to_blob(test_key(512, 0));
  const auto with = [&](auto change) {
    std::vector<std::uint8_t> b(blob.begin(), blob.end());
    change(b);
    return b;
  };
  const auto set_u32 = [](std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::string error;  // empty: reads
  };
  const Case cases[] = {
      {"19 bytes", std::vector<std::uint8_t>(blob.begin(), blob.begin() + 19), "not a PRIVATEKEYBLOB"},
      {"public key blob", with([](auto& b) { b[0] = 6; }), "not a PRIVATEKEYBLOB"},
      {"other magic", with([&](auto& b) { set_u32(b, 8, 0x31415352); }), "not an RSA private key blob"},
      {"1000 bits", with([&](auto& b) { set_u32(b, 12, 1000); }), "bad key length"},
      {"zero bits", with([&](auto& b) { set_u32(b, 12, 0); }), "bad key length"},
      {"truncated", with([](auto& b) { b.pop_back(); }), "truncated key blob"},
      {"top modulus byte zero", with([](auto& b) { b[20 + 63] = 0; }), "key too small"},
      {"zero private exponent",
       with([](auto& b) { std::fill(b.begin() + 20 + 64 + 160, b.begin() + 20 + 64 + 160 + 64, 0); }),
       "key too small"},
      {"512 bits", with([](auto&) {}), ""},
  };
  for (const auto& c : cases) {
    auto key = key_from_privatekeyblob(c.bytes);
    if (c.error.empty()) {
      ASSERT_TRUE(key) << c.name;
      EXPECT_EQ(key->size, 64u);
      const auto n = test_key(512, 0).numbers();
      EXPECT_TRUE(std::equal(key->modulus.begin(), key->modulus.end(), n.n.begin(), n.n.end()));
      EXPECT_TRUE(std::equal(key->private_exponent.begin(), key->private_exponent.end(), n.d.begin(), n.d.end()));
    } else {
      ASSERT_FALSE(key) << c.name;
      EXPECT_EQ(key.error(), (KeySourceError{KeySourceError::Kind::Key, c.error})) << c.name;
    }
  }
}

TEST(ExportOwnerKey, ContainerErrors) {
  Folder f;
  auto missing = export_owner_key(f.place.store(), "nothing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "key container: no key container \"nothing\" for this Linux user");
  f.put_container("a", 1024, 0);
  auto key = export_owner_key(f.place.store(), container_of("a"));
  ASSERT_TRUE(key);
  EXPECT_EQ(key->size, 128u);
  // A container whose bytes are no key cannot be exported, and its list
  // entry is dropped.
  const std::uint8_t junk[] = {1, 2, 3};
  ASSERT_TRUE(f.place.store().write(container_of("junk"), junk));
  auto bad = export_owner_key(f.place.store(), container_of("junk"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display(), "key container: the key cannot be exported");
  write_list(f.place, {{"junk", true}, {"a", false}});
  EXPECT_EQ(f.labels(), std::vector<std::string>{"a"});
}

TEST(KeyFiles, WskExportIsOwnerOnlyAndReadsBack) {
  Folder f;
  auto store = list_logger_keys(f.place);
  ASSERT_TRUE(store.create_key("a"));
  const auto path = f.tmp / "a.wsk";
  ASSERT_TRUE(store.export_key_file("a", path));
  EXPECT_EQ(mode_of(path), 0600u);
  const auto bytes = platform::atomic_file::read_file(path).value();
  auto back = zvd::zve::key_from_blob(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  ASSERT_TRUE(back);
  EXPECT_EQ(zvd::zve::modulus_base64(*back), store.keys()[0].modulus_id);
  EXPECT_EQ(back->numbers().e, (SecretBytes{0x01, 0x00, 0x01}));
  EXPECT_EQ(back->modulus_bits(), 1024u);
  if (has_openssl()) {
    const std::string cmd = "openssl rsa -inform MSBLOB -check -noout -in '" + path.string() + "' > /dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
}

TEST(KeyFiles, PemExports) {
  Folder f;
  auto store = list_logger_keys(f.place);
  ASSERT_TRUE(store.create_key("a"));
  const auto priv = f.tmp / "a.pem";
  const auto pub = f.tmp / "a_public.pem";
  ASSERT_TRUE(store.export_key_pem("a", true, priv));
  ASSERT_TRUE(store.export_key_pem("a", false, pub));
  EXPECT_EQ(mode_of(priv), 0600u);
  const auto ptext = platform::atomic_file::read_file(priv).value();
  const auto utext = platform::atomic_file::read_file(pub).value();
  EXPECT_TRUE(ptext.starts_with("-----BEGIN RSA PRIVATE KEY-----\n"));
  EXPECT_TRUE(ptext.ends_with("\n-----END RSA PRIVATE KEY-----"));
  EXPECT_TRUE(utext.starts_with("-----BEGIN PUBLIC KEY-----\n"));
  EXPECT_TRUE(utext.ends_with("\n-----END PUBLIC KEY-----"));
  if (has_openssl()) {
    EXPECT_EQ(std::system(("openssl rsa -check -noout -in '" + priv.string() + "' > /dev/null 2>&1").c_str()), 0);
    const auto out = f.tmp / "pub.txt";
    EXPECT_EQ(std::system(("openssl pkey -pubin -text -noout -in '" + pub.string() + "' > '" + out.string() +
                           "' 2>&1")
                              .c_str()),
              0);
    const auto text = platform::atomic_file::read_file(out).value();
    EXPECT_NE(text.find("Public-Key: (1024 bit)"), std::string::npos) << text;
    EXPECT_NE(text.find("Exponent: 65537"), std::string::npos) << text;
  }
}

TEST(KeyFiles, ADerOf48BytesIsOneLineOf64Characters) {
  const std::vector<std::uint8_t> der(48, 0xab);
  const auto pem = zvd::zve::pem_encode("PUBLIC KEY", der);
  const std::string begin = "-----BEGIN PUBLIC KEY-----\n";
  const std::string end = "-----END PUBLIC KEY-----";
  ASSERT_TRUE(pem.starts_with(begin));
  ASSERT_TRUE(pem.ends_with(end));
  const auto body = pem.substr(begin.size(), pem.size() - begin.size() - end.size());
  EXPECT_EQ(body.size(), 65u);
  EXPECT_EQ(body.find('\n'), 64u);
}

TEST(KeyStore, WithoutALocalFolderNothingIsWritten) {
  LoggerKeyStore store(KeyPlace{}, {});
  auto r = store.create_key("a");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "the local application-data folder is unknown");
  EXPECT_TRUE(list_logger_keys(KeyPlace{}).keys().empty());
}

}  // namespace
}  // namespace haldora_services::rsa_keys
