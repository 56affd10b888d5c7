// Credential keys in the editors: the default key, key export files read
// and written (checked against python3-cryptography), and the file jobs.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "editors/cloud/keys/keys.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/i18n.hpp"
#include "haldora_model/aes_gcm.hpp"
#include "haldora_model/credential_store.hpp"
#include "testkit/gui/fake_dialogs.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/python.hpp"
#include "testkit/temp_dir.hpp"
#include "xor_protector.hpp"

namespace cloud_keys_test {

namespace fs = std::filesystem;
namespace cs = haldora_model::credential_store;
namespace keys = haldora::editors::cloud::keys;
namespace fp = haldora::file_picker;

using haldora_test::XorProtector;

// Seals 16 bytes (hex) the way another installation's export does, or opens
// one of our export files and prints its key as hex: PBKDF2-HMAC-SHA-256 of
// the default pass phrase, AES-128-GCM over the key's Base64 text.
constexpr std::string_view kPythonHelper = R"PY(
import base64, json, os, sys
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC
def key():
    return PBKDF2HMAC(hashes.SHA256(), 16, sys.argv[2].encode(), int(sys.argv[3])).derive(sys.argv[1].encode())
mode = sys.argv[4]
if mode == "seal":
    plain = sys.argv[5].encode()
    nonce = os.urandom(12)
    sealed = base64.b64encode(nonce + AESGCM(key()).encrypt(nonce, plain, None)).decode()
    label = None if sys.argv[6] == "<null>" else sys.argv[6]
    print(json.dumps({"EncryptedKey": sealed, "Label": label}))
else:
    doc = json.load(open(sys.argv[5]))
    raw = base64.b64decode(doc["EncryptedKey"])
    opened = AESGCM(key()).decrypt(raw[:12], raw[12:], None)
    print(base64.b64decode(opened).hex(), doc["Label"])
)PY";

// Turns hex digits into padded Base64, the form in which a key stands inside an export file. It is
// written out here so that the test files do not depend on the encoder of the program being
// tested.
std::string b64_of_hex(const std::string& hex) {
  std::vector<std::uint8_t> bytes;
  // Reads two digits at a time; a single digit left at the end would be dropped.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(std::stoi(hex.substr(i, 2), nullptr, 16));
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // Joins three bytes into 24 bits, with zeros for bytes past the end. A 16-byte key leaves one
    // byte for the last round: 0xff gives 0xff0000, whose first two groups of six bits are 63 and
    // 48, so the text ends in "/w==".
    const std::uint32_t n = (bytes[i] << 16) | ((i + 1 < bytes.size() ? bytes[i + 1] : 0) << 8) |
                            (i + 2 < bytes.size() ? bytes[i + 2] : 0);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    // The third character needs a second byte and the fourth needs a third byte; otherwise "="
    // takes its place, so the length is always a multiple of four.
    out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
  }
  return out;
}

// Gives each test an empty key folder, a fake file dialog and a GUI context without a window. The
// python helper makes and opens export files independently of the program, and run_job takes a
// file job from its start to its result.
class CloudKeysTest : public ::testing::Test {
 protected:
  // The members are built before this body runs, so dialogs already exists when it is installed
  // for the whole process.
  CloudKeysTest() { fp::set_dialog_backend(dialogs); }
  // A job may still be waiting in a dialog when a test ends early. Each open dialog is cancelled
  // first, so that job can finish, and only then is the fake removed.
  ~CloudKeysTest() override {
    while (dialogs->open_now() > 0) dialogs->answer(std::nullopt);
    fp::set_dialog_backend(nullptr);
  }

  // Opens the same folder anew at each call. Keys written through one store object are therefore
  // visible through the next.
  cs::CredentialStore store() const { return cs::open_store(dir / "keys", protector); }
  // Lists what is really in the folder; a key without a label appears as an empty string.
  std::vector<std::string> labels() const {
    std::vector<std::string> out;
    for (const auto& e : cs::list_keys(dir / "keys")) out.push_back(e.label.value_or(""));
    return out;
  }

