/*
 * Moves credential keys between the key store and export files, and makes a default key when the
 * store has none. An import runs from JSON through decryption, Base64 and a length check before
 * the store is locked and the key added; an export seals the bytes and renders JSON. The two job
 * functions wrap this in a native dialog and share one sequence: show the dialog, drop the busy
 * handle, do the file work, release the ticket, send one result. Errors travel as text, an
 * import's as two lines that the key file job splits for lookup.
 */
#include "editors/cloud/keys/keys.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <utility>

#include "fenwyr_core/base64.hpp"
#include "fenwyr_core/unicode.hpp"
#include "haldora_model/aes_gcm.hpp"
#include "platform/atomic_file.hpp"
#include "platform/random.hpp"

namespace haldora::editors::cloud::keys {

namespace cs = haldora_model::credential_store;
namespace aes = haldora_model::aes_gcm;

namespace {

// Wipes a fixed-size key when it goes out of scope.
struct KeyBytes {
  cs::Key bytes{};
  KeyBytes() = default;
  KeyBytes(const KeyBytes&) = delete;
  KeyBytes& operator=(const KeyBytes&) = delete;
  ~KeyBytes() { platform::key_store::wipe(bytes.data(), bytes.size()); }
};

void wipe_vector(std::vector<std::uint8_t>& bytes) {
  platform::key_store::wipe(bytes.data(), bytes.capacity());
  bytes.clear();
}

// A failure made of English sentences, one a line (ours or a library's),
// each looked up when shown.
i18n::Text sentence_lines(std::string_view text) {
  std::vector<i18n::Text> lines;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(i18n::Text::known(std::string(text.substr(start, end - start))));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines.size() == 1 ? std::move(lines.front()) : i18n::Text::join(std::move(lines), "\n");
}

// Heading and reason stand on separate lines because sentence_lines looks each line up on its own,
// for example "Failed to import key." above "Invalid key file.".
std::string import_failure(std::string_view reason) {
  std::string text(kImportFailed);
  text += '\n';
  text += reason;
  return text;
}

bool blank(std::string_view text) { return fenwyr_core::unicode::trim(text).empty(); }

// The label itself when no listed label has its upper-case form, else the
// first "label_N" that none has.
std::string free_label(const std::vector<cs::CredentialKeyEntry>& entries, const std::string& label) {
  // Entries without a label never clash. With "SITE" and "site_1" listed, "Site" is taken,
  // "Site_1" too, and the result is "Site_2"; the list is finite, so the search ends.
  auto taken = [&](const std::string& candidate) {
    return std::ranges::any_of(entries, [&](const cs::CredentialKeyEntry& e) {
      return e.label && cs::same_label(*e.label, candidate);
    });
  };
  if (!taken(label)) return label;
  for (std::size_t n = 1;; ++n) {
    std::string candidate = label + "_" + std::to_string(n);
    if (!taken(candidate)) return candidate;
  }
}

// Invalid UTF-8 sequences become U+FFFD, one per offending byte.
std::string lossy_utf8(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    const auto c = static_cast<unsigned char>(in[i]);
    // The lead byte sets the length and the smallest code point that needs it. A stray
    // continuation byte, or one from 0xF8 up, matches no branch and leaves length 0, which counts
    // as invalid.
    std::size_t length = 0;
    std::uint32_t lowest = 0;
    if (c < 0x80) {
      length = 1;
    } else if ((c & 0xE0) == 0xC0) {
      length = 2, lowest = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3, lowest = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4, lowest = 0x10000;
    }
    bool good = length != 0 && i + length <= in.size();
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
    // For E2 82 AC the code goes 0x2, 0x82, 0x20AC.
    std::uint32_t code = length == 1 ? c : (c & (0x7F >> length));
    for (std::size_t k = 1; good && k < length; ++k) {
      const auto next = static_cast<unsigned char>(in[i + k]);
      if ((next & 0xC0) != 0x80) good = false;
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are refused though their bits are well
    // formed: C0 80 decodes to 0, below the 0x80 that two bytes require.
    if (good && length > 1 && (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))) good = false;
    if (good) {
      out.append(in.substr(i, length));
      i += length;
    } else {
      out += "\xEF\xBF\xBD";
      // Only one byte is skipped, so the rest is examined afresh: E2 82 41 gives two replacement
      // characters and then "A".
      ++i;
    }
  }
  return out;
}

std::expected<void, std::string> write_owner_only(const std::filesystem::path& path, std::string_view text) {
  auto written = platform::atomic_file::write_file(path, text, platform::atomic_file::FileMode::OwnerOnly);
  if (!written) return std::unexpected(written.error().message());
  return {};
}

}  // namespace

