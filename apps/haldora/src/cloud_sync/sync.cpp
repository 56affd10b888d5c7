/*
 * Compares a logger's cloud copy of its configuration with the bytes about to be written, and
 * replaces that copy on request. cloud_target_from_config reads the storage settings out of the
 * configuration itself, finds a login for them, fetches the copy and answers with one
 * CloudSyncStatus alternative. cloud_conflict_prompt turns that status into a question. The target
 * and old bytes that a Differs status carries are what replace_cloud_configuration needs, and
 * update_outcome_message puts its result into words. The functions keep no state of their own
 * between calls, so everything passes through arguments and results.
 */
#include "cloud_sync/sync.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>
#include <exception>

#include "haldora/i18n.hpp"
#include "haldora_model/aes_gcm.hpp"
#include "haldora_services/cloud_pending.hpp"
#include "haldora_services/s3.hpp"
#include "haldora_services/s3/bucket.hpp"
#include "platform/key_store.hpp"
#include "imu_mapping/session.hpp"
#include "zvd/blocks.hpp"
#include "zvd/blocks/schema.hpp"
#include "zvd/zvd_decode.hpp"

namespace haldora::cloud_sync {

namespace {

namespace s3 = haldora_services::s3;
namespace zvc = haldora_services::imu::zvc;
namespace blocks = zvd::blocks;
namespace store = haldora_model::credential_store;
using namespace sync_status;

// These sentences travel in CannotCheck::reason and are handed to i18n::tr when the prompt is
// built, so a reworded one is looked up under its new wording.
constexpr std::string_view kNoLoginReason = "HALDORA has no login for that bucket.";
constexpr std::string_view kNoKeyReason = "Its cloud login is encrypted and this PC doesn't have the key.";
constexpr std::string_view kGcsReason = "It uses Google Cloud Storage, which HALDORA can't open.";
constexpr std::string_view kContentType = "application/octet-stream";
constexpr std::string_view kFolderReason = "The logger's cloud folder name is not a plain name.";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// NUL counts as padding at both ends. One inside the name stays, and plain_folder then refuses it
// as a control character.
std::string_view trim_folder(std::string_view text) {
  const auto strip = [](char c) { return is_space(c) || c == '\0'; };
  while (!text.empty() && strip(text.front())) text.remove_prefix(1);
  while (!text.empty() && strip(text.back())) text.remove_suffix(1);
  return text;
}

// Folds ASCII letters without using the locale, so the bytes of a UTF-8 name pass through
// unchanged.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool same_ignoring_case(std::string_view a, std::string_view b) { return lower(a) == lower(b); }

// Uses localtime_r because the checks run on several threads and localtime shares one static
// buffer. strftime returns 0 when the text does not fit in 64 bytes, which gives an empty string
// here.
std::string local_time_text(std::chrono::system_clock::time_point when, const char* pattern) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm parts{};
  localtime_r(&seconds, &parts);
  char out[64];
  const std::size_t n = std::strftime(out, sizeof out, pattern, &parts);
  return std::string(out, n);
}

// A number property as an unsigned 64-bit value, 0 when absent or not a number.
std::uint64_t number_of(const blocks::PropertyList& props, std::string_view name) {
  return blocks::get_u64(props, name);
}

// An absent property and one of another kind both read as empty, so callers treat them alike.
std::string text_of(const blocks::PropertyList& props, std::string_view name) {
  const blocks::PropValue* value = blocks::get_value(props, name);
  if (value == nullptr) return {};
  const std::string* text = value->get_if<std::string>();
  return text ? *text : std::string();
}

// A one-byte value (byte, flag or enumeration item); 0 for any other kind.
std::uint8_t byte_of(const blocks::PropertyList& props, std::string_view name) {
  const blocks::PropValue* value = blocks::get_value(props, name);
  if (value == nullptr) return 0;
  if (const auto* b = value->get_if<std::uint8_t>()) return *b;
  if (const auto* f = value->get_if<bool>()) return *f ? 1 : 0;
  if (const auto* e = value->get_if<blocks::EnumValue>()) return e->item;
  return 0;
}

// The first cloud block of the configuration, decoded; none when there is
// no readable one.
std::optional<blocks::ConfigBlock> cloud_block(std::span<const std::uint8_t> configuration) {
  const auto refs = zvc::parse_blocks(configuration);
  if (!refs) return std::nullopt;
  for (const zvc::ConfigBlockRef& ref : *refs) {
    if (ref.kind != blocks::schema::kind::kS3) continue;
    // Written as a subtraction so that offset plus length cannot wrap around: with 100 bytes and
    // offset 90, a length of 20 exceeds the remaining 10 and is refused. The first comparison
    // keeps the subtraction from going below zero. A bad first cloud block ends the search; a
    // later one is not tried.
    if (ref.offset > configuration.size() || ref.length > configuration.size() - ref.offset) return std::nullopt;
    auto decoded = blocks::decode_block(configuration.subspan(ref.offset, ref.length));
    if (!decoded || decoded->outcome != blocks::DecodedBlock::Outcome::Block) return std::nullopt;
    return std::move(decoded->block);
  }
  return std::nullopt;
}

CloudAccount account_from_block(const blocks::ConfigBlock& block) {
  const auto& p = block.props;
  CloudAccount a;
  const std::uint64_t type = number_of(p, "S3Type");
  // An absent S3Type reads as 0 and so means AWS. Values from 2 up count as Google Cloud Storage,
  // which cloud_target_from_config declines before it makes a request.
  a.s3_type = type == 0 ? s3::kTypeAws : type == 1 ? s3::kTypeCompatible : s3::kTypeGcs;
  a.endpoint = text_of(p, "EndPoint");
  a.bucket = text_of(p, "Bucket");
  a.region = text_of(p, "Region");
  a.connection_type = static_cast<std::uint8_t>(number_of(p, "ConnectionType") & 0xFF);
  // The low 32 bits are reinterpreted as signed, so a stored 0xFFFFFFFF becomes -1.
  a.port = static_cast<std::int32_t>(static_cast<std::uint32_t>(number_of(p, "ConnectionPort") & 0xFFFFFFFFu));
  a.access_key = text_of(p, "AccessKey");
  a.secret_key = text_of(p, "SecretKey");
  // Divided before it is cut to 32 bits, so a large stored value is scaled first: 3600000 becomes
  // 3600.
  a.configuration_check_time =
      static_cast<std::uint32_t>((number_of(p, "ConfigurationCheckTime") / 1000) & 0xFFFFFFFFu);
  // From here to upload_all_logs_before_sleep the values are fixed and not read from the block, so
  // they say nothing about how this logger is set up.
  a.status_send_time = 300;
  a.firmware_check_time = 300;
  a.upload_logs = 1;
  a.automatic_firmware_update = 0;
  a.keep_log_files_on_device = 0;
  a.upload_all_logs_before_sleep = 0;
  // Non-zero means that secret_key is still sealed and needs an AES key before it can be used.
  a.encrypt_pass = byte_of(p, "EncryptPass");
  return a;
}

// The host an account's requests go to, lower-cased, and whether they go
// over TLS. An AWS account without an endpoint goes to its region's host.
struct Reach {
  // Stays empty when no endpoint is given and the provider is not AWS; lends_keys refuses such an
  // account.
  std::string host;
  bool tls = true;
};

// Reduces an endpoint to what decides where keys would be sent. "Store:9000/x" has no scheme, so
// TLS follows the connection type; the path is cut at the slash, the port at the colon, and the
// host becomes "store".
Reach reach_of(const CloudAccount& account) {
  Reach reach;
  std::string_view rest = trim(account.endpoint);
  const std::string scheme = lower(rest.substr(0, std::min<std::size_t>(rest.size(), 8)));
  if (scheme.starts_with("https://")) {
    rest.remove_prefix(8);
  } else if (scheme.starts_with("http://")) {
    // A scheme written in the endpoint wins over the account's connection type.
    reach.tls = false;
    rest.remove_prefix(7);
  } else {
    reach.tls = account.connection_type != s3::kConnectionPlain;
  }
  std::string_view authority = rest.substr(0, rest.find_first_of("/?"));
  if (authority.starts_with('[')) {
    // A bracketed IPv6 host contains colons itself, so it is cut after the closing bracket;
    // cutting at the first colon would leave a fragment. Without a closing bracket the whole text
    // is kept.
    authority = authority.substr(0, authority.find(']') == std::string_view::npos ? authority.size()
                                                                                  : authority.find(']') + 1);
  } else {
    authority = authority.substr(0, authority.find(':'));
  }
  reach.host = lower(authority);
  // Filling in the region's host lets an AWS account with a blank endpoint be compared with one
  // that spells the same host out.
  if (reach.host.empty() && account.s3_type == s3::kTypeAws) {
    const std::string_view region = trim(account.region);
    reach.host = s3::default_host(region.empty() ? std::string_view("us-east-1") : region);
  }
  return reach;
}

// Whether a saved account may lend its keys to the configuration's bucket:
// same bucket and provider, the same host (so that a foreign configuration
// cannot send saved keys elsewhere), no weaker transport than its own, and
// the same region when both name one.
bool lends_keys(const CloudAccount& saved, const CloudAccount& wanted) {
  if (!same_ignoring_case(trim(saved.bucket), trim(wanted.bucket))) return false;
  if (saved.secret_key.empty()) return false;
  if (saved.s3_type != wanted.s3_type) return false;
  const Reach own = reach_of(saved);
  const Reach asked = reach_of(wanted);
  // Two accounts without a host would compare as equal, so an empty host is refused first.
  if (own.host.empty() || own.host != asked.host) return false;
  // One-way: a login saved for plain HTTP may be used over TLS, but one saved for TLS is not lent
  // to a plain connection.
  if (own.tls && !asked.tls) return false;
  const std::string_view r1 = trim(saved.region);
  const std::string_view r2 = trim(wanted.region);
  if (!r1.empty() && !r2.empty() && !same_ignoring_case(r1, r2)) return false;
  return true;
}

// The stored key that opens a sealed secret, with its label.
std::optional<std::pair<std::string, std::string>> opening_key(const store::CredentialStore& keys,
                                                               std::string_view sealed) {
  // Tries the stored keys in list order until one decrypts the secret. AES-GCM authenticates what
  // it decrypts, so a wrong key gives an error and not garbage, which makes success proof of the
  // right key.
  for (const store::CredentialKeyEntry& entry : store::list_keys(keys.folder)) {
    if (!entry.label) continue;
    // Every key tried is wiped; only the one that opens the secret goes on.
    platform::key_store::SecretString text(store::read_key_text(keys, *entry.label));
    if (text.empty()) continue;
    auto key = haldora_model::aes_gcm::key_from_text(text.view());
    if (!key) continue;
    auto opened = haldora_model::aes_gcm::decrypt(sealed, *key);
    // The outcome is noted before the plaintext is wiped. The decrypted secret is not needed here:
    // the account keeps the sealed one and takes the key along.
    const bool opens = opened.has_value();
    if (opened) platform::key_store::wipe(opened->data(), opened->capacity());
    platform::key_store::wipe(key->data(), key->size());
    // The key text is copied because the view is valid only while the SecretString lives, and that
    // ends with this pass of the loop.
    if (opens) return std::pair{*entry.label, std::string(text.view())};
  }
  return std::nullopt;
}

std::optional<ConfigIdentifier> identifier_of(std::span<const std::uint8_t> bytes) {
  auto id = zvc::config_identifier(bytes);
  if (!id) return std::nullopt;
  return *id;
}

// Empty both for a configuration that cannot be opened and for one without a name; the caller
// shows either as "(unnamed)".
std::string configuration_name(std::span<const std::uint8_t> bytes) {
  auto reader = imu_mapping::open_configuration(bytes, "config.zvc");
  if (!reader) return {};
  const auto name = blocks::get_bytes(reader->config.config_block.props, "Name");
  return name ? std::string(*name) : std::string();
}

// The texts client_from_settings gives about the settings themselves: they
// already say what to change.
bool is_settings_text(std::string_view text) {
  // Compared in full, so these must match the texts of client_from_settings character for
  // character. A text that no longer matches is shortened by cloud_error_sentence: the
  // encrypted-key one would end after "decrypt it" and lose the advice that follows.
  static constexpr std::string_view kTexts[] = {
      "Please enter Bucket", "Please enter the Access Key and the Secret Key", "Please enter Endpoint",
      "Google Cloud Storage (service-account JSON) can't be tested or published to from here; only AWS S3 and "
      "S3-compatible storage.",
      "The Secret Key in these settings is the encrypted one read back from a logger, and this PC has no key to "
      "decrypt it. Choose the cloud storage account again (or enter the Secret Key) and try again."};
  for (const std::string_view known : kTexts)
    if (text == known) return true;
  // This text quotes the endpoint, so only its fixed start and end can be matched.
  return text.starts_with("The endpoint \"") && text.ends_with("\" has a bad port");
}

// The check and the replacement both build the key here, so they address the same object.
std::string config_key(std::string_view folder) { return std::string(folder) + "/config.zvc"; }

// The folder comes from the logger, so it is used as an object prefix only
// when it is one plain name: a slash, a backslash, "." or ".." or a control
// character would let a crafted logger aim the check and the overwrite at
// another folder of the bucket.
bool plain_folder(std::string_view folder) {
  // ".." is refused anywhere in the name, so "a..b" fails too. An empty folder would give the key
  // "/config.zvc".
  if (folder.empty() || folder == "." || folder.find("..") != std::string_view::npos) return false;
  return std::none_of(folder.begin(), folder.end(), [](char c) {
    // Where char is signed, bytes from 0x80 up are negative and would count as below 0x20; the
    // cast keeps UTF-8 names acceptable.
    const auto u = static_cast<unsigned char>(c);
    return c == '/' || c == '\\' || u < 0x20 || u == 0x7f;
  });
}

// A name as the user may see it: control characters shown as "?".
std::string shown(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) c = '?';
  }
  return out;
}

}  // namespace

