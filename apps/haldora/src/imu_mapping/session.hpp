#pragma once
// The IMU mapping session's worker: one thread per session, named
// "imu-mapping", that alone talks to the logger while the session lasts. It
// reads the active configuration, keeps the live stream of IMU values
// running while the session wishes it, turns live frames into samples and
// channel values, and writes a configuration, reads it back and verifies it.
// Commands come from the GUI thread and events go back on two unbounded
// channels; the worker shares nothing else with the GUI.
//
// Other names callers know these by:
//   LoggerConfigInfo   - ImuConfigSnapshot
//   ConfigurationRead  - event::ConfigRead
//   Problem, Note      - event::Error, event::Log
//   post_event         - send_event
//   hex_identifier     - config_id_text
//   imu_channel_ids    - imu_channel_blocks (the first block of a slot counts)

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "fenwyr_core/channel.hpp"
#include "haldora/gui/context.hpp"
#include "haldora/i18n_text.hpp"
#include "imu_mapping/from_log.hpp"
#include "imu_mapping/model.hpp"
#include "kolven_link/link.hpp"
#include "kolven_link/live.hpp"
#include "platform/clock.hpp"
#include "zvd/live_decode.hpp"
#include "zvd/reader.hpp"

namespace haldora::imu_mapping {

using ConfigIdentifier = haldora_services::imu::zvc::ConfigIdentifier;

// The configuration's IMU channels by block UID: accelerometer X, Y, Z,
// gyroscope X, Y, Z, orientation angle 0 and angle 1.
using ImuChannelIds = std::array<std::optional<std::uint16_t>, 8>;
inline constexpr std::size_t kAccelSlot = 0;   // + axis
inline constexpr std::size_t kGyroSlot = 3;    // + axis
inline constexpr std::size_t kAngleSlot = 6;   // + angle

// What the mapping knows of one logger configuration.
struct ImuConfigSnapshot {
  std::vector<std::uint8_t> bytes;
  std::string name;  // the configuration block's Name, empty without one
  ConfigIdentifier identifier{};
  std::optional<ImuConfiguration> imu;  // absent without an IMU block
  ImuChannelIds channels;
  std::size_t formula_blocks = 0;  // blocks of kind 8
  friend bool operator==(const ImuConfigSnapshot&, const ImuConfigSnapshot&) = default;
};
using LoggerConfigInfo = ImuConfigSnapshot;

// The snapshot of configuration bytes, or the reason they cannot be read.
std::expected<ImuConfigSnapshot, std::string> active_config_name(std::vector<std::uint8_t> bytes);

// The configuration bytes opened by the log reader under `name`; a length
// prefix is recognised as the block parser recognises it.
std::expected<zvd::reader::ZvdReader, zvd::reader::ZvdOpenError> open_configuration(
    std::span<const std::uint8_t> bytes, std::string name);

// 32 lower-case hexadecimal digits, two per byte in order.
std::string hex_identifier(const ConfigIdentifier& identifier);
inline std::string config_id_text(const ConfigIdentifier& identifier) { return hex_identifier(identifier); }

// The IMU blocks of a written and a read-back configuration match: both
// absent, or both present with every field equal, the floats bit for bit.
bool same_imu_block(const std::optional<ImuConfiguration>& written, const std::optional<ImuConfiguration>& read);

namespace session {

// The IMU channels of a configuration; of two blocks for one slot the first
// counts. Bytes that are no configuration give eight empty slots.
ImuChannelIds imu_channel_ids(std::span<const std::uint8_t> bytes);
inline ImuChannelIds imu_channel_blocks(std::span<const std::uint8_t> bytes) { return imu_channel_ids(bytes); }

// A request of the GUI thread: read the configuration again, start or stop
// the live stream, write a configuration.
struct ImuSessionCommand {
  enum class Kind : std::uint8_t { ReadConfig, SetStreaming, Write };
  Kind kind = Kind::ReadConfig;
  bool on = false;                  // SetStreaming
  std::vector<std::uint8_t> bytes;  // Write

