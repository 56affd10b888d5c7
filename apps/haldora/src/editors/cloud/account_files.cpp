/*
 * Turns the bytes of a chosen file into a cloud account or a typed error, and writes an account
 * back out as JSON text. An import picks a path, reads a bounded number of bytes, tries them as
 * JSON and then branches: a sealed file is handed back unopened, while a plain account, an AWS key
 * pair or a Google key file becomes an account. Failures travel as AccountFileError values, which
 * hold a kind and its details and become words only when text() is called. Parsed trees, key
 * tables and CSV rows may hold a secret, so guard objects overwrite them on the way out; a guard
 * must be declared after the data it refers to.
 */
#include "editors/cloud/account_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <limits>
#include <system_error>

#include "fenwyr_core/common.hpp"
#include "fenwyr_core/unicode.hpp"
#include "fenwyr_core/utf8.hpp"
#include "haldora_model/accounts/encoding.hpp"
#include "haldora_services/s3.hpp"

namespace haldora::editors::cloud::account_files {
namespace {

using json = nlohmann::json;
using Kind = AccountFileError::Kind;

// One message in both languages. The two texts carry the same number of marks in the same order,
// because AccountFileError::text hands fill one list of values for either language.
struct Message {
  std::string_view english;
  std::string_view chinese;
};

// Indexed by Kind. "{}" marks where the error's values go, in order.
constexpr std::array<Message, 25> kMessages = {{
    {"The file could not be read.\n{}", "无法读取该文件。\n{}"},
    {"The file is larger than 1 MiB, so it is not a cloud account file.", "文件大于 1 MiB，不是云账户文件。"},
    {"The file is empty.", "文件为空。"},
    {"The file is not UTF-8 text.", "文件不是 UTF-8 文本。"},
    {"The file is not valid JSON (line {}, column {}).", "文件不是有效的 JSON（第 {} 行，第 {} 列）。"},
    {"The file does not hold a JSON object.", "文件中没有 JSON 对象。"},
    {"This is not a HALDORA cloud account file.", "这不是 HALDORA 云账户文件。"},
    {"This file was written by a newer HALDORA (version {}). Update HALDORA to import it.",
     "该文件由较新版本的 HALDORA 写入（版本 {}）。请更新 HALDORA 后再导入。"},
    {"Unknown provider \"{}\". Use \"aws\", \"s3-compatible\" or \"gcs\".",
     "未知的提供商“{}”。请使用 \"aws\"、\"s3-compatible\" 或 \"gcs\"。"},
    {"\"{}\" must be text.", "“{}”必须是文本。"},
    {"\"{}\" must be a whole number of seconds.", "“{}”必须是整数秒。"},
    {"\"{}\" must be true or false.", "“{}”必须是 true 或 false。"},
    {"The port must be from 1 to 65535.", "端口必须在 1 到 65535 之间。"},
    {"This file has no cloud account settings.\n{}", "该文件不含云账户设置。\n{}"},
    {"The password is wrong or the file was changed.", "密码错误，或文件已被更改。"},
    {"The file uses an unsupported key derivation \"{}\".", "文件使用了不受支持的密钥派生方式“{}”。"},
    {"The file uses an unsupported cipher \"{}\".", "文件使用了不受支持的加密算法“{}”。"},
    {"The file's iteration count is outside 100000 to 10000000.", "文件的迭代次数不在 100000 到 10000000 之间。"},
    {"\"{}\" is not valid base64.", "“{}”不是有效的 base64。"},
    {"\"{}\" has the wrong length.", "“{}”的长度不正确。"},
    {"The file has no \"{}\".", "文件缺少“{}”。"},
    {"This is not a cloud account file.\n{}", "这不是云账户文件。\n{}"},
    {"This Google service-account file has no private key or client e-mail.",
     "该 Google 服务账号文件缺少私钥或客户端电子邮件。"},
    {"This CSV is not an AWS access key file.", "该 CSV 不是 AWS 访问密钥文件。"},
    {"This file holds more than one access key; keep one row.", "该文件包含多个访问密钥；请只保留一行。"},
}};
// Ties the table's length to the last Kind, so a kind inserted without a message does not compile.
// It can't notice two messages in the wrong order, and a kind added after CsvManyKeys must take
// its place here.
static_assert(static_cast<std::size_t>(Kind::CsvManyKeys) + 1 == kMessages.size());

// Fills the "{}" marks of `pattern` with `values`; the values themselves are
// never searched for marks.
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> values) {
  std::string out;
  auto next = values.begin();
  std::size_t at = 0;
  for (;;) {
    const std::size_t mark = pattern.find("{}", at);
    // Stops at whichever runs out first. Spare values are dropped, which lets text() pass `value`
    // even for messages without a mark; spare marks would stay in the text as written.
    if (mark == std::string_view::npos || next == values.end()) break;
    out.append(pattern.substr(at, mark - at)).append(*next++);
    // Moves past the mark in the pattern, not in the output, so a value that itself contains "{}"
    // is copied as it is.
    at = mark + 2;
  }
  out.append(pattern.substr(at));
  return out;
}

AccountFileError error(Kind kind, std::string value = {}) { return AccountFileError::of(kind, std::move(value)); }

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool blank(std::string_view text) { return fenwyr_core::unicode::trim(text).empty(); }

// Line and column (1-based, the column in bytes) of the byte the parser
// stopped at; one past the end when the text ran out.
AccountFileError invalid_json_at(std::string_view text, std::size_t byte) {
  const std::size_t p = std::min(byte == 0 ? 0 : byte - 1, text.size());
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < p; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  AccountFileError e = error(Kind::InvalidJson);
  e.line = line;
  e.column = p - line_start + 1;
  return e;
}


// Overwrites every text of a parsed tree that held a secret before it is
// dropped. Iterative: a file may nest deeply.
void wipe_json(json& root) {
  // Holds pointers into the tree, which stay good because only the contents of texts are changed,
  // never the shape of the tree. Object keys are not visited, only values.
  std::vector<json*> stack{&root};
  while (!stack.empty()) {
    json* v = stack.back();
    stack.pop_back();
    if (v->is_string()) {
      wipe_string(v->get_ref<std::string&>());
    } else if (v->is_structured()) {
      for (auto& child : *v) stack.push_back(&child);
    }
  }
}

// Runs the wipe on each way out of a scope, early error returns included. Declare it after the
// tree it points to: locals are destroyed in reverse order, so the tree is still alive when the
// wipe runs.
struct WipeOnExit {
  json* value;  // none: nothing to wipe
  ~WipeOnExit() {
    if (value != nullptr) wipe_json(*value);
  }
};

// The table's copies of a file's texts (a secret among them) are wiped
// with it.
struct WipeTable {
  // A reference, so the table must be declared first and outlive the guard. keys_ignore_case
  // copies values, so wiping the parsed tree alone would leave these copies untouched.
  KeyTable& table;
  ~WipeTable() {
    for (auto& [key, value] : table) wipe_json(value);
  }
};

// Reads the provider names with blanks around them and ASCII case ignored. A bare "s3" means AWS,
// not S3-compatible storage. The three names that provider_text writes must stay accepted here, or
// exported files could not be read back.
std::optional<CloudProvider> provider_from_text(std::string_view text) {
  const std::string key = haldora::common::ascii_lowercase_text(fenwyr_core::unicode::trim(text));
  if (key == "aws" || key == "aws-s3" || key == "s3") return CloudProvider::AwsS3;
  if (key == "s3-compatible" || key == "compatible" || key == "minio") return CloudProvider::S3Compatible;
  if (key == "google" || key == "gcs") return CloudProvider::GoogleCloudStorage;
  return std::nullopt;
}

// Takes the raw byte rather than the enum, since an account may hold a value that names no
// provider.
std::string_view provider_text(std::uint8_t type) {
  switch (type) {
    case static_cast<std::uint8_t>(CloudProvider::AwsS3):
      return "aws";
    case static_cast<std::uint8_t>(CloudProvider::GoogleCloudStorage):
      return "gcs";
    default:
      // The storage code treats every other byte as S3-compatible storage.
      return "s3-compatible";
  }
}

// A new account of the account files: AWS, plain HTTP on port 80, every
// interval 300 s, uploading logs.
CloudAccount file_default_account() {
  CloudAccount a = haldora_model::accounts::encoding::stored_cloud_account();
  a.port = 80;
  return a;
}

// A missing key leaves the field as it was, so the account's default stands. Only JSON true and
// false are taken; 1 or "true" gives NotTrueFalse with the key's name.
std::expected<void, AccountFileError> read_flag_key(const KeyTable& table, std::string_view key,
                                                    std::uint8_t& field) {
  const json* v = haldora::common::get_key_ignore_case(table, key);
  if (v == nullptr) return {};
  if (!v->is_boolean()) return std::unexpected(error(Kind::NotTrueFalse, std::string(key)));
  field = v->get<bool>() ? 1 : 0;
  return {};
}

// A port as a non-negative whole number or as digits in a text.
std::optional<std::int32_t> port_value(const json& v) {
  std::uint64_t n = 0;
  // The JSON parser marks whole numbers without a minus sign as unsigned, so -1 and 443.0 both
  // fall through to the rejection below.
  if (v.is_number_unsigned()) {
    n = v.get<std::uint64_t>();
  } else if (v.is_string()) {
    std::string_view digits = fenwyr_core::unicode::trim(v.get_ref<const std::string&>());
    // One leading plus is allowed, so "+443" reads as 443, while a lone "+" is left with no digits
    // and is refused.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    for (const char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      // Capped at each digit so that a long run of digits can't overflow and wrap into the valid
      // range. "70000000" climbs to 1000000, stays there and fails the range test, while "00080"
      // gives 80.
      n = std::min<std::uint64_t>(n * 10 + static_cast<std::uint64_t>(c - '0'), 1'000'000);
    }
  } else {
    return std::nullopt;
  }
  if (n < 1 || n > 65535) return std::nullopt;
  return static_cast<std::int32_t>(n);
}

