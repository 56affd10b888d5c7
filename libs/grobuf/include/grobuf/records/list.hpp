#pragma once
// Members that hold a list of records, and members that hold a list of texts.
//
// A record list is an Array of record Objects. Reading is lenient: an element
// that does not read is left out. Writing goes over the stored Array: an
// unchanged list keeps the stored member; otherwise every element that did not
// change is a copy of its stored element, and a changed one is written over
// its stored element so that members this program does not know stay with
// the record they came from.
//
// New and stored elements are paired by a key of the record (a message by
// name and identifier, a signal by name, ...), never by position alone: after
// an element is inserted, removed or moved, the stored members of one record
// must not end up in another. Several elements with the same key pair up in
// their order of appearance; an element without a stored counterpart is
// written afresh. Lists whose elements have no identity beyond their place
// (the ODTs of a DAQ list) pair by position.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "grobuf/records.hpp"

namespace grobuf::records {

// Pairs list elements by their index.
struct ByPosition {};

// Reads a record-list member into `list`: an Array whose elements are read
// with `read` (a GroValue to std::expected<T, GroBufError>), failing elements
// left out without report. An absent member, an Empty one and any other kind
// leave `list` as it was.
template <class T, class Read>
void read_record_list(const codec::Object& object, MemberName name, std::vector<T>& list, Read&& read) {
  const GroValue* v = find_member(object, name);
  if (v == nullptr) return;
  const auto* array = v->get<codec::Array>();
  if (array == nullptr) return;
  std::vector<T> out;
  out.reserve(array->items.size());
  for (const GroValue& item : array->items) {
    auto r = std::invoke(read, item);
    if (r) out.push_back(std::move(*r));
  }
  list = std::move(out);
}

namespace list_detail {

// For each new element, the index of its stored counterpart in `earlier`
// (none when there is none). `stored` receives the stored elements that
// were read, by index, so that they are read only once.
template <class T, class Read, class Key>
std::vector<std::optional<std::size_t>> pair_elements(const std::vector<T>& list, const codec::Array& earlier,
                                                      std::vector<std::optional<T>>& stored, Read& read, Key& key) {
  std::vector<std::optional<std::size_t>> pairs(list.size());
  stored.resize(earlier.items.size());
  if constexpr (std::is_same_v<std::remove_cvref_t<Key>, ByPosition>) {
    for (std::size_t i = 0; i < list.size() && i < earlier.items.size(); ++i) {
      pairs[i] = i;
      auto r = std::invoke(read, earlier.items[i]);
      if (r) stored[i] = std::move(*r);
    }
  } else {
    using K = std::remove_cvref_t<std::invoke_result_t<Key&, const T&>>;
    std::map<K, std::vector<std::size_t>> by_key;  // stored indices per key, in order
    for (std::size_t j = 0; j < earlier.items.size(); ++j) {
      auto r = std::invoke(read, earlier.items[j]);
      if (!r) continue;  // a stored element that does not read has no key
      by_key[std::invoke(key, *r)].push_back(j);
      stored[j] = std::move(*r);
    }
    std::map<K, std::size_t> taken;
    for (std::size_t i = 0; i < list.size(); ++i) {
      K k = std::invoke(key, list[i]);
      auto it = by_key.find(k);
      std::size_t& n = taken[std::move(k)];
      if (it != by_key.end() && n < it->second.size()) pairs[i] = it->second[n];
      ++n;
    }
  }
  return pairs;
}

}  // namespace list_detail

// Writes a record-list member. `previous` is the list of the previous record
// (null when there is none), `eq` the element equality, `read` and `write`
// the element reader and writer (write(element, const GroValue* earlier)),
// `key` a function giving an element's pairing key (ordered by <), or
// ByPosition.
//
// When the list equals the previous one element by element, the stored
// member is kept as it is. Otherwise an Array is written, also when empty:
// an element equal to its stored counterpart is a copy of the stored
// element, any other is written over its stored counterpart, or afresh.
template <class T, class Eq, class Read, class Write, class Key>
void put_record_list(ObjectWriter& w, MemberName name, const std::vector<T>& list, const std::vector<T>* previous,
                     Eq&& eq, Read&& read, Write&& write, Key&& key) {
  if (previous != nullptr && previous->size() == list.size()) {
    bool same = true;
    for (std::size_t i = 0; same && i < list.size(); ++i) same = std::invoke(eq, (*previous)[i], list[i]);
    if (same) {
      put_member(w, name, codec::Empty{}, true);
      return;
    }
  }
  const GroValue* earlier_member = w.earlier_member(name);
  const codec::Array* earlier = earlier_member != nullptr ? earlier_member->get<codec::Array>() : nullptr;

  codec::Array out;
  out.items.reserve(list.size());
  if (earlier == nullptr) {
    for (const T& element : list) out.items.push_back(std::invoke(write, element, nullptr));
  } else {
    std::vector<std::optional<T>> stored;
    const auto pairs = list_detail::pair_elements(list, *earlier, stored, read, key);
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (!pairs[i]) {
        out.items.push_back(std::invoke(write, list[i], nullptr));
        continue;
      }
      const std::size_t j = *pairs[i];
      if (stored[j] && std::invoke(eq, *stored[j], list[i])) {
        out.items.push_back(earlier->items[j]);
      } else {
        out.items.push_back(std::invoke(write, list[i], &earlier->items[j]));
      }
    }
  }
  put_member(w, name, GroValue(std::move(out)), false);
}

// ---------------------------------------------------------------------------
// Lists of texts

// The texts of an Array member's String elements, in order, other elements
// skipped; none when the member is absent, Empty or not an Array.
std::optional<std::vector<std::string>> read_text_list(const codec::Object& object, MemberName name);

// An Array of String, one per text; element i is a copy of the earlier
// Array's element i when that is a String with the same text.
GroValue text_list_node(const std::vector<std::string>& texts, const GroValue* earlier);

// The import warnings of a bus database, kept as plain texts in
// "haldora-rs:ImportWarnings".
// Replaces `target` with the stored list when the member holds one.
void read_import_warnings(const codec::Object& object, std::vector<std::string>& target);
// Writes the warnings (kept as stored when equal to `previous`, the previous
// record's list, null without one).
void write_import_warnings(ObjectWriter& w, const std::vector<std::string>& warnings,
                           const std::vector<std::string>* previous);
// The import warnings member as the database records write it: an empty list
// writes no member (a stored one is kept only when the previous list was
// empty too), any other through write_import_warnings.
void put_import_warnings(ObjectWriter& w, const std::vector<std::string>& warnings,
                         const std::vector<std::string>* previous);

}  // namespace grobuf::records
