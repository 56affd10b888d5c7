/*
 * Turns mDNS browse events into logger records. `start_browses` opens a browse for each distinct
 * known service type plus the enumeration browse, and `browse_pass` drains their receivers:
 * resolved services go through `build_record` into the results, while newly found types are
 * browsed in turn. `MdnsDiscovery` repeats that pass on its own thread, which owns the
 * `BrowseState`, so the state needs no lock. The name helpers give service types one lower-case,
 * fully qualified spelling that can be compared as a plain string.
 */
#include "kolven_link/discovery.hpp"

#include <algorithm>
#include <chrono>

#include "fenwyr_core/unicode.hpp"
#include "fenwyr_core/utf8.hpp"

namespace kolven_link::discovery {

namespace {

// Trailing dots must be gone already: `a.local` matches, `a.local.` does not.
bool ends_with_local(std::string_view s) {
  if (s.size() < 6) return false;
  return ascii_lower(s.substr(s.size() - 6)) == ".local";
}

// Loopback (127.x.x.x), link-local (169.254.x.x, 0xA9FE in the top half) and zero addresses, which
// are of little use for reaching another machine.
bool special(std::uint32_t a) {
  return (a >> 24) == 127 || (a >> 16) == 0xA9FE || a == 0;
}

}  // namespace

std::string trim_name(std::string_view name) {
  std::string_view t = fenwyr_core::unicode::trim(name);
  while (!t.empty() && t.back() == '.') t.remove_suffix(1);
  return std::string(t);
}

std::string dotted_ipv4(std::uint32_t a) {
  return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xFF) + "." + std::to_string((a >> 8) & 0xFF) +
         "." + std::to_string(a & 0xFF);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  // Bytes outside A to Z stay as they are, so UTF-8 text survives and the result does not depend
  // on the locale.
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string mdns_host_name(std::string_view name) {
  std::string t = trim_name(name);
  if (t.empty()) return ".local.";
  if (ends_with_local(t)) return t + ".";
  return t + ".local.";
}

DiscoveredLogger build_record(const ResolvedService& service) {
  DiscoveredLogger r;
  r.name = trim_name(service.full_name);
  // Keeps the first label only: `unit7._x._tcp.local` becomes `unit7`.
  if (const auto dot = r.name.find('.'); dot != std::string::npos) r.name.resize(dot);
  r.host = trim_name(service.host_name);
  std::vector<std::uint32_t> v4 = service.ipv4;
  std::sort(v4.begin(), v4.end());
  if (!v4.empty()) {
    const auto usable = std::find_if(v4.begin(), v4.end(), [](std::uint32_t a) { return !special(a); });
    r.address = dotted_ipv4(usable != v4.end() ? *usable : v4.front());
  }
  std::string details = "service=" + trim_name(service.service_type) + ";";
  for (std::size_t i = 0; i < service.txt.size(); ++i) {
    const TxtProperty& p = service.txt[i];
    if (i > 0) details += ';';
    details += p.key;
    // A key without a value stays bare, and a value that is not valid UTF-8 leaves just `key=`.
    if (p.value) {
      details += '=';
      if (fenwyr_core::utf8::is_valid(*p.value)) details += *p.value;
    }
  }
  while (!details.empty() && details.back() == ';') details.pop_back();
  r.details = std::move(details);
  r.port = service.port;
  return r;
}

BrowseState start_browses(MdnsBrowser& browser) {
  BrowseState state;
  std::vector<std::string> order;
  for (std::string_view type : {kCommandService, kStreamService}) {
    std::string t = ascii_lower(mdns_host_name(type));
    if (state.browsed.insert(t).second) order.push_back(std::move(t));
  }
  for (const std::string& t : order) {
    // A browse that cannot start is ignored; the type stays in the set as
    // it was put there before browsing.
    if (auto r = browser.browse(t)) state.browse_list.push_back({t, std::move(r)});
  }
  state.enumeration_type = std::string(kServiceEnumeration);
  if (auto r = browser.browse(state.enumeration_type)) state.browse_list.push_back({state.enumeration_type, std::move(r)});
  return state;
}

void browse_pass(BrowseState& state, MdnsBrowser& browser, DiscoveryResults& results) {
  std::vector<std::string> pending;
  // The list can grow below, so walk it by index over its size at the start.
  const std::size_t entries = state.browse_list.size();
  for (std::size_t i = 0; i < entries; ++i) {
    const bool enumeration = state.browse_list[i].type == state.enumeration_type;
    // Bounded so that a browser flooding events cannot hold the pass forever.
    for (int n = 0; n < 4096; ++n) {
      auto event = state.browse_list[i].receiver->poll();
      if (!event) break;
      // Enumeration answers name service types, not loggers, so they can only lead to new browses.
      if (event->kind == MdnsEvent::Kind::Resolved && !enumeration) {
        results.append(build_record(event->resolved));
      } else if (event->kind == MdnsEvent::Kind::Found && enumeration) {
        const std::string trimmed = trim_name(event->full_name);
        const std::string type = ascii_lower(mdns_host_name(trimmed));
        if (state.browsed.contains(type)) continue;
        if (ascii_lower(trimmed).find("kolven") == std::string::npos) continue;
        if (std::find(pending.begin(), pending.end(), type) == pending.end()) pending.push_back(type);
      }
    }
  }
  for (const std::string& type : pending) {
    if (state.browsed.contains(type)) continue;
    // A type whose browse fails stays out of `browsed`, so a later Found event for it can try
    // again.
    if (auto r = browser.browse(type)) {
      state.browsed.insert(type);
      state.browse_list.push_back({type, std::move(r)});
    }
  }
}

MdnsDiscovery::MdnsDiscovery(std::shared_ptr<MdnsBrowser> browser, std::shared_ptr<DiscoveryResults> results)
    : browser_(std::move(browser)), results_(std::move(results)) {
  BrowseState state = start_browses(*browser_);
  thread_ = std::thread([this, state = std::move(state)]() mutable {
    while (!stop_.load()) {
      browse_pass(state, *browser_, *results_);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
}

void MdnsDiscovery::stop() {
  // The flag must be set before the join, or the loop would never end; `joinable` lets a second
  // call pass.
  stop_.store(true);
  browser_->shutdown();
  if (thread_.joinable()) thread_.join();
}

}  // namespace kolven_link::discovery