// The JSON AWS prints for a new access key: only the key pair is read.
std::expected<CloudAccount, AccountFileError> account_from_access_key_object(const json& inner) {
  // The value of "accessKey" has to be an object; a text or a list there means this is not the AWS
  // form.
  if (!inner.is_object()) return std::unexpected(error(Kind::NotAccountFile));
  KeyTable table = keys_ignore_case(inner);
  const WipeTable wipe{table};
  CloudAccount a = file_default_account();
  if (auto r = haldora::common::read_text_key(table, "accessKeyId", a.access_key); !r) {
    return std::unexpected(r.error());
  }
  if (auto r = haldora::common::read_text_key(table, "secretAccessKey", a.secret_key); !r) {
    return std::unexpected(r.error());
  }
  // With `full` false only the two key texts count. One of them is enough, so a file with an
  // access key ID but no secret is still imported.
  if (!haldora::common::has_account_settings(a, false)) return std::unexpected(error(Kind::NoSettings));
  return a;
}

// Everything after the object was parsed.
std::expected<CloudAccount, AccountFileError> account_from_object(const json& object) {
  using haldora::common::get_key_ignore_case;
  KeyTable table = keys_ignore_case(object);
  const WipeTable wipe{table};

  // A file without "format" is still accepted and judged by its settings further down. One that
  // names a format must name this one, whatever its ASCII case.
  if (const json* f = get_key_ignore_case(table, "format")) {
    if (!f->is_string() || !fenwyr_core::common::equals_ignore_ascii_case(f->get_ref<const std::string&>(), kAccountFormat)) {
      return std::unexpected(error(Kind::NotAccountFile));
    }
  }
  if (const json* v = get_key_ignore_case(table, "version")) {
    if (auto version = read_version(*v); !version) return std::unexpected(version.error());
  }

  // Takes over completely when the key is present: provider, port and other settings beside it are
  // ignored. It comes after the format and version checks, so a file that fails those is refused
  // first.
  if (const json* inner = get_key_ignore_case(table, "accessKey")) return account_from_access_key_object(*inner);

  CloudAccount a = file_default_account();
  if (const json* p = get_key_ignore_case(table, "provider")) {
    if (!p->is_string()) return std::unexpected(error(Kind::NotText, "provider"));
    const std::string& written = p->get_ref<const std::string&>();
    const auto provider = provider_from_text(written);
    // Reports the provider as the file wrote it, not the trimmed lowercase form, so that the user
    // can find it.
    if (!provider) return std::unexpected(error(Kind::UnknownProvider, written));
    a.s3_type = static_cast<std::uint8_t>(*provider);
  }

  // Pairs each JSON key with the field it fills. The names must match those written by
  // account_to_json, and they also show up in error messages. The loop stops at the first bad
  // value, so this order decides which of several errors is reported.
  const std::pair<std::string_view, std::string*> texts[] = {
      {"label", &a.label},
      {"endpoint", &a.endpoint},
      {"region", &a.region},
      {"bucket", &a.bucket},
      {"accessKeyId", &a.access_key},
      {"secretAccessKey", &a.secret_key},
      {"rootCertificate", &a.root_certificate},
      {"jsonKeyFile", &a.json_file_path},
  };
  for (const auto& [key, field] : texts) {
    if (auto r = haldora::common::read_text_key(table, key, *field); !r) return std::unexpected(r.error());
  }
  // Only the type is checked here. The value is used further down, because what a missing "ssl"
  // means depends on the provider. The pointer refers into `table`, which is not changed after
  // this.
  const json* ssl = get_key_ignore_case(table, "ssl");
  if (ssl != nullptr && !ssl->is_boolean()) return std::unexpected(error(Kind::NotTrueFalse, "ssl"));

  // Kept apart from a.port so that a missing port can still be told from a written one once TLS is
  // decided.
  std::optional<std::int32_t> port;
  if (const json* p = get_key_ignore_case(table, "port")) {
    port = port_value(*p);
    if (!port) return std::unexpected(error(Kind::BadPort));
  }

  const std::pair<std::string_view, std::uint32_t*> seconds[] = {
      {"statusSendTime", &a.status_send_time},
      {"configurationCheckTime", &a.configuration_check_time},
      {"firmwareCheckTime", &a.firmware_check_time},
  };
  for (const auto& [key, field] : seconds) {
    if (auto r = haldora::common::read_seconds_key(table, key, *field); !r) return std::unexpected(r.error());
  }
  const std::pair<std::string_view, std::uint8_t*> flags[] = {
      {"automaticFirmwareUpdate", &a.automatic_firmware_update},
      {"keepLogFileOnDevice", &a.keep_log_files_on_device},
      {"uploadAllLogsBeforeSleep", &a.upload_all_logs_before_sleep},
      {"uploadLogs", &a.upload_logs},
  };
  for (const auto& [key, field] : flags) {
    if (auto r = read_flag_key(table, key, *field); !r) return std::unexpected(r.error());
  }

  // Before anything is filled in: a derived endpoint is no setting.
  if (!haldora::common::has_account_settings(a, true)) return std::unexpected(error(Kind::NoSettings));

  const bool google = a.s3_type == static_cast<std::uint8_t>(CloudProvider::GoogleCloudStorage);
  // Google storage uses TLS unless the file says otherwise, the other providers only when it asks
  // for it. A gcs file with neither key gets TLS on 443; an aws file gets plain HTTP on 80. With
  // "ssl" false a gcs file gets 80.
  const bool tls = ssl != nullptr ? ssl->get<bool>() : google;
  a.connection_type = tls ? 1 : 0;
  // A written port wins over the default: "ssl" true with port 8080 stays on 8080.
  a.port = port.value_or(tls ? 443 : 80);
  // Fills in an endpoint only where the file left it blank. S3-compatible storage has no host to
  // derive, and neither has AWS without a region, so in those cases it stays blank.
  if (blank(a.endpoint)) {
    const std::string_view region = fenwyr_core::unicode::trim(a.region);
    if (a.s3_type == static_cast<std::uint8_t>(CloudProvider::AwsS3) && !region.empty()) {
      // From the trimmed region: a padded one would put blanks in the host.
      a.endpoint = haldora_services::s3::default_host(region);
    } else if (google) {
      a.endpoint = std::string(kGoogleStorageEndpoint);
    }
  }
  return a;
}

