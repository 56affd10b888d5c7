#pragma once
// The database library of a project: its DBC databases, LDF files and A2L
// descriptions, found by the name under which the archive stores them
// (FileNameSerialized, compared byte for byte). Also the copy of the
// databases that background jobs take with them, the step that pairs a
// database read from an archive with the GroBuf object it came from, and the
// sorting of an event message's channels into parameters and channels.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dbc/model.hpp"
#include "grobuf/codec.hpp"
#include "grobuf/error.hpp"
#include "haldora_model/project.hpp"

namespace fenwyr_files::xml_net {
struct ModuleXml;
}

namespace haldora_model::library {

using project::LibraryA2l;
using project::LibraryDbc;
using project::LibraryLdf;

// A deep copy of a project's databases, without the kept GroBuf objects and
// without the A2L entries.
struct DatabaseSummary {
  std::vector<dbc::model::DbcDatabase> dbc_databases;
  std::vector<dbc::model::LdfFile> ldf_files;
};

// The failure of a library operation.
class LibraryError {
 public:
  enum class Kind : std::uint8_t {
    DbcLdf,        // "DBC/LDF: "
    Arxml,         // "ARXML: "
    A2l,           // "A2L: "
    LibraryCache,  // "library cache: "
    NoMessages,    // "the database has no messages"
    Io,            // "I/O error: "
  };
  LibraryError(Kind kind, std::string detail = {}) : kind_(kind), detail_(std::move(detail)) {}
  static LibraryError cache(const grobuf::codec::GroBufError& error) { return {Kind::LibraryCache, error.text()}; }

  Kind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }
  std::string text() const;
  friend bool operator==(const LibraryError&, const LibraryError&) = default;

 private:
  Kind kind_;
  std::string detail_;
};

// The FileNameSerialized of every DBC database, then of every LDF file, then
// of every A2L entry that has one; duplicates stay.
std::vector<std::string> database_names(std::span<const LibraryDbc> dbc, std::span<const LibraryLdf> ldf,
                                        std::span<const LibraryA2l> a2l);

// The first entry whose FileNameSerialized is exactly `name`; null if none.
const LibraryDbc* find_dbc(std::span<const LibraryDbc> databases, std::string_view name);
LibraryDbc* find_dbc(std::span<LibraryDbc> databases, std::string_view name);
const LibraryLdf* find_ldf(std::span<const LibraryLdf> files, std::string_view name);
LibraryLdf* find_ldf(std::span<LibraryLdf> files, std::string_view name);

// The first message with identifier `can_id` of a database named `name`;
// databases of the same name are searched in order.
const dbc::model::DbcMessage* find_message(std::span<const LibraryDbc> databases, std::string_view name,
                                           std::uint32_t can_id);

DatabaseSummary snapshot_entries(std::span<const LibraryDbc> dbc, std::span<const LibraryLdf> ldf,
                                 std::span<const LibraryA2l> a2l);

// The database paired with an independent copy of `record`, once that copy
// has proved to read as a database; the GroBuf failure otherwise.
std::expected<LibraryDbc, grobuf::codec::GroBufError> database_with_record(dbc::model::DbcDatabase database,
                                                                           const grobuf::codec::GroValue& record);

// An internal RTC or time value (Internal 11 or 13, Intel order, type 0,
// factor 1, offset 0) becomes a parameter group of one parameter; any other
// channel is appended to the link's channels.
void plain_signal_item(project::MessageLink& link, project::MessageChannel channel);

// Merges `source` into `target`: a message with the CANID and MsgType of one
// already there (also one this merge appended) widens its DLC and adds the
// signals it lacks (same Name, StartBit, BitCount, Mode and Type count as
// present); any other message is appended whole. Nothing else of the source
// is kept, and nothing of the target is removed.
void merge_database(dbc::model::DbcDatabase& target, dbc::model::DbcDatabase source);

// Builds the decoding database of one module (UDS 0x22/0x23 mode messages,
// 0x2A periodic frames, XCP/CCP DAQ lists and short uploads), merges it into
// the bus's "modulexml_can<bus>.dbc" (found by its last path component in
// any letter case, or appended) and adds a channel reference for each of its
// signals that is not referenced yet. A module that decodes nothing changes
// nothing.
void module_database(std::vector<LibraryDbc>& dbc_databases, const fenwyr_files::xml_net::ModuleXml& module,
                     std::vector<project::SignalRef>& signal_refs);

}  // namespace haldora_model::library
