#include "sd/sort.hpp"

#include <algorithm>
#include <numeric>
#include <utility>

#include "fenwyr_core/unicode.hpp"
#include "sd/follow.hpp"

namespace haldora::sd::sort {

namespace {

// Names of this label and partition made ahead (by the listing job, or kept
// from a tab left) replace the kept ones; otherwise the names start anew
// when the label or the partition changed. Names taken are only a head
// start: every row is still checked against them. True when the names were
// replaced.
bool check_names_key(SdView& view, std::string_view label) {
  ListNames& names = view.list_names;
  const auto prepared = std::ranges::find_if(view.prepared_names, [&](const ListNames& p) {
    return p.label == label && p.partition == view.partition;
  });
  const bool same_key = names.label == label && names.partition == view.partition;
  if (same_key && prepared == view.prepared_names.end()) return false;
  ListNames left = std::move(names);
  if (prepared != view.prepared_names.end()) {
    names = std::move(*prepared);
    view.prepared_names.erase(prepared);
  } else {
    names = ListNames{};
    names.label = std::string(label);
    names.partition = view.partition;
  }
  // The names of a tab left stay for the way back.
  if (!same_key && left.label == label && !left.rows.empty()) view.prepared_names.push_back(std::move(left));
  return true;
}

// Forgets the row's name when the row is another log than before (an empty
// name is made when the row is first drawn or sorted by name); true when
// it was.
bool refresh_name(ListNames::Row& cached, const LogRow& row) {
  if (cached.start_time == row.info.start_time && cached.first_sector == row.info.first_sector &&
      cached.index == row.index)
    return false;
  cached.start_time = row.info.start_time;
  cached.first_sector = row.info.first_sector;
  cached.index = row.index;
  cached.name.clear();
  cached.lower.clear();
  return true;
}

// The row's name and its lower-cased form, made if not yet.
const ListNames::Row& made_name(ListNames& names, std::size_t r, const LogRow& row) {
  ListNames::Row& cached = names.rows[r];
  if (cached.name.empty()) {
    cached.name = kolven_link::sd::log_file_name(row, names.label);
    cached.lower = fenwyr_core::unicode::to_lower(cached.name);
  }
  return cached;
}

// Ranks the lower-cased names once per change of the names, so that sorting
// and the per-frame order check need no string comparison.
void rank_names(ListNames& names, std::span<const LogRow> rows) {
  const std::size_t n = names.rows.size();
  for (std::size_t r = 0; r < n && r < rows.size(); ++r) made_name(names, r, rows[r]);
  std::vector<std::uint32_t> by_name(n);
  std::iota(by_name.begin(), by_name.end(), std::uint32_t{0});
  std::sort(by_name.begin(), by_name.end(),
            [&](std::uint32_t a, std::uint32_t b) { return names.rows[a].lower < names.rows[b].lower; });
  names.name_rank.assign(n, 0);
  std::uint32_t rank = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0 && names.rows[by_name[i]].lower != names.rows[by_name[i - 1]].lower) ++rank;
    names.name_rank[by_name[i]] = rank;
  }
  names.ranks_valid = true;
}

// The key comparison alone: negative, zero or positive.
int compare_keys(const SdView& view, std::size_t a, std::size_t b) {
  const auto three_way = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
  const auto& e = view.list_entries;
  switch (view.sort_key) {
    case Name: {
      const ListNames& names = view.list_names;
      if (names.ranks_valid) return three_way(names.name_rank[a], names.name_rank[b]);
      return names.rows[a].lower.compare(names.rows[b].lower);
    }
    case Start:
      return three_way(e[a].start_time, e[b].start_time);
    case End:
      return three_way(e[a].end_time, e[b].end_time);
    case Size:
      return three_way(e[a].size, e[b].size);
    default:
      return 0;
  }
}

// `order` becomes 0 .. n-1 stably sorted by `keys`, eleven bits a pass;
// a pass where every key has the same digit is skipped, and none is made
// above the largest key's highest bit (ranks and times need two or three).
void radix_order(const std::vector<std::uint64_t>& keys, std::vector<std::size_t>& order) {
  constexpr int kBits = 11;
  constexpr std::size_t kBuckets = std::size_t{1} << kBits;
  const std::size_t n = keys.size();
  order.resize(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Kept between listings: fresh pages for a full card's rows would cost
  // the frame their page faults.
  thread_local std::vector<std::size_t> other;
  other.resize(n);
  std::vector<std::size_t> counts(kBuckets);
  const std::uint64_t largest = keys.empty() ? 0 : *std::max_element(keys.begin(), keys.end());
  for (int shift = 0; shift < 64 && (largest >> shift) != 0; shift += kBits) {
    std::fill(counts.begin(), counts.end(), 0);
    for (const std::uint64_t key : keys) ++counts[(key >> shift) & (kBuckets - 1)];
    if (std::find(counts.begin(), counts.end(), n) != counts.end()) continue;
    std::size_t at = 0;
    for (std::size_t& count : counts) at += std::exchange(count, at);
    for (const std::size_t r : order) other[counts[(keys[r] >> shift) & (kBuckets - 1)]++] = r;
    order.swap(other);
  }
}

}  // namespace