// A view of the same memory, not a copy, so the bytes must outlive whatever is read through it.
std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// ---- CSV ---------------------------------------------------------------

using Row = std::vector<std::string>;

// Rows of cells: a comma ends a cell, LF, CR or CRLF a row; a double quote
// first in a cell (after blanks only, which are dropped) quotes commas and
// line breaks until a lone double quote, "" standing for one. An empty text
// after the last line break is no row.
std::vector<Row> csv_rows(std::string_view text) {
  std::vector<Row> rows;
  Row row;
  std::string cell;
  bool quoted = false;       // inside a quoted part
  bool was_quoted = false;   // the cell had one; a later quote is plain
  std::size_t row_start = 0;  // where the current row's text begins
  // The cell is moved out, which leaves its contents unspecified, hence the explicit clear before
  // the next cell begins. Resetting was_quoted lets that next cell be quoted again.
  auto end_cell = [&] {
    row.push_back(std::move(cell));
    cell.clear();
    was_quoted = false;
  };
  // Ends the open cell first, so a row always has at least one cell and the last cell of a line
  // needs no comma after it.
  auto end_row = [&] {
    end_cell();
    rows.push_back(std::move(row));
    row.clear();
  };
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (quoted) {
      // Tested before the closing quote, since both start with the same character. The quoted text
      // \"a\"\"b\" gives a, one quote, b: the pair adds one quote and the extra step skips its
      // second half.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        cell.push_back('"');
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        cell.push_back(c);
      }
    } else if (c == ',') {
      end_cell();
    } else if (c == '\n' || c == '\r') {
      // Consumes the LF of a CRLF pair here, otherwise each Windows line ending would add an empty
      // row.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      end_row();
      row_start = i + 1;
    } else if (c == '"' && !was_quoted && blank(cell)) {
      // Drops blanks in front of the opening quote. A quote after other text, as in 5\"x, doesn't
      // get here and stays an ordinary character.
      cell.clear();
      quoted = was_quoted = true;
    } else {
      cell.push_back(c);
    }
    ++i;
  }
  // Adds the last row when the text doesn't end in a line break. After \"a,b\" and a line feed,
  // row_start is 4, the size of the text, so nothing more is added. A quote left open also ends
  // here, with what was gathered so far.
  if (row_start < text.size()) end_row();
  return rows;
}

