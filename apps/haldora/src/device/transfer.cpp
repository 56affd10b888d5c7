/*
 * Prepares logger configurations, sends them, reads them back and saves them to disk.
 * prepare_file_send and prepare_project_send turn a file or a project into a SendPlan inside a
 * ReadyToSend result, and upload_configuration carries out such a plan: it decides which
 * credentials and seed-key files go along, checks, sends those first and the configuration after
 * them. load_from_logger and save_logger_configuration both start from the logger's active
 * configuration. These steps report failure as a text for the user. The functions at the end run
 * the save as background jobs, whose outcome poll_save_config moves into the device state.
 */
#include "device/transfer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <variant>

#include "app/app.hpp"
#include "app/config_codec.hpp"
#include "device/jobs.hpp"
#include "device/save_file.hpp"
#include "fenwyr_core/unicode.hpp"
#include "haldora/i18n.hpp"
#include "haldora_model/aes_gcm.hpp"
#include "haldora_model/firmware_limits.hpp"
#include "haldora_model/project/archive.hpp"
#include "haldora_model/project/open.hpp"
#include "haldora_model/project/xcp.hpp"
#include "haldora_config/load.hpp"
#include "kolven_link/error.hpp"
#include "kolven_link/firmware_refusal.hpp"
#include "project/jobs.hpp"
#include "zvd/reader.hpp"

namespace haldora::device::jobs {

namespace {

namespace hp = haldora_model::project;
using Bytes = std::vector<std::uint8_t>;
using project::job_result::CloudConfigurationReplaced;
using project::job_result::ConfigurationSent;
using project::job_result::LoggerConfigurationLoaded;
using project::job_result::ReadyToSend;

std::string os_text(int error) { return std::error_code(error, std::generic_category()).message(); }

// A setting of nothing but white space counts as not filled in.
bool blank(std::string_view text) { return fenwyr_core::unicode::trim(text).empty(); }

// What a source path is, looked at without following a link.
enum class PathKind { Missing, Folder, Link, File };
// The size is filled in for a regular file; for the other kinds it stays 0.
struct Inspected {
  PathKind kind = PathKind::Missing;
  std::uint64_t size = 0;
};
Inspected inspect(const std::string& path) {
  struct stat st {};
  // Any failure to look at the path counts as Missing, a folder that may not be entered as well as
  // a name that does not exist.
  if (::lstat(path.c_str(), &st) != 0) return {};
  if (S_ISLNK(st.st_mode)) return {PathKind::Link, 0};
  if (S_ISDIR(st.st_mode)) return {PathKind::Folder, 0};
  // A pipe or a device would block the job or never end: not a file to send.
  if (!S_ISREG(st.st_mode)) return {PathKind::Missing, 0};
  return {PathKind::File, static_cast<std::uint64_t>(st.st_size)};
}

// Reads a whole source file, never through a link, and no more than
// `limit` bytes (a file that grew past it since it was looked at fails).
std::expected<Bytes, std::string> read_source(const std::filesystem::path& path,
                                              std::optional<std::size_t> limit = std::nullopt) {
  // Non-blocking only so that a pipe put in the file's place cannot hold
  // the open; it is refused below.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
  // With O_NOFOLLOW a link as the last part of the path makes the open itself fail, so it ends
  // here.
  if (fd < 0) return std::unexpected(fmt::format("{}: {}", path_text(path), os_text(errno)));
  // Closes the descriptor on every way out of the function, the error returns in the loop
  // included.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  // Asks about the open descriptor and not the path, so what is checked is what gets read, even if
  // the name has since been given to another file.
  if (::fstat(fd, &st) != 0) return std::unexpected(fmt::format("{}: {}", path_text(path), os_text(errno)));
  if (S_ISDIR(st.st_mode)) return std::unexpected(fmt::format("{}: {}", path_text(path), os_text(EISDIR)));
  if (!S_ISREG(st.st_mode)) return std::unexpected(fmt::format("{}: not a regular file", path_text(path)));
  Bytes out;
  std::uint8_t buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      // A signal interrupted the read before any data came; it is simply tried again.
      if (errno == EINTR) continue;
      return std::unexpected(fmt::format("{}: {}", path_text(path), os_text(errno)));
    }
    if (n == 0) break;
    out.insert(out.end(), buffer, buffer + n);
    // Checked after each block, so at most one buffer more than the limit is held. With a limit of
    // 100, a file of 100 bytes passes and one of 101 fails.
    if (limit && out.size() > *limit) return std::unexpected(fmt::format("{}: {}", path_text(path), os_text(EFBIG)));
  }
  // An empty file is a success with no bytes; it is for the caller to judge.
  return out;
}

