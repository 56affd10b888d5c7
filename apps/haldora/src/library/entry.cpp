/*
 * Wraps a parsed database in a shared read-only handle at a fixed index of the variant and hands
 * it out again by that index. The index, not the handle's type, tells the kinds apart, so
 * factories and accessors must agree on it. The A2L functions join a module's two lists into one
 * run of item indexes, from 0 up to the count.
 */
#include "library/entry.hpp"

#include <utility>

#include "library/labels.hpp"

namespace haldora::library {

LibraryDatabase LibraryDatabase::dbc(dbc::model::DbcDatabase database) {
  return {decltype(value)(std::in_place_index<0>, std::make_shared<const dbc::model::DbcDatabase>(std::move(database)))};
}

LibraryDatabase LibraryDatabase::arxml(dbc::model::DbcDatabase database) {
  // Index 3 alone marks the entry as ARXML: the handle's type is the same as at index 0, so
  // building by type would be ambiguous.
  return {decltype(value)(std::in_place_index<3>, std::make_shared<const dbc::model::DbcDatabase>(std::move(database)))};
}

LibraryDatabase LibraryDatabase::ldf(dbc::model::LdfFile file) {
  return {decltype(value)(std::in_place_index<1>, std::make_shared<const dbc::model::LdfFile>(std::move(file)))};
}

LibraryDatabase LibraryDatabase::a2l(grobuf::records::A2lEntry entry) {
  return {decltype(value)(std::in_place_index<2>, std::make_shared<const grobuf::records::A2lEntry>(std::move(entry)))};
}

// The pointer is borrowed and stays valid as long as some copy of the handle lives.
const dbc::model::DbcDatabase* LibraryDatabase::can() const {
  if (value.index() == 0) return std::get<0>(value).get();
  if (value.index() == 3) return std::get<3>(value).get();
  return nullptr;
}

const dbc::model::LdfFile* LibraryDatabase::lin() const {
  return value.index() == 1 ? std::get<1>(value).get() : nullptr;
}

const grobuf::records::A2lEntry* LibraryDatabase::a2l_entry() const {
  return value.index() == 2 ? std::get<2>(value).get() : nullptr;
}

std::vector<editors::winforms::LibraryDatabase> picker_databases(const std::vector<LibraryEntry>& entries) {
  std::vector<editors::winforms::LibraryDatabase> databases;
  databases.reserve(entries.size());
  for (const LibraryEntry& entry : entries) databases.push_back({entry.kind(), path_text(entry.path)});
  return databases;
}

std::size_t a2l_item_count(const grobuf::records::A2lEntry& entry) {
  if (!entry.Module) return 0;
  return entry.Module->Measurements.size() + entry.Module->Characteristics.size();
}

const grobuf::records::A2lItem* a2l_item(const grobuf::records::A2lEntry& entry, std::size_t index) {
  if (!entry.Module) return nullptr;
  const auto& measurements = entry.Module->Measurements;
  if (index < measurements.size()) return &measurements[index];
  // With 3 measurements and 2 characteristics, index 4 becomes 1, the second characteristic, and
  // index 5 becomes 2 and gives null.
  index -= measurements.size();
  const auto& characteristics = entry.Module->Characteristics;
  return index < characteristics.size() ? &characteristics[index] : nullptr;
}

}  // namespace haldora::library
