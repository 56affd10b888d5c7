#include "device/discovery.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "app/app.hpp"
#include "device/connection.hpp"
#include "fenwyr_core/unicode.hpp"
#include "fenwyr_core/utf8.hpp"
#include "haldora/file_picker.hpp"
#include "kolven_link/discovery/mdns.hpp"
#include "kolven_link/discovery/tailscale.hpp"
#include "kolven_link/error.hpp"
#include "platform/worker.hpp"
#include "device/discovery_limits.hpp"

namespace haldora::device::discovery {

namespace {

constexpr std::string_view kTailscaleMark = "source=tailscale";
constexpr std::string_view kPartSeparator = " | ";
// A /proc table is small; anything past this is not an address table.
constexpr std::size_t kArpTableLimit = 1 << 20;

using fenwyr_core::unicode::trim;

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The Unicode lower case; plain ASCII (what loggers announce) the quick way.
std::string lower(std::string_view text) {
  if (std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return kolven_link::discovery::ascii_lower(text);
  }
  return fenwyr_core::unicode::to_lower(text);
}

std::string_view first_label(std::string_view name) { return name.substr(0, name.find('.')); }

// Calls `part` for every " | "-separated part, empty ones included.
template <class F>
void for_each_part(std::string_view details, F&& part) {
  for (;;) {
    const auto at = details.find(kPartSeparator);
    part(details.substr(0, at));
    if (at == std::string_view::npos) return;
    details.remove_prefix(at + kPartSeparator.size());
  }
}

// Some part (an empty one too) was not found by Tailscale.
bool has_part_without_tailscale(std::string_view details) {
  bool found = false;
  for_each_part(details, [&](std::string_view part) { found = found || !contains(part, kTailscaleMark); });
  return found;
}

bool whole_ipv4(std::string_view text) {
  return text.size() < 16 && connection::full_ipv4(std::string(text)).has_value();
}

// The details text a hit adds to its row.
std::string details_of(const DiscoveryHit& hit) {
  std::string_view trimmed = trim(hit.details);
  if (trimmed.empty()) return fmt::format("port={}", hit.port);
  if (contains(lower(hit.details), "port=")) return hit.details;
  while (!trimmed.empty() && trimmed.back() == ';') trimmed.remove_suffix(1);
  return fmt::format("{};port={}", trimmed, hit.port);
}

// Where each row can be found by the four matching rules, so that a frame's
// hits do not each walk every row. Lists hold row indices in ascending
// order; a row that changed stays listed under its old values too, so every
// candidate is checked against the row as it is now.
class RowIndex {
 public:
  explicit RowIndex(std::vector<DiscoveredLogger>& rows) : rows_(rows) {
    const std::size_t expected = rows_.size() + 64;
    facts_.reserve(expected);
    for (Lists* lists : {&by_key_, &by_name_, &by_label_, &by_address_}) lists->reserve(expected);
    for (std::size_t i = 0; i < rows_.size(); ++i) add(i, true);
  }

  // The first row the hit belongs to.
  std::optional<std::size_t> find(const DiscoveryHit& hit) const {
    std::optional<std::size_t> best;
    const auto take = [&](std::optional<std::size_t> i) {
      if (i && (!best || *i < *best)) best = i;
    };
    const bool upper = std::ranges::any_of(hit.name, [](char c) { return c >= 'A' && c <= 'Z'; });
    take(first(by_key_, upper ? kolven_link::discovery::ascii_lower(hit.name) : hit.name,
               [](std::size_t) { return true; }));
    const std::string name = normalised_name(hit.host);
    if (!name.empty()) {
      take(first(by_name_, name, [&](std::size_t i) { return facts_[i].name == name; }));
      const bool tailscale_hit = contains(hit.details, kTailscaleMark);
      const std::string_view label = first_label(name);
      take(first(by_label_, label, [&](std::size_t i) {
        const Facts& f = facts_[i];
        const bool other_kind = tailscale_hit ? f.part_without_tailscale : f.any_tailscale;
        return other_kind && !f.name.empty() && first_label(f.name) == label;
      }));
    }
    if (whole_ipv4(hit.address)) {
      take(first(by_address_, hit.address, [&](std::size_t i) { return rows_[i].address == hit.address; }));
    }
    return best;
  }

