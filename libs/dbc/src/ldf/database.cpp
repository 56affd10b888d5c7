// ParsedLdf into the LIN database model.

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "dbc/ldf_database.hpp"
#include "text.hpp"

namespace fenwyr_files::dbc_modes {

namespace {

using dbc::ldf::ParsedLdf;
using dbc::ldf::ParsedLdfSignal;
using namespace dbc::model;

// One code point of UTF-8 at i; a broken byte stands for itself.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  // The lead byte gives the length; 0 marks a stray continuation byte. Every path advances i, so a
  // caller's loop ends. For 0xC3 0xA4 the result is (3 << 6) | 0x24 = 0xE4, with i moved by two.
  auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t len = b0 < 0x80 ? 1 : b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
  if (len == 0 || i + len > s.size()) {
    ++i;
    return b0;
  }
  char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (std::size_t k = 1; k < len; ++k) {
    auto b = static_cast<unsigned char>(s[i + k]);
    // Only the lead byte is consumed, so the byte that broke the sequence is read afresh by the
    // next call.
    if ((b & 0xC0) != 0x80) {
      ++i;
      return b0;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  i += len;
  return cp;
}

// Feeds lower_first, whose lower-casing works on UTF-8 text. A broken byte is encoded here as the
// code point of the same number.
std::string utf8_of(char32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
  return out;
}

// The first character of the code point's lower case.
char32_t lower_first(char32_t cp) {
  auto lower = dbc::text::to_lower_unicode(utf8_of(cp));
  if (lower.empty()) return cp;
  std::size_t i = 0;
  return next_code_point(lower, i);
}

// Two parallel lists with one element per character that counts. All of keys is compared before
// upper, so case matters only between names that are otherwise alike.
struct SortKey {
  std::vector<std::uint32_t> keys;
  std::vector<bool> upper;
};

// Other ASCII keeps its code (below 128); digits and letters follow; every
// character from 128 on comes after all of them.
constexpr std::uint32_t kDigitBase = 128;
// The gaps keep the groups apart: digits take 128 to 137, letters 160 to 185, and the rest start
// at 1024 + 128. "A_1" becomes 160, 95, 129.
constexpr std::uint32_t kLetterBase = 160;
constexpr std::uint32_t kHighBase = 1024;

SortKey sort_key(std::string_view name) {
  SortKey k;
  std::size_t i = 0;
  while (i < name.size()) {
    char32_t c = next_code_point(name, i);
    // Nothing is pushed, so "a-b" and "ab" get equal keys and only the final byte comparison
    // separates them.
    if (c == '\'' || c == '-') continue;
    bool up = false;
    std::uint32_t key = 0;
    if (c >= '0' && c <= '9') {
      key = kDigitBase + (c - '0');
    } else if (c >= 'a' && c <= 'z') {
      key = kLetterBase + (c - 'a');
    } else if (c >= 'A' && c <= 'Z') {
      key = kLetterBase + (c - 'A');
      up = true;
    } else if (c < 128) {
      key = c;
    } else {
      char32_t base = c;
      // Code points from 128 to 191 are keyed as they are. For U+00C4 the lower case is U+00E4, so
      // the key is 1024 + 228 = 1252 with upper set.
      if (c >= 192) {
        base = lower_first(c);
        up = base != c;
      }
      key = kHighBase + base;
    }
    k.keys.push_back(key);
    k.upper.push_back(up);
  }
  return k;
}

// NaN has to go before saturate_i16, where it would pass both range tests and reach the cast.
double trunc_or_zero(double v) { return std::isnan(v) ? 0.0 : std::trunc(v); }

// The limits are tested before the cast because converting an out-of-range double to an integer is
// undefined; infinities end at the limits too.
std::int16_t saturate_i16(double v) {
  if (v <= std::numeric_limits<std::int16_t>::min()) return std::numeric_limits<std::int16_t>::min();
  if (v >= std::numeric_limits<std::int16_t>::max()) return std::numeric_limits<std::int16_t>::max();
  return static_cast<std::int16_t>(v);
}

std::int16_t saturate_i16(std::int32_t v) {
  return static_cast<std::int16_t>(std::clamp<std::int32_t>(v, std::numeric_limits<std::int16_t>::min(),
                                                            std::numeric_limits<std::int16_t>::max()));
}

// Used for frames that state no size: identifier 31 gives 2 bytes, 32 gives 4 and 48 gives 8.
std::uint8_t default_length(std::uint32_t id) {
  if (id <= 31) return 2;
  if (id <= 47) return 4;
  return 8;
}

// The defaults describe a signal without an encoding: physical equals raw, no unit, and a range of
// 0 to 0.
struct Scaling {
  double factor = 1.0;
  double offset = 0.0;
  double minimum = 0.0;
  double maximum = 0.0;
  std::string unit;
  std::vector<std::pair<double, std::string>> texts;
  bool has_texts = false;
};

// Goes from signal name to representation to encoding type, taking the first match at each step. A
// missing link returns the defaults.
Scaling scaling_of(const ParsedLdf& parsed, const std::string& signal) {
  Scaling s;
  const dbc::ldf::ParsedLdfRepresentation* rep = nullptr;
  for (const auto& r : parsed.representations) {
    if (std::find(r.signals.begin(), r.signals.end(), signal) != r.signals.end()) {
      rep = &r;
      break;
    }
  }
  if (!rep) return s;
  const dbc::ldf::ParsedLdfEncodingType* enc = nullptr;
  for (const auto& e : parsed.encoding_types) {
    if (e.name == rep->encoding) {
      enc = &e;
      break;
    }
  }
  if (!enc) return s;
  bool physical_seen = false;
  for (const auto& v : enc->values) {
    if (const auto* pv = std::get_if<dbc::ldf::LdfPhysicalValue>(&v)) {
      // Only the first physical range sets scaling, unit and limits, while logical values are
      // gathered from the whole list.
      if (physical_seen) continue;
      physical_seen = true;
      s.factor = pv->scale;
      s.offset = pv->offset;
      s.unit = pv->unit.value_or(std::string());
      // A negative scale swaps the ends, hence the min and max: scale -0.5, offset 10 and raw 0 to
      // 100 give 10 and -40, stored as -40 to 10. If one end is NaN the other stands for both.
      double a = pv->scale * pv->minimum + pv->offset;
      double b = pv->scale * pv->maximum + pv->offset;
      if (std::isnan(a)) a = b;
      if (std::isnan(b)) b = a;
      s.minimum = std::min(a, b);
      s.maximum = std::max(a, b);
    } else if (const auto* lv = std::get_if<dbc::ldf::LdfLogicalValue>(&v)) {
      s.has_texts = true;
      s.texts.emplace_back(static_cast<double>(lv->value), lv->text.value_or(std::string()));
    }
  }
  return s;
}

// The offset comes from the frame's entry, not from the signal, so one signal can sit at different
// start bits in different frames.
LdfSignal make_signal(const ParsedLdf& parsed, const ParsedLdfSignal& sig, std::uint16_t offset) {
  LdfSignal out;
  out.Name = sig.name;
  out.StartBit = offset;
  out.BitCount = sig.size;
  out.SourceNode = sig.publisher;
  std::string receivers;
  std::unordered_set<std::string> seen;
  for (const auto& s : sig.subscribers) {
    if (!seen.insert(s).second) continue;
    // The count of distinct names covers an empty first name: "" followed by "B" gives ";B".
    if (!receivers.empty() || seen.size() > 1) receivers += ';';
    receivers += s;
  }
  out.ReceiverNodes = std::move(receivers);

  auto sc = scaling_of(parsed, sig.name);
  out.Units = sc.unit;
  out.MinValue = sc.minimum;
  out.MaxValue = sc.maximum;
  out.Conversion.Formula = linear_formula(sc.factor, sc.offset);
  out.Conversion.Type = ConversionType::Formula;
  if (sc.has_texts) {
    VerbalTable table;
    for (auto& [value, text] : sc.texts) {
      // Pairs keeps the order met and Entries is sorted, both with the first text for a value.
      // Values 3, 1, 3 give Pairs 3, 1 and Entries 1, 3. The text is copied into Pairs first
      // because the next step moves it away.
      bool known = std::any_of(table.Pairs.begin(), table.Pairs.end(),
                               [&](const VerbalEntry& e) { return e.value == value; });
      if (!known) table.Pairs.push_back({value, text});
      insert_sorted(table.Entries, value, std::move(text));
    }
    out.Conversion.TableVerbal = std::move(table);
    out.Conversion.Type = ConversionType::FormulaAndTableVerbal;
  }
  return out;
}

}  // namespace

bool name_less(std::string_view a, std::string_view b) {
  auto ka = sort_key(a);
  auto kb = sort_key(b);
  // Lists compare element by element: "Sig10" comes before "Sig2" because digit key 129 is below
  // 130. With equal keys, "ab" comes before "Ab" since false is less than true.
  if (ka.keys != kb.keys) return ka.keys < kb.keys;
  if (ka.upper != kb.upper) return ka.upper < kb.upper;
  // Bytes are compared unsigned because plain char may be signed, which would put non-ASCII bytes
  // first. Only identical names tie.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  });
}

void sort_messages_by_id(std::vector<LdfMessage>& messages) {
  std::stable_sort(messages.begin(), messages.end(),
                   [](const LdfMessage& x, const LdfMessage& y) { return x.ID < y.ID; });
}

void sort_signals_by_name(std::vector<LdfSignal>& signals) {
  if (signals.size() < 2) return;
  // Keys are computed once per signal, not once per comparison.
  std::vector<std::pair<SortKey, std::size_t>> keyed;
  keyed.reserve(signals.size());
  for (std::size_t i = 0; i < signals.size(); ++i) keyed.emplace_back(sort_key(signals[i].Name), i);
  // Must give the same order as name_less. The comparator reads names through the stored indices,
  // so signals may be moved only after the sort is done.
  std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& x, const auto& y) {
    if (x.first.keys != y.first.keys) return x.first.keys < y.first.keys;
    if (x.first.upper != y.first.upper) return x.first.upper < y.first.upper;
    const auto& na = signals[x.second].Name;
    const auto& nb = signals[y.second].Name;
    return std::lexicographical_compare(na.begin(), na.end(), nb.begin(), nb.end(), [](char p, char q) {
      return static_cast<unsigned char>(p) < static_cast<unsigned char>(q);
    });
  });
  std::vector<LdfSignal> sorted;
  sorted.reserve(signals.size());
  for (auto& [key, i] : keyed) sorted.push_back(std::move(signals[i]));
  signals = std::move(sorted);
}

