#pragma once
// Reading bus database files: into project records (an ImportBatch that
// apply_imports adds to a project, refusing duplicates and renaming clashes)
// and into library entries, one background job per file, gathered by
// poll_imports without ever waiting.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "haldora/i18n_text.hpp"
#include "dbc/model.hpp"
#include "fenwyr_core/channel.hpp"
#include "grobuf/records/a2l.hpp"
#include "haldora_model/project.hpp"
#include "library/entry.hpp"

namespace haldora::library {

enum class ImportFileKind : std::uint8_t { Dbc = 0, Arxml = 1, Ldf = 2, A2l = 3 };

struct ImportBatch {
  std::vector<dbc::model::DbcDatabase> dbc_databases;
  std::vector<dbc::model::LdfFile> ldf_files;
  std::vector<grobuf::records::A2lEntry> a2l_entries;
  bool flag = false;
  ImportFileKind kind = ImportFileKind::Dbc;
};

struct AppliedImport {
  std::string stored_name;
  std::string display_name;
  bool flag = false;
  friend bool operator==(const AppliedImport&, const AppliedImport&) = default;
};

// The lower-cased extension of the path's last component; none without a
// dot, for a name whose only dot leads, and for "..".
std::optional<std::string> file_extension(const std::filesystem::path& path);

// The kind by the extension, in any letter case.
std::optional<ImportFileKind> import_file_kind(const std::filesystem::path& path);

// The stored name: the file name, its modification time in local time
// ("%d%m%Y%H%M%S", or "%d%m%Y%I%M%S" with the flag) and ".isf", lower-cased.
// Separators and control characters become "_": the name is an archive
// member name.
std::expected<std::string, std::string> stored_name(const std::filesystem::path& path, bool flag);

// Reads one file into project records; changes nothing.
std::expected<ImportBatch, std::string> import_database_file(const std::filesystem::path& path, bool flag);

// Adds the first record of the batch to the project's database library.
std::expected<AppliedImport, std::string> apply_imports(haldora_model::project::Project& project, ImportBatch batch,
                                                        bool flag);

// base-N.isf with the smallest N from 2 on that no database of the project
// carries as its stored name.
std::string unique_serialized_name(const haldora_model::project::Project& project, std::string_view base);

// Whether the text holds one of the DBC keywords "VERSION", "NS_", "BU_"
// or "BO_".
bool looks_like_dbc_text(std::string_view text);
// The same for a file's bytes; a file that cannot be read gives false.
bool looks_like_dbc(const std::filesystem::path& path);

// The one answer of a library import job. Its failure is kept as what it
// is made of and written out in the language shown; the readers' and the
// system's reasons stay as given.
using LibraryImportAnswer = std::expected<LibraryEntry, i18n::Text>;
using LibraryImportJob = std::function<void(fenwyr_core::channel::Sender<LibraryImportAnswer>, std::filesystem::path)>;

// Reads one file into a library entry, or gives its failure text (one line,
// without the path).
LibraryImportAnswer read_library_entry(const std::filesystem::path& path);

// Reads one file into a library entry and sends it, or its failure text.
void import_job(fenwyr_core::channel::Sender<LibraryImportAnswer> sender, std::filesystem::path path);

// One running import: its path and the receiving end of its answer.
struct PendingLibraryImport {
  std::filesystem::path path;
  fenwyr_core::channel::Receiver<LibraryImportAnswer> answer;
  // A database read again at start: it joins the library only after the
  // ones before it in the list, so the library keeps its order.
  bool in_order = false;
};

// Whether two paths name the same library entry. Linux names differ by
// letter case and may hold "\", so the texts are compared as they are
// after making them lexically normal.
bool same_library_path(const std::filesystem::path& a, const std::filesystem::path& b);

// Puts an answered entry into the list: in place of the entry with the same
// path, else at the end.
void merge_entry(std::vector<LibraryEntry>& entries, LibraryEntry entry);

}  // namespace haldora::library