std::string_view choice_label(CloudSyncChoice choice) {
  switch (choice) {
    case CloudSyncChoice::UpdateLoggerAndCloud: return "Update logger and cloud";
    case CloudSyncChoice::LoggerOnly: return "Logger only";
    case CloudSyncChoice::SaveFileForBucketOwner: return "Save file for bucket owner...";
    case CloudSyncChoice::ImportKey: return "Import key...";
    case CloudSyncChoice::Retry: return "Retry";
    case CloudSyncChoice::Close: return "Close";
    case CloudSyncChoice::Cancel: return "Cancel";
  }
  // Reached only by a value outside the enumeration. Leaving out a default case lets compilers
  // warn when a new choice has no label.
  return "";
}

CloudSyncStatus cloud_target_from_config(std::span<const std::uint8_t> configuration, std::string_view folder,
                                         std::span<const CloudAccount> saved, LoggerModel model) {
  return cloud_target_from_config(configuration, folder, saved, model, store::shared_store());
}

CloudSyncStatus cloud_target_from_config(std::span<const std::uint8_t> configuration, std::string_view folder_text,
                                         std::span<const CloudAccount> saved, LoggerModel model,
                                         const std::optional<store::CredentialStore>& keys) {
  // Trimmed before anything else, since leading padding would make the "ZOV03_" test fail.
  const std::string folder(trim_folder(folder_text));
  if (model == LoggerModel::Two || model == LoggerModel::Zoz) return NotApplicable{};
  // The folder prefix stands in for the model only when the model is unknown; the other models
  // that get this far are not tested for it.
  if (model == LoggerModel::Unknown && !folder.starts_with("ZOV03_")) return NotApplicable{};

  const auto block = cloud_block(configuration);
  if (!block) return NotApplicable{};
  const CloudAccount built = account_from_block(*block);
  const std::string bucket(trim(built.bucket));
  // Built before the folder is checked, so that a refused folder can still be named in the
  // message, with its control characters replaced.
  const std::string location = fmt::format("{}/{}/config.zvc", bucket, shown(folder));
  if (!plain_folder(folder)) return CannotCheck{location, std::string(kFolderReason), false};
  if (built.s3_type == s3::kTypeGcs) return CannotCheck{location, std::string(kGcsReason), false};

  // A login is sought in order: the configuration's own plain keys, its sealed secret with a
  // stored key, then a saved account. The target stays empty until one of them fits.
  std::optional<CloudSyncTarget> target;
  // Remembered and not returned at once, because a saved account may still lend its keys.
  // Importing a key is offered only when that fails as well.
  bool sealed_without_key = false;
  if (!trim(built.access_key).empty() && !built.secret_key.empty()) {
    if (built.encrypt_pass == 0) {
      // Without a credential store no key is searched for, and the secret counts as sealed without
      // a key.
      target = CloudSyncTarget{built, bucket, folder, "the logger's own keys"};
    } else if (auto found = keys ? opening_key(*keys, built.secret_key) : std::nullopt) {
      // The secret stays sealed and encrypt_pass stays set; the found key goes along in aes_key
      // for client_from_settings.
      CloudAccount unlocked = built;
      unlocked.aes_key = std::move(found->second);
      target = CloudSyncTarget{std::move(unlocked), bucket, folder,
                               fmt::format("the logger's keys (unlocked with the stored key \"{}\")", found->first)};
    } else {
      sealed_without_key = true;
    }
  }
  if (!target) {
    for (const CloudAccount& account : saved) {
      if (!lends_keys(account, built)) continue;
      // Starts from the configuration's settings, so requests still go to the bucket and endpoint
      // the logger uses. The four login fields move together, because encrypt_pass and aes_key say
      // how to read this particular secret_key.
      CloudAccount login = built;
      login.access_key = account.access_key;
      login.secret_key = account.secret_key;
      login.encrypt_pass = account.encrypt_pass;
      login.aes_key = account.aes_key;
      const std::string& shown = account.label.empty() ? account.bucket : account.label;
      target = CloudSyncTarget{std::move(login), bucket, folder, fmt::format("the saved Cloud account \"{}\"", shown)};
      break;
    }
  }
  if (!target) {
    if (sealed_without_key) return CannotCheck{location, std::string(kNoKeyReason), true};
    return CannotCheck{location, std::string(kNoLoginReason), false};
  }

  auto client = s3::client_from_settings(target->account);
  if (!client) return CannotCheck{location, cloud_error_sentence(client.error()), false};
  auto copy = s3::get_object(*client, config_key(folder));
  if (!copy) return CannotCheck{location, cloud_error_sentence(copy.error()), false};
  // Two layers: the outer result fails when the request fails, while an empty inner one means that
  // the request worked and there is no config.zvc.
  if (!*copy) return NoCloudCopy{std::move(*target)};

  const auto cloud_id = identifier_of((*copy)->body);
  const auto own_id = identifier_of(configuration);
  // Both identifiers must be readable. Two empty optionals compare as equal, so without the first
  // two tests a pair of unreadable configurations would pass as the same.
  if (cloud_id && own_id && *cloud_id == *own_id) return Same{std::move(*target)};
  Differs differs;
  differs.target = std::move(*target);
  differs.name = configuration_name((*copy)->body);
  if (differs.name.empty()) differs.name = "(unnamed)";
  if ((*copy)->last_modified) differs.modified = local_time_text(*(*copy)->last_modified, "%d %b %Y %H:%M");
  differs.identifier = cloud_id.value_or(ConfigIdentifier{});
  // Moved last, since the name and the identifier are read from these bytes. They are also what
  // replace_cloud_configuration takes as the old copy.
  differs.bytes = std::move((*copy)->body);
  return differs;
}