// The configuration block's "Name" text, when the bytes open as a
// configuration and it has one.
std::optional<std::string> configuration_name(const Bytes& zvc) {
  // The reader gets a copy of the bytes, so the caller can still move its own into the plan.
  auto reader = zvd::reader::open_reader(zvd::reader::LogSource::memory(zvd::reader::Bytes(zvc.begin(), zvc.end())),
                                         "config.zvc", false);
  if (!reader) return std::nullopt;
  const zvd::blocks::PropValue* value = zvd::blocks::get_value(reader->config.config_block.props, "Name");
  if (value == nullptr) return std::nullopt;
  // A "Name" that holds something other than text counts as no name.
  if (const auto* text = value->get_if<std::string>()) return *text;
  return std::nullopt;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& parts) {
  // Takes care of the empty list too, for which parts.end() - 1 below would not be valid.
  if (parts.size() <= 1) return joined(parts, "");
  std::vector<std::string> head(parts.begin(), parts.end() - 1);
  return joined(head, ", ") + " and " + parts.back();
}

// The same list as the user reads it, its parts in the language shown.
i18n::Text listed_text(std::vector<i18n::Text> parts) {
  // Needs at least one part, since back() on an empty list is undefined; upload_configuration
  // tests its lists before it calls this.
  if (parts.size() == 1) return std::move(parts.front());
  i18n::Text last = std::move(parts.back());
  parts.pop_back();
  return i18n::Text::trf("{} and {}", i18n::Text::join(std::move(parts), ", "), std::move(last));
}

}  // namespace

// ---- preparation ------------------------------------------------------------

ConfigJobResult prepare_file_send(FileSendInputs in) {
  // The bytes that go to the logger are those to_zvc makes from the source text. The project
  // loaded from them serves the limit check and, later, the search for credentials and seed-key
  // files.
  if (!in.service) return std::unexpected(std::string(project::kSchemaMissing));
  Bytes text;
  // From a project archive the configuration entry alone is used; any other file is taken as the
  // configuration text itself.
  if (hp::is_project_archive_path(in.path)) {
    auto opened = hp::open_file(in.path, hp::ProjectOpenOptions{});
    if (!opened) return std::unexpected(fmt::format("{}: {}", path_text(in.path), opened.error().text()));
    const hp::ProjectEntry* entry = hp::find_config_entry(*opened);
    if (entry == nullptr) return std::unexpected(path_text(in.path) + " has no logger configuration");
    text = entry->content;
  } else {
    auto read = read_source(in.path);
    if (!read) return std::unexpected(std::move(read.error()));
    text = std::move(*read);
  }
  auto zvc = in.service->to_zvc(text);
  if (!zvc) {
    // What is wrong in plain words, as the console says it, and that the
    // logger was not touched.
    const std::string technical = zvc.error()->text();
    return std::unexpected(fmt::format("Validation of the configuration failed: {}\n{} {}", technical,
                                       haldora_config::load::zvc_fault_words(technical),
                                       kolven_link::firmware_refusal::kNothingSent));
  }

  // Read before the bytes are moved into the plan. A configuration without a name goes by the
  // default name given by the caller.
  std::string name = configuration_name(*zvc).value_or(in.default_name);

  std::optional<hp::Project> loaded;
  hp::Project candidate = hp::new_project();
  hp::add_standard_interfaces(candidate);
  // A configuration the editor cannot load is still sent, without the
  // limit check.
  if (in.service->load_into(candidate, *zvc, false)) {
    const auto issues = haldora_model::firmware_limits::check_project(candidate);
    if (!issues.empty())
      return std::unexpected("The configuration was not sent. " + joined(project::jobs::issue_texts(issues), " "));
    loaded = std::move(candidate);
  }
  SendPlan plan = connected_logger_state(in.link, std::move(*zvc), std::move(name), std::move(loaded),
                                         std::move(in.cloud_source), std::move(in.snapshot));
  return ProjectJobOutput(ReadyToSend{std::move(plan)});
}

