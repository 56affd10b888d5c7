#pragma once
// Finding loggers on the network from the connect window: the state one scan
// shares with its workers, the multicast-DNS and Tailscale job bodies, the
// merge of what the workers find into the rows the window shows, and the MAC
// address look-up of a found logger.
//
// The workers only append to the scan's found list; the GUI thread takes the
// whole list once per frame and folds it into the rows, so no worker ever
// waits for the merge.

#include <atomic>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fenwyr_core/channel.hpp"
#include "kolven_link/discovery.hpp"
#include "kolven_link/discovery/sweep.hpp"

namespace haldora::app {
struct App;
}

namespace haldora::device {

// One row of the found-logger grid. Everything but the key is empty in a
// new row; the merge fills the rest.
struct DiscoveredLogger {
  std::string key;      // the key of the hit that made the row, as it came
  std::string name;     // Name column
  std::string device;   // Device column: model and release
  std::string address;  // IP column: dotted IPv4
  std::string mac;      // MAC column
  std::string details;  // every distinct details text merged in, joined by " | "
  friend bool operator==(const DiscoveredLogger&, const DiscoveredLogger&) = default;
};

}  // namespace haldora::device

namespace haldora::device::discovery {

// What a worker found. Its `name` holds the hit's key ("ip:" + address from
// the sweep, "ts:" + name from Tailscale, the service instance from
// multicast DNS) and its `host` the host name the source reports.
using DiscoveryHit = kolven_link::discovery::DiscoveredLogger;
using FoundList = kolven_link::discovery::DiscoveryResults;
using kolven_link::discovery::MdnsBrowser;
using kolven_link::discovery::SweepProgress;

// The rows a scan may fill; hits that would add more are dropped.
inline constexpr std::size_t kMaxRows = 1024;
inline constexpr std::string_view kMacLookupLabel = "arp";

using StopFlag = std::shared_ptr<std::atomic<bool>>;

// Where a scan's workers look. The defaults are the machine's: the
// multicast-DNS querier on the group, the sweep of the machine's subnets,
// the local Tailscale client. Tests put fakes in.
struct Sources {
  using BrowserOpener = std::function<std::expected<std::shared_ptr<MdnsBrowser>, std::string>()>;
  using Sweep = std::function<void(const std::atomic<bool>& stop, SweepProgress& progress, FoundList& found)>;
  using PeerLookup = std::function<std::vector<DiscoveryHit>()>;
  BrowserOpener open_browser;
  Sweep sweep;
  PeerLookup find_peers;
  // The address table the MAC look-ups read.
  std::filesystem::path arp_table = "/proc/net/arp";
  // The pauses of the stop-flag polls and of the Tailscale passes.
  std::chrono::milliseconds poll_step{100};
  int peer_pause_steps = 30;
};

// The running scan as the App holds it. Emptying the App's slot (a new Scan,
// closing the connect window, a network connection made) sets the stop flag;
// the workers end on their own the next time they look at it.
class DiscoveryJob {
 public:
  DiscoveryJob(fenwyr_core::channel::Receiver<std::string> events, std::shared_ptr<FoundList> found, StopFlag stop,
               std::shared_ptr<SweepProgress> progress)
      : events(std::move(events)), found(std::move(found)), stop(std::move(stop)), progress(std::move(progress)) {}
  DiscoveryJob(DiscoveryJob&& other) noexcept = default;
  DiscoveryJob& operator=(DiscoveryJob&& other) noexcept {
    if (this != &other) {
      halt();
      events = std::move(other.events);
      found = std::move(other.found);
      stop = std::move(other.stop);
      progress = std::move(other.progress);
    }
    return *this;
  }
  DiscoveryJob(const DiscoveryJob&) = delete;
  DiscoveryJob& operator=(const DiscoveryJob&) = delete;
  ~DiscoveryJob() { halt(); }

  fenwyr_core::channel::Receiver<std::string> events;  // status texts (the mDNS failure)
  std::shared_ptr<FoundList> found;
  StopFlag stop;
  std::shared_ptr<SweepProgress> progress;

 private:
  void halt() {
    if (stop) stop->store(true);
  }
};

// The multicast-DNS job body: opens the browser, browses the two logger
// types and then the type enumeration, and keeps the browser's worker
// running until `stop` is set. A browser that cannot be opened gives one
// "mDNS: <reason>" text on `status` and ends the job.
void mdns_job(fenwyr_core::channel::Sender<std::string> status, std::shared_ptr<FoundList> found, StopFlag stop,
              const Sources::BrowserOpener& open_browser, std::chrono::milliseconds poll_step);

// The Tailscale job body: a peer lookup every 3 s until `stop` is set; a
// lookup that ends after the stop adds nothing.
void tailscale_job(StopFlag stop, std::shared_ptr<FoundList> found, const Sources::PeerLookup& find_peers,
                   std::chrono::milliseconds poll_step, int pause_steps);

// Starts a scan: drops the running one (which stops it), clears the rows and
// the addresses already looked up, and starts the multicast-DNS job, the
// Tailscale job and the LAN sweep, each on a thread of its own.
void start_scan(app::App& app);

// ---- the merge -------------------------------------------------------------

// White space around and trailing dots removed, ASCII letters lower-cased.
std::string normalised_name(std::string_view name);
// "model release", the one found, or empty, from a row's details.
std::string device_text(std::string_view details);

// Folds hits into the rows in the order they were found.
void merge_hits(std::vector<DiscoveredLogger>& rows, std::span<const DiscoveryHit> hits);

// The poller's step for a running scan: one status text into the status
// line, the found list merged, a MAC look-up started for every new address.
void poll_scan(app::App& app);

// ---- MAC addresses ---------------------------------------------------------

// Six groups of two hexadecimal digits separated by ':' or '-' (mixed too).
bool is_mac_token(std::string_view token);
// The first MAC token of a text split at white space, as written.
std::optional<std::string> first_mac_token(std::string_view text);
// The MAC of `host` in an address table laid out like /proc/net/arp: the
// line whose first field is the host, the first MAC token on it; nothing
// for an entry still being resolved (all zeros) or no entry.
std::optional<std::string> mac_in_arp_table(std::string_view table, std::string_view host);

// The look-up job body: reads the table and sends the answer once.
void mac_lookup_job(const fenwyr_core::channel::Sender<std::optional<std::string>>& sender, const std::string& host,
                    const std::filesystem::path& arp_table = "/proc/net/arp");

}  // namespace haldora::device::discovery