// Finds a column by its name, so the file may order its columns freely and carry others. When a
// name occurs twice, the first one counts.
std::optional<std::size_t> column_of(const Row& header, std::string_view name) {
  for (std::size_t i = 0; i < header.size(); ++i) {
    if (fenwyr_core::common::equals_ignore_ascii_case(fenwyr_core::unicode::trim(header[i]), name)) return i;
  }
  return std::nullopt;
}

// ---- Reading a chosen file -----------------------------------------------

std::string system_text(int error_number) { return std::error_code(error_number, std::generic_category()).message(); }

// Closes the descriptor on each return of read_limited. It must not be copied, as both copies
// would close the same number.
struct FileDescriptor {
  int fd = -1;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// At most one byte more than an account file may hold; only regular files
// (a FIFO or a device would block the job or never end).
std::expected<platform::key_store::SecretBytes, AccountFileError> read_limited(const std::filesystem::path& path) {
  FileDescriptor file;
  // O_NONBLOCK keeps the open from waiting for a writer on a FIFO, so the file type can be checked
  // afterwards. O_NOCTTY keeps a terminal from becoming the process's controlling one, and
  // O_CLOEXEC keeps the descriptor out of programs started meanwhile.
  file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (file.fd < 0) return std::unexpected(error(Kind::ReadFailed, system_text(errno)));
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) return std::unexpected(error(Kind::ReadFailed, system_text(errno)));
  // A directory can be opened for reading without error, so it is turned away here, with the
  // system's own wording.
  if (S_ISDIR(st.st_mode)) return std::unexpected(error(Kind::ReadFailed, system_text(EISDIR)));
  if (!S_ISREG(st.st_mode)) return std::unexpected(error(Kind::ReadFailed, "Not a regular file"));
  // Turns away a large file before anything is allocated or read. The size may still change
  // afterwards, so the bytes actually read are counted again below.
  if (static_cast<std::uint64_t>(st.st_size) > kMaxFileBytes) return std::unexpected(error(Kind::TooLarge));
  // The one extra byte tells a file of exactly the allowed size from a longer one: if it gets
  // filled, the file is too large.
  platform::key_store::SecretBytes bytes(kMaxFileBytes + 1);
  std::size_t got = 0;
  while (got < bytes.size()) {
    // A read may deliver less than was asked for, so the loop goes on until the end of the file or
    // a full buffer. An interrupted call is simply repeated.
    const ssize_t n = ::read(file.fd, bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(error(Kind::ReadFailed, system_text(errno)));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > kMaxFileBytes) return std::unexpected(error(Kind::TooLarge));
  bytes.resize(got);
  return bytes;
}

// Decides what kind of file a text is. `parsed` is the tree of the same text, or null when it
// wasn't JSON, in which case only an access-key CSV is possible. `path` matters only for a Google
// key file.
std::expected<CloudAccount, AccountFileError> classify_text(std::string_view text, json* parsed,
                                                            const std::filesystem::path& path) {
  using haldora::common::get_key_ignore_case;
  if (!fenwyr_core::utf8::is_valid(text)) return std::unexpected(error(Kind::NotUtf8));
  const std::string_view trimmed = fenwyr_core::unicode::trim(text);
  if (trimmed.empty()) return std::unexpected(error(Kind::Empty));
  if (parsed == nullptr) {
    // The comma is looked for in the first line alone, because that is where a CSV has its column
    // names. Prose with a comma there goes to the CSV reader too, which refuses it for lack of the
    // two columns.
    const std::size_t line_end = text.find('\n');
    const std::string_view first_line =
        haldora::common::strip_line_ending(line_end == std::string_view::npos ? text : text.substr(0, line_end + 1));
    if (haldora::common::find_comma(first_line)) return account_from_access_key_csv(text);
    return std::unexpected(error(Kind::NotCloudFile));
  }
  if (!parsed->is_object()) return std::unexpected(error(Kind::NotObject));
  KeyTable table = keys_ignore_case(*parsed);
  const WipeTable wipe{table};
  const auto trimmed_text_is = [&](std::string_view key, std::string_view expected) {
    const json* v = get_key_ignore_case(table, key);
    return v != nullptr && v->is_string() &&
           fenwyr_core::common::equals_ignore_ascii_case(fenwyr_core::unicode::trim(v->get_ref<const std::string&>()), expected);
  };
  // The account format wins over the Google type: a file that carries both is read as an account
  // file.
  if (!trimmed_text_is("format", kAccountFormat) && trimmed_text_is("type", "service_account")) {
    return account_from_service_account(*parsed, path);
  }
  return account_from_object(*parsed);
}

}  // namespace

