/*
 * Reads bus database files along two paths that share the choice of reader by extension. For a
 * project, import_database_file fills a batch with one record, and apply_imports then tests it for
 * repeats and moves it into the project. For the library, import_job waits for a slot, lets
 * read_library_entry build an entry or a failure text, and sends that answer through a channel;
 * merge_entry puts an answered entry into the list. Reading a file changes neither project nor
 * list, so a failed import leaves both as they were.
 */
#include "library/imports.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <vector>
#include <iterator>
#include <memory>
#include <semaphore>
#include <thread>

#include "a2l/import.hpp"
#include "dbc/from_dbc.hpp"
#include "dbc/ldf.hpp"
#include "dbc/ldf_database.hpp"
#include "dbc/parser.hpp"
#include "fenwyr_core/unicode.hpp"
#include "fenwyr_files/arxml.hpp"
#include "fenwyr_files/common.hpp"
#include "fenwyr_files/dbc_modes.hpp"
#include "haldora/common/path_text.hpp"
#include "haldora/i18n.hpp"
#include "library/labels.hpp"

namespace haldora::library {

namespace {

namespace project = haldora_model::project;

// Holds the whole file in memory. An empty file gives an empty string, not a failure, so it is
// left to the parser to judge.
std::expected<std::string, std::string> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(std::string("I/O error: ") + std::strerror(errno));
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected(std::string("I/O error: ") + std::strerror(errno));
  return bytes;
}

// Puts the path before a reason for the project import; the library readers further down give
// their reasons without it.
std::string failure(const std::filesystem::path& path, std::string_view text) {
  return fmt::format("{}: {}", path_text(path), text);
}

std::string dbc_error_text(const dbc::net::DbcError& error) {
  if (error.kind() == dbc::net::DbcError::Kind::Io) return "I/O error: " + error.io_error().message();
  return "DBC/LDF: " + error.detail();
}

// Drops the ending so that a number can go before it: "x.isf" gives "x", from which "x-2.isf" can
// be made. A name without the ending comes back unchanged.
std::string base_of(std::string_view stored) {
  if (stored.ends_with(".isf")) stored.remove_suffix(4);
  return std::string(stored);
}

// Falls back to the whole text when the last component is empty, so that a message still names
// something.
std::string display_name(std::string_view file_name) {
  const std::string_view last = common::last_path_component(file_name);
  return std::string(last.empty() ? file_name : last);
}

// Looks through the three lists together, because a new stored name must be free across the whole
// project. An A2L record without a stored name matches nothing here.
bool carries(const project::Project& project, std::string_view name) {
  const auto a2l_named = [&name](const project::LibraryA2l& a) { return a.record.FileNameSerialized == name; };
  return std::ranges::any_of(project.dbc_databases, [&name](const auto& d) { return d.record.FileNameSerialized == name; }) ||
         std::ranges::any_of(project.ldf_files, [&name](const auto& l) { return l.record.FileNameSerialized == name; }) ||
         std::ranges::any_of(project.a2l_files, a2l_named);
}

// The duplicate test and the rename of a clash, shared by DBC and LDF.
template <class Record, class List>
std::expected<AppliedImport, std::string> apply_record(project::Project& project, List& list, Record record, bool flag) {
  const std::string base = base_of(record.FileNameSerialized);
  const std::string display = display_name(record.FileName);
  for (const auto& held : list) {
    const std::string& name = held.record.FileNameSerialized;
    // The prefix test also finds a record that was renamed by an earlier clash: for "x.isf" it
    // accepts "x-2.isf", so importing the same content again is still refused. It accepts
    // "x-old.isf" too, which is why the messages must be equal as well.
    const bool same_name = name == record.FileNameSerialized || name.starts_with(base + "-");
    if (same_name && held.record.Messages == record.Messages) {
      return std::unexpected(fmt::format(fmt::runtime(std::string("{} is already in the project library")), display));
    }
  }
  // Reached when no related record has equal messages. An equal stored name now means different
  // content under the same name, and the new record is kept under a numbered one.
  const bool clash = std::ranges::any_of(
      list, [&record](const auto& held) { return held.record.FileNameSerialized == record.FileNameSerialized; });
  if (clash) record.FileNameSerialized = unique_serialized_name(project, base);
  // Copies the final stored name, so it has to come after the rename and before the record is
  // moved into the list.
  AppliedImport applied{record.FileNameSerialized, display, flag};
  list.push_back({std::move(record), std::nullopt});
  return applied;
}

// Bounds the imports running at once: a drop of many files must not start
// as many parsers, each holding a whole file in memory. Never destroyed, as
// detached jobs may still release it while the program ends.
std::counting_semaphore<>& import_slots() {
  // hardware_concurrency may return 0 when the count is unknown, which the clamp turns into 2
  // slots; 16 threads give 8.
  static auto* slots = new std::counting_semaphore<>(std::clamp<std::ptrdiff_t>(std::thread::hardware_concurrency(), 2, 8));
  return *slots;
}

}  // namespace

