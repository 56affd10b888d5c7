/*
 * Writes whole files by way of a temporary file and a rename, reads and writes lists of text
 * lines, removes files, and passes bytes through the user's protection key. The text and line
 * writers all end in the byte overload of write_file_atomically, which makes the parent folder,
 * turns the target into an absolute path and hands it to AtomicFile together with temp_name as the
 * source of names. Failures come back as an IoError, either the bare code or one whose message
 * names a path.
 */
#include "haldora_model/accounts/files.hpp"

#include <array>
#include <cstring>
#include <random>

#include "fenwyr_core/utf8.hpp"
#include "platform/data_protector.hpp"
#include "platform/random.hpp"

namespace haldora_model::accounts {
namespace {

namespace fs = std::filesystem;
using platform::atomic_file::AtomicFile;

constexpr char kNameChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::uint64_t os_seed() {
  std::array<std::uint8_t, 8> bytes{};
  if (!platform::random::fill_os_random(bytes)) {
    // The system source failed; the names only have to differ, not to be
    // secret, so the library's own entropy will do.
    std::random_device rd;
    // Each draw gives 32 bits, so two of them fill the upper and the lower half of the seed.
    return (std::uint64_t{rd()} << 32) ^ rd();
  }
  std::uint64_t v = 0;
  std::memcpy(&v, bytes.data(), sizeof v);
  return v;
}

// One generator per thread: fast, and re-seeded from the system after the
// third taken name, so that two threads or processes that happen to follow
// the same sequence part ways.
std::mt19937_64& name_generator() {
  thread_local std::mt19937_64 gen(os_seed());
  return gen;
}

std::string temp_name(std::size_t attempt) {
  auto& gen = name_generator();
  if (attempt == 3) gen.seed(os_seed());
  std::string name(kTempPrefix);
  // sizeof counts the closing NUL and the distribution includes its upper bound: 63 - 2 = 61, the
  // index of '9', so the NUL is never picked.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kNameChars - 2);
  for (int i = 0; i < 6; ++i) name += kNameChars[pick(gen)];
  return name;
}

// Escapes quotes and backslashes, so a"b comes out as "a\"b" and the end of the path stays clear
// in a message.
std::string quoted(const fs::path& p) {
  std::string out = "\"";
  for (char c : p.string()) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

IoError plain(std::error_code code) { return IoError{code, {}}; }

IoError at_path(std::error_code code, const fs::path& path) {
  return IoError{code, code.message() + " at path " + quoted(path)};
}

}  // namespace

IoResult<> write_file_atomically(const fs::path& target, std::span<const std::uint8_t> bytes,
                                 platform::atomic_file::FileMode mode) {
  const fs::path parent = target.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return std::unexpected(plain(ec));
  }
  // A bare name such as a.txt has no parent and is taken from the current directory. The path is
  // absolute before AtomicFile gets it, so it no longer depends on the working directory.
  fs::path folder = parent.empty() ? fs::path(".") : parent;
  if (folder.is_relative()) {
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    if (ec) return std::unexpected(plain(ec));
    folder = cwd / folder;
  }
  const fs::path absolute_target = folder / target.filename();

  auto file = AtomicFile::create(absolute_target, mode, {temp_name, kTempNameAttempts});
  if (!file) {
    // A clash here is over temporary names and not over the target, so the message names the
    // folder where they pile up.
    if (file.error() == std::errc::file_exists) {
      return std::unexpected(IoError{file.error(), "too many temporary files exist at path " + quoted(folder)});
    }
    return std::unexpected(plain(file.error()));
  }
  // Copied before commit(), which may remove the file, so that both error paths can still name it.
  const fs::path temp = file->temp_path();
  if (auto r = file->write(std::as_bytes(bytes)); !r) return std::unexpected(at_path(r.error(), temp));
  // commit() flushes the rest, syncs and renames; it removes the temporary
  // file itself when any of that fails.
  if (auto r = file->commit(); !r) return std::unexpected(at_path(r.error(), temp));
  return {};
}

IoResult<> write_file_atomically(const fs::path& target, std::string_view bytes,
                                 platform::atomic_file::FileMode mode) {
  return write_file_atomically(
      target, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), mode);
}

// Each line gets its own CRLF, the last one too: {"a", "b"} is stored as a CRLF b CRLF, and an
// empty list writes an empty file.
IoResult<> write_text_lines(const fs::path& target, std::span<const std::string> lines) {
  std::string content;
  for (const auto& line : lines) {
    content += line;
    content += "\r\n";
  }
  return write_file_atomically(target, content);
}

// Splits at LF and drops one CR before it. A line break at the very end adds no empty line, while
// a last piece without LF is kept as it stands, even with a CR at its end: "a\r\nb" gives a and b,
// "\n\n" gives two empty lines.
IoResult<std::vector<std::string>> read_text_lines(const fs::path& path) {
  auto raw = platform::atomic_file::read_file(path);
  if (!raw) return std::unexpected(plain(raw.error()));
  const std::string text = fenwyr_core::utf8::repair(*raw);
  std::string_view rest(text);
  if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
  std::vector<std::string> lines;
  while (!rest.empty()) {
    const std::size_t lf = rest.find('\n');
    // Without a further LF, find returns npos and substr takes all that is left.
    std::string_view line = rest.substr(0, lf);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    if (lf == std::string_view::npos) break;
    rest.remove_prefix(lf + 1);
  }
  return lines;
}

// A file that is already gone counts as removed; other errors are passed on.
IoResult<> remove_file_if_present(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return std::unexpected(plain(ec));
  return {};
}

// Protects or unprotects the input with the key from the user's folder; the entropy goes along in
// both directions. Without such a folder it stops before a protector is built.
IoResult<std::vector<std::uint8_t>> dpapi_transform(std::span<const std::uint8_t> input, std::string_view entropy,
                                                    Protection direction) {
  const fs::path folder = platform::data_protector::user_key_folder();
  if (folder.empty()) {
    return std::unexpected(IoError{std::make_error_code(std::errc::no_such_file_or_directory),
                                   "no local data folder holds this user's protection key"});
  }
  const platform::data_protector::DataProtector protector(folder);
  const std::span entropy_bytes(reinterpret_cast<const std::uint8_t*>(entropy.data()), entropy.size());
  auto out = direction == Protection::Protect ? protector.protect(input, entropy_bytes)
                                              : protector.unprotect(input, entropy_bytes);
  if (!out) return std::unexpected(plain(out.error()));
  return std::move(*out);
}

}  // namespace haldora_model::accounts