std::string AccountFileError::text(i18n::UiLanguage language) const {
  // Relies on kMessages being in the order of Kind; there is no lookup by name.
  const Message& m = kMessages[static_cast<std::size_t>(kind)];
  const std::string_view pattern = language == i18n::UiLanguage::Chinese ? m.chinese : m.english;
  switch (kind) {
    case Kind::InvalidJson:
      // The texts made by to_string live until the end of the full expression, so the views in the
      // list stay valid while fill copies them.
      return fill(pattern, {std::to_string(line), std::to_string(column)});
    case Kind::NewerVersion:
      return fill(pattern, {std::to_string(version)});
    case Kind::NoSettings:
    case Kind::NotCloudFile:
      return fill(pattern, {import_help(language)});
    default:
      return fill(pattern, {value});
  }
}

// The error stores values rather than finished words, so its text follows the language in use when
// it is shown.
std::string AccountFileError::text() const { return text(i18n::current_language()); }

// Has the form GoogleTest looks for when it prints a value. It fixes the language to English so
// that the output doesn't depend on the user's setting.
void PrintTo(const AccountFileError& error, std::ostream* out) { *out << error.text(i18n::UiLanguage::English); }

std::string_view import_help(i18n::UiLanguage language) {
  if (language == i18n::UiLanguage::Chinese) {
    return "导入功能可读取 HALDORA 账户文件（.zvaccount、.json）、AWS 访问密钥文件（.csv 或 JSON）以及 Google Cloud "
           "服务账号密钥文件（.json）。";
  }
  return "Import… reads HALDORA account files (.zvaccount, .json), AWS access-key files (.csv or JSON) and Google "
         "Cloud service-account key files (.json).";
}

std::string_view without_bom(std::string_view bytes) {
  return bytes.starts_with(kBom) ? bytes.substr(kBom.size()) : bytes;
}

std::expected<json, AccountFileError> parse_json(std::string_view text) {
  // The parser would skip a second mark as well; a file may have one.
  if (text.starts_with(kBom)) return std::unexpected(invalid_json_at(text, 1));
  // Turns the parser's exceptions into error values. parse_error derives from json::exception, so
  // it has to be caught first or its position would be lost.
  try {
    return json::parse(text.begin(), text.end());
  } catch (const json::parse_error& e) {
    return std::unexpected(invalid_json_at(text, e.byte));
  } catch (const json::exception&) {
    // A number beyond the double range: the parser names no place.
    return std::unexpected(invalid_json_at(text, text.size() + 1));
  }
}