std::optional<std::string> file_extension(const std::filesystem::path& path) {
  const std::string name = path.filename().native();
  if (name == "..") return std::nullopt;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  // "Motor.v2.DBC" gives "dbc". A name that ends in a dot gives an empty extension rather than
  // none, and no kind matches it.
  return fenwyr_core::unicode::to_lower(name.substr(dot + 1));
}

// Goes by the name alone and opens nothing; a file with the wrong extension is found out by the
// reader it is sent to.
std::optional<ImportFileKind> import_file_kind(const std::filesystem::path& path) {
  const auto extension = file_extension(path);
  if (!extension) return std::nullopt;
  if (*extension == "dbc") return ImportFileKind::Dbc;
  if (*extension == "arxml") return ImportFileKind::Arxml;
  if (*extension == "ldf") return ImportFileKind::Ldf;
  if (*extension == "a2l") return ImportFileKind::A2l;
  return std::nullopt;
}

// The file must exist, as its modification time is part of the name. "Motor.DBC" changed on 15
// March 2024 at 14:05:09 gives "motor.dbc15032024140509.isf", or "motor.dbc15032024020509.isf"
// with the flag. An unchanged file thus gets the same name again while the time zone stays the
// same, and apply_imports relies on that to notice repeats.
std::expected<std::string, std::string> stored_name(const std::filesystem::path& path, bool flag) {
  std::error_code ec;
  const auto written = std::filesystem::last_write_time(path, ec);
  if (ec) return std::unexpected("I/O error: " + ec.message());
  const auto system = std::chrono::file_clock::to_sys(written);
  const std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(system));
  std::tm local{};
  // The variant with a caller's buffer is needed because import jobs call this from several
  // threads, and localtime may share one result among them.
  localtime_r(&seconds, &local);
  char stamp[32] = {};
  std::strftime(stamp, sizeof stamp, flag ? "%d%m%Y%I%M%S" : "%d%m%Y%H%M%S", &local);
  std::string name = fenwyr_core::unicode::to_lower(path_text(path.filename()) + stamp + ".isf");
  for (char& c : name) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, pass the test
    // below 0x20 and turn each non-ASCII letter into underscores.
    if (c == '\\' || c == ':' || c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
  }
  return name;
}

