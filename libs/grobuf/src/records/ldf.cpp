// LDF frame, signal, schedule slot and schedule table records, and the LDF
// file record.
#include "grobuf/records/ldf.hpp"

#include <cstdint>
#include <string>
#include <utility>

namespace grobuf::records {

namespace model = dbc::model;

namespace {

// Frames pair with their stored records by name and identifier, signals and
// tables by name, slots by the frame they send (repeats in their order).
std::pair<std::string, std::int32_t> frame_key(const LdfFrame& f) { return {f.Name, f.ID}; }
// The key is a reference into the record, not a copy, so it holds only while the record stays
// alive and its name unmodified. Two signals with the same name give equal keys.
const std::string& signal_key(const LdfSignal& s) { return s.Name; }
const std::string& table_key(const ScheduleTable& t) { return t.Name; }
const std::string& slot_key(const ScheduleSlot& s) { return s.Frame; }

// The pointer refers into the caller's optional, so that optional has to stay alive and set for as
// long as the result is used. An empty optional gives null, which the put functions take as "no
// earlier value, write the current one".
template <class Record>
const Record* previous_of(const std::optional<Record>& p) {
  return p ? &*p : nullptr;
}

// A signed model field stored as its unsigned bits.
template <class U, class S>
std::optional<U> bits_of(const S* field) {
  // A null field gives an empty result instead of 0, so "nothing stored before" stays distinct
  // from a stored zero.
  if (field == nullptr) return std::nullopt;
  // The cast wraps modulo the width of U: a 16-bit -1 becomes 65535, and a 32-bit -2 becomes
  // 4294967294.
  return static_cast<U>(*field);
}

}  // namespace

// Compares each field that read_ldf_signal fills. A field added to the record has to be added here
// too, or two signals that differ only in it count as equal. MinValue and MaxValue use plain
// floating-point comparison, so a NaN in either makes a signal unequal even to itself.
bool ldf_signal_eq(const LdfSignal& a, const LdfSignal& b) {
  return a.MinValue == b.MinValue && a.MaxValue == b.MaxValue && a.ItemType == b.ItemType &&
         a.StartBit == b.StartBit && a.BitCount == b.BitCount && a.Log == b.Log && a.Name == b.Name &&
         a.Units == b.Units && a.Comment == b.Comment && model::signal_eq(a.Conversion, b.Conversion) &&
         a.SourceNode == b.SourceNode && a.ReceiverNodes == b.ReceiverNodes;
}

bool ldf_frame_eq(const LdfFrame& a, const LdfFrame& b) {
  // The item counts are compared here, before the loop, because the loop indexes b.Items with
  // positions taken from a.Items.
  if (a.ID != b.ID || a.DLC != b.DLC || a.Log != b.Log || a.Name != b.Name || a.Publisher != b.Publisher ||
      a.Comment != b.Comment || a.Items.size() != b.Items.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.Items.size(); ++i) {
    // Items are compared position by position, so the same signals in a different order make the
    // frames unequal.
    if (!ldf_signal_eq(a.Items[i], b.Items[i])) return false;
  }
  return true;
}

bool schedule_table_eq(const ScheduleTable& a, const ScheduleTable& b) {
  return a.Name == b.Name && a.Slots == b.Slots;
}

// ---------------------------------------------------------------------------
// Signals

std::expected<LdfSignal, GroBufError> read_ldf_signal(const GroValue& value) {
  // Only a value that is not an object, or a conversion that fails for a reason other than its
  // kind, makes this reader fail. A plain field that is absent or cannot be converted keeps the
  // default of LdfSignal.
  auto obj = expect_object(value);
  if (!obj) return std::unexpected(obj.error());
  const codec::Object& o = **obj;
  LdfSignal s;
  // Set before the members are read, so that a record without a usable Conversion member still
  // ends up with this one.
  s.Conversion = identity_conversion();
  read_u16(o, "StartBit", s.StartBit);
  read_u16(o, "BitCount", s.BitCount);
  read_optional_text(o, "SourceNode", s.SourceNode);
  read_optional_text(o, "ReceiverNodes", s.ReceiverNodes);
  read_bool(o, "Log", s.Log);
  read_text(o, "Name", s.Name);
  read_text(o, "Units", s.Units);
  read_double(o, "MinValue", s.MinValue);
  read_double(o, "MaxValue", s.MaxValue);
  read_u8(o, "ItemType", s.ItemType);
  read_optional_text(o, "Comment", s.Comment);
  if (const GroValue* c = find_member(o, "Conversion")) {
    auto conversion = read_conversion(*c);
    if (conversion) {
      s.Conversion = std::move(*conversion);
    } else if (!conversion.error().is<GroBufError::Expected>()) {
      // An Expected error means a value of another kind was stored, and the conversion set above
      // stays in force. Other errors end the read and reach the caller.
      return std::unexpected(std::move(conversion.error()));
    }
  }
  return s;
}

// Reads the earlier record back into a model, then passes each field together with its earlier
// value, so that unchanged fields keep their stored form. If the earlier value cannot be read, p
// is null and the modelled fields are written anew, but the writer still takes member positions
// and unmodelled members from it when it is an object.
GroValue write_ldf_signal(const LdfSignal& s, const GroValue* earlier) {
  std::optional<LdfSignal> prev;
  if (earlier) {
    if (auto r = read_ldf_signal(*earlier)) prev = std::move(*r);
  }
  const LdfSignal* p = previous_of(prev);
  ObjectWriter w(earlier);
  // In a record with no earlier object, members come out in the order of these put calls, so
  // moving a call changes the layout of fresh records.
  put_u16(w, "StartBit", s.StartBit, p ? &p->StartBit : nullptr);
  put_u16(w, "BitCount", s.BitCount, p ? &p->BitCount : nullptr);
  put_optional_text(w, "SourceNode", s.SourceNode, p ? &p->SourceNode : nullptr);
  put_optional_text(w, "ReceiverNodes", s.ReceiverNodes, p ? &p->ReceiverNodes : nullptr);
  put_bool(w, "Log", s.Log, p ? &p->Log : nullptr);
  put_text(w, "Name", s.Name, p ? &p->Name : nullptr);
  put_text(w, "Units", s.Units, p ? &p->Units : nullptr);
  // Not modelled: a stored member stays as it is, a fresh record gets 0.
  put_member(w, "Ident", codec::UInt32{0}, true);
  put_double(w, "MinValue", s.MinValue, p ? &p->MinValue : nullptr);
  put_double(w, "MaxValue", s.MaxValue, p ? &p->MaxValue : nullptr);
  put_u8(w, "ItemType", s.ItemType, p ? &p->ItemType : nullptr);
  put_optional_text(w, "Comment", s.Comment, p ? &p->Comment : nullptr);
  put_conversion(w, s.Conversion, p ? &p->Conversion : nullptr);
  // Handled like Ident: with an earlier object the stored value stays, or the member stays absent,
  // and only a record without one gets false.
  put_member(w, "IsSnapshot", codec::Boolean{false}, true);
  return finish_object(std::move(w));
}

void read_ldf_signals(const codec::Object& frame, std::vector<LdfSignal>& signals) {
  // write_ldf_frame puts the list back under the same member name, so the two names have to change
  // together.
  read_record_list(frame, "Items", signals, read_ldf_signal);
}

// ---------------------------------------------------------------------------
// Frames

std::expected<LdfFrame, GroBufError> read_ldf_frame(const GroValue& value) {
  auto obj = expect_object(value);
  if (!obj) return std::unexpected(obj.error());
  const codec::Object& o = **obj;
  LdfFrame f;
  read_text(o, "Name", f.Name);
  // Starts from the model's default, so an absent or unconvertible ID member leaves f.ID as it
  // was.
  auto id = static_cast<std::uint32_t>(f.ID);
  read_u32(o, "ID", id);
  // The 32 bits are kept and only read as signed: a stored 4294967295 gives -1, and
  // write_ldf_frame turns -1 back into 4294967295.
  f.ID = static_cast<std::int32_t>(id);
  read_u8(o, "DLC", f.DLC);
  read_optional_text(o, "Publisher", f.Publisher);
  read_optional_text(o, "Comment", f.Comment);
  read_ldf_signals(o, f.Items);
  read_bool(o, "Log", f.Log);
  return f;
}

// Follows the same steps as write_ldf_signal, with the signals nested as a record list under
// Items.
GroValue write_ldf_frame(const LdfFrame& f, const GroValue* earlier) {
  std::optional<LdfFrame> prev;
  if (earlier) {
    if (auto r = read_ldf_frame(*earlier)) prev = std::move(*r);
  }
  const LdfFrame* p = previous_of(prev);
  ObjectWriter w(earlier);
  put_text(w, "Name", f.Name, p ? &p->Name : nullptr);
  // Held in a local variable because put_u32 takes a pointer to the unsigned earlier value, which
  // the signed model field cannot supply directly.
  const auto prev_id = bits_of<std::uint32_t>(p ? &p->ID : nullptr);
  put_u32(w, "ID", static_cast<std::uint32_t>(f.ID), prev_id ? &*prev_id : nullptr);
  put_u8(w, "DLC", f.DLC, p ? &p->DLC : nullptr);
  put_optional_text(w, "Publisher", f.Publisher, p ? &p->Publisher : nullptr);
  put_optional_text(w, "Comment", f.Comment, p ? &p->Comment : nullptr);
  // The comparison, reader, writer and key all have to describe the same record type. The key is
  // the signal name, so a renamed signal no longer matches the key of its stored record.
  put_record_list(w, "Items", f.Items, p ? &p->Items : nullptr, ldf_signal_eq, read_ldf_signal, write_ldf_signal,
                  signal_key);
  put_bool(w, "Log", f.Log, p ? &p->Log : nullptr);
  return finish_object(std::move(w));
}

// ---------------------------------------------------------------------------
// Schedule slots and tables

std::expected<ScheduleSlot, GroBufError> read_schedule_slot(const GroValue& value) {
  auto obj = expect_object(value);
  if (!obj) return std::unexpected(obj.error());
  const codec::Object& o = **obj;
  ScheduleSlot s;
  read_text(o, "Frame", s.Frame);
  // Both numbers are signed in the model but read through the unsigned 16-bit reader, starting
  // from the model's defaults so that absent members change nothing.
  auto delay = static_cast<std::uint16_t>(s.Delay);
  auto frame_id = static_cast<std::uint16_t>(s.FrameID);
  read_u16(o, "Delay", delay);
  read_u16(o, "FrameID", frame_id);
  // A stored 65000 becomes -536 here (65000 - 65536), and writing gives 65000 again.
  s.Delay = static_cast<std::int16_t>(delay);
  s.FrameID = static_cast<std::int16_t>(frame_id);
  read_u8(o, "DLC", s.DLC);
  return s;
}

GroValue write_schedule_slot(const ScheduleSlot& s, const GroValue* earlier) {
  std::optional<ScheduleSlot> prev;
  if (earlier) {
    if (auto r = read_schedule_slot(*earlier)) prev = std::move(*r);
  }
  const ScheduleSlot* p = previous_of(prev);
  ObjectWriter w(earlier);
  put_text(w, "Frame", s.Frame, p ? &p->Frame : nullptr);
  // The earlier values get the same cast as the current ones, so the comparison in put_u16 is
  // between equal representations: -536 on both sides is 65000 on both sides.
  const auto prev_delay = bits_of<std::uint16_t>(p ? &p->Delay : nullptr);
  const auto prev_frame_id = bits_of<std::uint16_t>(p ? &p->FrameID : nullptr);
  put_u16(w, "Delay", static_cast<std::uint16_t>(s.Delay), prev_delay ? &*prev_delay : nullptr);
  put_u16(w, "FrameID", static_cast<std::uint16_t>(s.FrameID), prev_frame_id ? &*prev_frame_id : nullptr);
  put_u8(w, "DLC", s.DLC, p ? &p->DLC : nullptr);
  return finish_object(std::move(w));
}

std::expected<ScheduleTable, GroBufError> read_schedule_table(const GroValue& value) {
  auto obj = expect_object(value);
  if (!obj) return std::unexpected(obj.error());
  ScheduleTable t;
  read_text(**obj, "Name", t.Name);
  // Slots that share a frame are legitimate entries of a table, so the list is not a lookup by
  // frame name.
  read_record_list(**obj, "Slots", t.Slots, read_schedule_slot);
  return t;
}

GroValue write_schedule_table(const ScheduleTable& t, const GroValue* earlier) {
  std::optional<ScheduleTable> prev;
  if (earlier) {
    if (auto r = read_schedule_table(*earlier)) prev = std::move(*r);
  }
  const ScheduleTable* p = previous_of(prev);
  ObjectWriter w(earlier);
  put_text(w, "Name", t.Name, p ? &p->Name : nullptr);
  // The lambda passes on the slot's own ==, the same equality that schedule_table_eq relies on for
  // whole tables, so both follow a change to that operator.
  put_record_list(
      w, "Slots", t.Slots, p ? &p->Slots : nullptr, [](const ScheduleSlot& a, const ScheduleSlot& b) { return a == b; },
      read_schedule_slot, write_schedule_slot, slot_key);
  return finish_object(std::move(w));
}

// ---------------------------------------------------------------------------
// The file record

std::expected<LdfFile, GroBufError> read_ldf_file(const GroValue& value) {
  // Nothing but an object is accepted as a file record. Absent text members leave the defaults of
  // LdfFile in place.
  auto obj = expect_object(value);
  if (!obj) return std::unexpected(obj.error());
  const codec::Object& o = **obj;
  LdfFile f;
  read_text(o, "FileName", f.FileName);
  read_text(o, "FileNameSerialized", f.FileNameSerialized);
  read_record_list(o, "Messages", f.Messages, read_ldf_frame);
  read_record_list(o, "Tables", f.Tables, read_schedule_table);
  read_import_warnings(o, f.ImportWarnings);
  return f;
}

// Top of the writing chain: frames and tables are written through their own writers, which in turn
// write signals and slots. File members that this function does not put are carried over by
// finish_object.
GroValue write_ldf_file(const LdfFile& f, const GroValue* earlier) {
  std::optional<LdfFile> prev;
  if (earlier) {
    if (auto r = read_ldf_file(*earlier)) prev = std::move(*r);
  }
  const LdfFile* p = previous_of(prev);
  ObjectWriter w(earlier);
  put_text(w, "FileName", f.FileName, p ? &p->FileName : nullptr);
  put_text(w, "FileNameSerialized", f.FileNameSerialized, p ? &p->FileNameSerialized : nullptr);
  put_record_list(w, "Messages", f.Messages, p ? &p->Messages : nullptr, ldf_frame_eq, read_ldf_frame,
                  write_ldf_frame, frame_key);
  put_record_list(w, "Tables", f.Tables, p ? &p->Tables : nullptr, schedule_table_eq, read_schedule_table,
                  write_schedule_table, table_key);
  // Passing the earlier warnings lets the callee tell a list that was cleared from one that was
  // empty before.
  put_import_warnings(w, f.ImportWarnings, p ? &p->ImportWarnings : nullptr);
  return finish_object(std::move(w));
}

}  // namespace grobuf::records