std::optional<CloudSyncDialog> cloud_conflict_prompt(const CloudSyncStatus& status,
                                                     std::string_view new_configuration_name) {
  const auto button = [](CloudSyncChoice c) { return std::pair{c, std::string(choice_label(c))}; };
  if (const auto* differs = std::get_if<Differs>(&status)) {
    CloudSyncDialog d;
    d.title = std::string(kDialogTitle);
    // fmt::runtime is needed because a translated format string is not known at compile time. A
    // translation must keep the order of the placeholders, the cloud's name first and the new one
    // second; asking for a third argument would throw.
    d.body = fmt::format(
        fmt::runtime(i18n::tr(
            "This ZOD has a different configuration in the cloud (\"{}\").\nNext time it connects to 4G, it will "
            "switch back to that one.\n\nReplace the cloud configuration with \"{}\" as well?\nThe old one is kept "
            "as a backup.")),
        differs->name, new_configuration_name);
    d.buttons = {button(CloudSyncChoice::UpdateLoggerAndCloud), button(CloudSyncChoice::LoggerOnly),
                 button(CloudSyncChoice::Cancel)};
    d.kind = 2;
    return d;
  }
  if (const auto* cannot = std::get_if<CannotCheck>(&status)) {
    CloudSyncDialog d;
    d.title = std::string(kDialogTitle);
    d.body = fmt::format(fmt::runtime(i18n::tr("This ZOD may have a configuration in the cloud, but HALDORA can't "
                                               "check.\n{}\n\nIf it has one, it will switch back to it next time it "
                                               "connects to 4G.")),
                         i18n::tr(cannot->reason));
    // Put first when offered, so the order of the buttons depends on the reason the check failed.
    if (cannot->offer_key_import) d.buttons.push_back(button(CloudSyncChoice::ImportKey));
    d.buttons.push_back(button(CloudSyncChoice::SaveFileForBucketOwner));
    d.buttons.push_back(button(CloudSyncChoice::LoggerOnly));
    d.buttons.push_back(button(CloudSyncChoice::Cancel));
    d.kind = 2;
    return d;
  }
  // NotApplicable, NoCloudCopy and Same end here: there is no differing copy to switch back to, so
  // the write needs no question.
  return std::nullopt;
}