// On success the batch holds one record, in the list that fits its kind. The flag picks the hour
// format of the stored name and is passed on in the batch.
std::expected<ImportBatch, std::string> import_database_file(const std::filesystem::path& path, bool flag) {
  const auto kind = import_file_kind(path);
  if (!kind) {
    return std::unexpected(fmt::format(fmt::runtime(std::string("{}: not a DBC, ARXML, LDF or A2L file")), path_text(path)));
  }
  ImportBatch batch;
  batch.flag = flag;
  batch.kind = *kind;
  // Comes before the parsers, so a file whose time cannot be read fails early, without a long
  // parse.
  const auto stored = stored_name(path, flag);
  if (!stored) return std::unexpected(failure(path, stored.error()));
  const std::string file_name = path_text(path);
  if (*kind == ImportFileKind::A2l) {
    auto imported = a2l::import::import_file(path);
    if (!imported) return std::unexpected(failure(path, "A2L: " + imported.error().text()));
    grobuf::records::A2lEntry entry;
    entry.FileName = file_name;
    entry.FileNameSerialized = *stored;
    // Uses up the import result; nothing may read it after this.
    entry.Module = std::move(*imported).to_module();
    batch.a2l_entries.push_back(std::move(entry));
    return batch;
  }
  if (*kind == ImportFileKind::Arxml) {
    // Read piece by piece: a system description of hundreds of megabytes
    // is never held whole.
    const auto imported = fenwyr_files::arxml::import_arxml_file(path);
    if (!imported) {
      if (imported.error().kind() == fenwyr_files::arxml::ArxmlError::Kind::Io) {
        return std::unexpected(failure(path, "I/O error: " + imported.error().detail()));
      }
      return std::unexpected(failure(path, "ARXML: " + imported.error().text()));
    }
    auto database = fenwyr_files::dbc_modes::from_arxml(*imported);
    if (database.Messages.empty()) return std::unexpected(std::string("Not found CAN frames in this file."));
    database.FileName = file_name;
    database.FileNameSerialized = *stored;
    batch.dbc_databases.push_back(std::move(database));
    return batch;
  }
  const auto bytes = read_bytes(path);
  if (!bytes) return std::unexpected(failure(path, bytes.error()));
  if (*kind == ImportFileKind::Dbc) {
    const auto parsed = dbc::parser::parse_bytes(std::string_view(*bytes));
    if (!parsed) return std::unexpected(failure(path, dbc_error_text(parsed.error())));
    auto database = fenwyr_files::dbc_modes::from_dbc(*parsed);
    // A file can parse well and still hold no messages. DBC and ARXML refuse that, while LDF and
    // A2L records are taken without such a check.
    if (database.Messages.empty()) return std::unexpected(failure(path, "the database has no messages"));
    // apply_imports needs both names: the stored one for the repeat test, the file name for the
    // text shown to the user.
    database.FileName = file_name;
    database.FileNameSerialized = *stored;
    batch.dbc_databases.push_back(std::move(database));
  } else {
    const auto parsed = dbc::ldf::tokens::parse_ldf(*bytes);
    if (!parsed) return std::unexpected(failure(path, "DBC/LDF: " + parsed.error().text()));
    auto file = fenwyr_files::dbc_modes::ldf_to_database(*parsed);
    file.FileName = file_name;
    file.FileNameSerialized = *stored;
    batch.ldf_files.push_back(std::move(file));
  }
  return batch;
}

// Takes the base without ".isf". Numbers start at 2, the unnumbered name counting as the first,
// and gaps are filled: with "x-2.isf" and "x-4.isf" held, "x" gives "x-3.isf". The loop ends
// because a project holds finitely many names.
std::string unique_serialized_name(const haldora_model::project::Project& project, std::string_view base) {
  for (std::uint64_t n = 2;; ++n) {
    std::string name = fmt::format("{}-{}.isf", base, n);
    if (!carries(project, name)) return name;
  }
}

// Takes the batch by value so that its record can be moved out. The lists are tried in the order
// DBC, LDF, A2L, and the first one with a record decides; further records are dropped with the
// batch.
std::expected<AppliedImport, std::string> apply_imports(haldora_model::project::Project& project, ImportBatch batch,
                                                        bool flag) {
  if (!batch.dbc_databases.empty()) {
    return apply_record(project, project.dbc_databases, std::move(batch.dbc_databases.front()), flag);
  }
  if (!batch.ldf_files.empty()) return apply_record(project, project.ldf_files, std::move(batch.ldf_files.front()), flag);
  if (batch.a2l_entries.empty()) return std::unexpected(std::string("nothing was imported"));
  grobuf::records::A2lEntry entry = std::move(batch.a2l_entries.front());
  // Both texts are copied out here because the entry is moved into the project before the result
  // is built.
  const std::string stored = entry.FileNameSerialized.value_or(std::string());
  const std::string display = display_name(entry.FileName.value_or(std::string()));
  // An A2L repeat is judged by the stored name alone, with no look at the content and no rename. A
  // file saved again later has another time in its name and is added beside the older record.
  const bool held = std::ranges::any_of(
      project.a2l_files, [&entry](const auto& a) { return a.record.FileNameSerialized == entry.FileNameSerialized; });
  if (held) return std::unexpected(fmt::format(fmt::runtime(std::string("{} is already in the project library")), display));
  project::LibraryA2l added;
  added.record = std::move(entry);
  project.a2l_files.push_back(std::move(added));
  return AppliedImport{stored, display, flag};
}

