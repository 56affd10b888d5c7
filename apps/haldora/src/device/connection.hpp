#pragma once
// Getting hold of a logger and letting go of it: the USB scan, the USB and
// TCP/IP connect jobs, finding a USB logger again after it restarted, the
// disconnect question and the disconnect, and the start of an unlock.
//
// The job bodies own everything they use (copied texts, cloned links and
// devices) and send exactly one message; a message whose receiver is gone is
// dropped. The starters run on the GUI thread and never wait for a job.
//
// Older names of the same operations: connect_tcp - start_tcp_connect,
// request_disconnect - ask_disconnect, rescan_usb - spawn_usb_scan,
// connect_usb - start_usb_connect, start_unlock_with_key - start_unlock.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <netdb.h>

#include "device/state.hpp"
#include "fenwyr_core/channel.hpp"
#include "haldora_services/unlock.hpp"
#include "kvusb/devices.hpp"

namespace haldora::app {
struct App;
}

namespace haldora::device::connection {

using KeyProvider = std::shared_ptr<const haldora_services::unlock::ActiveKeyUnlocker>;

// "Only IPv4 addresses are supported." and the other texts the connect start
// refuses with.
inline constexpr std::string_view kEnterHostText = "Please enter host or IPv4 address.";
inline constexpr std::string_view kIpv4OnlyText = "Only IPv4 addresses are supported.";
inline constexpr std::string_view kUnresolvedText = "Unable to resolve host to IPv4 address.";
inline constexpr std::string_view kCommandPortText = "5053";

// Whether the text begins with four dot-separated decimal numbers of at most
// three digits, each up to 255 ("10.0.0.5", "10.0.0.5:80"); what follows is
// left to the job.
bool starts_with_ipv4(std::string_view text);
// The whole text is one IPv4 (resp. IPv6) address.
std::optional<std::string> full_ipv4(const std::string& text);
bool is_ipv6(const std::string& text);

// The dotted-decimal text of the first IPv4 answer of a resolver list.
std::optional<std::string> first_ipv4(const addrinfo* answers);
// The system resolver asked for the host with the command port.
std::optional<std::string> system_resolve(const std::string& host);

// The loggers a scan may offer: opens at most ten attached loggers (never
// `skip_id`), reads their serial records; a logger that cannot be opened
// adds "PID 0D97: <reason>" to `errors`.
UsbSlotTable open_loggers(const std::optional<std::string>& skip_id, kvusb::devices::DeviceSource& source,
                          std::vector<std::string>& errors);
// The opened loggers of protocol level 2 and 3 with their serial texts, in
// slot order.
std::vector<UsbListEntry> list_opened(const UsbSlotTable& table);

void usb_scan_job(std::optional<std::string> skip_id, kvusb::devices::DeviceSource& source,
                  const fenwyr_core::channel::Sender<TextOr<UsbScanResult>>& out);
void usb_connect_job(std::shared_ptr<kvusb::UsbLogger> device, KeyProvider key,
                     const fenwyr_core::channel::Sender<ConnectResult>& out);
void tcp_connect_job(std::string host, std::vector<DiscoveredLogger> rows, KeyProvider key, Transports transports,
                     const fenwyr_core::channel::Sender<ConnectResult>& out);

// The logger, listed again, whose serial text is the given one; a lone
// logger only when its serial cannot be read. Runs on the calling thread.
Link reopen_usb_logger(std::string_view serial, kvusb::devices::DeviceSource& source);

// The firmware update's way to find its logger again after the restart.
class ReopenUsbLogger {
 public:
  // The closure of a network link: it finds nothing.
  ReopenUsbLogger() = default;
  ReopenUsbLogger(std::string serial, std::shared_ptr<kvusb::devices::DeviceSource> source)
      : serial_(std::move(serial)), source_(std::move(source)), usb_(true) {}
  Link operator()() const;

 private:
  std::string serial_;
  std::shared_ptr<kvusb::devices::DeviceSource> source_;  // none: the machine's
  bool usb_ = false;
};
ReopenUsbLogger no_reopen();
// Calls the closure once and frees it.
Link reopen_usb_logger_once(ReopenUsbLogger reopen);

// Starts the "Wi-Fi connect" job for the host box (or the found logger).
void start_tcp_connect(app::App& app);
inline void connect_tcp(app::App& app) { start_tcp_connect(app); }

}  // namespace haldora::device::connection

namespace haldora::device {

// The key provider of the connect jobs, made on first use.
connection::KeyProvider key_source(DeviceFields& device);

// The "Disconnect" question, while a link exists and none is pending.
void ask_disconnect(app::App& app);
inline void request_disconnect(app::App& app) { ask_disconnect(app); }
void disconnect(app::App& app);

// Starts the "unlock" job with a key file or the key stored on this PC.
void start_unlock(app::App& app, haldora_services::unlock::KeySource source);
inline void start_unlock_with_key(app::App& app, haldora_services::unlock::KeySource source) {
  start_unlock(app, std::move(source));
}
// The remembered name of a key file: its name up to the last ".", the whole
// name without a "." or for "..".
std::string key_file_stem(const std::string& file_name);

}  // namespace haldora::device