// Frames are converted first because the schedule tables look up their slots in the finished
// message list.
LdfFile ldf_to_database(const ParsedLdf& parsed) {
  LdfFile out;
  for (const auto& frame : parsed.frames) {
    std::uint8_t length = frame.size_given ? frame.size : default_length(frame.id);
    LdfMessage msg;
    msg.Name = frame.name;
    msg.ID = static_cast<std::int32_t>(frame.id);
    msg.DLC = length;
    msg.Publisher = frame.publisher.value_or(std::string());
    for (const auto& entry : frame.signals) {
      auto it = std::find_if(parsed.signals.begin(), parsed.signals.end(),
                             [&](const ParsedLdfSignal& s) { return s.name == entry.signal; });
      // A frame entry naming an undefined signal is passed over without a warning.
      if (it == parsed.signals.end()) continue;
      msg.Items.push_back(make_signal(parsed, *it, entry.offset));
    }
    // A frame left with no signals or with length 0 is dropped, and its schedule slots go with it.
    if (msg.Items.empty() || length == 0) continue;
    sort_signals_by_name(msg.Items);
    out.Messages.push_back(std::move(msg));
  }
  sort_messages_by_id(out.Messages);

  for (const auto& table : parsed.schedule_tables) {
    LdfScheduleTable t;
    t.Name = table.name;
    for (const auto& entry : table.entries) {
      // Searches the kept messages, already in ID order, so if two share a name the lowest ID
      // supplies the slot's FrameID and DLC.
      auto it = std::find_if(out.Messages.begin(), out.Messages.end(),
                             [&](const LdfMessage& m) { return m.Name == entry.command; });
      if (it == out.Messages.end()) continue;
      LdfSlot slot;
      slot.Frame = entry.command;
      // Delays and identifiers beyond the 16-bit fields saturate rather
      // than wrap to a different (possibly negative) value.
      slot.Delay = saturate_i16(trunc_or_zero(entry.delay));
      slot.FrameID = saturate_i16(it->ID);
      slot.DLC = it->DLC;
      t.Slots.push_back(std::move(slot));
    }
    // The table is kept even when none of its entries gave a slot.
    out.Tables.push_back(std::move(t));
  }
  out.ImportWarnings = parsed.warnings;
  return out;
}

}  // namespace fenwyr_files::dbc_modes
