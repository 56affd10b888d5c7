// Channel reference records of DBC and LDF signals. The two differ only in
// the width of MessageID.
#include "grobuf/records/channel_ref.hpp"

#include <utility>

namespace grobuf::records {

namespace {

// The overloads of read_id and put_id choose the 32-bit or 8-bit helper from the type of the
// MessageID field, so the two templates below serve both record types without naming a width. A
// reference type with another width needs its own pair here.
void read_id(const codec::Object& o, std::uint32_t& id) { read_u32(o, "MessageID", id); }
void read_id(const codec::Object& o, std::uint8_t& id) { read_u8(o, "MessageID", id); }
void put_id(ObjectWriter& w, std::uint32_t id, const std::uint32_t* previous) { put_u32(w, "MessageID", id, previous); }
void put_id(ObjectWriter& w, std::uint8_t id, const std::uint8_t* previous) { put_u8(w, "MessageID", id, previous); }

template <class Ref>
std::expected<Ref, GroBufError> read_reference(const GroValue& value) {
  // Only a value that expect_object turns down fails the read. The results of the member reads are
  // not checked, so r is returned with whatever they left in it.
  auto obj = expect_object(value);
  if (!obj) return std::unexpected(obj.error());
  const codec::Object& o = **obj;
  Ref r;
  read_id(o, r.MessageID);
  read_optional_text(o, "SignalName", r.SignalName);
  read_u8(o, "BusChannelIndex", r.BusChannelIndex);
  read_optional_text(o, "FileName", r.FileName);
  return r;
}

template <class Ref>
GroValue write_reference(const Ref& r, const GroValue* earlier) {
  std::optional<Ref> prev;
  if (earlier) {
    // An earlier value that cannot be read is no error: prev stays empty and each put below gets a
    // null previous, while the writer is still built on the earlier value.
    if (auto read = read_reference<Ref>(*earlier)) prev = std::move(*read);
  }
  const Ref* p = prev ? &*prev : nullptr;
  ObjectWriter w(earlier);
  put_id(w, r.MessageID, p ? &p->MessageID : nullptr);
  put_optional_text(w, "SignalName", r.SignalName, p ? &p->SignalName : nullptr);
  put_u8(w, "BusChannelIndex", r.BusChannelIndex, p ? &p->BusChannelIndex : nullptr);
  put_optional_text(w, "FileName", r.FileName, p ? &p->FileName : nullptr);
  return finish_object(std::move(w));
}

}  // namespace

std::expected<DbcChannelReference, GroBufError> read_dbc_channel_ref(const GroValue& value) {
  return read_reference<DbcChannelReference>(value);
}
std::expected<LdfChannelReference, GroBufError> read_ldf_channel_ref(const GroValue& value) {
  return read_reference<LdfChannelReference>(value);
}
GroValue write_dbc_channel_ref(const DbcChannelReference& r, const GroValue* earlier) {
  return write_reference(r, earlier);
}
GroValue write_ldf_channel_ref(const LdfChannelReference& r, const GroValue* earlier) {
  return write_reference(r, earlier);
}

}  // namespace grobuf::records