  testkit::PythonRun python(std::vector<std::string> args) const {
    const fs::path script = dir.write("keyfile.py", kPythonHelper);
    // The pass phrase, salt and iteration count are passed in from the program's own constants, so
    // the helper derives the same key without a second copy of them. They fill the first three
    // arguments; the mode, seal or open, comes fourth.
    std::vector<std::string> words{"/usr/bin/python3", script.string(), std::string(haldora_model::aes_gcm::kDefaultPassphrase),
                                   std::string(haldora_model::aes_gcm::kSalt),
                                   std::to_string(haldora_model::aes_gcm::kIterations)};
    for (auto& a : args) words.push_back(std::move(a));
    return testkit::run_command(words);
  }
  // A key export file sealing `plain` (the opened text) under `label`.
  std::string sealed_file(const std::string& plain, const std::string& label) const {
    // The label "<null>" makes the helper write a JSON null. The returned text still ends with the
    // line break that print adds, so an import has to accept one after the JSON.
    const auto run = python({"seal", plain, label});
    EXPECT_EQ(run.status, 0) << run.output;
    return run.output;
  }

  // Starts a job, waits for its file dialog, answers it with a path or, for nullopt, cancels it,
  // and polls until the result is there. T has to be default constructible for the timeout case.
  template <class T, class Inputs, class Body>
  T run_job(Inputs inputs, Body body, std::optional<fs::path> answer) {
    fp::JobSlot<T> slot;
    // Counted before the job starts, so the wait below is for this job's dialog and cannot be
    // satisfied by one from an earlier job in the same test.
    const std::size_t before = dialogs->shown().size();
    fp::spawn_job(slot, context, "Key file", true, std::move(inputs), body);
    EXPECT_TRUE(dialogs->wait_shown(before + 1));
    if (answer) {
      dialogs->answer(std::vector<fs::path>{*answer});
    } else {
      dialogs->answer(std::nullopt);
    }
    // Uses the steady clock, so a change of the system time cannot shorten or stretch the 20
    // seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      if (auto got = fp::poll_job(slot, *context)) {
        EXPECT_TRUE(got->has_value());
        // Checked for every job run through here: once its result is collected, the context must
        // count no pending job and must not be marked busy, whether the job worked, failed or was
        // cancelled.
        EXPECT_EQ(fp::shared_state(*context)->pending_jobs.load(), 0u);
        EXPECT_FALSE(fp::shared_state(*context)->busy.load());
        return std::move(**got);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "no result";
    return T{};
  }

  // Declared first and therefore destroyed last, after the objects that may still use files in it.
  testkit::TempDir dir;
  std::shared_ptr<const cs::KeyProtector> protector = std::make_shared<XorProtector>();
  std::shared_ptr<testkit::gui::FakeDialogs> dialogs = std::make_shared<testkit::gui::FakeDialogs>();
  haldora::gui::GuiContextHandle context =
      std::make_shared<haldora::gui::GuiContext>(nullptr, std::make_shared<testkit::gui::FakeRepainter>());
};

// Asks for the default key twice, as a redrawn editor would, and checks that the second call finds
// the first key instead of adding another.
TEST_F(CloudKeysTest, EmptyStoreGetsOneActiveKey1ThatLaterTicksReuse) {
  const std::optional<cs::CredentialStore> s = store();
  const auto first = keys::default_key_text(true, s);
  ASSERT_TRUE(first.has_value()) << first.error();
  // 32 hex digits, which is a key of 16 bytes.
  EXPECT_EQ(first->size(), 32u);
  const auto again = keys::default_key_text(true, s);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *first);
  const auto entries = cs::list_keys(dir / "keys");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].label, "Key1");
  EXPECT_TRUE(entries[0].active);
  // The returned text must be the stored key itself, not just something of the right length.
  EXPECT_EQ(*first, cs::read_key_text(*s, "Key1"));
  // Switched off: no key text and nothing touched.
  EXPECT_EQ(keys::default_key_text(false, std::nullopt).value(), "");
}

