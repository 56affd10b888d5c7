/*
 * Decides whether a prepared set of project changes still fits the live project and, if so, moves
 * it in. changed_since compares the live project with the snapshot the preparation carries, using
 * direct comparison where it can and encoded bytes from stored_bytes where it must.
 * apply_xcp_preparation calls it first, then makes its other refusals, then reserves memory, and
 * only after that moves the prepared entry, interface, databases and signal references across.
 * That order is what keeps a refused or failed call from leaving the live project half changed.
 */
#include "haldora_services/xcp/preparation.hpp"

#include <algorithm>
#include <bit>
#include <memory>
#include <variant>
#include <cstdint>
#include <utility>

#include <fmt/format.h>

#include "fenwyr_core/common.hpp"
#include "grobuf/codec.hpp"
#include "grobuf/records/a2l.hpp"
#include "grobuf/records/database.hpp"
#include "grobuf/shared_value.hpp"
#include "haldora_model/project/entry_store.hpp"
#include "haldora_model/project/xcp.hpp"

namespace haldora_services::xcp {

namespace {

namespace hp = haldora_model::project;
using fenwyr_core::common::equals_ignore_ascii_case;
using Bytes = std::vector<std::uint8_t>;

// The components of a path and whether it starts at a root.
struct PathParts {
  bool rooted = false;
  std::vector<std::string_view> parts;
};

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Runs of separators count as one and a trailing one adds nothing: "C:\a//b/" gives "C:", "a", "b"
// with rooted false. "." and ".." stay ordinary components. The parts are views into path, so the
// text behind it must outlive the result.
PathParts split_path(std::string_view path) {
  PathParts out;
  out.rooted = !path.empty() && is_separator(path.front());
  std::size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && is_separator(path[i])) ++i;
    const std::size_t start = i;
    while (i < path.size() && !is_separator(path[i])) ++i;
    if (i > start) out.parts.push_back(path.substr(start, i - start));
  }
  return out;
}

bool same_source_file(const std::optional<std::filesystem::path>& a, const std::optional<std::filesystem::path>& b) {
  // Two absent paths match; one absent path never matches a present one.
  if (!a || !b) return !a && !b;
  return same_file_path(a->string(), b->string());
}

// Identical inputs give identical bytes, so two A2L entries that are the
// same value bit for bit need not be encoded: the common case, a snapshot
// and a live project nobody touched, then costs one walk over the items
// instead of two encodings. Anything less than identical is encoded.
bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

bool identical(const grobuf::records::CompuMethod& a, const grobuf::records::CompuMethod& b) {
  using grobuf::records::CompuCoefficients;
  using grobuf::records::CompuLinear;
  // The index comparison also protects the std::get calls below, which throw if b holds another
  // alternative than a.
  if (a.Name != b.Name || a.Description != b.Description || a.FormatString != b.FormatString ||
      a.Units != b.Units || a.Type != b.Type || a.Content.index() != b.Content.index()) {
    return false;
  }
  if (const auto* la = std::get_if<CompuLinear>(&a.Content)) {
    const auto& lb = std::get<CompuLinear>(b.Content);
    return same_bits(la->factor, lb.factor) && same_bits(la->offset, lb.offset);
  }
  if (const auto* ca = std::get_if<CompuCoefficients>(&a.Content)) {
    const auto& cb = std::get<CompuCoefficients>(b.Content);
    // Comparing bits makes a NaN equal to the same NaN and 0.0 different from -0.0, where == would
    // say the opposite.
    return std::ranges::equal(ca->coeffs, cb.coeffs, same_bits);
  }
  return a.Content == b.Content;  // no content, or integer and text pairs
}

bool identical(const std::shared_ptr<const grobuf::records::CompuMethod>& a,
               const std::shared_ptr<const grobuf::records::CompuMethod>& b) {
  // A shared object needs no walk, and two null pointers pass here as well; one null pointer alone
  // is a difference.
  return a == b || (a && b && identical(*a, *b));
}

// A true result skips the encoding in same_a2l_entries, so a stored field that is not compared
// here would let a change to it go unnoticed.
bool identical(const grobuf::records::A2lItem& a, const grobuf::records::A2lItem& b) {
  return a.EcuAddress == b.EcuAddress && a.Daq == b.Daq && a.Size == b.Size && a.DataType == b.DataType &&
         a.ByteOrder == b.ByteOrder && a.BitMask == b.BitMask && same_bits(a.MinValue, b.MinValue) &&
         same_bits(a.MaxValue, b.MaxValue) && a.Name == b.Name && a.LongIdentifier == b.LongIdentifier &&
         a.Description == b.Description && a.Units == b.Units && identical(a.CompuMethod, b.CompuMethod);
}