// Chooses between three ways: an unedited project with items the editor cannot show goes out from
// its kept text, one that hp::unshown_items_error objects to is refused, and the rest are built
// from the project. The first test has to come first, or the refusal could catch projects that can
// go out unchanged.
ConfigJobResult prepare_project_send(ProjectSendInputs in) {
  if (!in.service) return std::unexpected(std::string(project::kSchemaMissing));
  const hp::Project& p = in.project;
  // Only a starting value: each branch that goes on replaces it with the bytes or with a real
  // error text.
  std::expected<Bytes, std::string> built = std::unexpected(std::string());
  if (p.preserved_configuration && !p.preserved_configuration->unshown_items.empty() &&
      p.configuration_edited == 0) {
    // Unedited, the kept text goes as it was loaded, with the items the
    // editor cannot show.
    const std::string& kept = p.preserved_configuration->text;
    // The span points into the kept text without copying it, which works because the project is
    // not moved away until the plan is made.
    auto zvc = in.service->to_zvc(std::span(reinterpret_cast<const std::uint8_t*>(kept.data()), kept.size()));
    if (zvc) built = std::move(*zvc); else built = std::unexpected(zvc.error()->text());
  } else if (auto refused = hp::unshown_items_error(p)) {
    return std::unexpected("The configuration was not sent. " + *refused);
  } else {
    auto zvc = in.service->build_zvc_with(p, in.options);
    if (zvc) built = std::move(*zvc); else built = std::unexpected(zvc.error()->text());
  }
  if (!built) return std::unexpected("Building the configuration failed: " + built.error());
  // p refers to in.project, so it must not be used from here on.
  SendPlan plan = connected_logger_state(in.link, std::move(*built), std::move(in.name), std::move(in.project),
                                         std::move(in.cloud_source), std::move(in.snapshot));
  return ProjectJobOutput(ReadyToSend{std::move(plan)});
}

// ---- upload -----------------------------------------------------------------

