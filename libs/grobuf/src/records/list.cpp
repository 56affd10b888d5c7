// Lists of texts and the import warnings of the bus database records.
#include "grobuf/records/list.hpp"

namespace grobuf::records {

namespace {
// The whole string, prefix included, is hashed to find the member, so any change to it makes lists
// stored earlier impossible to find.
constexpr MemberName kImportWarnings = "haldora-rs:ImportWarnings";
}  // namespace

// An absent member or one that is not an array gives no result, while a stored empty array gives
// an empty list. Items that are not strings are skipped, so an array of "a", 5, "b" gives two
// texts.
std::optional<std::vector<std::string>> read_text_list(const codec::Object& object, MemberName name) {
  const GroValue* v = find_member(object, name);
  if (v == nullptr) return std::nullopt;
  const auto* array = v->get<codec::Array>();
  if (array == nullptr) return std::nullopt;
  std::vector<std::string> texts;
  texts.reserve(array->items.size());
  for (const GroValue& item : array->items) {
    if (auto t = to_text(item)) texts.push_back(std::move(*t));
  }
  return texts;
}

GroValue text_list_node(const std::vector<std::string>& texts, const GroValue* earlier) {
  const codec::Array* stored = earlier != nullptr ? earlier->get<codec::Array>() : nullptr;
  codec::Array out;
  out.items.reserve(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // Texts are paired with stored items by position. A shifted text does no harm, because
    // string_node reuses a stored node only if its text matches.
    const GroValue* e = stored != nullptr && i < stored->items.size() ? &stored->items[i] : nullptr;
    out.items.push_back(string_node(texts[i], e));
  }
  return out;
}

void read_import_warnings(const codec::Object& object, std::vector<std::string>& target) {
  // A stored empty array therefore clears the target, and an absent member leaves it alone.
  if (auto list = read_text_list(object, kImportWarnings)) target = std::move(*list);
}

void write_import_warnings(ObjectWriter& w, const std::vector<std::string>& warnings,
                           const std::vector<std::string>* previous) {
  if (previous != nullptr && *previous == warnings) {
    // The Empty value is only a placeholder: with keep set, the writer copies the stored member
    // instead.
    put_member(w, kImportWarnings, codec::Empty{}, true);
    return;
  }
  put_member(w, kImportWarnings, text_list_node(warnings, w.earlier_member(kImportWarnings)), false);
}

void put_import_warnings(ObjectWriter& w, const std::vector<std::string>& warnings,
                         const std::vector<std::string>* previous) {
  // An empty list that was empty before keeps the stored member as it is, and one that became
  // empty drops it.
  if (!warnings.empty()) {
    write_import_warnings(w, warnings, previous);
  } else {
    // Cleared warnings are not revived from the stored member.
    put_member(w, kImportWarnings, codec::Empty{}, previous != nullptr && previous->empty());
  }
}

}  // namespace grobuf::records
