// Trigger reference records.
#include "grobuf/records/trigger.hpp"

#include <utility>

namespace grobuf::records {

namespace {
// A name's position must equal the numeric value of its TriggerRefType, because write_trigger_ref
// hands the cast enum value over together with this table. Reordering the names would change what
// existing values mean.
constexpr MemberName kTriggerTypes[] = {"ByParameter", "ByCANId", "ByDM1", "ByDigital", "ByInternalChannel"};
}  // namespace

void read_trigger_type(const codec::Object& object, TriggerRefType& field) {
  read_enum(object, "Type", kTriggerTypes, "TriggerRefType", field);
}

std::expected<TriggerReference, GroBufError> read_trigger_ref(const GroValue& value) {
  auto obj = expect_object(value);
  if (!obj) return std::unexpected(obj.error());
  const codec::Object& o = **obj;
  TriggerReference t;
  read_optional_text(o, "Name", t.Name);
  read_optional_text(o, "FileNameSerialized", t.FileNameSerialized);
  read_u32(o, "CanID", t.CanID);
  read_optional_text(o, "ParamName", t.ParamName);
  read_trigger_type(o, t.Type);
  return t;
}

// The earlier value is decoded first, so that each field can be compared with what was stored. If
// it cannot be read as a trigger, prev stays empty and no field counts as unchanged, yet the
// ObjectWriter still receives the earlier value itself.
GroValue write_trigger_ref(const TriggerReference& t, const GroValue* earlier) {
  std::optional<TriggerReference> prev;
  if (earlier) {
    if (auto r = read_trigger_ref(*earlier)) prev = std::move(*r);
  }
  const TriggerReference* p = prev ? &*prev : nullptr;
  ObjectWriter w(earlier);
  put_optional_text(w, "Name", t.Name, p ? &p->Name : nullptr);
  put_optional_text(w, "FileNameSerialized", t.FileNameSerialized, p ? &p->FileNameSerialized : nullptr);
  put_u32(w, "CanID", t.CanID, p ? &p->CanID : nullptr);
  put_optional_text(w, "ParamName", t.ParamName, p ? &p->ParamName : nullptr);
  put_enum_code(w, "Type", kTriggerTypes, static_cast<std::uint8_t>(t.Type), p && p->Type == t.Type);
  return finish_object(std::move(w));
}

}  // namespace grobuf::records