namespace {

// A file name the logger can store: one plain name of printable characters.
bool sendable_name(std::string_view name) {
  // Turns away the empty name and the two names that stand for folders.
  if (name.empty() || name == "." || name == "..") return false;
  return std::ranges::none_of(name, [](char c) {
    // Made unsigned because char may be signed: the bytes of a UTF-8 letter would then be negative
    // and be taken for control characters. As it is, names with such letters pass.
    const auto u = static_cast<unsigned char>(c);
    return c == '/' || c == '\\' || u < 0x20 || u == 0x7f;
  });
}

// The path is where the file is read on this computer; the name is what the logger is told.
struct SeedKey {
  std::string path;
  std::string name;
};

// What the upload would send besides the configuration, decided before
// anything is read.
struct Plan {
  // Filled by plan_secrets without opening a file, so the files are looked at once more when they
  // are sent.
  std::optional<std::string> gcs;          // the credentials file to send
  std::vector<std::string> skipped;        // paths not sent: missing, a folder, a link or no file
  std::vector<SeedKey> seed_keys;          // in order, each path once
  std::optional<std::string> key;          // the credentials key text
  std::optional<std::string> key_failure;  // the keys differ
};

Plan plan_secrets(const hp::Project& p) {
  Plan out;
  const auto& cloud = p.general.cloud;
  // A blank path is no setting and is passed over in silence; a path that is filled in but leads
  // to no regular file is kept for the closing message.
  if (cloud.enabled != 0 && cloud.s3_type == 2 && !blank(cloud.json_file_path)) {
    if (inspect(cloud.json_file_path).kind == PathKind::File) {
      out.gcs = cloud.json_file_path;
    } else {
      out.skipped.push_back(cloud.json_file_path);
    }
  }
  std::vector<std::string> seen;
  for (const auto& interface : p.interfaces) {
    // Interfaces with another kind of settings have no seed-key files.
    const auto* bus = std::get_if<haldora_model::buses::BusSettings>(&interface.settings);
    if (bus == nullptr) continue;
    for (const std::string& path : bus->seed_key_files) {
      if (blank(path)) continue;
      // Linux names that differ by case are different files.
      if (std::ranges::find(seen, path) != seen.end()) continue;
      // Noted before the file is looked at, so a missing file named by two interfaces is reported
      // once.
      seen.push_back(path);
      if (inspect(path).kind != PathKind::File) {
        out.skipped.push_back(path);
        continue;
      }
      // Just the last part of the path goes to the logger: "/keys/bus1/unlock.bin" becomes
      // "unlock.bin".
      out.seed_keys.push_back({path, std::filesystem::path(path).filename().string()});
    }
  }
  std::optional<std::string> cloud_key;
  if (cloud.enabled != 0 && !blank(cloud.aes_key)) cloud_key = cloud.aes_key;
  std::optional<std::string> ftp_key;
  if (p.general.use_ftp != 0 && p.general.ftp && !blank(p.general.ftp->aes_key)) ftp_key = p.general.ftp->aes_key;
  // One key is sent for both uses, so two keys that are set have to be the same text. A difference
  // is only noted here; upload_configuration turns it into its failure.
  if (cloud_key && ftp_key && *cloud_key != *ftp_key) out.key_failure = std::string(kKeysDifferText);
  // When both are set and equal it does not matter which is taken; with one set, that one is used,
  // and with none nothing is sent.
  out.key = cloud_key ? cloud_key : ftp_key;
  return out;
}

// What would cross unencrypted, for the refusal over a network link.
std::vector<std::string> secret_items(const Plan& plan) {
  // Tells what is about to cross, in the order it is sent. An empty list means that a network send
  // needs no consent.
  std::vector<std::string> items;
  if (plan.gcs) items.push_back(fmt::format("the GCS credentials file '{}'", *plan.gcs));
  for (const auto& seed : plan.seed_keys) items.push_back(fmt::format("the seed-key file '{}'", seed.name));
  if (plan.key) items.emplace_back("the credentials key");
  return items;
}

// Answers nothing on success and the user's text on failure, as do the other two send functions,
// so the caller can return what it gets.
std::optional<std::string> send_gcs(kolven_link::LoggerLink& link, const std::string& path) {
  const Inspected seen = inspect(path);
  // Looked at first to give a message with the limit in it. A file that has vanished has size 0
  // here, passes, and is reported by read_source.
  if (seen.size > kRawCommandLimit)
    return fmt::format("{}: the file is larger than the {} bytes the logger takes in one command", path,
                       kRawCommandLimit);
  auto bytes = read_source(path, kRawCommandLimit);
  if (!bytes) return bytes.error();
  auto sent = link.raw_command(*bytes);
  // Wiped before the result is looked at, so the credentials leave this buffer whether or not the
  // send worked.
  OPENSSL_cleanse(bytes->data(), bytes->size());
  if (!sent) return "Sending the GCS credentials failed: " + kolven_link::error::fmt_link_error(sent.error());
  // Here the link worked but the logger answered no, which is told apart from a failure of the
  // link above.
  if (!*sent) return std::string("The logger did not accept the GCS credentials file.");
  return std::nullopt;
}

std::optional<std::string> send_seed_key(kolven_link::LoggerLink& link, const SeedKey& seed) {
  if (!sendable_name(seed.name))
    return fmt::format("The seed-key file '{}' has a name the logger cannot store; rename it and send again.",
                       seed.path);
  // The name and the contents share one command: with a limit of 1000 and a name of 10 bytes, 990
  // are left. The test keeps the unsigned subtraction from wrapping to a huge number when the name
  // alone uses up the limit.
  const std::size_t room = kFileCommandLimit > seed.name.size() ? kFileCommandLimit - seed.name.size() : 0;
  if (inspect(seed.path).size > room)
    return fmt::format("{}: the file is larger than the {} bytes the logger takes in one command", seed.path, room);
  auto bytes = read_source(seed.path, room);
  if (!bytes) return bytes.error();
  auto sent = link.file_command(seed.name, *bytes);
  OPENSSL_cleanse(bytes->data(), bytes->size());
  // A failed link and a refusal by the logger give the same message here.
  if (!sent || !*sent) return fmt::format("Failed to send seed-key file '{}' to device.", seed.name);
  return std::nullopt;
}

std::optional<std::string> send_key(kolven_link::LoggerLink& link, const std::string& text) {
  // The setting is text, the logger takes the key itself; a text that is no key ends here, before
  // anything is sent.
  auto key = haldora_model::aes_gcm::key_from_text(text);
  if (!key) return "Failed to send AES key.\n" + key.error().text();
  auto sent = link.key_command(*key);
  OPENSSL_cleanse(key->data(), key->size());
  if (!sent) return "Failed to send AES key.\n" + kolven_link::error::fmt_link_error(sent.error());
  return std::nullopt;
}

}  // namespace