  // The row's details in lower case, as they were when it was last added;
  // made when first asked for, as most rows see no hit in a frame.
  const std::string& lower_details(std::size_t i) {
    Facts& f = facts_[i];
    if (!f.lower_details) f.lower_details = lower(rows_[i].details);
    return *f.lower_details;
  }

  // A row was appended (`made`) or changed; a row's key never changes.
  void add(std::size_t i, bool made) {
    if (facts_.size() <= i) facts_.resize(i + 1);
    const DiscoveredLogger& row = rows_[i];
    Facts& f = facts_[i];
    f.name = normalised_name(row.name);
    f.part_without_tailscale = has_part_without_tailscale(row.details);
    f.any_tailscale = contains(row.details, kTailscaleMark);
    f.lower_details.reset();
    if (made) insert(by_key_, kolven_link::discovery::ascii_lower(row.key), i);
    if (!f.name.empty()) {
      insert(by_name_, f.name, i);
      insert(by_label_, first_label(f.name), i);
    }
    if (!row.address.empty()) insert(by_address_, row.address, i);
  }

 private:
  struct Facts {
    std::string name;  // normalised
    bool part_without_tailscale = false;
    bool any_tailscale = false;
    std::optional<std::string> lower_details;
  };
  // Looked up by views, so that a hit's texts are not copied to be found.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  using Lists = std::unordered_map<std::string, std::vector<std::size_t>, TextHash, std::equal_to<>>;

  static void insert(Lists& lists, std::string_view value, std::size_t i) {
    auto found = lists.find(value);
    if (found == lists.end()) found = lists.emplace(std::string(value), std::vector<std::size_t>{}).first;
    auto& list = found->second;
    const auto at = std::lower_bound(list.begin(), list.end(), i);
    if (at == list.end() || *at != i) list.insert(at, i);
  }

  template <class Check>
  static std::optional<std::size_t> first(const Lists& lists, std::string_view value, Check check) {
    const auto found = lists.find(value);
    if (found == lists.end()) return std::nullopt;
    for (const std::size_t i : found->second) {
      if (check(i)) return i;
    }
    return std::nullopt;
  }

  std::vector<DiscoveredLogger>& rows_;
  std::vector<Facts> facts_;
  Lists by_key_;
  Lists by_name_;
  Lists by_label_;
  Lists by_address_;
};

// `text` cut to at most `limit` bytes, never inside a UTF-8 sequence.
std::string bounded(std::string_view text, std::size_t limit = kMaxRowText) {
  if (text.size() <= limit) return std::string(text);
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut));
}

// The hit with every text the row takes from it bounded; the details keep
// room for the port item that details_of may add.
DiscoveryHit bounded_hit(const DiscoveryHit& hit) {
  return {bounded(hit.name), bounded(hit.host), bounded(hit.address), bounded(hit.details, kMaxRowText - 16),
          hit.port};
}

void merge_one(std::vector<DiscoveredLogger>& rows, RowIndex& index, const DiscoveryHit& received) {
  if (trim(received.name).empty()) return;
  const DiscoveryHit hit = bounded_hit(received);
  std::optional<std::size_t> at = index.find(hit);
  const bool fresh = !at;
  if (!at) {
    // What the network sends is not trusted to stay small.
    if (rows.size() >= kMaxRows) return;
    DiscoveredLogger made;
    made.key = hit.name;
    rows.push_back(std::move(made));
    at = rows.size() - 1;
  }
  if (fresh) index.add(*at, true);
  DiscoveredLogger& row = rows[*at];
  const std::string& row_details = index.lower_details(*at);
  const bool tailscale_hit = contains(hit.details, kTailscaleMark);
  // A Tailscale hit never overwrites what another source found, and a row
  // known on the command port keeps that port's name and address.
  const bool keep = (tailscale_hit && !row.details.empty() && has_part_without_tailscale(row.details)) ||
                    (contains(row_details, "port=5053") && hit.port != 5053);
  bool changed = fresh;
  if (!keep) {
    changed = changed || row.name != hit.host;
    row.name = hit.host;
    if (auto address = connection::full_ipv4(std::string(trim(hit.address)))) {
      changed = changed || row.address != *address;
      row.address = std::move(*address);
    }
  }
  std::string details = details_of(hit);
  if (trim(row.details).empty()) {
    row.details = std::move(details);
    changed = true;
  } else if (!trim(details).empty() && !contains(row_details, lower(details)) &&
             row.details.size() + kPartSeparator.size() + details.size() <= kMaxRowText) {
    row.details = fmt::format("{}{}{}", row.details, kPartSeparator, details);
    changed = true;
  }
  // A hit that brought nothing new (the same peer on every pass) leaves the
  // row and its index entries as they are.
  if (!changed) return;
  row.device = device_text(row.details);
  index.add(*at, false);
}

