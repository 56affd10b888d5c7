// DBC database and message records.
#include "grobuf/records/database.hpp"

#include <cstdint>
#include <string>
#include <utility>

namespace grobuf::records {

namespace model = dbc::model;

namespace {

// The position of a name is the code of the type: write_dbc_file casts FileType to a number and
// passes it with this table, so the order must follow the values of the type. The same holds for
// the message types below.
constexpr MemberName kFileTypes[] = {"None",  "Generic",  "CAN",     "CANFD", "LIN",
                                     "J1939", "Ethernet", "FlexRay", "KanCan"};
constexpr MemberName kMessageTypes[] = {"Standard", "Extended", "CanFDStandard", "CanFDExtended",
                                        "J1939PG",  "Lin",      "KanCan",        "reserved"};

// Messages pair with their stored records by name and identifier, signals by
// name.
std::pair<std::string, std::uint32_t> message_key(const DbcMessage& m) { return {m.Name, m.CANID}; }
const std::string& signal_key(const DbcSignal& s) { return s.Name; }

}  // namespace

// Handed to put_record_list as the test for an unchanged signal, so a field added to DbcSignal has
// to be compared here too. Conversions go through signal_eq, the same test put_conversion uses, so
// both levels agree on what counts as a change.
bool dbc_signal_eq(const DbcSignal& a, const DbcSignal& b) {
  return a.Name == b.Name && a.Units == b.Units && a.Comment == b.Comment && a.MinValue == b.MinValue &&
         a.MaxValue == b.MaxValue && a.Mode == b.Mode && a.Ident == b.Ident && a.StartBit == b.StartBit &&
         a.BitCount == b.BitCount && a.IsSnapshot == b.IsSnapshot && a.ByteOrder == b.ByteOrder && a.Log == b.Log &&
         a.Type == b.Type && a.ValueType == b.ValueType && a.ItemType == b.ItemType && a.UDS == b.UDS &&
         model::signal_eq(a.Conversion, b.Conversion);
}

bool dbc_message_eq(const DbcMessage& a, const DbcMessage& b) {
  // The sizes are compared here so that the loop below can index b.Items by the positions of
  // a.Items. Order counts: the same signals in another order make the messages unequal.
  if (a.CANID != b.CANID || a.DLC != b.DLC || a.Log != b.Log || a.Name != b.Name || a.MsgType != b.MsgType ||
      a.Transmitter != b.Transmitter || a.Comment != b.Comment || a.Items.size() != b.Items.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.Items.size(); ++i) {
    if (!dbc_signal_eq(a.Items[i], b.Items[i])) return false;
  }
  return true;
}

std::expected<DbcMessage, GroBufError> read_dbc_message(const GroValue& value) {
  auto obj = expect_object(value);
  if (!obj) return std::unexpected(obj.error());
  const codec::Object& o = **obj;
  DbcMessage m;
  read_text(o, "Name", m.Name);
  // Must be read before the loop at the end copies it into the signals. The cast there keeps the
  // bits, so an identifier of 0x80000001 becomes an Ident of -2147483647.
  read_u32(o, "CANID", m.CANID);
  read_u8(o, "DLC", m.DLC);
  read_enum(o, "MsgType", kMessageTypes, "DbcMessageType", m.MsgType);
  read_optional_text(o, "Transmitter", m.Transmitter);
  read_optional_text(o, "Comment", m.Comment);
  read_record_list(o, "Items", m.Items, read_signal);
  read_bool(o, "Log", m.Log);
  // A signal belongs to its message's identifier, whatever its record says.
  for (auto& s : m.Items) s.Ident = static_cast<std::int32_t>(m.CANID);
  return m;
}

GroValue write_dbc_message(const DbcMessage& m, const GroValue* earlier) {
  std::optional<DbcMessage> prev;
  if (earlier) {
    // The earlier message comes through the reader, so its signals carry its CANID as Ident. Since
    // dbc_signal_eq compares Ident, a signal of m equals its stored one only if it holds that same
    // value.
    if (auto r = read_dbc_message(*earlier)) prev = std::move(*r);
  }
  const DbcMessage* p = prev ? &*prev : nullptr;
  ObjectWriter w(earlier);
  put_text(w, "Name", m.Name, p ? &p->Name : nullptr);
  put_u32(w, "CANID", m.CANID, p ? &p->CANID : nullptr);
  put_u8(w, "DLC", m.DLC, p ? &p->DLC : nullptr);
  put_enum_code(w, "MsgType", kMessageTypes, static_cast<std::uint8_t>(m.MsgType), p && p->MsgType == m.MsgType);
  put_optional_text(w, "Transmitter", m.Transmitter, p ? &p->Transmitter : nullptr);
  put_optional_text(w, "Comment", m.Comment, p ? &p->Comment : nullptr);
  put_record_list(w, "Items", m.Items, p ? &p->Items : nullptr, dbc_signal_eq, read_signal, write_signal, signal_key);
  put_bool(w, "Log", m.Log, p ? &p->Log : nullptr);
  return finish_object(std::move(w));
}

std::expected<DbcDatabase, GroBufError> read_dbc_file(const GroValue& value) {
  auto obj = expect_object(value);
  if (!obj) return std::unexpected(obj.error());
  const codec::Object& o = **obj;
  // The read starts from a new database, not from a blank record, and the members found are laid
  // over it.
  DbcDatabase db = fenwyr_files::dbc_modes::new_database();
  read_enum(o, "FileType", kFileTypes, "DbcFileType", db.FileType);
  read_text(o, "FileName", db.FileName);
  read_text(o, "FileNameSerialized", db.FileNameSerialized);
  // Each message is read by read_dbc_message, which in turn reads its signals, so the whole tree
  // is built from this call.
  read_record_list(o, "Messages", db.Messages, read_dbc_message);
  read_import_warnings(o, db.ImportWarnings);
  return db;
}

GroValue write_dbc_file(const DbcDatabase& db, const GroValue* earlier) {
  std::optional<DbcDatabase> prev;
  if (earlier) {
    if (auto r = read_dbc_file(*earlier)) prev = std::move(*r);
  }
  const DbcDatabase* p = prev ? &*prev : nullptr;
  ObjectWriter w(earlier);
  put_enum_code(w, "FileType", kFileTypes, static_cast<std::uint8_t>(db.FileType), p && p->FileType == db.FileType);
  put_text(w, "FileName", db.FileName, p ? &p->FileName : nullptr);
  put_text(w, "FileNameSerialized", db.FileNameSerialized, p ? &p->FileNameSerialized : nullptr);
  // message_key joins name and identifier, so a message that was renamed or given another CANID no
  // longer has the key of its old record. Two messages of the same name stay apart as long as
  // their identifiers differ.
  put_record_list(w, "Messages", db.Messages, p ? &p->Messages : nullptr, dbc_message_eq, read_dbc_message,
                  write_dbc_message, message_key);
  put_import_warnings(w, db.ImportWarnings, p ? &p->ImportWarnings : nullptr);
  return finish_object(std::move(w));
}

}  // namespace grobuf::records