TEST_F(CloudKeysTest, DefaultKeyFailuresAreTheUsersTexts) {
  EXPECT_EQ(keys::default_key_text(true, std::nullopt).error(), "The credential key store is not available.");
  const std::optional<cs::CredentialStore> s = store();
  {
    // Holds the store's lock, which creating a key needs. The block ends before the next creation;
    // with the lock still held, that one would fail as busy too.
    auto held = cs::try_lock(*s);
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(keys::default_key_text(true, s).error(),
              "Cannot create a credential key: Credential keys are busy. Try again when the current key operation "
              "finishes.");
  }
  // The refused attempt must not leave a half-made key behind.
  EXPECT_TRUE(labels().empty());
  // A listed key whose file is gone cannot be read.
  ASSERT_TRUE(keys::default_key_text(true, s).has_value());
  // Removes the key files but leaves the list that names them. The call after this has to report
  // the unreadable key and not quietly make a new one, which would change the key in use.
  for (const auto& entry : fs::directory_iterator(dir / "keys")) {
    if (entry.path().extension() == ".bin") fs::remove(entry.path());
  }
  EXPECT_EQ(keys::default_key_text(true, s).error(), "The default credential key cannot be read.");
}

TEST_F(CloudKeysTest, ImportLabelsFromFileThenDefaultThenKeyWithCounters) {
  // All rows import these same bytes. Repeating a key is allowed; only the labels have to differ.
  const std::string key_b64 = b64_of_hex("00112233445566778899aabbccddeeff");
  struct Case {
    std::string label;
    std::string default_label;
    std::string stored;
  };
  // The rows build on each other, as the store keeps what earlier ones imported. "  fleet " is
  // trimmed and clashes with "Fleet" regardless of case, so it becomes fleet_1 with its own
  // spelling; "FLEET" then finds 1 taken and becomes FLEET_2. A blank or null label falls back to
  // the trimmed default, and if that is blank too, to "Key" and then "Key_1".
  const Case cases[] = {
      {"Fleet", "stem", "Fleet"},
      {"  fleet ", "stem", "fleet_1"},  // same letters in another case
      {"FLEET", "stem", "FLEET_2"},
      {"   ", "  truck-7 ", "truck-7"},
      {"<null>", "", "Key"},
      {"", " ", "Key_1"},
  };
  const cs::CredentialStore s = store();
  for (const Case& c : cases) {
    const auto got = keys::import_key_json(s, sealed_file(key_b64, c.label), c.default_label);
    ASSERT_TRUE(got.has_value()) << c.label << ": " << got.error();
    EXPECT_EQ(got->label, c.stored) << c.label;
    EXPECT_EQ(got->key_id.size(), 32u);
    // Reading back by the stored label shows that the key went in under exactly that name.
    EXPECT_EQ(cs::read_key_text(s, c.stored), "00112233445566778899aabbccddeeff") << c.label;
  }
  // An import is never made the active key.
  for (const auto& e : cs::list_keys(dir / "keys")) EXPECT_FALSE(e.active) << *e.label;
}

