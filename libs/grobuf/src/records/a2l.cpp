// A2L records: import warnings, items, compu methods by name, module and
// entry.
#include "grobuf/records/a2l.hpp"

#include <utility>

namespace grobuf::records {

namespace model = dbc::model;

namespace {

// The position of a name stands for its enumerator's numeric value, because the writers pass that
// value together with the list. The order here must therefore follow the enums.
constexpr MemberName kDataTypes[] = {"UBYTE", "SBYTE", "UWORD",   "SWORD",        "ULONG",
                                     "SLONG", "A_UINT64", "A_INT64", "FLOAT32_IEEE", "FLOAT64_IEEE"};
constexpr MemberName kByteOrders[] = {"Intel", "Motorola"};
constexpr MemberName kErrorTypes[] = {"Warning", "Error"};

// Gives null both when there was no earlier record and when it could not be read, so the writers
// treat the two alike. The pointer refers into the optional, which must outlive it.
template <class Record>
const Record* previous_of(const std::optional<Record>& p) {
  return p ? &*p : nullptr;
}

// Warnings pair with their stored records by message, items by name.
const std::string& warning_key(const ImportWarning& w) { return w.Message; }
const std::string& item_key(const A2lItem& i) { return i.Name; }
const std::string& settings_key(const XcpSettings& s) { return s.Name; }

// Compares the methods themselves, not the addresses, since each read creates new shared objects.
// Two missing methods are equal; a missing one never equals a present one.
bool compu_ptr_eq(const std::shared_ptr<const CompuMethod>& a, const std::shared_ptr<const CompuMethod>& b) {
  if (!a || !b) return !a && !b;
  return compu_method_eq(*a, *b);
}

// Order counts: the same elements in a different order are not equal.
template <class T, class Eq>
bool lists_eq(const std::vector<T>& a, const std::vector<T>& b, Eq eq) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!eq(a[i], b[i])) return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Import warnings

std::expected<ImportWarning, GroBufError> read_import_warning(const GroValue& value) {
  // Anything but an object is an error. The members are read leniently, so one that is missing
  // does not make the read fail.
  auto obj = expect_object(value);
  if (!obj) return std::unexpected(obj.error());
  ImportWarning w;
  read_text(**obj, "Message", w.Message);
  // Only the Enum of "Error", or an integer or Boolean equal to 1, is an
  // error; everything else is a warning.
  if (const GroValue* v = find_member(**obj, "ErrorType")) {
    if (const auto* e = v->get<codec::Enum>()) {
      // A stored Enum carries the hash of its name, so it is compared with the hash of "Error" and
      // not with text.
      if (e->hash == hash::member_hash("Error")) w.ErrorType = ErrorType::Error;
    } else if (!v->is<codec::Single>() && !v->is<codec::Double>() && is_numeric(*v)) {
      if (to_u64(*v) == 1u) w.ErrorType = ErrorType::Error;
    }
  }
  return w;
}

// Reads the earlier record back first, so that each member can be compared with its previous value
// and marked as unchanged where it is the same. The other writers here follow the same pattern.
GroValue write_import_warning(const ImportWarning& warning, const GroValue* earlier) {
  std::optional<ImportWarning> prev;
  if (earlier) {
    // An earlier value that cannot be read leaves prev empty. All fields then count as changed,
    // although the ObjectWriter still receives the earlier value.
    if (auto r = read_import_warning(*earlier)) prev = std::move(*r);
  }
  const ImportWarning* p = previous_of(prev);
  ObjectWriter w(earlier);
  put_text(w, "Message", warning.Message, p ? &p->Message : nullptr);
  put_enum_code(w, "ErrorType", kErrorTypes, static_cast<std::uint8_t>(warning.ErrorType),
                p && p->ErrorType == warning.ErrorType);
  return finish_object(std::move(w));
}

bool import_warnings_eq(const std::vector<ImportWarning>& a, const std::vector<ImportWarning>& b) { return a == b; }

// The log is an object whose list sits in the member "Log", not a bare array, so a value of
// another kind is refused here.
std::expected<std::vector<ImportWarning>, GroBufError> read_error_log(const GroValue& value) {
  auto obj = expect_object(value);
  if (!obj) return std::unexpected(obj.error());
  std::vector<ImportWarning> log;
  read_record_list(**obj, "Log", log, read_import_warning);
  return log;
}

GroValue write_error_log(const std::vector<ImportWarning>& log, const GroValue* earlier) {
  std::optional<std::vector<ImportWarning>> prev;
  if (earlier) {
    if (auto r = read_error_log(*earlier)) prev = std::move(*r);
  }
  ObjectWriter w(earlier);
  // An earlier list is passed for comparison along with the functions to read, write and pair
  // single warnings, so the list can be merged warning by warning.
  put_record_list(
      w, "Log", log, previous_of(prev), [](const ImportWarning& a, const ImportWarning& b) { return a == b; },
      read_import_warning, write_import_warning, warning_key);
  return finish_object(std::move(w));
}

// ---------------------------------------------------------------------------
// Items

bool compu_method_eq(const CompuMethod& a, const CompuMethod& b) {
  // Texts, kind and content; parameters compare by ==, so a NaN never
  // matches.
  return a == b;
}

// The compu method is compared by content, because == on the shared pointers would compare
// addresses. The limits use plain ==, so an item with a NaN limit differs even from its own copy
// and counts as changed.
bool a2l_item_eq(const A2lItem& a, const A2lItem& b) {
  return a.EcuAddress == b.EcuAddress && a.Daq == b.Daq && a.Size == b.Size && a.DataType == b.DataType &&
         a.ByteOrder == b.ByteOrder && a.Name == b.Name && a.LongIdentifier == b.LongIdentifier &&
         a.Description == b.Description && a.Units == b.Units && a.MinValue == b.MinValue &&
         a.MaxValue == b.MaxValue && compu_ptr_eq(a.CompuMethod, b.CompuMethod) && a.BitMask == b.BitMask;
}

// Fails only if the value is not an object or its compu method fails with an error other than
// Expected. Other members that cannot be used do not stop the item from being read.
std::expected<A2lItem, GroBufError> read_a2l_item(const GroValue& value) {
  auto obj = expect_object(value);
  if (!obj) return std::unexpected(obj.error());
  const codec::Object& o = **obj;
  A2lItem item;
  read_text(o, "Name", item.Name);
  read_text(o, "LongIdentifier", item.LongIdentifier);
  read_text(o, "Description", item.Description);
  read_text(o, "Units", item.Units);
  read_u32(o, "EcuAddress", item.EcuAddress);
  read_enum(o, "DataType", kDataTypes, "DataType", item.DataType);
  read_enum(o, "ByteOrder", kByteOrders, "ByteOrder", item.ByteOrder);
  read_double(o, "MinValue", item.MinValue);
  read_double(o, "MaxValue", item.MaxValue);
  if (const GroValue* v = find_member(o, "CompuMethod")) {
    if (v->is<codec::Empty>()) {
      item.CompuMethod.reset();
    } else if (auto m = read_compu_method(*v)) {
      item.CompuMethod = std::make_shared<const CompuMethod>(std::move(*m));
    } else if (!m.error().is<GroBufError::Expected>()) {
      return std::unexpected(std::move(m.error()));
    }
  }
  read_u8(o, "Daq", item.Daq);
  read_u16(o, "Size", item.Size);
  if (const GroValue* v = find_member(o, "BitMask")) {
    if (v->is<codec::Empty>()) {
      // A stored mask that is not convertible to a number leaves BitMask unset, the same result as
      // Empty or a missing member.
      item.BitMask.reset();
    } else if (auto mask = to_u64(*v)) {
      item.BitMask = *mask;
    }
  }
  return item;
}

GroValue write_a2l_item(const A2lItem& item, const GroValue* earlier) {
  std::optional<A2lItem> prev;
  if (earlier) {
    if (auto r = read_a2l_item(*earlier)) prev = std::move(*r);
  }
  const A2lItem* p = previous_of(prev);
  ObjectWriter w(earlier);
  put_text(w, "Name", item.Name, p ? &p->Name : nullptr);
  put_text(w, "LongIdentifier", item.LongIdentifier, p ? &p->LongIdentifier : nullptr);
  put_text(w, "Description", item.Description, p ? &p->Description : nullptr);
  put_text(w, "Units", item.Units, p ? &p->Units : nullptr);
  put_u32(w, "EcuAddress", item.EcuAddress, p ? &p->EcuAddress : nullptr);
  put_enum_code(w, "DataType", kDataTypes, static_cast<std::uint8_t>(item.DataType), p && p->DataType == item.DataType);
  put_enum_code(w, "ByteOrder", kByteOrders, static_cast<std::uint8_t>(item.ByteOrder),
                p && p->ByteOrder == item.ByteOrder);
  put_double(w, "MinValue", item.MinValue, p ? &p->MinValue : nullptr);
  put_double(w, "MaxValue", item.MaxValue, p ? &p->MaxValue : nullptr);
  // Also true when neither side has a method. The Empty passed next is only a filler, because the
  // final true marks the member as unchanged.
  if (p && compu_ptr_eq(p->CompuMethod, item.CompuMethod)) {
    put_member(w, "CompuMethod", codec::Empty{}, true);
  } else if (item.CompuMethod) {
    // The stored method is handed on so that the new one is written over it and members unknown to
    // this code can survive the change.
    put_member(w, "CompuMethod", write_compu_method(*item.CompuMethod, w.earlier_member("CompuMethod")), false);
  } else {
    // An item whose method was removed needs an explicit Empty; otherwise the stored method would
    // come back on the next read.
    put_member(w, "CompuMethod", codec::Empty{}, false);
  }
  put_u8(w, "Daq", item.Daq, p ? &p->Daq : nullptr);
  put_u16(w, "Size", item.Size, p ? &p->Size : nullptr);
  if (item.BitMask) {
    put_member(w, "BitMask", codec::UInt64{*item.BitMask}, p && p->BitMask == item.BitMask);
  } else if (!p || p->BitMask) {
    // A mask that was removed is not revived from the stored member. When
    // the previous record had none either, the stored member (an Empty or
    // some other kind) is left to be carried over as it was.
    put_member(w, "BitMask", codec::Empty{}, false);
  }
  return finish_object(std::move(w));
}

// The member name is a parameter because measurements and characteristics share one record layout
// and differ only in where they are stored.
std::vector<A2lItem> read_a2l_items(const codec::Object& object, MemberName name) {
  std::vector<A2lItem> items;
  read_record_list(object, name, items, read_a2l_item);
  return items;
}

// Pairs new items with stored ones by name, so an item that moved within the list can still be
// matched. previous is null when there is no readable earlier record.
void write_a2l_items(ObjectWriter& w, MemberName name, const std::vector<A2lItem>& items,
                     const std::vector<A2lItem>* previous) {
  put_record_list(w, name, items, previous, a2l_item_eq, read_a2l_item, write_a2l_item, item_key);
}

// ---------------------------------------------------------------------------
// Compu methods by name

void CompuMethodMap::insert(std::string name, std::shared_ptr<const CompuMethod> method) {
  // A name that is already present keeps its place in the order and only its method is replaced.
  // Inserting A, B and then A again leaves A first, with the newer method.
  if (auto it = index_.find(name); it != index_.end()) {
    entries_[it->second].second = std::move(method);
    return;
  }
  // The index must copy the name before the next line moves it away. The size taken here is the
  // position the new entry is about to get.
  index_.emplace(name, entries_.size());
  entries_.emplace_back(std::move(name), std::move(method));
}

// Returns null for an unknown name. The result shares ownership, so it stays valid even if the map
// later replaces that method.
std::shared_ptr<const CompuMethod> CompuMethodMap::find(std::string_view name) const {
  auto it = index_.find(std::string(name));
  return it == index_.end() ? nullptr : entries_[it->second].second;
}

// Insertion order does not matter, because each method is looked up in the other map by name.
// Lists, by contrast, compare by position.
bool operator==(const CompuMethodMap& a, const CompuMethodMap& b) {
  if (a.size() != b.size()) return false;
  for (const auto& [name, method] : a.entries_) {
    if (!compu_ptr_eq(method, b.find(name))) return false;
  }
  return true;
}

namespace {

// Never fails: a value that is not a Dictionary gives an empty map, and a pair whose name or
// method cannot be read is skipped. If a name occurs twice, the later readable method wins through
// insert.
CompuMethodMap read_compu_methods(const GroValue& v) {
  CompuMethodMap map;
  const auto* d = v.get<codec::Dictionary>();
  if (d == nullptr) return map;
  for (const auto& pair : d->pairs) {
    auto name = to_text(pair.key);
    if (!name) continue;
    auto method = read_compu_method(pair.value);
    if (!method) continue;
    map.insert(std::move(*name), std::make_shared<const CompuMethod>(std::move(*method)));
  }
  return map;
}

// The Dictionary of compu methods, written over the stored one. A compu
// method pairs with the stored pair of the same name (the last one, which is
// the one that was read), so its unknown members stay with it; a method
// without a stored pair is written afresh.
GroValue write_compu_methods(const CompuMethodMap& map, const GroValue* earlier) {
  // Null when there is no earlier value or it is not a Dictionary; all methods are then written
  // afresh.
  const codec::Dictionary* stored = earlier != nullptr ? earlier->get<codec::Dictionary>() : nullptr;
  std::unordered_map<std::string, std::size_t> stored_by_name;
  if (stored != nullptr) {
    for (std::size_t j = 0; j < stored->pairs.size(); ++j) {
      // Assigning overwrites an earlier index for the same name, so the last stored pair is the
      // one found.
      if (auto name = to_text(stored->pairs[j].key)) stored_by_name[std::move(*name)] = j;
    }
  }
  codec::Dictionary out;
  out.pairs.reserve(map.size());
  // The output follows the map's order and holds only its names, so stored pairs whose method was
  // removed are dropped.
  for (const auto& [name, method] : map.entries()) {
    const codec::Pair* pair = nullptr;
    if (auto it = stored_by_name.find(name); it != stored_by_name.end()) pair = &stored->pairs[it->second];
    GroValue key = string_node(name, pair ? &pair->key : nullptr);
    // A missing method cannot come from reading; it is stored as a default one.
    const CompuMethod current = method ? *method : CompuMethod{};
    if (pair != nullptr) {
      auto previous = read_compu_method(pair->value);
      // An unchanged method takes its stored value over as a whole, including members this code
      // does not know, instead of being encoded again.
      if (previous && compu_method_eq(*previous, current)) {
        out.pairs.push_back({std::move(key), pair->value});
        continue;
      }
    }
    out.pairs.push_back({std::move(key), write_compu_method(current, pair ? &pair->value : nullptr)});
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Module and entry

bool a2l_module_eq(const A2lModule& a, const A2lModule& b) {
  // write_a2l_file uses this to decide whether the stored module can stay untouched, so a new
  // field of the module must be added here or a change to it alone would not be written.
  return a.Name == b.Name && lists_eq(a.Measurements, b.Measurements, a2l_item_eq) &&
         lists_eq(a.Characteristics, b.Characteristics, a2l_item_eq) && a.CompuMethods == b.CompuMethods &&
         import_warnings_eq(a.ErrorLog, b.ErrorLog) && lists_eq(a.XcpSettingsList, b.XcpSettingsList, xcp_settings_eq);
}

std::expected<A2lModule, GroBufError> read_a2l_module(const GroValue& value) {
  auto obj = expect_object(value);
  if (!obj) return std::unexpected(obj.error());
  const codec::Object& o = **obj;
  A2lModule m;
  read_text(o, "Name", m.Name);
  m.Measurements = read_a2l_items(o, "Measurements");
  m.Characteristics = read_a2l_items(o, "Characteristics");
  if (const GroValue* v = find_member(o, "CompuMethods")) m.CompuMethods = read_compu_methods(*v);
  // A missing, Empty or wrongly typed log leaves the list empty. An error other than Expected
  // fails the module.
  if (const GroValue* v = find_member(o, "ErrorLog"); v && !v->is<codec::Empty>()) {
    auto log = read_error_log(*v);
    if (log) {
      m.ErrorLog = std::move(*log);
    } else if (!log.error().is<GroBufError::Expected>()) {
      return std::unexpected(std::move(log.error()));
    }
  }
  // Only the list is read. The separate member "XcpSettings", which the writer fills with the
  // first entry, is not consulted.
  read_record_list(o, "XcpSettingsList", m.XcpSettingsList, read_xcp_settings);
  return m;
}

namespace {

// Compares part by part with the earlier module, so changing one part leaves the others marked as
// unchanged.
GroValue write_a2l_module(const A2lModule& m, const GroValue* earlier) {
  std::optional<A2lModule> prev;
  if (earlier) {
    if (auto r = read_a2l_module(*earlier)) prev = std::move(*r);
  }
  const A2lModule* p = previous_of(prev);
  ObjectWriter w(earlier);
  put_text(w, "Name", m.Name, p ? &p->Name : nullptr);
  write_a2l_items(w, "Measurements", m.Measurements, p ? &p->Measurements : nullptr);
  write_a2l_items(w, "Characteristics", m.Characteristics, p ? &p->Characteristics : nullptr);
  // The maps compare without regard to order, so a mere reordering of the methods keeps the stored
  // dictionary as it is.
  if (p && p->CompuMethods == m.CompuMethods) {
    put_member(w, "CompuMethods", codec::Empty{}, true);
  } else {
    put_member(w, "CompuMethods", write_compu_methods(m.CompuMethods, w.earlier_member("CompuMethods")), false);
  }
  if (p && import_warnings_eq(p->ErrorLog, m.ErrorLog)) {
    put_member(w, "ErrorLog", codec::Empty{}, true);
  } else {
    put_member(w, "ErrorLog", write_error_log(m.ErrorLog, w.earlier_member("ErrorLog")), false);
  }
  // The first slave again, on its own.
  const auto& slaves = m.XcpSettingsList;
  // True when both lists are empty or both start with equal settings. Going from A, B to A, C
  // keeps "XcpSettings" and changes only the list; going to B, A changes both.
  const bool first_kept =
      p && ((p->XcpSettingsList.empty() && slaves.empty()) ||
            (!p->XcpSettingsList.empty() && !slaves.empty() && xcp_settings_eq(p->XcpSettingsList[0], slaves[0])));
  if (first_kept) {
    put_member(w, "XcpSettings", codec::Empty{}, true);
  } else if (!slaves.empty()) {
    put_member(w, "XcpSettings", write_xcp_settings(slaves[0], w.earlier_member("XcpSettings")), false);
  } else {
    // With the last slave gone, an Empty replaces the stored settings so that they do not outlive
    // the list.
    put_member(w, "XcpSettings", codec::Empty{}, false);
  }
  // Entries are paired with their stored records by the settings' name, not by position.
  put_record_list(w, "XcpSettingsList", slaves, p ? &p->XcpSettingsList : nullptr, xcp_settings_eq,
                  read_xcp_settings, write_xcp_settings, settings_key);
  return finish_object(std::move(w));
}

}  // namespace

// A file entry may come without a module: a missing, Empty or wrongly typed one leaves Module
// unset, while any error other than Expected fails the entry.
std::expected<A2lEntry, GroBufError> read_a2l_file(const GroValue& value) {
  auto obj = expect_object(value);
  if (!obj) return std::unexpected(obj.error());
  const codec::Object& o = **obj;
  A2lEntry e;
  read_optional_text(o, "FileName", e.FileName);
  read_optional_text(o, "FileNameSerialized", e.FileNameSerialized);
  if (const GroValue* v = find_member(o, "Module"); v && !v->is<codec::Empty>()) {
    auto module = read_a2l_module(*v);
    if (module) {
      e.Module = std::move(*module);
    } else if (!module.error().is<GroBufError::Expected>()) {
      return std::unexpected(std::move(module.error()));
    }
  }
  return e;
}

GroValue write_a2l_file(const A2lEntry& e, const GroValue* earlier) {
  std::optional<A2lEntry> prev;
  if (earlier) {
    if (auto r = read_a2l_file(*earlier)) prev = std::move(*r);
  }
  const A2lEntry* p = previous_of(prev);
  ObjectWriter w(earlier);
  put_optional_text(w, "FileName", e.FileName, p ? &p->FileName : nullptr);
  put_optional_text(w, "FileNameSerialized", e.FileNameSerialized, p ? &p->FileNameSerialized : nullptr);
  // Kept if neither side has a module or both have equal ones. A module that appears or disappears
  // counts as a change, as does one holding a NaN limit, since that never compares equal.
  const bool module_kept =
      p && ((!p->Module && !e.Module) || (p->Module && e.Module && a2l_module_eq(*p->Module, *e.Module)));
  if (module_kept) {
    put_member(w, "Module", codec::Empty{}, true);
  } else if (e.Module) {
    // Passing the stored module down lets write_a2l_module repeat the comparison at the next
    // level, so a single changed item does not cause all its neighbours to be treated as new.
    put_member(w, "Module", write_a2l_module(*e.Module, w.earlier_member("Module")), false);
  } else {
    put_member(w, "Module", codec::Empty{}, false);
  }
  return finish_object(std::move(w));
}

}  // namespace grobuf::records