  static ImuSessionCommand read_config() { return {}; }
  static ImuSessionCommand set_streaming(bool on) { return {Kind::SetStreaming, on, {}}; }
  static ImuSessionCommand write(std::vector<std::uint8_t> bytes) { return {Kind::Write, false, std::move(bytes)}; }
};

namespace event {
struct ConfigRead {
  std::unique_ptr<ImuConfigSnapshot> snapshot;
};
struct Streaming {
  bool on = false;
};
struct Sample {
  ImuSample sample;
};
struct Orientation {
  std::optional<double> angle0;
  std::optional<double> angle1;
};
struct ChannelValue {
  std::uint16_t channel = 0;
  double value = 0.0;
  std::string name;
  std::string unit;
};
// The worker's texts are kept as what they are made of and written out in
// the language the session shows when they are shown.
struct WriteResult {
  std::expected<std::unique_ptr<ImuConfigSnapshot>, i18n::Text> result;
};
struct Error {
  i18n::Text text;
};
struct Log {
  i18n::Text text;
};
using ConfigurationRead = ConfigRead;
using Problem = Error;
using Note = Log;
}  // namespace event

// One event; its kind byte is the position of its payload: 0 ConfigRead,
// 1 Streaming, 2 Sample, 3 Orientation, 4 ChannelValue, 5 WriteResult,
// 6 Error, 7 Log.
struct ImuSessionEvent {
  std::variant<event::ConfigRead, event::Streaming, event::Sample, event::Orientation, event::ChannelValue,
               event::WriteResult, event::Error, event::Log>
      payload;
  std::uint8_t kind() const { return static_cast<std::uint8_t>(payload.index()); }
};

using CommandSender = fenwyr_core::channel::Sender<ImuSessionCommand>;
using CommandReceiver = fenwyr_core::channel::Receiver<ImuSessionCommand>;
using EventSender = fenwyr_core::channel::Sender<ImuSessionEvent>;
using EventReceiver = fenwyr_core::channel::Receiver<ImuSessionEvent>;

// The worker's time: the monotonic clock its waits and sample times are
// measured on, and the pauses of a write. Tests pass a manual clock and a
// sleeper that moves it.
struct WorkerTime {
  const platform::Clock* clock = &platform::steady_clock();
  kolven_link::Sleeper sleep = kolven_link::real_sleeper();
};

// The live stream while it runs: the session and the decoders of the
// configuration it was started with.
struct LiveState {
  std::shared_ptr<kolven_link::live::LiveSession> session;
  zvd::live_decode::LiveDecoder decoder;
};

// Everything the worker keeps, on its own thread.
struct WorkerState {
  std::shared_ptr<kolven_link::LoggerLink> link;
  gui::GuiContextHandle gui;  // may be empty: nobody to repaint
  EventSender events;
  WorkerTime time;
  platform::Clock::time_point started{};
  std::optional<ImuConfigSnapshot> config;  // the active configuration last read
  std::optional<LiveState> live;
  bool stream_wished = false;
  // The latest values: the ImuChannelIds slots.
  std::array<std::optional<double>, 8> values;
};

WorkerState new_worker_state(std::shared_ptr<kolven_link::LoggerLink> link, gui::GuiContextHandle gui,
                             EventSender events, WorkerTime time = {});

// Sends the event and asks the window for a repaint; an event nobody
// receives any more is dropped.
void send_event(WorkerState& state, ImuSessionEvent event);
inline void post_event(WorkerState& state, ImuSessionEvent event) { send_event(state, std::move(event)); }

// Reads the active configuration and keeps it; failures are sent as Error.
void read_configuration(WorkerState& state);
// Starts the live stream (reading the configuration first when none is
// kept); failures are sent as Error.
void start_stream(WorkerState& state);
// Stops the live stream; whether one ran.
bool stop_stream(WorkerState& state);
// Waits up to 50 ms for the next live frame and sends what it holds; a
// stream that has gone is reported and dropped.
void pump_stream(WorkerState& state);
// Decodes one live frame and sends its channel values, the samples it
// completes and, when it brought an angle, the orientation.
void take_frame(WorkerState& state, std::span<const std::uint8_t> frame);
// Sends the bytes, reads them back until they verify (or fail to) and
// sends the WriteResult; a verified write restarts a wished stream.
void write_and_verify(WorkerState& state, std::span<const std::uint8_t> bytes);

// The worker loop; returns when the command channel closes.
void run_worker(std::shared_ptr<kolven_link::LoggerLink> link, gui::GuiContextHandle gui, CommandReceiver commands,
                EventSender events, WorkerTime time = {});

// The session's handle on a running worker: its channel ends and its
// thread. Dropping it releases the ends (the worker then stops its stream
// and ends by itself) and does not wait for the thread.
class ImuSessionWorker {
 public:
  ImuSessionWorker(CommandSender commands, EventReceiver events, std::thread thread,
                   std::shared_ptr<const std::atomic<bool>> done);
  ImuSessionWorker(ImuSessionWorker&&) noexcept = default;
  ImuSessionWorker& operator=(ImuSessionWorker&&) noexcept;
  ~ImuSessionWorker();

  bool send(ImuSessionCommand command) const { return commands_.send(std::move(command)); }
  EventReceiver& events() { return events_; }
  // The thread has ended, normally or by an escaped exception.
  bool finished() const { return done_->load(std::memory_order_acquire); }
  std::thread::id thread_id() const { return thread_.get_id(); }
  // The flag finished() reads, for whoever must know when the thread ended
  // after the handle is gone.
  std::shared_ptr<const std::atomic<bool>> done_flag() const { return done_; }

 private:
  CommandSender commands_;
  EventReceiver events_;
  std::thread thread_;
  std::shared_ptr<const std::atomic<bool>> done_;
};

// Starts the worker thread "imu-mapping" with a fresh pair of channels; the
// reason when no thread could be made.
std::expected<ImuSessionWorker, std::string> start_worker(std::shared_ptr<kolven_link::LoggerLink> link,
                                                          gui::GuiContextHandle gui, WorkerTime time = {});

}  // namespace session

}  // namespace haldora::imu_mapping