TEST_F(CloudKeysTest, ImportRefusesWhatIsNotASixteenByteKeyFile) {
  const cs::CredentialStore s = store();
  struct Case {
    std::string name;
    std::string bytes;
    std::string reason;
  };
  // The rows fail at successive stages. The first five are no usable key file, the 15 and 32 byte
  // keys are sealed correctly and fail only on their length, and the last one fails when the seal
  // is opened. Even 32 bytes, a valid length for AES in general, is refused, because only 16 are
  // accepted here.
  const std::vector<Case> cases = {
      {"not JSON", "EncryptedKey", "Invalid key file."},
      {"an array", "[1]", "Invalid key file."},
      {"null key", R"({"EncryptedKey":null,"Label":"A"})", "Invalid key file."},
      {"no key", R"({"Label":"A"})", "Invalid key file."},
      {"blank key", R"({"EncryptedKey":"  ","Label":"A"})", "Invalid key file."},
      {"15 bytes", sealed_file(b64_of_hex("00112233445566778899aabbccddee"), "A"), "Invalid AES key length."},
      {"32 bytes", sealed_file(b64_of_hex(std::string(64, 'a')), "A"), "Invalid AES key length."},
      {"wrong seal", R"({"EncryptedKey":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA","Label":"A"})",
       "AES-GCM authentication failed."},
  };
  for (const Case& c : cases) {
    const auto got = keys::import_key_json(s, c.bytes, "stem");
    ASSERT_FALSE(got.has_value()) << c.name;
    EXPECT_EQ(got.error(), "Failed to import key.\n" + c.reason) << c.name;
  }
  // None of the refused files may have added a key, not even those that were opened before being
  // refused.
  EXPECT_TRUE(labels().empty());
  // Spaces and line breaks inside the opened Base64 text are ignored.
  const std::string b64 = b64_of_hex("ffeeddccbbaa99887766554433221100");
  // Cuts the 24 characters after the eighth and puts a space, a line break and a tab between the
  // halves. The key read back must still be the original.
  const auto spaced = keys::import_key_json(s, sealed_file(b64.substr(0, 8) + " \r\n\t" + b64.substr(8), "S"), "");
  ASSERT_TRUE(spaced.has_value()) << spaced.error();
  EXPECT_EQ(cs::read_key_text(s, "S"), "ffeeddccbbaa99887766554433221100");
  // The store's lock is only tried.
  auto held = cs::try_lock(s);
  // The file is sound and its label is free, so the held lock is the only thing that can stop this
  // import. It is refused at once and does not wait for the lock.
  EXPECT_EQ(keys::import_key_json(s, sealed_file(b64, "B"), "").error(),
            "Failed to import key.\nCredential keys are busy. Try again when the current key operation finishes.");
}

TEST_F(CloudKeysTest, ImportFromAPathTakesTheStemAndReadsOnlySmallRegularFiles) {
  const cs::CredentialStore s = store();
  // The label inside is empty, so the file name has to supply it. Only the last extension is cut
  // off: truck.7.key gives truck.7.
  const fs::path file = dir.write("truck.7.key", sealed_file(b64_of_hex("0102030405060708090a0b0c0d0e0f10"), ""));
  const auto got = keys::import_key_file(s, file);
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(got->label, "truck.7");
  EXPECT_EQ(got->key_text.view(), "0102030405060708090a0b0c0d0e0f10");
  // A name that begins with its only dot has no extension, so all of it is kept.
  EXPECT_EQ(keys::file_stem_label(dir / ".hidden"), ".hidden");
  // The byte 0xff is not valid UTF-8 and becomes the replacement character, EF BF BD, while the
  // "a" after it stays. The expected literal is split in two because "a" is a hex digit and would
  // otherwise be read as part of the \xBD escape.
  EXPECT_EQ(keys::file_stem_label(fs::path("a/b/\xff\x61.json")), "\xEF\xBF\xBD" "a");
  // A path that ends in a slash has no file name, so the label is empty.
  EXPECT_EQ(keys::file_stem_label(fs::path("folder/")), "");

  fs::create_directories(dir / "folder.json");
  EXPECT_FALSE(keys::import_key_file(s, dir / "folder.json").has_value());
  // One byte over the limit. Together with the folder and the missing file it covers the cases
  // that have to be refused before the contents matter.
  const fs::path big = dir.write("big.json", std::string(keys::kMaxKeyFileBytes + 1, ' '));
  EXPECT_FALSE(keys::import_key_file(s, big).has_value());
  EXPECT_FALSE(keys::import_key_file(s, dir / "missing.json").has_value());
  // Still just the first key, so none of the three refused paths left anything in the store.
  EXPECT_EQ(labels(), std::vector<std::string>{"truck.7"});
}