// Items and conversion methods are compared in stored order, so the same ones in another order are
// not identical and the encodings decide.
bool identical(const grobuf::records::A2lModule& a, const grobuf::records::A2lModule& b) {
  const auto items = [](const std::vector<grobuf::records::A2lItem>& x, const std::vector<grobuf::records::A2lItem>& y) {
    return std::ranges::equal(x, y, [](const auto& i, const auto& j) { return identical(i, j); });
  };
  const auto& ma = a.CompuMethods.entries();
  const auto& mb = b.CompuMethods.entries();
  return a.Name == b.Name && items(a.Measurements, b.Measurements) && items(a.Characteristics, b.Characteristics) &&
         std::ranges::equal(ma, mb,
                            [](const auto& x, const auto& y) { return x.first == y.first && identical(x.second, y.second); }) &&
         a.ErrorLog == b.ErrorLog && a.XcpSettingsList == b.XcpSettingsList;
}

// The kept objects compare bit for bit too: a member this program does not
// read still reaches the stored bytes. A snapshot shares its kept objects
// with the project it was copied from, so the usual case costs no walk.
bool identical(const hp::LibraryA2l& a, const hp::LibraryA2l& b) {
  const auto& ra = a.record;
  const auto& rb = b.record;
  if (ra.FileName != rb.FileName || ra.FileNameSerialized != rb.FileNameSerialized ||
      !grobuf::codec::identical(a.kept, b.kept)) {
    return false;
  }
  // Past this line both modules exist and can be dereferenced.
  if (!ra.Module || !rb.Module) return !ra.Module && !rb.Module;
  return identical(*ra.Module, *rb.Module);
}

bool same_a2l_entries(const std::vector<hp::LibraryA2l>& a, const std::vector<hp::LibraryA2l>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // A false from identical is not the verdict yet: only different encodings make the entries
    // differ. Entries are paired by position, so a reordered list counts as changed.
    if (!identical(a[i], b[i]) && stored_bytes(a[i]) != stored_bytes(b[i])) return false;
  }
  return true;
}

bool is_generated(const hp::LibraryDbc& database, std::string_view name) {
  return equals_ignore_ascii_case(database.record.FileName, name);
}

// Walks both lists in step and looks only at databases called name. With [x, gen] and [gen, y] the
// two gen entries are paired, then both searches run out and the result is true, whatever x and y
// are.
bool same_generated_databases(const std::vector<hp::LibraryDbc>& a, const std::vector<hp::LibraryDbc>& b,
                              std::string_view name) {
  auto ia = a.begin();
  auto ib = b.begin();
  for (;;) {
    ia = std::find_if(ia, a.end(), [&](const hp::LibraryDbc& db) { return is_generated(db, name); });
    ib = std::find_if(ib, b.end(), [&](const hp::LibraryDbc& db) { return is_generated(db, name); });
    // One list running out before the other means a generated database was added or removed.
    if (ia == a.end() || ib == b.end()) return ia == a.end() && ib == b.end();
    if (stored_bytes(*ia) != stored_bytes(*ib)) return false;
    ++ia;
    ++ib;
  }
}

// Pairs the entries by position, so their order counts along with names and contents.
bool same_module_entries(const Project& a, const Project& b) {
  const auto ea = hp::xcp::module_entries(a);
  const auto eb = hp::xcp::module_entries(b);
  if (ea.size() != eb.size()) return false;
  for (std::size_t i = 0; i < ea.size(); ++i) {
    if (ea[i]->name != eb[i]->name || ea[i]->content != eb[i]->content) return false;
  }
  return true;
}

// Gives end() when the project has no CAN interface of that index; callers must check before
// dereferencing.
std::vector<hp::ProjectInterface>::iterator can_interface(Project& project, std::uint8_t index) {
  return std::find_if(project.interfaces.begin(), project.interfaces.end(), [&](const hp::ProjectInterface& i) {
    return i.kind == hp::InterfaceKind::Can && i.index == index;
  });
}

}  // namespace

// The kept object, if there is one, goes into the encoding together with the record, so a
// difference in either can show up in the bytes. Without one the writer gets a null pointer.
Bytes stored_bytes(const hp::LibraryA2l& entry) {
  Bytes out;
  grobuf::codec::write_value(grobuf::records::write_a2l_file(entry.record, entry.kept ? &*entry.kept : nullptr), out);
  return out;
}

