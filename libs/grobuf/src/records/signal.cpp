// The record of one bus signal.
#include "grobuf/records.hpp"

namespace grobuf::records {

namespace model = dbc::model;

namespace {
// In these three lists the position is the numeric code that write_signal casts the model's enum
// to, and the spelling determines the stored hash. Reordering or renaming an entry therefore
// changes the meaning of stored records.
constexpr MemberName kSignalTypes[] = {"Standard", "Mode", "ModeDependent"};
constexpr MemberName kByteOrders[] = {"Intel", "Motorola"};
// Code 1 is written as the hash of "Signed" and code 2 as that of "IEEEFloat"; a code of 6 or more
// has no name here and is written as a number.
constexpr MemberName kValueTypes[] = {"Unsigned", "Signed", "IEEEFloat", "IEEEDouble", "ASCII", "BYTES"};
}  // namespace

std::expected<model::DbcSignal, GroBufError> read_signal(const GroValue& value) {
  auto obj = expect_object(value);
  if (!obj) return std::unexpected(obj.error());
  const codec::Object& o = **obj;
  model::DbcSignal s;
  // Remains in force if the Conversion member is absent or of the wrong kind.
  s.Conversion = identity_conversion();

  read_u16(o, "StartBit", s.StartBit);
  read_u16(o, "BitCount", s.BitCount);
  read_enum(o, "Type", kSignalTypes, "DbcSignalType", s.Type);
  read_u64(o, "Mode", s.Mode);
  read_enum(o, "ByteOrder", kByteOrders, "DbcByteOrder", s.ByteOrder);
  read_enum(o, "ValueType", kValueTypes, "DbcValueType", s.ValueType);
  read_bool(o, "Log", s.Log);
  read_u8(o, "UDS", s.UDS);
  read_text(o, "Name", s.Name);
  read_text(o, "Units", s.Units);
  // Stored unsigned; the model holds the same 32 bits signed.
  auto ident = static_cast<std::uint32_t>(s.Ident);
  read_u32(o, "Ident", ident);
  // A stored 4294967295 becomes -1, and a default Ident passes through both casts unchanged when
  // the member is absent.
  s.Ident = static_cast<std::int32_t>(ident);
  read_double(o, "MinValue", s.MinValue);
  read_double(o, "MaxValue", s.MaxValue);
  read_u8(o, "ItemType", s.ItemType);
  read_optional_text(o, "Comment", s.Comment);
  if (const GroValue* c = find_member(o, "Conversion")) {
    auto conversion = read_conversion(*c);
    if (conversion) {
      s.Conversion = std::move(*conversion);
    } else if (!conversion.error().is<GroBufError::Expected>()) {
      // Only errors other than a wrong kind abandon the whole signal.
      return std::unexpected(std::move(conversion.error()));
    }
  }
  read_bool(o, "IsSnapshot", s.IsSnapshot);
  return s;
}

// Uses the earlier record twice: read back as a model to detect changed fields, and as raw members
// to keep positions and unmodelled content. If it cannot be read as a signal, the fields put here
// are all written as changed.
GroValue write_signal(const model::DbcSignal& s, const GroValue* earlier) {
  std::optional<model::DbcSignal> prev;
  if (earlier) {
    if (auto r = read_signal(*earlier)) prev = std::move(*r);
  }
  const model::DbcSignal* p = prev ? &*prev : nullptr;
  ObjectWriter w(earlier);

  put_u16(w, "StartBit", s.StartBit, p ? &p->StartBit : nullptr);
  put_u16(w, "BitCount", s.BitCount, p ? &p->BitCount : nullptr);
  // The p test comes first, so without an earlier signal nothing is dereferenced and keep is
  // false.
  put_enum_code(w, "Type", kSignalTypes, static_cast<std::uint8_t>(s.Type), p && p->Type == s.Type);
  put_u64(w, "Mode", s.Mode, p ? &p->Mode : nullptr);
  put_enum_code(w, "ByteOrder", kByteOrders, static_cast<std::uint8_t>(s.ByteOrder), p && p->ByteOrder == s.ByteOrder);
  put_enum_code(w, "ValueType", kValueTypes, static_cast<std::uint8_t>(s.ValueType), p && p->ValueType == s.ValueType);
  put_bool(w, "Log", s.Log, p ? &p->Log : nullptr);
  put_u8(w, "UDS", s.UDS, p ? &p->UDS : nullptr);
  put_text(w, "Name", s.Name, p ? &p->Name : nullptr);
  put_text(w, "Units", s.Units, p ? &p->Units : nullptr);
  const auto ident = static_cast<std::uint32_t>(s.Ident);
  // Converted to the stored unsigned form and kept in a local variable, because the next call
  // needs an address to compare against.
  const auto prev_ident = p ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(p->Ident)) : std::nullopt;
  put_u32(w, "Ident", ident, prev_ident ? &*prev_ident : nullptr);
  put_double(w, "MinValue", s.MinValue, p ? &p->MinValue : nullptr);
  put_double(w, "MaxValue", s.MaxValue, p ? &p->MaxValue : nullptr);
  put_u8(w, "ItemType", s.ItemType, p ? &p->ItemType : nullptr);
  put_optional_text(w, "Comment", s.Comment, p ? &p->Comment : nullptr);

  put_conversion(w, s.Conversion, p ? &p->Conversion : nullptr);
  // Here IsSnapshot belongs to the model, so a changed value replaces the stored one, unlike in
  // LDF signals.
  put_bool(w, "IsSnapshot", s.IsSnapshot, p ? &p->IsSnapshot : nullptr);
  return finish_object(std::move(w));
}

}  // namespace grobuf::records
