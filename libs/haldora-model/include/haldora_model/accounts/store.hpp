#pragma once
// The account store: the connectivity accounts the user reuses across
// projects, kept in four GroBuf files of one folder ("aws", "ftps",
// "mobiles", "wifilist", read and written in that order). The store is read
// once at start-up (repaired and migrated on the way) and written back file
// by file: only a file whose list changed, or that is marked for a forced
// write, is replaced, and each record is written over the object it was read
// from. A file that existed but could not be read is never overwritten while
// the program runs.
//
// Every account file, backup and marker is created owner-only: Wi-Fi keys,
// mobile PINs and the sealing key texts stay in clear by the file format,
// so the file mode is what protects them. Once protection is on, cloud secret
// keys and FTP passwords are written only in the protected form.

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fenwyr_core/common.hpp"
#include "grobuf/codec.hpp"
#include "haldora_model/accounts.hpp"
#include "haldora_model/accounts/files.hpp"

namespace haldora_model::accounts {

// The account files in the order they are loaded and saved.
inline constexpr std::size_t kAccountFileCount = 4;
inline constexpr std::array<std::string_view, kAccountFileCount> kAccountFileNames = {"aws", "ftps", "mobiles",
                                                                                      "wifilist"};
inline constexpr std::size_t kCloudFile = 0, kFtpFile = 1, kMobileFile = 2, kWifiFile = 3;

inline constexpr std::string_view kUpdateFlagsFileName = "UpdateFlags.txt";
inline constexpr std::string_view kUploadLogsUpdatedLine = "UploadLogsToS3Updated=true";
inline constexpr std::string_view kProtectDeclinedFileName = "protect-declined";
inline constexpr std::string_view kBackupSuffix = ".bak-before-protect";

// The four account lists.
struct AccountLists {
  std::vector<CloudAccount> cloud_accounts;
  std::vector<FtpAccount> ftp_accounts;
  std::vector<MobileAccount> mobile_settings;
  std::vector<WifiNetwork> wifi_networks;
  friend bool operator==(const AccountLists&, const AccountLists&) = default;
};

struct AccountStore {
  std::vector<CloudAccount> cloud_accounts;    // "aws"
  std::vector<FtpAccount> ftp_accounts;        // "ftps"
  std::vector<MobileAccount> mobile_settings;  // "mobiles"
  std::vector<WifiNetwork> wifi_networks;      // "wifilist"
  // The lists as last read from or written to the files: a file is
  // rewritten only when its list differs from its snapshot list.
  AccountLists snapshot;
  // Messages for the user from loading.
  std::vector<std::string> notices;
  // The folder of the files; absent in a store made in memory, which never
  // writes.
  std::optional<std::filesystem::path> folder;
  // The folder of UpdateFlags.txt.
  std::optional<std::filesystem::path> ini_folder;
  // Per file: the whole value read or last written (passwords opened).
  std::array<std::optional<grobuf::codec::GroValue>, kAccountFileCount> stored_values;
  // Per file: write at the next save even when the list is unchanged.
  std::array<bool, kAccountFileCount> force_write{};
  // Per file: it existed but could not be read at load; never written.
  std::array<bool, kAccountFileCount> unreadable{};
  // Passwords are written in the protected form.
  bool protection_on = false;
};

// The folder of the account files: "Fenwyr Technology" in the user's local
// data folder; none when that folder is unknown.
std::optional<std::filesystem::path> account_folder(const fenwyr_core::common::AppFolders& folders);

// Reads the four files of `folder` into a new store, repairs and migrates
// them, and saves what changed. Never fails: problems become notices. An
// empty folder path gives a store in memory; an empty ini folder path skips
// the UpdateFlags.txt step.
AccountStore load_store(const std::filesystem::path& folder, const std::filesystem::path& ini_folder);

// Writes the files whose lists changed (or that are marked for a forced
// write), in order. A write failure ends the save; a changed file that was
// unreadable at load is not written and makes the save fail after the others
// are written.
IoResult<> save_store(AccountStore& store);

// A copy of the four lists.
AccountLists clone_account_lists(const AccountStore& store);

// Equal length and equal records, every field compared exactly.
bool cloud_lists_equal(const std::vector<CloudAccount>& a, const std::vector<CloudAccount>& b);
bool ftp_lists_equal(const std::vector<FtpAccount>& a, const std::vector<FtpAccount>& b);
bool mobile_lists_equal(const std::vector<MobileAccount>& a, const std::vector<MobileAccount>& b);
bool wifi_lists_equal(const std::vector<WifiNetwork>& a, const std::vector<WifiNetwork>& b);

// The same connection: use-APN flags, APN (trimmed, ASCII case ignored),
// user and password, real-time source and restart time-out.
bool same_account_entry(const MobileAccount& a, const MobileAccount& b);

// APN, PIN, use-APN flag, user, password, real-time source and restart
// time-out equal exactly.
bool mobile_settings_equal(const MobileAccount& a, const MobileAccount& b);

// `base` when no account of the list (the one at `index` left out when
// `skip` is set) carries it as label, else the first free "{base}_{n}".
std::string unique_label(const std::vector<CloudAccount>& list, std::string_view base, bool skip, std::size_t index);

// ---------------------------------------------------------------------------
// Protection of stored passwords

// The offer to protect the stored passwords is made: the store has a folder,
// protection is off, some cloud secret key or FTP password is set, and the
// user has not declined (no "protect-declined" file).
bool should_offer_protection(const AccountStore& store);

// Turns protection on: backs up "aws" and "ftps" once (an existing backup is
// kept), tries the protection, then saves every file with passwords in the
// protected form. Returns the backups made. On failure protection stays off.
IoResult<std::vector<std::filesystem::path>> protect_stored_secrets(AccountStore& store);

// Remembers that the user declined the offer.
IoResult<> mark_protect_declined(const AccountStore& store);

}  // namespace haldora_model::accounts