// Success with an empty text means the option is off; when it is on, an empty text from the store
// is turned into an error, so callers can tell the two apart.
std::expected<std::string, std::string> default_key_text(bool on, const std::optional<CredentialStore>& store) {
  if (!on) return std::string();
  if (!store) return std::unexpected(std::string(kNoStore));
  std::string label;
  {
    // One lock spans the lookup and the add, so no other holder of it can add a key in between.
    // The block ends it before the key text is read.
    auto guard = cs::try_lock(*store);
    if (!guard) return std::unexpected(std::string(kCannotCreate) + guard.error().text());
    // The key text is fetched by label further down, so an active key without a label is treated
    // like none and a new key is made.
    if (auto active = cs::active_key(store->folder); active && active->label) {
      label = *active->label;
    } else {
      KeyBytes key;
      if (auto filled = platform::random::fill_os_random(key.bytes); !filled) {
        return std::unexpected(std::string(kCannotCreate) + filled.error());
      }
      auto added = cs::add_key(*store, kDefaultKeyLabel, key.bytes, true);
      if (!added) return std::unexpected(std::string(kCannotCreate) + added.error().text());
      label = added->label.value_or(std::string(kDefaultKeyLabel));
    }
  }
  std::string text = cs::read_key_text(*store, label);
  if (text.empty()) return std::unexpected(std::string(kUnreadable));
  return text;
}

std::expected<ImportedKey, std::string> import_key_json(const CredentialStore& store, std::string_view bytes,
                                                        std::string_view default_label) {
  const nlohmann::json file = nlohmann::json::parse(bytes, nullptr, false);
  if (file.is_discarded() || !file.is_object()) return std::unexpected(import_failure(kInvalidFile));
  const auto sealed = file.find("EncryptedKey");
  if (sealed == file.end() || !sealed->is_string() || blank(sealed->get_ref<const std::string&>())) {
    return std::unexpected(import_failure(kInvalidFile));
  }
  std::string file_label;
  if (const auto member = file.find("Label"); member != file.end() && member->is_string()) {
    file_label = member->get<std::string>();
  }

  auto export_key = aes::derive_key(aes::kDefaultPassphrase);
  if (!export_key) return std::unexpected(import_failure(export_key.error().text()));
  auto opened = aes::decrypt(sealed->get_ref<const std::string&>(), *export_key);
  platform::key_store::wipe(export_key->data(), export_key->size());
  if (!opened) return std::unexpected(import_failure(opened.error().text()));
  // Whitespace is removed so that Base64 text broken into lines still decodes.
  std::erase_if(*opened, [](char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; });
  auto decoded = fenwyr_core::base64::decode(*opened);
  wipe_string(*opened);
  if (!decoded) return std::unexpected(import_failure("The key is not valid Base64 text."));
  if (decoded->size() != 16) {
    wipe_vector(*decoded);
    return std::unexpected(import_failure(kInvalidLength));
  }
  KeyBytes key;
  std::copy(decoded->begin(), decoded->end(), key.bytes.begin());
  wipe_vector(*decoded);

  // A blank label in the file yields to default_label; if that trims to nothing as well, "Key" is
  // used. A Label that is not a string was skipped above and counts as blank.
  std::string label(fenwyr_core::unicode::trim(blank(file_label) ? default_label : std::string_view(file_label)));
  if (label.empty()) label = kFallbackLabel;

  // Held to the return, so that the label found free is still free when the key is added under it.
  // A lock that cannot be had is reported as an import failure.
  auto guard = cs::try_lock(store);
  if (!guard) return std::unexpected(import_failure(guard.error().text()));
  label = free_label(cs::list_keys(store.folder), label);
  auto added = cs::add_key(store, label, key.bytes, false);
  if (!added) return std::unexpected(import_failure(added.error().text()));
  return ImportedKey{added->key_id.value_or(std::string()), std::move(label)};
}

// Only the last extension goes: "site.key.json" becomes "site.key".
std::string file_stem_label(const std::filesystem::path& path) {
  if (!path.has_filename()) return {};
  return lossy_utf8(path.filename().stem().string());
}

std::expected<ImportedKeyFile, std::string> import_key_file(const CredentialStore& store,
                                                            const std::filesystem::path& path) {
  const std::string default_label = file_stem_label(path);
  auto bytes = platform::atomic_file::read_regular_file(path, kMaxKeyFileBytes);
  if (!bytes) return std::unexpected(bytes.error().message());
  auto imported = import_key_json(store, *bytes, default_label);
  wipe_string(*bytes);
  if (!imported) return std::unexpected(std::move(imported.error()));
  ImportedKeyFile result;
  // Reads by the label actually stored, which may carry a suffix. The key is already in the store
  // here, so a failed read reports an error without undoing the import.
  result.key_text = SecretText(cs::read_key_text(store, imported->label));
  if (result.key_text.empty()) return std::unexpected(std::string(kReadBackFailed));
  result.key_id = std::move(imported->key_id);
  result.label = std::move(imported->label);
  return result;
}