void start_mac_lookups(app::App& app) {
  DeviceFields& d = app.device;
  for (const DiscoveredLogger& row : d.discovered_loggers) {
    if (row.address.empty() || !row.mac.empty()) continue;
    if (!d.mac_looked_up.insert(row.address).second) continue;
    MacLookup lookup{row.address, {}};
    struct Inputs {
      std::string host;
      std::filesystem::path table;
    };
    file_picker::replace_background_job(
        lookup.job, app.context, std::string(kMacLookupLabel), Inputs{row.address, d.discovery_sources.arp_table},
        [](file_picker::JobArgs<Inputs, std::optional<std::string>> args) {
          mac_lookup_job(args.sender, args.inputs.host, args.inputs.table);
        });
    d.mac_lookups.push_back(std::move(lookup));
  }
}

// Runs a worker on a guarded thread of its own; a thread the system refuses
// or a source that throws leaves that source out of the scan.
void launch(std::function<void()> body) {
  platform::worker::start_worker("Discovery", std::move(body), nullptr);
}

}  // namespace

std::string normalised_name(std::string_view name) {
  std::string_view t = trim(name);
  while (!t.empty() && t.back() == '.') t.remove_suffix(1);
  return kolven_link::discovery::ascii_lower(t);
}

std::string device_text(std::string_view details) {
  std::optional<std::string> model;
  std::optional<std::string> release;
  for_each_part(details, [&](std::string_view part) {
    if (part.empty() || (model && release)) return;
    std::optional<std::string> part_model;
    std::optional<std::string> part_release;
    for (std::string_view items = part;;) {
      const auto end = items.find(';');
      const std::string_view item = items.substr(0, end);
      const auto eq = item.find('=');
      if (eq != std::string_view::npos && eq != 0 && eq + 1 != item.size()) {
        const std::string key = lower(trim(item.substr(0, eq)));
        const std::string value(trim(item.substr(eq + 1)));
        if (key == "model") part_model = value;
        if (key == "release") part_release = value;
      }
      if (end == std::string_view::npos) break;
      items.remove_prefix(end + 1);
    }
    if (!model && part_model && !part_model->empty()) model = std::move(part_model);
    if (!release && part_release && !part_release->empty()) release = std::move(part_release);
  });
  if (model && release) return *model + " " + *release;
  if (model) return *model;
  if (release) return *release;
  return {};
}

void merge_hits(std::vector<DiscoveredLogger>& rows, std::span<const DiscoveryHit> hits) {
  if (hits.empty()) return;
  RowIndex index(rows);
  for (const DiscoveryHit& hit : hits) merge_one(rows, index, hit);
}

void poll_scan(app::App& app) {
  DeviceFields& d = app.device;
  if (!d.discovery_job) return;
  DiscoveryJob& job = *d.discovery_job;
  if (auto text = job.events.try_recv()) {
    d.status_text = i18n::Text::trf("Network scan: {}", i18n::Text::known(std::move(*text)));
  }
  std::vector<DiscoveryHit> hits;
  {
    const std::lock_guard guard(job.found->lock);
    hits.swap(job.found->loggers);
  }
  merge_hits(d.discovered_loggers, hits);
  start_mac_lookups(app);
}

void mdns_job(fenwyr_core::channel::Sender<std::string> status, std::shared_ptr<FoundList> found, StopFlag stop,
              const Sources::BrowserOpener& open_browser, std::chrono::milliseconds poll_step) {
  auto browser = open_browser();
  if (!browser || !*browser) {
    std::string reason = browser ? std::string("the browser did not start") : std::move(browser.error());
    status.send(kolven_link::error::fmt_link_error(kolven_link::LinkError(kolven_link::LinkError::Mdns{reason})));
    return;
  }
  // The browser's own worker follows the announcements until this job ends;
  // it is stopped (browser shut down, worker joined) when it goes.
  const kolven_link::discovery::MdnsDiscovery worker(std::move(*browser), std::move(found));
  while (!stop->load()) std::this_thread::sleep_for(poll_step);
}