std::span<const LogRow> partition_rows(const SdView& view) {
  if (!view.listing || view.partition >= view.listing->partitions.size()) return {};
  return view.listing->partitions[view.partition];
}

bool before(const SdView& view, std::size_t a, std::size_t b) {
  int c = compare_keys(view, a, b);
  if (c == 0) c = a < b ? -1 : (b < a ? 1 : 0);
  return view.sort_ascending ? c < 0 : c > 0;
}

void update_rows(SdView& view, std::string_view log_name_text, TimePoint now) {
  const std::span<const LogRow> rows = partition_rows(view);
  const bool names_replaced = check_names_key(view, log_name_text);
  ListNames& names = view.list_names;
  if (names.rows.size() != rows.size()) names.ranks_valid = false;
  names.rows.resize(rows.size());
  // Only a log with a growth sample has an estimate of its own; the rest
  // show what the card said.
  std::vector<std::uint16_t> growing;
  if (view.follow.next_poll)
    for (const auto& [key, sample] : view.follow.growth)
      if (key.first == view.partition) growing.push_back(key.second);
  view.list_entries.resize(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const LogRow& row = rows[i];
    if (refresh_name(names.rows[i], row)) names.ranks_valid = false;
    ListEntry& entry = view.list_entries[i];
    entry.start_time = row.info.start_time;
    entry.end_time = row.info.value2;
    entry.size = row.info.size;
    if (!growing.empty() && std::find(growing.begin(), growing.end(), row.index) != growing.end()) {
      const auto [size, end] =
          follow::estimate(view.follow, view.partition, row.index, row.info.size, row.info.value2, now);
      entry.size = size;
      entry.end_time = end;
    }
  }
  if (view.sort_key == Name && !names.ranks_valid) rank_names(names, rows);
  // Last frame's order usually still holds; checking it costs one pass,
  // sorting again many.
  std::vector<std::size_t>& order = view.row_order;
  const std::size_t n = rows.size();
  bool sorted = order.size() == n;
  for (std::size_t p = 0; sorted && p < n; ++p) {
    sorted = order[p] < n && (p == 0 || before(view, order[p - 1], order[p]));
  }
  if (sorted) return;
  // A listing's first order is made by numbers where it can (the names'
  // ranks for a sort by name); a later one
  // (a growing log's estimate moved a row) is made as before, which is
  // quicker on an order nearly kept. Other names (another label's) leave
  // nothing of a sort by name standing.
  const bool first_order = order.size() != n || (names_replaced && view.sort_key == Name);
  order.resize(n);
  const bool by_rank = view.sort_key == Name && names.ranks_valid && names.name_rank.size() == n;
  if (!first_order || view.sort_key > Size || (view.sort_key == Name && !by_rank)) {
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return before(view, a, b); });
    return;
  }
  // A number per row, sorted by a stable radix sort of the rows in row
  // order: the order `before` gives (rows with equal numbers in row order,
  // all of it reversed when descending), with no comparison at all.
  thread_local std::vector<std::uint64_t> keys;
  keys.resize(n);
  const auto& e = view.list_entries;
  for (std::size_t r = 0; r < n; ++r) {
    keys[r] = by_rank                  ? names.name_rank[r]
              : view.sort_key == Start ? e[r].start_time
              : view.sort_key == End   ? e[r].end_time
                                       : e[r].size;
  }
  radix_order(keys, order);
  if (!view.sort_ascending) std::reverse(order.begin(), order.end());
}

std::vector<ListNames> listing_names(const Listing& listing, std::string_view label) {
  std::vector<ListNames> out;
  out.reserve(listing.partitions.size());
  for (std::size_t p = 0; p < listing.partitions.size(); ++p) {
    const std::vector<LogRow>& rows = listing.partitions[p];
    ListNames& names = out.emplace_back();
    names.label = std::string(label);
    names.partition = p;
    names.rows.resize(rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) refresh_name(names.rows[r], rows[r]);
    rank_names(names, rows);
  }
  return out;
}

const std::string& row_name(SdView& view, std::size_t row) {
  static const std::string kNone;
  const std::span<const LogRow> rows = partition_rows(view);
  ListNames& names = view.list_names;
  if (row >= rows.size() || row >= names.rows.size()) return kNone;
  return made_name(names, row, rows[row]).name;
}

void header_clicked(SdView& view, std::uint8_t key) {
  if (view.sort_key == key) {
    view.sort_ascending = !view.sort_ascending;
    return;
  }
  view.sort_key = key;
  // Names read A to Z; times and sizes start with the newest or largest.
  view.sort_ascending = key == Name;
}

}  // namespace haldora::sd::sort