std::expected<std::string, std::string> export_key_text(const KeyExportData& data) {
  if (data.key.size() != 16) return std::unexpected(std::string(kInvalidLength));
  KeyBytes key;
  std::copy(data.key.begin(), data.key.end(), key.bytes.begin());
  auto sealed = aes::encrypt_with_default_passphrase(data.label, key.bytes);
  if (!sealed) return std::unexpected(sealed.error().text());
  return cs::key_export_json({std::move(sealed->encrypted_key), data.label});
}

void key_file_job(file_picker::JobArgs<KeyFileJobInput, KeyFileJobResult> args) {
  KeyFileJobInput& in = args.inputs;
  const bool exporting = in.export_data.has_value();
  std::optional<std::filesystem::path> chosen =
      exporting ? file_picker::save_file(std::move(in.dialog)) : file_picker::pick_file(std::move(in.dialog));
  args.busy.reset();
  KeyFileJobResult result;
  result.tag = in.tag;
  if (!chosen) {
    result.outcome = KeyFileCancelled{};
  } else if (!exporting) {
    if (!in.store) {
      result.outcome = KeyFileFailed{i18n::Text::tr(kNoKeyStoreHere)};
    } else if (auto imported = import_key_file(*in.store, *chosen)) {
      result.outcome = KeyFileImported{std::move(imported->key_id), std::move(imported->key_text),
                                       std::move(imported->label)};
    } else {
      result.outcome = KeyFileFailed{sentence_lines(imported.error())};
    }
  } else {
    // A failed sealing is passed on as the write's error, so one branch below reports both and no
    // file is written for it.
    auto text = export_key_text(*in.export_data);
    std::expected<void, std::string> written =
        text ? write_owner_only(*chosen, *text) : std::expected<void, std::string>(std::unexpected(text.error()));
    if (written) {
      result.outcome = KeyFileExported{};
    } else {
      result.outcome =
          KeyFileFailed{i18n::Text::join({i18n::Text::tr(kExportFailed), i18n::Text::known(written.error())}, "\n")};
    }
  }
  in.export_data.reset();
  args.ticket.release();
  args.sender.send(std::move(result));
}

void cloud_step_file_job(file_picker::JobArgs<CloudStepFileInput, CloudStepFileResult> args) {
  // save_dialog picks the dialog but save picks the branch, so a caller sets both for a save. A
  // cancelled save counts as saved without a message, while a cancelled import is a failure with a
  // text.
  CloudStepFileInput& in = args.inputs;
  std::optional<std::filesystem::path> chosen =
      in.save_dialog ? file_picker::save_file(std::move(in.dialog)) : file_picker::pick_file(std::move(in.dialog));
  args.busy.reset();
  CloudStepFileResult result;
  if (in.save) {
    if (!chosen) {
      result = CloudStepSaved{};
    } else {
      const std::string_view bytes(reinterpret_cast<const char*>(in.save->bytes.data()), in.save->bytes.size());
      // A configuration carries the account's credentials: owner-only.
      if (auto written = write_owner_only(*chosen, bytes)) {
        result = CloudStepSaved{"Saved " + chosen->string() + ". Upload it as " +
                                std::string(fenwyr_core::unicode::trim(in.save->bucket_folder)) +
                                "/config.zvc in the logger's bucket."};
      } else {
        result = CloudStepFailed{"Could not save " + chosen->string() + ": " + written.error()};
      }
    }
  } else if (!chosen) {
    result = CloudStepFailed{std::string(kNoKeyChosen)};
  } else {
    auto bytes = platform::atomic_file::read_regular_file(*chosen, kMaxKeyFileBytes);
    if (!bytes) {
      result = CloudStepFailed{"Could not load " + chosen->string() + ": " + bytes.error().message()};
    } else if (!in.store) {
      result = CloudStepFailed{std::string(kNoStoreOnPc)};
    } else {
      std::string label = file_stem_label(*chosen);
      if (!chosen->has_filename()) label = kImportedLabel;
      auto imported = import_key_json(*in.store, *bytes, label);
      if (imported) {
        result = CloudStepImported{std::move(imported->key_id)};
      } else {
        result = CloudStepFailed{std::move(imported.error())};
      }
    }
    // Reached after success, a failed import and a missing store alike, so the file's contents are
    // wiped in each case.
    if (bytes) wipe_string(*bytes);
  }
  args.ticket.release();
  args.sender.send(std::move(result));
}

}  // namespace haldora::editors::cloud::keys
