/*
 * Loads four account lists from one folder, mends them, writes back what changed and can switch on
 * the protection of stored passwords. Loading keeps each file's decoded value beside its list and
 * takes a snapshot before the repairs, so that the save at its end sees them as changes. Saving
 * compares each list with the snapshot, lays the records over the stored objects and renews both
 * after a successful write. A file that could not be read is marked and never written over by a
 * save. Protecting the passwords makes backups and then goes through the same save with the files
 * marked for writing.
 */
#include "haldora_model/accounts/store.hpp"

#include <algorithm>
#include <utility>

#include "fenwyr_core/unicode.hpp"
#include "grobuf/records/list.hpp"
#include "haldora_model/accounts/encoding.hpp"
#include "platform/atomic_file.hpp"
#include "platform/system_names.hpp"

namespace haldora_model::accounts {
namespace {

namespace fs = std::filesystem;
namespace codec = grobuf::codec;
using grobuf::hash::MemberName;
using platform::atomic_file::FileMode;

// What differs between the four files.
template <class T>
struct FileKind;

template <>
struct FileKind<CloudAccount> {
  static constexpr std::size_t index = kCloudFile;
  static constexpr bool has_password = true;
  // The member of each stored object that load_file opens and save_file protects.
  static constexpr MemberName password = "SecretKey";
  static auto read(const codec::GroValue& v) { return encoding::read_cloud_account(v); }
  // earlier is the stored object that the record goes over and previous the record decoded from
  // it; both are null for a record without a stored counterpart.
  static codec::GroValue write(const CloudAccount& a, const codec::GroValue* earlier, const CloudAccount* previous) {
    return encoding::write_cloud_account(a, earlier, previous);
  }
  // The text by which save_file matches a record with its stored object.
  static std::string key(const CloudAccount& a) { return a.label; }
  static auto& list(AccountStore& s) { return s.cloud_accounts; }
  static auto& list(AccountLists& s) { return s.cloud_accounts; }
};

template <>
struct FileKind<FtpAccount> {
  static constexpr std::size_t index = kFtpFile;
  static constexpr bool has_password = true;
  static constexpr MemberName password = "Pass";
  static auto read(const codec::GroValue& v) { return encoding::read_ftp_account(v); }
  static codec::GroValue write(const FtpAccount& a, const codec::GroValue* earlier, const FtpAccount* previous) {
    return encoding::write_ftp_account(a, earlier, previous);
  }
  static std::string key(const FtpAccount& a) { return a.label; }
  static auto& list(AccountStore& s) { return s.ftp_accounts; }
  static auto& list(AccountLists& s) { return s.ftp_accounts; }
};

template <>
struct FileKind<MobileAccount> {
  static constexpr std::size_t index = kMobileFile;
  static constexpr bool has_password = false;
  // Never used at run time, but save_file tests has_password in a plain if, so the call that names
  // this member must still compile.
  static constexpr MemberName password = "";
  static auto read(const codec::GroValue& v) { return encoding::read_mobile_account(v); }
  static codec::GroValue write(const MobileAccount& a, const codec::GroValue* earlier,
                               const MobileAccount* previous) {
    return encoding::write_mobile_account(a, earlier, previous);
  }
  static std::string key(const MobileAccount& a) { return a.label; }
  static auto& list(AccountStore& s) { return s.mobile_settings; }
  static auto& list(AccountLists& s) { return s.mobile_settings; }
};

template <>
struct FileKind<WifiNetwork> {
  static constexpr std::size_t index = kWifiFile;
  static constexpr bool has_password = false;
  static constexpr MemberName password = "";
  static auto read(const codec::GroValue& v) { return encoding::read_wifi_network(v); }
  static codec::GroValue write(const WifiNetwork& n, const codec::GroValue* earlier, const WifiNetwork* previous) {
    return encoding::write_wifi_network(n, earlier, previous);
  }
  // A network without a name is matched under the empty text.
  static std::string key(const WifiNetwork& n) { return n.name.value_or(""); }
  static auto& list(AccountStore& s) { return s.wifi_networks; }
  static auto& list(AccountLists& s) { return s.wifi_networks; }
};

std::string not_shown(const fs::path& path, const std::string& error) {
  return path.string() + ": " + error + ". The saved accounts in it are not shown; the file is kept.";
}

// What the passwords of one file looked like on disk. load_store derives from it whether
// protection is on and which file needs writing again; files without passwords leave both false.
struct LoadFacts {
  bool held_protected = false;
  bool held_plain = false;
};

// Reads one file into its list; problems become notices.
template <class T>
LoadFacts load_file(AccountStore& store) {
  using K = FileKind<T>;
  LoadFacts facts;
  const fs::path path = *store.folder / kAccountFileNames[K::index];
  auto bytes = platform::atomic_file::read_file(path);
  if (!bytes) {
    // A missing file is the normal start: no notice and no mark, so a later save may create it.
    if (bytes.error() != std::errc::no_such_file_or_directory) {
      store.notices.push_back(path.string() + ": " + bytes.error().message());
      // The mark keeps save_file from replacing a file whose contents never reached the list.
      store.unreadable[K::index] = true;
    }
    return facts;
  }
  auto value = codec::from_bytes(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
  if (!value) {
    store.notices.push_back(not_shown(path, value.error().text()));
    store.unreadable[K::index] = true;
    return facts;
  }
  if constexpr (K::has_password) {
    // Must come before the records are read below, since they are decoded from this same value.
    const auto opened = encoding::open_protected_passwords(*value, K::password);
    facts.held_protected = opened.held_protected;
    facts.held_plain = opened.held_plain;
    // A password that can't be opened costs only a notice; the accounts are still loaded and the
    // file isn't marked unreadable.
    if (opened.failed != 0) {
      store.notices.push_back(path.string() + ": " + std::to_string(opened.failed) +
                              " protected password(s) could not be opened (they were saved by another " +
                              std::string(platform::system_names::kUser) + " or on another PC). Enter them again.");
    }
  }
  const auto* array = value->template get<codec::Array>();
  if (array == nullptr) {
    const codec::GroBufError error = codec::GroBufError::Expected{"array", value->code()};
    store.notices.push_back(not_shown(path, error.text()));
    store.unreadable[K::index] = true;
    return facts;
  }
  // Gathered apart from the store, so that one bad record rejects the whole file. A half-filled
  // list would otherwise be written back by the next save and lose the rest.
  std::vector<T> records;
  records.reserve(array->items.size());
  for (const codec::GroValue& item : array->items) {
    auto record = K::read(item);
    if (!record) {
      store.notices.push_back(not_shown(path, record.error().text()));
      store.unreadable[K::index] = true;
      return facts;
    }
    records.push_back(std::move(*record));
  }
  K::list(store) = std::move(records);
  // Moved last, because array points into this value and the loop above still reads through it.
  store.stored_values[K::index] = std::move(*value);
  return facts;
}

// Writes one file when its list changed or it is marked; names an unreadable
// file in `refused` instead of writing it.
template <class T>
IoResult<> save_file(AccountStore& store, std::vector<std::string>& refused) {
  using K = FileKind<T>;
  const std::vector<T>& list = K::list(store);
  std::vector<T>& snapshot = K::list(store.snapshot);
  std::optional<codec::GroValue>& stored = store.stored_values[K::index];

  // Comes before the unreadable test, so a file that could not be read raises no complaint as long
  // as its list is left alone.
  if (list == snapshot && !store.force_write[K::index]) return {};
  // Nothing was stored and nothing is to be stored, so no file with an empty array is created.
  if (!stored && list.empty()) return {};
  if (store.unreadable[K::index]) {
    refused.emplace_back(kAccountFileNames[K::index]);
    return {};
  }

  // Each record goes over the first unused stored object with the same
  // label; stored objects that no record takes are dropped.
  codec::Array out;
  out.items.reserve(list.size());
  const codec::Array* earlier = stored ? stored->template get<codec::Array>() : nullptr;
  if (earlier == nullptr) {
    for (const T& record : list) out.items.push_back(K::write(record, nullptr, nullptr));
  } else {
    std::vector<std::optional<T>> decoded;
    auto read = [](const codec::GroValue& v) { return K::read(v); };
    auto key = [](const T& record) { return K::key(record); };
    // pairs[i] holds a position in earlier->items, or nothing, and decoded is indexed by that same
    // position. With A and B stored and a list of B and C, B goes over the object at position 1, C
    // is written anew and A is dropped.
    const auto pairs = grobuf::records::list_detail::pair_elements(list, *earlier, decoded, read, key);
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (pairs[i]) {
        out.items.push_back(K::write(list[i], &earlier->items[*pairs[i]], &*decoded[*pairs[i]]));
      } else {
        out.items.push_back(K::write(list[i], nullptr, nullptr));
      }
    }
  }
  codec::GroValue written(std::move(out));

  std::vector<std::uint8_t> bytes;
  // Only the bytes for the disk come from the sealed copy. written keeps the passwords as the
  // records hold them and becomes the stored value below, so the next save can compare and pair
  // without opening anything.
  if (K::has_password && store.protection_on) {
    auto sealed = encoding::protect_passwords(written, K::password);
    if (!sealed) return std::unexpected(sealed.error());
    bytes = codec::to_bytes(*sealed);
  } else {
    bytes = codec::to_bytes(written);
  }
  const fs::path path = *store.folder / kAccountFileNames[K::index];
  // On failure the mark, the stored value and the snapshot stay as they were, so the next save
  // tries this file again.
  if (auto r = write_file_atomically(path, bytes, FileMode::OwnerOnly); !r) return r;

  store.force_write[K::index] = false;
  // earlier points into the old value, so it must not be used after this line.
  stored = std::move(written);
  snapshot = list;
  return {};
}

// Tells whether label is base, one space and then digits only. For base "Home", "Home 2" and "Home
// 12" match, while "Home", "Home " and "Home 2b" don't; the size test makes sure that at least one
// digit follows the space.
bool numbered(std::string_view label, std::string_view base) {
  if (label.size() < base.size() + 2 || !label.starts_with(base) || label[base.size()] != ' ') return false;
  const std::string_view digits = label.substr(base.size() + 1);
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Mobile settings that repeat one kept before them under a numbered copy of
// its label, of its APN or of "Mobile Config" were made by an older editor
// that saved one setting again and again; they are dropped.
void drop_mobile_duplicates(std::vector<MobileAccount>& settings) {
  std::vector<MobileAccount> kept;
  kept.reserve(settings.size());
  for (auto& m : settings) {
    // Compares only with settings already kept, so the first of a group survives: of "Home", "Home
    // 1" and "Home 2" with equal settings, "Home" is left. Equal settings alone aren't enough, so
    // a copy under a name of its own stays.
    const bool duplicate = std::any_of(kept.begin(), kept.end(), [&](const MobileAccount& k) {
      return same_account_entry(k, m) &&
             (numbered(m.label, k.label) || numbered(m.label, k.apn) || numbered(m.label, "Mobile Config"));
    });
    if (!duplicate) kept.push_back(std::move(m));
  }
  settings = std::move(kept);
}

// Clears the AES keys, gives accounts without a label one, and drops repeated mobile settings.
// load_store calls it after the snapshot, so the save that follows finds the difference.
void repair(AccountStore& store) {
  for (FtpAccount& a : store.ftp_accounts) {
    a.aes_key.clear();
    if (a.label.empty()) a.label = a.connection_option == 1 ? a.server_ip : a.server_name;
  }
  for (std::size_t i = 0; i < store.cloud_accounts.size(); ++i) {
    CloudAccount& a = store.cloud_accounts[i];
    a.aes_key.clear();
    // The account's own entry is left out of the search for a free label. Two unlabelled accounts
    // with the bucket logs become logs and logs_1.
    if (a.label.empty()) a.label = unique_label(store.cloud_accounts, a.bucket, true, i);
  }
  drop_mobile_duplicates(store.mobile_settings);
}

// Older versions left UploadLogs clear on every cloud account; it is set once
// per user, and UpdateFlags.txt remembers that it was.
void apply_upload_logs_change(AccountStore& store) {
  const fs::path path = *store.ini_folder / kUpdateFlagsFileName;
  const auto lines = read_text_lines(path);
  // A file that can't be read counts as not having the line, so the change is made on a first run
  // as well.
  if (lines && std::find(lines->begin(), lines->end(), kUploadLogsUpdatedLine) != lines->end()) return;

  // Changes the lists in memory only; the save at the end of load_store writes them. If the flags
  // file can't be written, the next load does this again.
  for (CloudAccount& a : store.cloud_accounts) a.upload_logs = 1;

  const std::string shown(kUpdateFlagsFileName);
  std::string text;
  // Read again as raw bytes, so that what the file already holds is kept unchanged and the new
  // line is only added at its end.
  if (auto raw = platform::atomic_file::read_file(path)) {
    text = std::move(*raw);
  } else if (raw.error() != std::errc::no_such_file_or_directory) {
    store.notices.push_back(shown + ": " + raw.error().message());
    // Other contents may be in a file that exists but can't be read, so it is not replaced.
    return;
  }
  // Ends an unfinished last line first; otherwise the new text would run on from it and never be
  // found as a line of its own.
  if (!text.empty() && !text.ends_with('\n')) text += "\r\n";
  text += kUploadLogsUpdatedLine;
  text += "\r\n";
  if (auto r = write_file_atomically(path, text); !r) store.notices.push_back(shown + ": " + r.error().text());
}

// Looks at the entry itself without following a link, so a dangling link counts as present; errors
// don't throw.
bool exists_quietly(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

}  // namespace

std::optional<fs::path> account_folder(const fenwyr_core::common::AppFolders& folders) {
  if (folders.local.empty()) return std::nullopt;
  return folders.local / fenwyr_core::common::kMakerFolder;
}

// An empty folder means a store that lives in memory only: nothing is read, and later saves just
// renew the snapshot. An empty ini_folder only leaves out the change of the upload flag.
AccountStore load_store(const fs::path& folder, const fs::path& ini_folder) {
  AccountStore store;
  if (!folder.empty()) store.folder = folder;
  if (!ini_folder.empty()) store.ini_folder = ini_folder;
  if (!store.folder) {
    store.snapshot = clone_account_lists(store);
    return store;
  }

  const LoadFacts cloud = load_file<CloudAccount>(store);
  const LoadFacts ftp = load_file<FtpAccount>(store);
  load_file<MobileAccount>(store);
  load_file<WifiNetwork>(store);

  // The setting is stored nowhere else: one protected password in either file turns it on for
  // both.
  store.protection_on = cloud.held_protected || ftp.held_protected;
  if (store.protection_on) {
    // A plain password beside protected ones wouldn't change the list, so without this mark the
    // save would skip the file and leave it plain.
    store.force_write[kCloudFile] = !store.unreadable[kCloudFile] && cloud.held_plain;
    store.force_write[kFtpFile] = !store.unreadable[kFtpFile] && ftp.held_plain;
  }

  // Has to come before repair. Taken afterwards, it would equal the mended lists and the repairs
  // would never reach the disk.
  store.snapshot = clone_account_lists(store);
  repair(store);
  // A stored value is there only when the cloud file was read in full, so the one-time change
  // isn't marked as done for a user whose accounts were not loaded.
  if (store.stored_values[kCloudFile] && store.ini_folder) apply_upload_logs_change(store);

  // A failed save becomes a notice, and the caller still gets the accounts that were read.
  if (auto r = save_store(store); !r) store.notices.push_back("Saving the cloud accounts failed: " + r.error().text());
  return store;
}

// Saves the four files in turn. A write error ends the run at once; files written before it have a
// new snapshot and are skipped next time. Unreadable files are only collected, so that the others
// still get saved, and are reported together at the end.
IoResult<> save_store(AccountStore& store) {
  if (!store.folder) {
    store.snapshot = clone_account_lists(store);
    return {};
  }
  std::vector<std::string> refused;
  if (auto r = save_file<CloudAccount>(store, refused); !r) return r;
  if (auto r = save_file<FtpAccount>(store, refused); !r) return r;
  if (auto r = save_file<MobileAccount>(store, refused); !r) return r;
  if (auto r = save_file<WifiNetwork>(store, refused); !r) return r;
  if (!refused.empty()) {
    std::string names;
    for (const auto& name : refused) names += (names.empty() ? "" : ", ") + name;
    return std::unexpected(IoError{std::make_error_code(std::errc::io_error),
                                   names +
                                       " could not be read when HALDORA started, so the change to it was not saved. "
                                       "Close other programs using it and restart HALDORA."});
  }
  return {};
}

// Makes full copies, so later edits don't reach the snapshot. The values are given by position and
// must follow the field order of AccountLists.
AccountLists clone_account_lists(const AccountStore& store) {
  return AccountLists{store.cloud_accounts, store.ftp_accounts, store.mobile_settings, store.wifi_networks};
}

bool cloud_lists_equal(const std::vector<CloudAccount>& a, const std::vector<CloudAccount>& b) { return a == b; }
bool ftp_lists_equal(const std::vector<FtpAccount>& a, const std::vector<FtpAccount>& b) { return a == b; }
bool mobile_lists_equal(const std::vector<MobileAccount>& a, const std::vector<MobileAccount>& b) { return a == b; }
bool wifi_lists_equal(const std::vector<WifiNetwork>& a, const std::vector<WifiNetwork>& b) { return a == b; }

// Looser than mobile_settings_equal: white space around the APN and its ASCII case don't matter.
// The label and the PIN aren't compared; drop_mobile_duplicates looks at the label itself.
bool same_account_entry(const MobileAccount& a, const MobileAccount& b) {
  return a.use_apn == b.use_apn &&
         fenwyr_core::common::equals_ignore_ascii_case(fenwyr_core::unicode::trim(a.apn),
                                                       fenwyr_core::unicode::trim(b.apn)) &&
         a.user == b.user && a.password == b.password && a.real_time_source == b.real_time_source &&
         a.no_communication_restart_timeout == b.no_communication_restart_timeout;
}

// Compares the APN exactly and the PIN as well, but not the label, so a renamed setting still
// counts as equal.
bool mobile_settings_equal(const MobileAccount& a, const MobileAccount& b) {
  return a.apn == b.apn && a.pin == b.pin && a.use_apn == b.use_apn && a.user == b.user &&
         a.password == b.password && a.real_time_source == b.real_time_source &&
         a.no_communication_restart_timeout == b.no_communication_restart_timeout;
}

// Returns base itself when it is free, else the first free base_1, base_2 and so on; with logs and
// logs_1 taken it gives logs_2. When skip is set, the entry at index doesn't count, so an account
// can keep its own label. The search ends because a finite list can't take every number.
std::string unique_label(const std::vector<CloudAccount>& list, std::string_view base, bool skip, std::size_t index) {
  const auto taken = [&](std::string_view label) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (skip && i == index) continue;
      if (list[i].label == label) return true;
    }
    return false;
  };
  if (!taken(base)) return std::string(base);
  for (std::size_t n = 1;; ++n) {
    std::string candidate = std::string(base) + "_" + std::to_string(n);
    if (!taken(candidate)) return candidate;
  }
}

bool should_offer_protection(const AccountStore& store) {
  if (!store.folder || store.protection_on) return false;
  const bool any_password =
      std::any_of(store.cloud_accounts.begin(), store.cloud_accounts.end(),
                  [](const CloudAccount& a) { return !a.secret_key.empty(); }) ||
      std::any_of(store.ftp_accounts.begin(), store.ftp_accounts.end(),
                  [](const FtpAccount& a) { return !a.password.empty(); });
  // The disk is asked only when there is a password to protect. The mere presence of the marker
  // file means that the user said no.
  return any_password && !exists_quietly(*store.folder / kProtectDeclinedFileName);
}

// Works in a fixed order: backups, a trial run, then the marks and the save. The result names just
// the backups made by this call and is empty for a store without a folder.
IoResult<std::vector<fs::path>> protect_stored_secrets(AccountStore& store) {
  std::vector<fs::path> backups;
  if (!store.folder) return backups;

  for (std::size_t index : {kCloudFile, kFtpFile}) {
    const fs::path file = *store.folder / kAccountFileNames[index];
    const fs::path backup = fs::path(file).concat(kBackupSuffix);
    std::error_code ec;
    // A missing file has nothing to back up, and a link is passed over since its own status is
    // tested.
    if (!fs::is_regular_file(fs::symlink_status(file, ec))) continue;
    const auto backup_status = fs::symlink_status(backup, ec);
    // Having no backup yet is the expected case and may be reported as an error code, so that one
    // code is let through.
    if (ec && ec != std::errc::no_such_file_or_directory) return std::unexpected(IoError{ec, {}});
    // An existing backup is never overwritten, as it may hold the state before an earlier attempt.
    if (fs::exists(backup_status)) continue;
    auto bytes = platform::atomic_file::read_file(file);
    if (!bytes) return std::unexpected(IoError{bytes.error(), {}});
    // These are the file's bytes as they stand, which may contain plain passwords, hence the
    // owner-only mode.
    if (auto r = write_file_atomically(backup, *bytes, FileMode::OwnerOnly); !r) return std::unexpected(r.error());
    backups.push_back(backup);
  }

  // A trial run, so that a protection that cannot work (no key folder, no
  // random source) leaves the store and the files as they were.
  for (std::size_t index : {kCloudFile, kFtpFile}) {
    if (!store.stored_values[index]) continue;
    const MemberName member = index == kCloudFile ? FileKind<CloudAccount>::password : FileKind<FtpAccount>::password;
    // The sealed result is thrown away; only its success matters here.
    if (auto r = encoding::protect_passwords(*store.stored_values[index], member); !r) {
      return std::unexpected(r.error());
    }
  }

  // Must be set before the save, as save_file reads it to choose the sealed form. The marks are
  // needed because the lists themselves haven't changed; a file without a stored value isn't
  // marked.
  store.protection_on = true;
  store.force_write[kCloudFile] = store.stored_values[kCloudFile].has_value();
  store.force_write[kFtpFile] = store.stored_values[kFtpFile].has_value();
  if (auto r = save_store(store); !r) {
    // Takes the setting back, so that should_offer_protection can offer it again.
    store.protection_on = false;
    store.force_write = {};
    return std::unexpected(r.error());
  }
  (void)remove_file_if_present(*store.folder / kProtectDeclinedFileName);
  return backups;
}

// Only the presence of this file is tested, in should_offer_protection; its content plays no part
// there.
IoResult<> mark_protect_declined(const AccountStore& store) {
  if (!store.folder) return {};
  return write_file_atomically(*store.folder / kProtectDeclinedFileName, std::string_view("1"), FileMode::OwnerOnly);
}

}  // namespace haldora_model::accounts
