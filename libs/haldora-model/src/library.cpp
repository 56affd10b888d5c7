// Look-ups and copies over a project's database library.

#include "haldora_model/library.hpp"

#include <variant>

#include "grobuf/records/database.hpp"

namespace haldora_model::library {

// Builds the message from the kind's fixed prefix plus detail_. NoMessages is the exception: its
// sentence is complete, so a stored detail is not shown. The switch has no default, so a kind
// without a case falls through to the bare detail_ below.
std::string LibraryError::text() const {
  switch (kind_) {
    case Kind::DbcLdf:
      return "DBC/LDF: " + detail_;
    case Kind::Arxml:
      return "ARXML: " + detail_;
    case Kind::A2l:
      return "A2L: " + detail_;
    case Kind::LibraryCache:
      return "library cache: " + detail_;
    case Kind::NoMessages:
      return "the database has no messages";
    case Kind::Io:
      return "I/O error: " + detail_;
  }
  return detail_;
}

// The order is DBC, then LDF, then A2L, each in input order, and equal names are kept. An A2L
// record's name is optional; a record without one adds nothing, so the result can be shorter than
// the three inputs together.
std::vector<std::string> database_names(std::span<const LibraryDbc> dbc, std::span<const LibraryLdf> ldf,
                                        std::span<const LibraryA2l> a2l) {
  std::vector<std::string> names;
  names.reserve(dbc.size() + ldf.size() + a2l.size());
  for (const LibraryDbc& d : dbc) names.push_back(d.record.FileNameSerialized);
  for (const LibraryLdf& l : ldf) names.push_back(l.record.FileNameSerialized);
  for (const LibraryA2l& a : a2l) {
    if (a.record.FileNameSerialized) names.push_back(*a.record.FileNameSerialized);
  }
  return names;
}

namespace {

// The comparison is exact and case-sensitive, and the first match wins. Entry is deduced const or
// not, which lets both overloads of find_dbc and find_ldf share this. The pointer aims into the
// caller's storage and dies when that storage is reallocated.
template <class Entry>
Entry* find_named(std::span<Entry> entries, std::string_view name) {
  for (Entry& e : entries) {
    if (e.record.FileNameSerialized == name) return &e;
  }
  return nullptr;
}

}  // namespace

const LibraryDbc* find_dbc(std::span<const LibraryDbc> databases, std::string_view name) {
  return find_named(databases, name);
}
LibraryDbc* find_dbc(std::span<LibraryDbc> databases, std::string_view name) { return find_named(databases, name); }
const LibraryLdf* find_ldf(std::span<const LibraryLdf> files, std::string_view name) {
  return find_named(files, name);
}
LibraryLdf* find_ldf(std::span<LibraryLdf> files, std::string_view name) { return find_named(files, name); }

const dbc::model::DbcMessage* find_message(std::span<const LibraryDbc> databases, std::string_view name,
                                           std::uint32_t can_id) {
  for (const LibraryDbc& d : databases) {
    // A database of this name that lacks the identifier does not end the search: a later one with
    // the same name may still hold it. find_dbc, by contrast, stops at the first name.
    if (d.record.FileNameSerialized != name) continue;
    for (const dbc::model::DbcMessage& m : d.record.Messages) {
      if (m.CANID == can_id) return &m;
    }
  }
  return nullptr;
}

DatabaseSummary snapshot_entries(std::span<const LibraryDbc> dbc, std::span<const LibraryLdf> ldf,
                                 std::span<const LibraryA2l> /*a2l*/) {
  DatabaseSummary summary;
  summary.dbc_databases.reserve(dbc.size());
  for (const LibraryDbc& d : dbc) summary.dbc_databases.push_back(d.record);
  summary.ldf_files.reserve(ldf.size());
  for (const LibraryLdf& l : ldf) summary.ldf_files.push_back(l.record);
  return summary;
}

std::expected<LibraryDbc, grobuf::codec::GroBufError> database_with_record(dbc::model::DbcDatabase database,
                                                                           const grobuf::codec::GroValue& record) {
  // The kept object must not share anything with the one it was read from:
  // encode it and read the bytes back.
  const std::vector<std::uint8_t> bytes = grobuf::codec::to_bytes(record);
  grobuf::codec::Reader reader(bytes);
  auto copy = grobuf::codec::read_value(reader, 0);
  if (!copy) return std::unexpected(copy.error());
  // read_value can stop before the end. If 120 bytes were written and position is 100, the error
  // reports 20 trailing bytes.
  if (reader.position < bytes.size()) {
    return std::unexpected(grobuf::codec::GroBufError::TrailingBytes{bytes.size() - reader.position});
  }
  // The typed read serves only as a check on the copy; its result is dropped, and `database` is
  // stored as passed in, without a comparison.
  if (auto proof = grobuf::records::read_dbc_file(*copy); !proof) return std::unexpected(proof.error());
  return LibraryDbc{std::move(database), std::move(*copy)};
}

void plain_signal_item(project::MessageLink& link, project::MessageChannel channel) {
  const auto* internal = std::get_if<project::channel_source::Internal>(&channel.source);
  // The parameter built below receives no byte order, data type, factor or offset. A channel with
  // other values than these would lose them, so it stays a channel.
  const bool parameter = internal && (internal->number == 11 || internal->number == 13) && channel.intel &&
                         channel.data_type == 0 && channel.factor == 1.0 && channel.offset == 0.0;
  if (!parameter) {
    link.channels.push_back(std::move(channel));
    return;
  }
  project::MessageParameter p;
  p.value_type = 4;
  p.param_type = internal->number;
  p.start_bit = channel.start_bit;
  p.bit_count = channel.bit_count;
  // Copied, not moved, because the group takes the same name at the end.
  p.name = channel.name;
  p.input_uid = 0;
  p.sampling_rate = 1000;
  project::ParameterGroup& group = link.params.emplace_back();
  group.parameters.push_back(std::move(p));
  group.name = std::move(channel.name);
}

}  // namespace haldora_model::library