// Accepts 0 and 1. From 2 on, the number is kept in the error so that the message can name it. A
// negative, fractional or text version doesn't count as a newer file but as no account file at
// all.
std::expected<std::uint64_t, AccountFileError> read_version(const json& value) {
  if (!value.is_number_unsigned()) return std::unexpected(error(Kind::NotAccountFile));
  const std::uint64_t version = value.get<std::uint64_t>();
  if (version >= 2) {
    AccountFileError e = error(Kind::NewerVersion);
    e.version = version;
    return std::unexpected(e);
  }
  return version;
}

// Gives a lookup table with lowercase keys whose values are copies, so a caller whose file may
// hold a secret pairs it with a WipeTable. Anything but an object gives an empty table.
KeyTable keys_ignore_case(const json& object) {
  KeyTable table;
  if (!object.is_object()) return table;
  // The object's keys come in byte order, so a later assignment is the form
  // that sorts last.
  for (auto it = object.begin(); it != object.end(); ++it) {
    // With both \"Port\" and \"port\" in a file, \"Port\" comes first because capitals sort lower,
    // and the value of \"port\" then replaces it.
    table[haldora::common::ascii_lowercase_text(it.key())] = it.value();
  }
  return table;
}

// Writes a quoted JSON text. Invalid UTF-8 is repaired first, since JSON text has to be valid
// Unicode; bytes from 0x80 up are then copied unescaped.
std::string json_string(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const bool valid = fenwyr_core::utf8::is_valid(text);
  const std::string repaired = valid ? std::string() : fenwyr_core::utf8::repair(text);
  const std::string_view source = valid ? text : std::string_view(repaired);
  std::string out;
  out.reserve(source.size() + 2);
  out.push_back('"');
  for (const char ch : source) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
  return out;
}

std::string object_text(std::span<const std::pair<std::string_view, std::string>> pairs) {
  // Sized up front: the text may hold a secret, and a growing buffer would
  // leave copies of it behind.
  std::size_t size = 4;
  // The eight are the characters around each pair: two for comma and line feed, three for indent
  // and opening quote, three for closing quote, colon and blank. The frame takes five, but the
  // first pair has no separator before it, so the four above is enough. Changing the layout below
  // means recounting here.
  for (const auto& [key, value] : pairs) size += key.size() + value.size() + 8;
  std::string out;
  out.reserve(size);
  out += "{\n";
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (i > 0) out += ",\n";
    out += "  \"";
    out += pairs[i].first;
    out += "\": ";
    out += pairs[i].second;
  }
  out += "\n}\n";
  return out;
}

// Keys come out in a fixed order. The enabled flag, aes_key, encrypt_pass and
// lock_encryption_selection are not written, so an account read back has the defaults for them and
// may differ under account_eq.
std::string account_to_json(const CloudAccount& a, bool include_secret) {
  const auto flag = [](std::uint8_t v) { return std::string(v != 0 ? "true" : "false"); };
  std::vector<std::pair<std::string_view, std::string>> pairs = {
      {"format", json_string(kAccountFormat)},
      {"version", "1"},
      {"label", json_string(a.label)},
      {"provider", json_string(provider_text(a.s3_type))},
      {"endpoint", json_string(a.endpoint)},
      {"region", json_string(a.region)},
      {"bucket", json_string(a.bucket)},
      {"port", std::to_string(a.port)},
      {"ssl", flag(a.connection_type)},
      {"accessKeyId", json_string(a.access_key)},
  };
  // Without the secret the key is left out altogether rather than written empty. It is inserted at
  // this point so that it follows accessKeyId.
  if (include_secret) pairs.emplace_back("secretAccessKey", json_string(a.secret_key));
  pairs.insert(pairs.end(), {
                                {"rootCertificate", json_string(a.root_certificate)},
                                {"jsonKeyFile", json_string(a.json_file_path)},
                                {"statusSendTime", std::to_string(a.status_send_time)},
                                {"configurationCheckTime", std::to_string(a.configuration_check_time)},
                                {"firmwareCheckTime", std::to_string(a.firmware_check_time)},
                                {"automaticFirmwareUpdate", flag(a.automatic_firmware_update)},
                                {"keepLogFileOnDevice", flag(a.keep_log_files_on_device)},
                                {"uploadAllLogsBeforeSleep", flag(a.upload_all_logs_before_sleep)},
                                {"uploadLogs", flag(a.upload_logs)},
                            });
  std::string text = object_text(pairs);
  // object_text has copied the values by now, so the secret's separate text can be overwritten.
  // The returned text still holds it and is the caller's to look after.
  if (include_secret) {
    for (auto& [key, value] : pairs) wipe_string(value);
  }
  return text;
}

// Reads only the account JSON forms, the AWS key object among them; CSV and Google key files are
// told apart in classify_text. The size is checked before the whole text is scanned, and with the
// mark still counted.
std::expected<CloudAccount, AccountFileError> account_from_json(std::string_view bytes) {
  if (bytes.size() > kMaxFileBytes) return std::unexpected(error(Kind::TooLarge));
  const std::string_view text = without_bom(bytes);
  if (!fenwyr_core::utf8::is_valid(text)) return std::unexpected(error(Kind::NotUtf8));
  if (blank(text)) return std::unexpected(error(Kind::Empty));
  auto parsed = parse_json(text);
  if (!parsed) return std::unexpected(parsed.error());
  // Comes right after the successful parse, so the refusal of a non-object below wipes the tree as
  // well.
  const WipeOnExit wipe{&*parsed};
  if (!parsed->is_object()) return std::unexpected(error(Kind::NotObject));
  return account_from_object(*parsed);
}