// The checks come first, then the credentials and seed-key files, then the key, and the
// configuration last. Every failure returns at once, so what was sent before it stays with the
// logger.
ConfigJobResult upload_configuration(UploadInputs in) {
  SendPlan& plan = in.plan;
  if (!plan.link) return std::unexpected(std::string("Reconfigure Failed: no logger is connected"));
  // send_config_checked needs somewhere to report to, so a caller that does not watch the progress
  // gets an object of its own.
  if (!in.progress) in.progress = std::make_shared<SendProgress>();
  kolven_link::LoggerLink& link = *plan.link;
  const bool network = link.is_network();

  Plan secrets;
  // Without a project there is nothing to look the files up in: the plan stays empty and the
  // question below does not come up.
  if (plan.project) secrets = plan_secrets(*plan.project);
  const std::vector<std::string> crossing = secret_items(secrets);
  // Asked before the first command that sends anything, so a refused upload leaves the logger as
  // it was. Over USB no consent is needed.
  if (network && !crossing.empty() && !in.network_secrets_confirmed)
    return std::unexpected(fmt::format(
        "The configuration was not sent: over this network connection {} would cross unencrypted. Accept the "
        "unencrypted send, or connect over USB, and send again.",
        listed(crossing)));

  // Placed ahead of the files, so that a logger that fails this check is not sent credentials for
  // a configuration that will not follow.
  if (auto failed = check_partitions(link, plan.zvc)) return std::unexpected(std::move(*failed));

  std::vector<i18n::Text> not_sent;  // over USB the logger is not given them
  if (plan.project) {
    if (secrets.gcs) {
      if (auto failed = send_gcs(link, *secrets.gcs)) return std::unexpected(std::move(*failed));
      // Noted after the call has succeeded, and over USB alone; the list ends up in the closing
      // message.
      if (!network) not_sent.push_back(i18n::Text::trf("the GCS credentials file '{}'", *secrets.gcs));
    }
    for (const SeedKey& seed : secrets.seed_keys) {
      if (auto failed = send_seed_key(link, seed)) return std::unexpected(std::move(*failed));
      if (!network) not_sent.push_back(i18n::Text::trf("the seed-key file '{}'", seed.name));
    }
    // Two differing keys stop the upload here, before a key or the configuration is sent.
    if (secrets.key_failure) return std::unexpected(std::move(*secrets.key_failure));
    if (secrets.key) {
      if (auto failed = send_key(link, *secrets.key)) return std::unexpected(std::move(*failed));
    }
  }

  // Comes after everything the configuration may depend on, so a failure further up means that the
  // new configuration has not been sent.
  if (auto failed = send_config_checked(link, plan.zvc, *in.progress)) return std::unexpected(std::move(*failed));

  if (in.cloud && plan.cloud) {
    // Has to be finished before the plan is moved into the result on the next line. This way out
    // carries the outcome of the replacement and none of the notes put together below.
    auto replaced = replace_cloud_copy(plan);
    return ProjectJobOutput(CloudConfigurationReplaced{std::move(replaced), std::move(plan)});
  }
  // Written out when shown, sentence by sentence, so that the notes read in
  // the user's language too; file names stay as they are.
  i18n::Text message = i18n::Text::tr(kUploadedText);
  bool full_stop = false;
  // The opening text has no full stop, while the added sentences bring their own. So the first is
  // joined with ". " and later ones with a space: "Done" with "A." and "B." becomes "Done. A. B.".
  const auto add_sentence = [&](i18n::Text sentence) {
    message = full_stop ? i18n::Text::trf("{} {}", std::move(message), std::move(sentence))
                        : i18n::Text::trf("{}. {}", std::move(message), std::move(sentence));
    full_stop = true;
  };
  if (auto note = geofence_note(plan.project ? &*plan.project : nullptr, plan.zvc))
    add_sentence(i18n::Text::known(std::move(*note)));
  // A success never hides a file the logger did not get.
  if (!not_sent.empty())
    add_sentence(i18n::Text::trf("Not sent over USB (the logger takes them only over a network connection): {}.",
                                 listed_text(std::move(not_sent))));
  if (!secrets.skipped.empty()) {
    // Quoted and marked as verbatim, so that a path is not taken for a text to translate.
    std::vector<i18n::Text> quoted;
    for (const auto& path : secrets.skipped) quoted.push_back(i18n::Text::verbatim("'" + path + "'"));
    add_sentence(
        i18n::Text::trf("Not sent (missing, a folder, a link or no regular file): {}.", listed_text(std::move(quoted))));
  }
  return ProjectJobOutput(ConfigurationSent{std::move(message), plan.name});
}