ReplaceResult replace_cloud_configuration(const CloudSyncTarget& target, std::span<const std::uint8_t> old_copy,
                                          std::span<const std::uint8_t> new_configuration) {
  return replace_cloud_configuration(target, old_copy, new_configuration, std::chrono::system_clock::now());
}

// Takes the time as an argument so that the backup's name and both uploads use the same moment.
ReplaceResult replace_cloud_configuration(const CloudSyncTarget& target, std::span<const std::uint8_t> old_copy,
                                          std::span<const std::uint8_t> new_configuration,
                                          std::chrono::system_clock::time_point now) {
  auto client = s3::client_from_settings(target.account);
  if (!client) return std::unexpected(std::move(client.error()));
  const std::string backup = fmt::format("config_backup_{}.zvc", local_time_text(now, "%Y%m%d_%H%M%S"));
  // The backup must come before the overwrite. If it fails, the function returns while config.zvc
  // still holds the old configuration.
  if (auto kept = s3::put_object(*client, target.folder + "/" + backup, old_copy, kContentType, now); !kept)
    return std::unexpected("Keeping the old cloud configuration failed, so nothing was changed: " + kept.error());
  const std::string key = config_key(target.folder);
  // When this upload fails the backup has already been written and stays in the folder.
  if (auto put = s3::put_object(*client, key, new_configuration, kContentType, now); !put)
    return std::unexpected(std::move(put.error()));
  // A storage that lets us write but not read counts as done unchecked.
  // What is read back must be the whole configuration: a copy cut at a
  // block boundary still parses and carries the new identifier.
  const auto read_back = s3::get(*client, key);
  if (!read_back) return backup;
  if (std::ranges::equal(*read_back, new_configuration)) return backup;
  // The upload itself was accepted by now, yet this counts as a failure, so update_outcome_message
  // offers Retry.
  return std::unexpected(std::string("The cloud copy did not read back as the new configuration."));
}