std::expected<CloudAccount, AccountFileError> account_from_json(std::span<const std::uint8_t> bytes) {
  return account_from_json(as_text(bytes));
}

// The account refers to the key file by path and doesn't take over the private key; the key is
// only checked for being there. The file therefore has to stay where it is after the import.
std::expected<CloudAccount, AccountFileError> account_from_service_account(const json& object,
                                                                           const std::filesystem::path& path) {
  using haldora::common::get_key_ignore_case;
  KeyTable table = keys_ignore_case(object);
  const WipeTable wipe{table};
  // Returns a view into the table's value. It must be copied before the function ends, as the
  // table is wiped then; the label below makes such a copy.
  const auto non_blank_text = [&](std::string_view key) -> std::optional<std::string_view> {
    const json* v = get_key_ignore_case(table, key);
    if (v == nullptr || !v->is_string()) return std::nullopt;
    const std::string_view t = fenwyr_core::unicode::trim(v->get_ref<const std::string&>());
    if (t.empty()) return std::nullopt;
    return t;
  };
  const auto private_key = non_blank_text("private_key");
  const auto client_email = non_blank_text("client_email");
  if (!private_key || !client_email) return std::unexpected(error(Kind::GoogleKeyIncomplete));

  CloudAccount a = file_default_account();
  a.s3_type = static_cast<std::uint8_t>(CloudProvider::GoogleCloudStorage);
  a.endpoint = std::string(kGoogleStorageEndpoint);
  a.port = 443;
  a.connection_type = 1;
  // The project ID names the account, or the client e-mail when the project ID is missing or
  // blank.
  a.label = std::string(non_blank_text("project_id").value_or(*client_email));
  std::error_code ec;
  // Made absolute because a relative path would change its meaning with the working directory.
  // This form reports failure through `ec` instead of throwing, and the path is then kept as
  // given.
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  a.json_file_path = fenwyr_core::utf8::repair((ec ? path : absolute).string());
  return a;
}

std::expected<CloudAccount, AccountFileError> account_from_access_key_csv(std::string_view text) {
  std::vector<Row> rows = csv_rows(without_bom(text));
  // Overwrites all cells, not just the secret column, so it also covers files that are refused
  // because of their columns or row count.
  struct WipeRows {
    std::vector<Row>& rows;
    ~WipeRows() {
      for (Row& row : rows)
        for (std::string& cell : row) wipe_string(cell);
    }
  } wipe{rows};
  if (rows.empty()) return std::unexpected(error(Kind::CsvNotAwsKey));
  const auto key_column = column_of(rows[0], "access key id");
  const auto secret_column = column_of(rows[0], "secret access key");
  if (!key_column || !secret_column) return std::unexpected(error(Kind::CsvNotAwsKey));
  // The header counts as a row, so exactly two rows are wanted: one alone has no key, and three or
  // more leave open which key is meant.
  if (rows.size() < 2) return std::unexpected(error(Kind::NoSettings));
  if (rows.size() > 2) return std::unexpected(error(Kind::CsvManyKeys));
  const auto cell = [&](std::size_t column) {
    // A data row may be shorter than the header; the missing cell then reads as empty instead of
    // reaching past the row.
    return column < rows[1].size() ? std::string(fenwyr_core::unicode::trim(rows[1][column])) : std::string();
  };
  CloudAccount a = file_default_account();
  a.access_key = cell(*key_column);
  a.secret_key = cell(*secret_column);
  if (a.access_key.empty() && a.secret_key.empty()) return std::unexpected(error(Kind::NoSettings));
  return a;
}