// ---- read-back --------------------------------------------------------------

namespace {

// Gathers the pieces in the order they come. A failure part way drops what was read, and an empty
// result is no failure: both callers test for it themselves.
std::expected<Bytes, std::string> read_active(kolven_link::LoggerLink& link) {
  Bytes bytes;
  auto read = link.read_active_config([&](std::span<const std::uint8_t> chunk) -> std::expected<void, std::error_code> {
    bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    return {};
  });
  if (!read)
    return std::unexpected("Reading the logger configuration failed: " + kolven_link::error::fmt_link_error(read.error()));
  return bytes;
}

// The name of the configuration the logger runs as its logs give it, read
// the way the device pane reads it.
std::optional<std::string> running_name(kolven_link::LoggerLink& link) {
  auto found = link.find_config_log({});
  // A failed search, no matching log and a log without a name all come to the same: no name, and
  // no error, since the configuration itself has been read.
  if (!found || !*found || (*found)->name.empty()) return std::nullopt;
  return std::move((*found)->name);
}

}  // namespace

ConfigJobResult load_from_logger(Link link, ConfigServiceHandle service) {
  if (!link) return std::unexpected(std::string("Reading the logger configuration failed: no logger is connected"));
  // Tested before the read, so a missing service does not cost a transfer from the logger.
  if (!service) return std::unexpected(std::string(project::kSchemaMissing));
  auto bytes = read_active(*link);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  if (bytes->empty()) return std::unexpected(std::string("The logger has no configuration."));
  hp::Project p = hp::new_project();
  hp::add_standard_interfaces(p);
  // Kept before loading, which replaces the project's name, and used as the last resort for a
  // configuration that has none.
  const std::string unnamed = p.name;
  // The project takes the configuration's own name: it is the logger's
  // configuration the user now edits, not a new project.
  if (auto loaded = service->load_named(p, *bytes); !loaded)
    return std::unexpected("The logger configuration could not be read: " + loaded.error()->text());
  // A configuration put there without a name of its own (by another tool,
  // by the console) still runs under one: the name the device pane gives it,
  // found from the logs made with it. A new project's name would call it
  // something the logger never ran.
  if (p.name.empty()) p.name = running_name(*link).value_or(unnamed);
  if (auto members = hp::read_srl_members(p); !members) return std::unexpected(members.error().text());
  // What came from the logger has no file and counts as unedited.
  p.source_file.reset();
  // Comes after the loading and naming, so that none of those steps leaves the project counted as
  // edited. prepare_project_send relies on this 0 to send a kept text back unchanged.
  p.configuration_edited = 0;
  return ProjectJobOutput(LoggerConfigurationLoaded{std::move(p)});
}

std::expected<LoggerConfigurationSaved, std::string> save_logger_configuration(std::filesystem::path destination,
                                                                               Link link) {
  if (!link) return std::unexpected(std::string("Reading the logger configuration failed: no logger is connected"));
  auto bytes = read_active(*link);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  // Tested before the destination is touched, so an empty answer does not replace a file saved
  // earlier.
  if (bytes->empty()) return std::unexpected(std::string("The logger returned an empty configuration. Nothing was saved."));
  // The whole configuration is in memory by now, so a link that breaks during the read cannot
  // leave half a file behind.
  auto saved = save_through_temp(destination, [&](const SaveWriter& write) { return write(*bytes); });
  if (!saved) return std::unexpected(fmt::format("{}: {}", path_text(destination), saved.error()));
  return LoggerConfigurationSaved{i18n::Text::trf("Logger configuration saved to {}", path_text(destination))};
}