// The name is used only on failure, where it is what the logger will switch back to: pass the name
// of the old cloud configuration, not the new one.
CloudSyncDialog update_outcome_message(const ReplaceResult& result, std::string_view configuration_name) {
  CloudSyncDialog d;
  d.title = std::string(kDialogTitle);
  if (result) {
    d.body = i18n::tr("Logger and cloud updated.\nThe old cloud configuration is kept as a backup.");
    d.buttons = {{CloudSyncChoice::Close, "OK"}};
    d.kind = 1;
    return d;
  }
  d.body = fmt::format(fmt::runtime(i18n::tr("The logger is updated, but the cloud isn't. {}\n\nNext time it "
                                             "connects to 4G, it will switch back to \"{}\".")),
                       i18n::tr(cloud_error_sentence(result.error())), configuration_name);
  for (const CloudSyncChoice c : {CloudSyncChoice::Retry, CloudSyncChoice::SaveFileForBucketOwner,
                                  CloudSyncChoice::Close})
    d.buttons.emplace_back(c, std::string(choice_label(c)));
  d.kind = 3;
  return d;
}

std::string cloud_error_sentence(std::string_view error) {
  // Tested first, because a settings text can quote an endpoint whose host contains a word such as
  // "connect" and would then be reported as a lost connection.
  if (is_settings_text(error)) return std::string(error);
  const std::string low = lower(error);
  const auto has = [&](std::string_view part) { return low.find(part) != std::string::npos; };
  // Checked before the connection words, so an error with both "403" and "connect" is reported as
  // a permission problem.
  if (has("accessdenied") || has("403") || has("signaturedoesnotmatch"))
    return "HALDORA has no permission to write to that bucket.";
  if (has("timed out") || has("connect") || has("resolve") || has("network")) return "No connection to the cloud.";
  // The first sentence: up to a line break, or a full stop that ends a
  // sentence (followed by white space or the end), so that a host name such
  // as "store.example.com" stays whole. A leading full stop ends at once.
  std::size_t end = error.size();
  for (std::size_t i = 0; i < error.size(); ++i) {
    if (error[i] == '\n' || error[i] == '\r') {
      end = i;
      break;
    }
    // The tests run in this order so that error[i + 1] is never read past the end. In "Host
    // store.local failed. Try later" the first full stop is followed by "l" and skipped; the
    // second is followed by a space, which leaves "Host store.local failed".
    if (error[i] == '.' && (i == 0 || i + 1 == error.size() || is_space(error[i + 1]))) {
      end = i;
      break;
    }
  }
  // The full stop was cut off with the rest, so it is added again. An empty error comes out as a
  // lone full stop.
  return std::string(trim(error.substr(0, end))) + ".";
}

}  // namespace haldora::cloud_sync