void tailscale_job(StopFlag stop, std::shared_ptr<FoundList> found, const Sources::PeerLookup& find_peers,
                   std::chrono::milliseconds poll_step, int pause_steps) {
  while (!stop->load()) {
    std::vector<DiscoveryHit> peers = find_peers();
    if (stop->load()) return;
    {
      const std::lock_guard guard(found->lock);
      found->loggers.insert(found->loggers.end(), std::make_move_iterator(peers.begin()),
                            std::make_move_iterator(peers.end()));
    }
    for (int step = 0; step < pause_steps; ++step) {
      if (stop->load()) return;
      std::this_thread::sleep_for(poll_step);
    }
  }
}

void start_scan(app::App& app) {
  DeviceFields& d = app.device;
  d.discovery_job.reset();
  d.discovered_loggers.clear();
  d.mac_looked_up.clear();
  auto [status, events] = fenwyr_core::channel::make_unbounded<std::string>();
  auto found = std::make_shared<FoundList>();
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto progress = std::make_shared<SweepProgress>();
  const Sources& sources = d.discovery_sources;
  Sources::BrowserOpener open_browser = sources.open_browser;
  if (!open_browser) open_browser = [] { return kolven_link::discovery::mdns::open_querier(); };
  Sources::Sweep sweep = sources.sweep;
  if (!sweep) sweep = &kolven_link::discovery::sweep;
  Sources::PeerLookup find_peers = sources.find_peers;
  if (!find_peers) find_peers = &kolven_link::discovery::find_peers;
  const auto step = sources.poll_step;
  const int pause_steps = sources.peer_pause_steps;

  launch([status, found, stop, open_browser, step]() mutable {
    mdns_job(std::move(status), std::move(found), std::move(stop), open_browser, step);
  });
  launch([found, stop, find_peers, step, pause_steps] { tailscale_job(stop, found, find_peers, step, pause_steps); });
  launch([found, stop, progress, sweep] { sweep(*stop, *progress, *found); });
  d.discovery_job.emplace(std::move(events), std::move(found), std::move(stop), std::move(progress));
}

bool is_mac_token(std::string_view token) {
  int groups = 0;
  for (;;) {
    const auto end = token.find_first_of(":-");
    const std::string_view group = token.substr(0, end);
    if (group.size() != 2 || !std::ranges::all_of(group, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }))
      return false;
    if (++groups > 6) return false;
    if (end == std::string_view::npos) break;
    token.remove_prefix(end + 1);
  }
  return groups == 6;
}

std::optional<std::string> first_mac_token(std::string_view text) {
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size();) {
    bool space = i == text.size();
    std::size_t length = 1;
    if (!space) {
      const auto decoded = fenwyr_core::utf8::decode_at(text, i);
      space = decoded.valid && fenwyr_core::unicode::is_white_space(decoded.code_point);
      length = decoded.length;
    }
    if (space) {
      const std::string_view token = text.substr(start, i - start);
      if (is_mac_token(token)) return std::string(token);
      start = i + length;
    }
    i += length;
  }
  return std::nullopt;
}

std::optional<std::string> mac_in_arp_table(std::string_view table, std::string_view host) {
  while (!table.empty()) {
    const auto end = table.find('\n');
    const std::string_view line = table.substr(0, end);
    table.remove_prefix(end == std::string_view::npos ? table.size() : end + 1);
    const std::string_view fields = trim(line);
    const auto gap = fields.find_first_of(" \t");
    if (fields.substr(0, gap) != host || gap == std::string_view::npos) continue;
    std::optional<std::string> mac = first_mac_token(fields.substr(gap));
    // An entry the kernel is still resolving shows a MAC of zeros.
    if (mac && std::ranges::all_of(*mac, [](char c) { return c == '0' || c == ':' || c == '-'; })) return std::nullopt;
    return mac;
  }
  return std::nullopt;
}

void mac_lookup_job(const fenwyr_core::channel::Sender<std::optional<std::string>>& sender, const std::string& host,
                    const std::filesystem::path& arp_table) {
  std::string table;
  if (std::ifstream in{arp_table, std::ios::binary}) {
    std::array<char, 4096> buffer{};
    while (table.size() < kArpTableLimit && in.read(buffer.data(), buffer.size()).gcount() > 0) {
      table.append(buffer.data(), static_cast<std::size_t>(in.gcount()));
    }
  }
  sender.send(mac_in_arp_table(table, host));
}

}  // namespace haldora::device::discovery