TEST_F(CloudKeysTest, ExportThenImportGivesTheSameBytesUnderANewId) {
  keys::KeyExportData data;
  // Sixteen bytes with a zero in the middle and values above 0x7f, which would show a key cut
  // short at the zero or bytes widened with their sign.
  const std::vector<std::uint8_t> bytes{9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0xff, 0xfe, 0xfd, 0xfc, 0xfb, 0xfa};
  data.key.assign(bytes.begin(), bytes.end());
  data.label = "Shared";
  const fs::path target = dir / "shared.json";
  // With key data and no store the job exports; further down, with a store and no data, it
  // imports. The number at the end is handed back as the tag, so a caller can match a result to
  // its request.
  auto exported = run_job<keys::KeyFileJobResult>(keys::KeyFileJobInput{{}, std::move(data), std::nullopt, 7},
                                                  &keys::key_file_job, target);
  EXPECT_TRUE(std::holds_alternative<keys::KeyFileExported>(exported.outcome));
  EXPECT_EQ(exported.tag, 7);
  EXPECT_EQ(dialogs->shown().back().op, testkit::gui::FakeDialogs::Op::SaveFile);
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The mask keeps only the permission bits. 0600 means that only the owner can read or write the
  // file, which matters because the pass phrase that opens it is the default one.
  EXPECT_EQ(st.st_mode & 0777, 0600);
  // Another program opens it with the default pass phrase.
  const auto opened = python({"open", target.string()});
  // The key in hex, a space, the label and the line break from print. This shows that the export
  // can be read by an independent implementation.
  EXPECT_EQ(opened.output, "09080706050403020100fffefdfcfbfa Shared\n");

  auto imported = run_job<keys::KeyFileJobResult>(keys::KeyFileJobInput{{}, std::nullopt, store(), 3},
                                                  &keys::key_file_job, target);
  const auto* got = std::get_if<keys::KeyFileImported>(&imported.outcome);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(imported.tag, 3);
  EXPECT_EQ(got->label, "Shared");
  EXPECT_EQ(got->key_text.view(), "09080706050403020100fffefdfcfbfa");
  EXPECT_EQ(dialogs->shown().back().op, testkit::gui::FakeDialogs::Op::OpenFile);

  auto second = run_job<keys::KeyFileJobResult>(keys::KeyFileJobInput{{}, std::nullopt, store(), 0},
                                                &keys::key_file_job, target);
  const auto* again = std::get_if<keys::KeyFileImported>(&second.outcome);
  ASSERT_NE(again, nullptr);
  // Importing the same file again is allowed and makes a second key with a counter in its label.
  // The ids differ as well, so an id does not follow from the key's bytes.
  EXPECT_EQ(again->label, "Shared_1");
  EXPECT_NE(again->key_id, got->key_id);
}