// Finds a keyword anywhere, in this letter case, even inside a longer word, so a hit is a hint and
// no proof of a DBC file.
bool looks_like_dbc_text(std::string_view text) {
  return std::ranges::any_of(std::initializer_list<std::string_view>{"VERSION", "NS_", "BU_", "BO_"},
                             [text](std::string_view word) { return text.find(word) != std::string_view::npos; });
}

bool looks_like_dbc(const std::filesystem::path& path) {
  // Read in pieces, each searched with the end of the one before (one byte
  // short of the longest keyword), so a keyword across two pieces is found
  // and the file is never held whole a second time. Replacing broken bytes
  // cannot make or break an ASCII keyword.
  constexpr std::size_t kPiece = 64 * 1024;
  // "VERSION" is the longest keyword with 7 bytes, so 6 are carried: "VERS" at the end of one
  // piece meets "ION" at the start of the next. A longer keyword in looks_like_dbc_text needs a
  // larger carry here.
  constexpr std::size_t kCarry = 6;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string window;
  std::vector<char> piece(kPiece);
  // A short last piece makes read fail although bytes arrived, so gcount keeps the loop going for
  // it. A file of 70000 bytes gives 65536, then 4464, then 0, which ends the loop.
  while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0) {
    window.append(piece.data(), static_cast<std::size_t>(in.gcount()));
    if (looks_like_dbc_text(window)) return true;
    if (window.size() > kCarry) window.erase(0, window.size() - kCarry);
  }
  return false;
}

namespace {

// A database without messages: a file with none of the DBC keywords was
// never a DBC file; otherwise it is one without CAN messages. The job runs
// in English: the text is looked up where it is shown.
i18n::Text no_messages_text(const std::filesystem::path& path, bool dbc_file) {
  // Opens the file a second time, but just for a DBC file that gave no messages, so a normal
  // import does not pay for it.
  if (dbc_file && !looks_like_dbc(path)) return i18n::Text::tr("This is not a valid DBC file.");
  return i18n::Text::tr("The database contains no CAN messages.");
}

// The readers' and the system's texts, as given.
std::unexpected<i18n::Text> failed(std::string text) { return std::unexpected(i18n::Text::verbatim(std::move(text))); }

LibraryImportAnswer read_dbc(const std::filesystem::path& path) {
  const auto bytes = read_bytes(path);
  if (!bytes) return failed(bytes.error());
  const auto parsed = dbc::parser::parse_bytes(std::string_view(*bytes));
  if (!parsed) {
    if (parsed.error().kind() == dbc::net::DbcError::Kind::Io) {
      return failed("I/O error: " + parsed.error().io_error().message());
    }
    return failed("invalid DBC: " + parsed.error().detail());
  }
  auto database = fenwyr_files::dbc_modes::from_dbc(*parsed);
  if (database.Messages.empty()) return std::unexpected(no_messages_text(path, true));
  LibraryEntry entry;
  // Copied before the next line moves the database away; the other order would read a moved-from
  // object. The LDF reader keeps the same order.
  entry.warnings = database.ImportWarnings;
  entry.database = LibraryDatabase::dbc(std::move(database));
  return entry;
}

LibraryImportAnswer read_ldf(const std::filesystem::path& path) {
  const auto bytes = read_bytes(path);
  if (!bytes) return failed(bytes.error());
  const auto parsed = dbc::ldf::tokens::parse_ldf(*bytes);
  if (!parsed) return failed("invalid DBC: " + parsed.error().text());
  // A LIN database without frames is still one: no message check.
  auto file = fenwyr_files::dbc_modes::ldf_to_database(*parsed);
  LibraryEntry entry;
  entry.warnings = file.ImportWarnings;
  entry.database = LibraryDatabase::ldf(std::move(file));
  return entry;
}

LibraryImportAnswer read_arxml(const std::filesystem::path& path) {
  // Read piece by piece, never held whole; a file that cannot be read gives
  // "cannot read ARXML: " and the system's words.
  const auto imported = fenwyr_files::arxml::import_arxml_file(path);
  if (!imported) return failed(imported.error().text());
  auto database = fenwyr_files::dbc_modes::from_arxml(*imported);
  if (database.Messages.empty()) return std::unexpected(no_messages_text(path, false));
  database.FileName = path_text(path);
  LibraryEntry entry;
  // Taken from the importer's own result, which the conversion leaves in place.
  entry.warnings = imported->warnings;
  entry.database = LibraryDatabase::arxml(std::move(database));
  return entry;
}

LibraryImportAnswer read_a2l(const std::filesystem::path& path) {
  // The import reads the file itself, resolves its includes, retries a file
  // without includes from its text, and logs what it repaired or skipped.
  auto imported = a2l::import::import_file(path);
  if (!imported) return failed(imported.error().text());
  LibraryEntry entry;
  // The log must be read before to_module uses up the import result below.
  for (const auto& message : imported->ErrorLog) entry.warnings.push_back(message.Message);
  grobuf::records::A2lEntry record;
  record.FileName = path_text(path);
  // A time that cannot be read just leaves the stored name unset, and the entry still loads; in
  // import_database_file the same failure ends the import.
  if (const auto stored = stored_name(path, false)) record.FileNameSerialized = *stored;
  record.Module = std::move(*imported).to_module();
  entry.database = LibraryDatabase::a2l(std::move(record));
  return entry;
}

}  // namespace