project::JobBody logger_load_body(app::LinkHandle link, project::CodecHandle codec) {
  // Another kind of codec gives an empty service here; load_from_logger then answers with the
  // message about the missing schema, so the job still ends with a result.
  const auto program = std::dynamic_pointer_cast<app::ProgramCodec>(codec);
  ConfigServiceHandle service = program ? program->service() : nullptr;
  // The job holds the link and the service itself, so both live as long as the body, even if the
  // window lets go of them.
  return [link = std::move(link), service = std::move(service)](project::JobSender& sender) {
    auto result = load_from_logger(link, service);
    (void)sender.send(result ? project::JobMessage(std::move(*result)) : project::JobMessage(std::move(result.error())));
  };
}

// ---- the frame's save step ----------------------------------------------------

void start_save_config_dialog(app::App& app) {
  // Without a window context or a link the dialog does not open, and no message is shown.
  if (!app.context || !app.device.link) return;
  file_picker::FileDialog dialog = file_picker::new_dialog(*app.context);
  dialog.add_filter(i18n::tr("Logger configuration (*.zvc)"), {"zvc"});
  dialog.set_file_name("config.zvc");
  file_picker::spawn_job(app.device.save_config_dialog, app.context, "Save Logger Configuration", false,
                         std::move(dialog),
                         [](file_picker::JobArgs<file_picker::FileDialog, std::optional<std::filesystem::path>> args) {
                           // Runs in the job and waits there for the user's answer; the frame
                           // picks the answer up in poll_save_config.
                           auto chosen = file_picker::save_file(std::move(args.inputs));
                           // Let go before the answer is sent, so the busy slot is no longer held
                           // by the time the chosen path can start the next job.
                           if (args.busy) args.busy->release();
                           (void)args.sender.send(std::move(chosen));
                         });
}

void start_save_config_job(app::App& app, std::filesystem::path destination, Link link) {
  DeviceFields& d = app.device;
  // The link has to be the very one the device state holds now: one handed in from an earlier
  // connection is refused, even if it would still answer.
  if (!link || link != d.link) {
    d.status_text = i18n::Text::tr("No logger is connected.");
    return;
  }
  // The job takes one value as its input, so the path and the link travel as a pair; both are
  // moved and not to be used here afterwards.
  file_picker::replace_background_job(
      d.save_config_job, app.context, std::string(kSaveConfigLabel),
      std::pair<std::filesystem::path, Link>(std::move(destination), std::move(link)),
      [](file_picker::JobArgs<std::pair<std::filesystem::path, Link>, TextOr<i18n::Text>> args) {
        auto saved = save_logger_configuration(std::move(args.inputs.first), std::move(args.inputs.second));
        (void)args.sender.send(saved ? TextOr<i18n::Text>(std::move(saved->message))
                                     : TextOr<i18n::Text>(std::unexpected(std::move(saved.error()))));
      });
}

// Takes whatever the two jobs have ready and returns. The dialog is looked at first, so a path
// chosen there starts its save in the same call.
void poll_save_config(app::App& app) {
  DeviceFields& d = app.device;
  gui::GuiContext* context = app.context.get();
  if (auto picked = file_picker::poll_job(d.save_config_dialog, context)) {
    // Two layers are tested: whether the dialog gave an answer, and whether that answer holds a
    // path or was cancelled. The link is the one of this moment, so a logger lost while the dialog
    // was open leads to "No logger is connected.".
    if (picked->has_value() && picked->value()) start_save_config_job(app, *picked->value(), d.link);
  }
  if (auto result = file_picker::poll_job_text(d.save_config_job, context)) {
    // A worker that stopped without a word reports as a failure too.
    JobOutcome<i18n::Text> outcome = flatten(std::move(*result));
    if (outcome) {
      d.status_text = std::move(*outcome);
    } else {
      // Copied here, because the same text is moved into the message box further down.
      d.status_text = outcome.error();
      DeviceNotice box;
      box.title = i18n::Text::tr("Save Logger Configuration");
      box.text = std::move(outcome.error());
      box.icon = MessageIcon::Error;
      box.buttons = MessageButtons::Ok;
      d.notice_message = std::move(box);
    }
  }
}

}  // namespace haldora::device::jobs