// The cloud step's credential key (.wck) is checked before it is kept: a
// file that cannot be read, a file of another kind and a key of the wrong
// length each say why, and only a sound key reaches the store.
TEST_F(CloudKeysTest, TheCloudStepChecksTheChosenKeyFile) {
  keys::KeyExportData data;
  data.key.assign(16, 0x5A);
  data.label = "Fleet";
  // Makes the file's text directly, without a job or a dialog, so the chosen file is exactly what
  // an export contains.
  const auto sound = keys::export_key_text(data);
  ASSERT_TRUE(sound) << sound.error();
  const fs::path good = dir.write("fleet.wck", *sound);
  fs::create_directories(dir / "folder.wck");
  const fs::path other = dir.write("other.wck", "[1, 2, 3]");
  const fs::path big = dir.write("big.wck", std::string(keys::kMaxKeyFileBytes + 1, ' '));
  // Two kinds of failure are told apart: a file that could not be loaded is named by its path,
  // while one that was loaded but is no key gets the import text with its reason.
  const std::string failed = std::string(keys::kImportFailed) + "\n";
  struct Case {
    const char* name;
    fs::path chosen;
    std::string starts;  // of the failure; empty: imported
  };
  // The sound key has to stay last, because every refused row expects the store to be empty and
  // all rows share one folder.
  const Case cases[] = {
      {"missing", dir / "missing.wck", "Could not load " + (dir / "missing.wck").string() + ": "},
      {"a folder", dir / "folder.wck", "Could not load " + (dir / "folder.wck").string() + ": "},
      {"too big", big, "Could not load " + big.string() + ": "},
      {"not a key file", other, failed + std::string(keys::kInvalidFile)},
      {"a sound key", good, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    keys::CloudStepFileInput input;
    input.store = store();
    auto result = run_job<keys::CloudStepFileResult>(std::move(input), &keys::cloud_step_file_job, c.chosen);
    if (c.starts.empty()) {
      const auto* imported = std::get_if<keys::CloudStepImported>(&result);
      ASSERT_NE(imported, nullptr);
      EXPECT_FALSE(imported->key_id.empty());
      // The label comes from inside the file, "Fleet", and not from the file name fleet.wck.
      EXPECT_EQ(labels(), std::vector<std::string>{"Fleet"});
    } else {
      const auto* refused = std::get_if<keys::CloudStepFailed>(&result);
      ASSERT_NE(refused, nullptr);
      // Only the beginning is compared, since a load failure goes on with a reason from the
      // system.
      EXPECT_TRUE(refused->message.starts_with(c.starts)) << refused->message;
      EXPECT_TRUE(labels().empty());
    }
  }
}

// A key file job started in the Chinese program hands back its failure as
// a text the panel writes out when it shows it: Chinese while Chinese shows,
// English after a switch, the reasons of the system as they came.
TEST_F(CloudKeysTest, KeyFileFailuresReadInTheLanguageShown) {
  namespace i18n = haldora::i18n;
  const auto not_a_key = dir / "not-a-key.json";
  // The temporary stream is closed at the end of this statement, so the text is on disk before a
  // job reads it.
  std::ofstream(not_a_key) << "[1, 2]";
  const struct {
    const char* name;
    std::optional<cs::CredentialStore> store;
    fs::path file;
    std::string chinese, english;
  } cases[] = {
      {"no store", std::nullopt, dir / "x.json", "此电脑上没有密钥库。", "No key store on this PC."},
      {"not a key file", store(), not_a_key, "导入密钥失败。\n密钥文件无效。", "Failed to import key.\nInvalid key file."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared outside the block so that the result outlives the Chinese guard and can be written
    // out in both languages.
    std::optional<keys::KeyFileJobResult> got;
    {
      const i18n::LanguageGuard chinese(i18n::UiLanguage::Chinese);
      got = run_job<keys::KeyFileJobResult>(keys::KeyFileJobInput{{}, std::nullopt, c.store, 1}, &keys::key_file_job,
                                            c.file);
    }
    const auto* failed = std::get_if<keys::KeyFileFailed>(&got->outcome);
    ASSERT_TRUE(failed);
    {
      const i18n::LanguageGuard chinese(i18n::UiLanguage::Chinese);
      EXPECT_EQ(failed->message.str(), c.chinese);
    }
    // The guard is gone here, and the same message object now gives English. A job that stored
    // finished text would still show the Chinese it started with.
    EXPECT_EQ(failed->message.str(), c.english);
  }
}

TEST_F(CloudKeysTest, KeyFileJobOutcomesWithoutAFileOrAStore) {
  // Closing the dialog without a choice is an outcome of its own and not a failure, so there is no
  // error text to show.
  auto cancelled = run_job<keys::KeyFileJobResult>(keys::KeyFileJobInput{{}, std::nullopt, store(), 1},
                                                   &keys::key_file_job, std::nullopt);
  EXPECT_TRUE(std::holds_alternative<keys::KeyFileCancelled>(cancelled.outcome));
  // x.json is never created, but the message is about the missing store and not about the file.
  auto no_store = run_job<keys::KeyFileJobResult>(keys::KeyFileJobInput{{}, std::nullopt, std::nullopt, 1},
                                                  &keys::key_file_job, dir / "x.json");
  ASSERT_TRUE(std::holds_alternative<keys::KeyFileFailed>(no_store.outcome));
  EXPECT_EQ(std::get<keys::KeyFileFailed>(no_store.outcome).message, "No key store on this PC.");
  keys::KeyExportData data;
  data.key.assign(16, 1);
  // The folders no/such do not exist and the export does not make them, so writing fails. Only the
  // first line of the text is compared, as the rest is the reason for the failure.
  auto unwritable = run_job<keys::KeyFileJobResult>(keys::KeyFileJobInput{{}, std::move(data), std::nullopt, 1},
                                                    &keys::key_file_job, dir / "no" / "such" / "k.json");
  ASSERT_TRUE(std::holds_alternative<keys::KeyFileFailed>(unwritable.outcome));
  EXPECT_TRUE(std::get<keys::KeyFileFailed>(unwritable.outcome).message.english().starts_with("Failed to export key.\n"));
}

TEST_F(CloudKeysTest, CloudStepJobSavesConfigurationsAndImportsKeys) {
  const fs::path target = dir / "config.zvc";
  // The leading true selects saving; the calls with false import a key. Both go through the same
  // job function.
  auto saved = run_job<keys::CloudStepFileResult>(
      keys::CloudStepFileInput{true, {}, keys::CloudStepSaveData{{1, 2, 3}, "  fleet/truck7 "}, std::nullopt},
      &keys::cloud_step_file_job, target);
  // The folder text "  fleet/truck7 " is trimmed and joined with the chosen file's name, which
  // gives fleet/truck7/config.zvc.
  EXPECT_EQ(std::get<keys::CloudStepSaved>(saved).message,
            "Saved " + target.string() + ". Upload it as fleet/truck7/config.zvc in the logger's bucket.");
  // The three bytes must arrive unchanged, with nothing added around them.
  EXPECT_EQ(testkit::TempDir::read(target), std::string("\x01\x02\x03"));
  auto not_saved = run_job<keys::CloudStepFileResult>(
      keys::CloudStepFileInput{true, {}, keys::CloudStepSaveData{{1}, "b"}, std::nullopt}, &keys::cloud_step_file_job,
      std::nullopt);
  // A cancelled save still counts as saved but carries no message, so nothing is reported. A
  // cancelled import, just below, is a failure with its own text.
  EXPECT_EQ(std::get<keys::CloudStepSaved>(not_saved).message, std::nullopt);

  auto none = run_job<keys::CloudStepFileResult>(keys::CloudStepFileInput{false, {}, std::nullopt, store()},
                                                 &keys::cloud_step_file_job, std::nullopt);
  EXPECT_EQ(std::get<keys::CloudStepFailed>(none).message, "No key chosen.");
  // Thirty-two sevens are sixteen bytes of 0x77, a valid key. The empty label lets the file name
  // supply imu-key.
  const fs::path file = dir.write("imu-key.json", sealed_file(b64_of_hex(std::string(32, '7')), ""));
  auto no_store = run_job<keys::CloudStepFileResult>(keys::CloudStepFileInput{false, {}, std::nullopt, std::nullopt},
                                                     &keys::cloud_step_file_job, file);
  EXPECT_EQ(std::get<keys::CloudStepFailed>(no_store).message,
            "The credential key store is not available on this PC.");
  auto imported = run_job<keys::CloudStepFileResult>(keys::CloudStepFileInput{false, {}, std::nullopt, store()},
                                                     &keys::cloud_step_file_job, file);
  ASSERT_TRUE(std::holds_alternative<keys::CloudStepImported>(imported));
  // Exactly one key, so the cancelled import and the one without a store added nothing.
  EXPECT_EQ(labels(), std::vector<std::string>{"imu-key"});
}

}  // namespace cloud_keys_test