Bytes stored_bytes(const hp::LibraryDbc& database) {
  Bytes out;
  grobuf::codec::write_value(
      grobuf::records::write_dbc_file(database.record, database.kept ? &*database.kept : nullptr), out);
  return out;
}

// The bus is printed as a number, not as a character: 1 gives "modulexml_can1.dbc". The comparison
// and the replacement both find their databases by this name.
std::string generated_database_name(std::uint8_t can_bus) { return fmt::format("modulexml_can{}.dbc", can_bus); }

// Compares text only and never asks the disk. "/a//b/" and "\a\b" are the same, "a/b" and "/a/b"
// are not, and letter case counts.
bool same_file_path(std::string_view a, std::string_view b) {
  const PathParts pa = split_path(a);
  const PathParts pb = split_path(b);
  return pa.rooted == pb.rooted && pa.parts == pb.parts;
}

// can_bus selects the one generated database name that matters. Databases under other names are
// not compared, so editing them does not make a preparation stale.
bool changed_since(const Project& live, const Project& snapshot, std::uint8_t can_bus) {
  // In the order the parts are listed; the GroBuf encodings come last.
  return live.name != snapshot.name || !same_source_file(live.source_file, snapshot.source_file) ||
         live.uuid != snapshot.uuid || live.interfaces != snapshot.interfaces ||
         !same_module_entries(live, snapshot) || live.signal_refs != snapshot.signal_refs ||
         !same_a2l_entries(live.a2l_files, snapshot.a2l_files) ||
         !same_generated_databases(live.dbc_databases, snapshot.dbc_databases, generated_database_name(can_bus));
}

// Gives true when the changes went in, false when there was nothing to change, and a message when
// refused. The preparation is used up in each case.
std::expected<bool, std::string> apply_xcp_preparation(XcpPreparation preparation, Project& live) {
  XcpPreparation prep = std::move(preparation);  // released on every way out
  // Checked before has_changes, so a stale preparation is reported even if it would have changed
  // nothing.
  if (changed_since(live, prep.snapshot, prep.can_bus)) return std::unexpected(std::string(kProjectChanged));
  if (!prep.has_changes) return false;
  if (auto refusal = hp::unshown_items_error(live)) return std::unexpected(std::move(*refusal));

  // All lookups that can fail come before the first write to live, so these refusals leave it as
  // it was.
  const auto prepared_bus = can_interface(prep.prepared, prep.can_bus);
  if (prepared_bus == prep.prepared.interfaces.end()) return std::unexpected(std::string(kPreparedBusGone));
  const hp::ProjectEntry* module = hp::find_stored_entry(prep.prepared.entries, prep.module_entry_name);
  if (module == nullptr) return std::unexpected(std::string(kPreparedModuleMissing));
  // This iterator is used again after put_entry, so nothing in between may resize live.interfaces.
  const auto live_bus = can_interface(live, prep.can_bus);
  if (live_bus == live.interfaces.end()) return std::unexpected(std::string(kBusGone));

  // Whatever may allocate happens before the first change that cannot be
  // taken back, so the live project changes all at once or not at all.
  const std::string generated = generated_database_name(prep.can_bus);
  auto& arriving = prep.prepared.dbc_databases;
  const auto arriving_count = static_cast<std::size_t>(std::count_if(
      arriving.begin(), arriving.end(), [&](const hp::LibraryDbc& db) { return is_generated(db, generated); }));
  // Makes sure the push_back calls below never reallocate. With 3 databases, 1 of them generated,
  // and 1 arriving, room for 4 is reserved; the removal leaves 2 and the arrival makes 3.
  live.dbc_databases.reserve(live.dbc_databases.size() + arriving_count);
  // The lookup gives a pointer to const; its index reaches the same element as a mutable one,
  // whose content can be moved out.
  const auto module_at = static_cast<std::size_t>(module - prep.prepared.entries.data());
  // Storing the entry changes the project whole or throws before it does.
  hp::put_entry(live, prep.module_entry_name, std::move(prep.prepared.entries[module_at].content));

  *live_bus = std::move(*prepared_bus);
  // Must run before the loop: the arriving databases carry this same name.
  hp::xcp::remove_module_databases(live.dbc_databases, generated);
  // Other databases of the prepared project stay behind, because the live ones were not compared
  // and may have been edited since.
  for (hp::LibraryDbc& db : arriving) {
    if (is_generated(db, generated)) live.dbc_databases.push_back(std::move(db));
  }
  // Replacing the whole list loses no live edit, since changed_since found it equal to the
  // snapshot's.
  live.signal_refs = std::move(prep.prepared.signal_refs);
  live.configuration_edited = 1;
  return true;
}

}  // namespace haldora_services::xcp
