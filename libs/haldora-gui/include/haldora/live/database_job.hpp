#pragma once
// Loading one bus database for live decoding, on a plain thread, and the
// messages such a load sends: the chosen file's name (when a dialog chose
// it), the reader's outcome, or that the dialog was closed without a file.
// The reader's result type belongs to the program's database library, so
// the messages are made for it by the program.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "fenwyr_core/channel.hpp"

namespace haldora::live {

// One entry of the database library (a message or frame of the file).
struct LibraryEntry {
  std::string name;
  std::uint32_t identifier = 0;
};

// The file a dialog chose, by its file name.
struct FileChosen {
  std::string name;
};
// The reader's outcome: what it read, or its error text.
template <class Import>
struct ImportDoneOf {
  std::expected<Import, std::string> result;
};
// The dialog was closed without a file.
struct Cancelled {};

template <class Import>
using DatabaseLoadMessageOf = std::variant<FileChosen, ImportDoneOf<Import>, Cancelled>;

// The library's reader of database files ("dbc", "arxml", "a2l", "ldf"):
// a path and the project's import option.
template <class Import>
using DatabaseImporterOf = std::function<std::expected<Import, std::string>(const std::filesystem::path&, std::uint8_t)>;

template <class Import>
struct LoadDatabaseInputs {
  fenwyr_core::channel::Sender<DatabaseLoadMessageOf<Import>> sender;
  std::filesystem::path path;
  std::uint8_t value = 0;  // handed to the reader unchanged
  DatabaseImporterOf<Import> import_database_file;
};

// Reads the file and sends the outcome; the sending end goes with the
// inputs when the job ends.
template <class Import>
void load_database_job(LoadDatabaseInputs<Import> inputs) {
  inputs.sender.send(ImportDoneOf<Import>{inputs.import_database_file(inputs.path, inputs.value)});
}

}  // namespace haldora::live