LibraryImportAnswer read_library_entry(const std::filesystem::path& path) {
  const auto kind = import_file_kind(path);
  // "notes.txt" gives "unsupported file type .txt"; a name without an extension ends the text at
  // the dot.
  if (!kind) return failed("unsupported file type ." + file_extension(path).value_or(std::string()));
  // Gathers the readers' answers in one place, so that the path is set once below. A2l leaves the
  // switch and is read after it, which gives the lambda a return on each way out.
  LibraryImportAnswer answer = [&] {
    switch (*kind) {
      case ImportFileKind::Dbc:
        return read_dbc(path);
      case ImportFileKind::Ldf:
        return read_ldf(path);
      case ImportFileKind::Arxml:
        return read_arxml(path);
      case ImportFileKind::A2l:
        break;
    }
    return read_a2l(path);
  }();
  // Kept as it was passed in, not normalized; merge_entry finds an earlier entry of the same file
  // by this path.
  if (answer) answer->path = path;
  return answer;
}

// Blocks its thread until a slot is free, so it belongs on a background thread and not on the one
// that draws.
void import_job(fenwyr_core::channel::Sender<LibraryImportAnswer> sender, std::filesystem::path path) {
  import_slots().acquire();
  // Built right after the acquire, so the slot goes back on return and also when reading or
  // sending throws. A slot that was not returned would shrink the limit for the rest of the run.
  struct Release {
    ~Release() { import_slots().release(); }
  } release;
  sender.send(read_library_entry(path));
}

// Compares text without touching the disk: "/a/./b.dbc" and "/a/x/../b.dbc" both equal "/a/b.dbc",
// but a symbolic link and its target differ, as do a relative and an absolute path.
bool same_library_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  return a.lexically_normal() == b.lexically_normal();
}

// A file read again keeps its place in the list. Whoever still holds the old handle keeps the old
// database alive and unchanged.
void merge_entry(std::vector<LibraryEntry>& entries, LibraryEntry entry) {
  const auto it = std::ranges::find_if(entries, [&entry](const LibraryEntry& e) { return same_library_path(e.path, entry.path); });
  if (it != entries.end()) {
    *it = std::move(entry);
  } else {
    entries.push_back(std::move(entry));
  }
}

}  // namespace haldora::library