TransferOutcome read_import(std::span<const std::uint8_t> bytes, const std::filesystem::path& path) {
  const std::string_view text = without_bom(as_text(bytes));
  auto parsed = parse_json(text);
  // Null when parsing failed, since there is no tree to wipe then.
  const WipeOnExit wipe{parsed ? &*parsed : nullptr};
  if (parsed) {
    if (parsed->is_object()) {
      KeyTable table = keys_ignore_case(*parsed);
      const WipeTable wipe_table{table};
      const json* format = haldora::common::get_key_ignore_case(table, "format");
      if (format != nullptr && format->is_string() &&
          fenwyr_core::common::equals_ignore_ascii_case(format->get_ref<const std::string&>(), kSealedFormat)) {
        // Returns the original bytes, byte order mark included, because opening them needs a
        // password that isn't known here.
        return Encrypted{std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
      }
    }
  }
  // Only a starting value; both branches below replace it.
  std::expected<CloudAccount, AccountFileError> account = std::unexpected(error(Kind::NotCloudFile));
  if (parsed) {
    // JSON that isn't an object, such as a bare 123, also comes this way and is refused there as
    // NotObject.
    account = classify_text(text, &*parsed, path);
  } else {
    // Not JSON: text that opens like JSON goes to the account reader, which
    // names the syntax error; anything else may be an access-key CSV.
    const std::string_view trimmed = fenwyr_core::unicode::trim(text);
    // Decides which error helps most. A cut-off {\"label\": reports the line and column of the
    // syntax error, while text starting with a column name is tried as CSV. Text that isn't valid
    // UTF-8 goes to classify_text as well, which reports exactly that.
    const bool looks_json = !trimmed.empty() && (trimmed.front() == '{' || trimmed.front() == '[');
    if (looks_json && fenwyr_core::utf8::is_valid(text)) {
      account = std::unexpected(parsed.error());
    } else {
      account = classify_text(text, nullptr, path);
    }
  }
  if (!account) return Failed{std::move(account.error())};
  return Account{std::move(*account)};
}

TransferOutcome import_file(const std::filesystem::path& path) {
  auto bytes = read_limited(path);
  if (!bytes) return Failed{std::move(bytes.error())};
  return read_import(*bytes, path);
}

void import_job(file_picker::JobArgs<ImportInputs, TransferOutcome> args) {
  const std::optional<std::filesystem::path> path = file_picker::pick_file(std::move(args.inputs.dialog));
  // Given up as soon as the dialog has closed, so it isn't held while the file is read.
  args.busy.reset();
  // No path means the dialog was closed without a choice. That still gives an outcome, so whoever
  // waits for this job gets an answer.
  TransferOutcome outcome = path ? import_file(*path) : TransferOutcome(Cancelled{});
  args.ticket.release();
  args.sender.send(std::move(outcome));
}

}  // namespace haldora::editors::cloud::account_files

namespace haldora::editors::cloud {

// Compares field by field and exactly: case and surrounding blanks count, and so do fields the
// JSON file doesn't carry. A field added to CloudAccount has to be added here too, or a change to
// it goes unnoticed.
bool account_eq(const haldora_model::accounts::CloudAccount& a, const haldora_model::accounts::CloudAccount& b) {
  return a.endpoint == b.endpoint && a.bucket == b.bucket && a.region == b.region && a.access_key == b.access_key &&
         a.secret_key == b.secret_key && a.root_certificate == b.root_certificate && a.label == b.label &&
         a.json_file_path == b.json_file_path && a.aes_key == b.aes_key && a.port == b.port &&
         a.status_send_time == b.status_send_time && a.configuration_check_time == b.configuration_check_time &&
         a.firmware_check_time == b.firmware_check_time && a.enabled == b.enabled &&
         a.automatic_firmware_update == b.automatic_firmware_update && a.encrypt_pass == b.encrypt_pass &&
         a.keep_log_files_on_device == b.keep_log_files_on_device &&
         a.upload_all_logs_before_sleep == b.upload_all_logs_before_sleep && a.upload_logs == b.upload_logs &&
         a.lock_encryption_selection == b.lock_encryption_selection && a.s3_type == b.s3_type &&
         a.connection_type == b.connection_type;
}

}  // namespace haldora::editors::cloud

namespace haldora::common {

std::expected<void, AccountFileError> read_text_key(const KeyTable& table, std::string_view key, std::string& field) {
  // Starts empty and is filled by the field reader when the value doesn't fit. The key it names
  // then becomes the value shown in the message.
  std::optional<JsonFieldError> failed;
  json_text_field(failed, table, key, field);
  if (failed) return std::unexpected(AccountFileError::of(AccountFileError::Kind::NotText, std::move(failed->key)));
  return {};
}

std::expected<void, AccountFileError> read_seconds_key(const KeyTable& table, std::string_view key,
                                                       std::uint32_t& field) {
  std::optional<JsonFieldError> failed;
  json_u32_field(failed, table, key, field);
  if (failed) {
    return std::unexpected(AccountFileError::of(AccountFileError::Kind::NotWholeSeconds, std::move(failed->key)));
  }
  return {};
}

// Decides whether a file says anything useful. `full` also counts bucket, endpoint and key file
// path; the access-key form passes false because it reads only the key pair. A file with just a
// label and a region fails either way, and blanks don't count as set.
bool has_account_settings(const haldora_model::accounts::CloudAccount& account, bool full) {
  const auto set = [](const std::string& text) { return !fenwyr_core::unicode::trim(text).empty(); };
  if (set(account.access_key) || set(account.secret_key)) return true;
  return full && (set(account.bucket) || set(account.endpoint) || set(account.json_file_path));
}

std::string ascii_lowercase_text(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Changes only A to Z, whatever the locale, so the bytes of multi-byte UTF-8 characters pass
    // through untouched.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view strip_line_ending(std::string_view text) {
  // Tested before the lone LF, which would otherwise match first and leave the CR behind. Only one
  // line ending is removed.
  if (text.ends_with("\r\n")) return text.substr(0, text.size() - 2);
  if (text.ends_with('\n')) return text.substr(0, text.size() - 1);
  return text;
}

// Returns an optional rather than a bare index, so a comma at position 0 still counts as found
// when the result is used as a condition.
std::optional<std::size_t> find_comma(std::string_view text) {
  const std::size_t at = text.find(',');
  if (at == std::string_view::npos) return std::nullopt;
  return at;
}

}  // namespace haldora::common
