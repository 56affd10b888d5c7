// The IMU mapping session's worker thread: its command loop, the live
// stream of IMU values, and the write that is read back and verified before
// it counts. Only this thread uses the logger link while a session lasts, so
// a write never races the live stream.

#include <pthread.h>

#include <fmt/format.h>

#include <system_error>
#include <utility>

#include "haldora_services/imu/zvc.hpp"
#include "imu_mapping/session.hpp"
#include "zvd/live.hpp"
#include "zvd/reader.hpp"
#include "platform/worker.hpp"

namespace haldora::imu_mapping::session {

namespace zvc = haldora_services::imu::zvc;
using namespace std::chrono_literals;

namespace {

// How long the loop waits for a command while idle, and for a live frame
// while streaming (a command is then picked up between frames).
constexpr auto kIdleWait = 200ms;
constexpr auto kFrameWait = 50ms;
// The logger takes a moment to activate a new configuration; it is read
// back until it answers or this long has passed.
constexpr auto kSettleTime = 600ms;
constexpr auto kReadBackPause = 500ms;
constexpr auto kReadBackTime = 20s;

constexpr std::uint8_t kLiveMode = 1;

using i18n::Text;

ImuSessionEvent log(Text text) { return {event::Log{std::move(text)}}; }
ImuSessionEvent error(Text text) { return {event::Error{std::move(text)}}; }

// The active configuration as the logger sends it, or the link's error.
kolven_link::Result<std::vector<std::uint8_t>> read_active_bytes(kolven_link::LoggerLink& link) {
  std::vector<std::uint8_t> bytes;
  auto read = link.read_active_config([&](std::span<const std::uint8_t> part) -> std::expected<void, std::error_code> {
    bytes.insert(bytes.end(), part.begin(), part.end());
    return {};
  });
  if (!read) return std::unexpected(read.error());
  return bytes;
}

double seconds_since(const WorkerState& state) {
  return std::chrono::duration<double>(state.time.clock->now() - state.started).count();
}

std::optional<std::size_t> slot_of(const ImuChannelIds& ids, std::uint16_t uid) {
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (ids[i] == uid) return i;
  }
  return std::nullopt;
}

// Sends what one decoded value means for the mapping: its channel value,
// then a sample when it completes an accelerometer triple. True when it was
// an orientation angle.
bool take_value(WorkerState& state, const ImuChannelIds& ids, const zvd::live::LiveValue& v) {
  send_event(state, {event::ChannelValue{v.uid, v.value, v.name, v.unit}});
  const auto slot = slot_of(ids, v.uid);
  if (!slot) return false;
  auto& values = state.values;
  values[*slot] = v.value;
  if (*slot >= kAngleSlot) return true;
  if (*slot != kAccelSlot + 2 || !values[kAccelSlot] || !values[kAccelSlot + 1]) return false;
  ImuSample sample;
  sample.time = seconds_since(state);
  sample.accel = {*values[kAccelSlot], *values[kAccelSlot + 1], v.value};
  if (values[kGyroSlot] && values[kGyroSlot + 1] && values[kGyroSlot + 2]) {
    sample.gyro = haldora_services::imu::maths::Vec3{*values[kGyroSlot], *values[kGyroSlot + 1],
                                                     *values[kGyroSlot + 2]};
  }
  send_event(state, {event::Sample{sample}});
  return false;
}

// The write as far as its result: the read-back snapshot when it verifies.
// The reasons the link and the configuration readers give stay as given.
std::expected<ImuConfigSnapshot, Text> verified_write(WorkerState& state, std::span<const std::uint8_t> bytes) {
  const auto identifier = zvc::config_identifier(bytes);
  if (!identifier) return std::unexpected(Text::verbatim(identifier.error()));
  const auto written = zvc::read_imu_block(bytes);
  if (!written) return std::unexpected(Text::verbatim(written.error()));

  send_event(state, log(Text::trf("Writing the configuration ({} bytes).", bytes.size())));
  const auto status = state.link->send_config(bytes, [](std::uint64_t, std::uint64_t) {});
  if (!status) return std::unexpected(Text::trf("The write did not go through: {}", status.error().text()));
  if (*status != 0) return std::unexpected(Text::trf("The logger refused the configuration (status {}).", *status));

  state.time.sleep(kSettleTime);
  // The steady clock always gives the time passed, so the read-back retries
  // end after their bound even on a logger that never answers.
  const auto since = state.time.clock->now();
  std::vector<std::uint8_t> read_back;
  for (;;) {
    auto read = read_active_bytes(*state.link);
    if (read) {
      read_back = std::move(*read);
      break;
    }
    if (state.time.clock->now() - since >= kReadBackTime) {
      return std::unexpected(
          Text::trf("The configuration was sent but could not be read back: {}", read.error().text()));
    }
    send_event(state, log(Text::trf("Read back not ready yet: {}", read.error().text())));
    state.time.sleep(kReadBackPause);
  }

  const std::size_t size = read_back.size();
  auto snapshot = active_config_name(std::move(read_back));
  if (!snapshot) return std::unexpected(Text::verbatim(std::move(snapshot.error())));
  send_event(state, log(Text::trf("Read back after the write: {} bytes.", size)));
  if (snapshot->identifier != *identifier) {
    return std::unexpected(Text::tr("The logger still has its old configuration after the write."));
  }
  if (!same_imu_block(*written, snapshot->imu)) {
    return std::unexpected(Text::tr("The logger's IMU block does not match what was written."));
  }
  return std::move(*snapshot);
}

void handle(WorkerState& state, ImuSessionCommand command) {
  switch (command.kind) {
    case ImuSessionCommand::Kind::ReadConfig: {
      const bool was_streaming = stop_stream(state);
      read_configuration(state);
      if (was_streaming) start_stream(state);
      break;
    }
    case ImuSessionCommand::Kind::SetStreaming:
      state.stream_wished = command.on;
      if (command.on && !state.live) start_stream(state);
      if (!command.on) stop_stream(state);
      break;
    case ImuSessionCommand::Kind::Write:
      write_and_verify(state, command.bytes);
      break;
  }
}

}  // namespace

WorkerState new_worker_state(std::shared_ptr<kolven_link::LoggerLink> link, gui::GuiContextHandle gui,
                             EventSender events, WorkerTime time) {
  const auto started = time.clock->now();
  return WorkerState{std::move(link), std::move(gui), std::move(events), std::move(time), started, {}, {}, false, {}};
}

void send_event(WorkerState& state, ImuSessionEvent event) {
  if (!state.events.send(std::move(event))) return;
  if (state.gui) state.gui->request_repaint();
}

void read_configuration(WorkerState& state) {
  const auto begun = state.time.clock->now();
  auto bytes = read_active_bytes(*state.link);
  if (!bytes) {
    send_event(state, error(Text::trf("Reading the logger's configuration failed: {}", bytes.error().text())));
    return;
  }
  auto snapshot = active_config_name(std::move(*bytes));
  if (!snapshot) {
    send_event(state, error(Text::trf("The logger's configuration could not be read: {}",
                                      Text::verbatim(std::move(snapshot.error())))));
    return;
  }
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(state.time.clock->now() - begun);
  send_event(state, log(Text::trf(snapshot->imu ? "Read the active configuration \"{}\" ({} bytes, {} ms), IMU block present."
                                                 : "Read the active configuration \"{}\" ({} bytes, {} ms), IMU block missing.",
                                  snapshot->name, snapshot->bytes.size(), took.count())));
  state.config = std::move(*snapshot);
  send_event(state, {event::ConfigRead{std::make_unique<ImuConfigSnapshot>(*state.config)}});
}

void start_stream(WorkerState& state) {
  if (!state.config) read_configuration(state);
  if (!state.config) return;
  auto reader = open_configuration(state.config->bytes, "imu-mapping.zvc");
  if (!reader) {
    send_event(state, error(Text::trf("The configuration could not be decoded: {}",
                                      zvd::reader::open_error_text(reader.error()))));
    return;
  }
  auto live = state.link->start_live(kLiveMode);
  if (!live) {
    send_event(state, error(Text::trf("The live stream did not start: {}", live.error().text())));
    return;
  }
  state.live = LiveState{std::move(*live), zvd::live_decode::build_live_decoder(
                                               std::make_shared<const zvd::reader::ZvdReader>(std::move(*reader)), {})};
  // Orientation angles stay: they are sent whole with each frame that
  // brings one, while a sample needs this stream's own three axes.
  for (std::size_t i = kAccelSlot; i < kAngleSlot; ++i) state.values[i].reset();
  send_event(state, log(Text::tr("Live stream started.")));
  send_event(state, {event::Streaming{true}});
}

bool stop_stream(WorkerState& state) {
  if (!state.live) return false;
  const auto session = std::exchange(state.live, std::nullopt)->session;
  if (auto stopped = session->stop(); !stopped) {
    send_event(state, log(Text::trf("Stopping the live stream: {}", stopped.error().text())));
  }
  send_event(state, {event::Streaming{false}});
  return true;
}

void pump_stream(WorkerState& state) {
  if (!state.live) return;
  const auto frame = state.live->session->wait_frame(kFrameWait);
  if (!frame) {
    if (auto lost = state.live->session->error_text()) {
      state.live.reset();
      send_event(state, {event::Streaming{false}});
      send_event(state, error(Text::trf("The live stream stopped: {}", *lost)));
    }
    return;
  }
  take_frame(state, *frame);
}

void take_frame(WorkerState& state, std::span<const std::uint8_t> frame) {
  if (!state.live) return;
  static const ImuChannelIds kNoChannels{};
  const ImuChannelIds& ids = state.config ? state.config->channels : kNoChannels;
  bool angle = false;
  for (const zvd::live::LiveValue& v : zvd::live_decode::decode_live_values(state.live->decoder, frame)) {
    // Bus signals carry no channel identifier of the logger's own.
    if (v.source != zvd::live::kSourceChannel) continue;
    angle = take_value(state, ids, v) || angle;
  }
  if (angle) send_event(state, {event::Orientation{state.values[kAngleSlot], state.values[kAngleSlot + 1]}});
}

void write_and_verify(WorkerState& state, std::span<const std::uint8_t> bytes) {
  stop_stream(state);
  auto outcome = verified_write(state, bytes);
  if (!outcome) {
    send_event(state, {event::WriteResult{std::unexpected(std::move(outcome.error()))}});
    return;
  }
  // The configuration read back is the active one from now on: its channel
  // identifiers decode the stream.
  state.config = *outcome;
  send_event(state, {event::WriteResult{std::make_unique<ImuConfigSnapshot>(std::move(*outcome))}});
  if (state.stream_wished) start_stream(state);
}

void run_worker(std::shared_ptr<kolven_link::LoggerLink> link, gui::GuiContextHandle gui, CommandReceiver commands,
                EventSender events, WorkerTime time) {
  WorkerState state = new_worker_state(std::move(link), std::move(gui), std::move(events), std::move(time));
  for (;;) {
    auto command = state.live ? commands.try_recv() : commands.recv_for(kIdleWait);
    if (command) {
      handle(state, std::move(*command));
    } else if (commands.drained()) {
      stop_stream(state);
      return;
    }
    pump_stream(state);
  }
}

ImuSessionWorker::ImuSessionWorker(CommandSender commands, EventReceiver events, std::thread thread,
                                   std::shared_ptr<const std::atomic<bool>> done)
    : commands_(std::move(commands)), events_(std::move(events)), thread_(std::move(thread)), done_(std::move(done)) {}

ImuSessionWorker& ImuSessionWorker::operator=(ImuSessionWorker&& other) noexcept {
  if (this != &other) {
    if (thread_.joinable()) thread_.detach();
    commands_ = std::move(other.commands_);
    events_ = std::move(other.events_);
    thread_ = std::move(other.thread_);
    done_ = std::move(other.done_);
  }
  return *this;
}

ImuSessionWorker::~ImuSessionWorker() {
  // The worker ends once it sees its command channel closed; a write in
  // progress finishes first, and nobody waits for that.
  if (thread_.joinable()) thread_.detach();
}

std::expected<ImuSessionWorker, std::string> start_worker(std::shared_ptr<kolven_link::LoggerLink> link,
                                                          gui::GuiContextHandle gui, WorkerTime time) {
  auto [command_sender, command_receiver] = fenwyr_core::channel::make_unbounded<ImuSessionCommand>();
  auto [event_sender, event_receiver] = fenwyr_core::channel::make_unbounded<ImuSessionEvent>();
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::string refusal;
  std::thread thread = platform::worker::start_joinable_worker(
      "The mapping worker",
      [link = std::move(link), gui = std::move(gui), commands = std::move(command_receiver),
       events = std::move(event_sender), time = std::move(time), done]() mutable {
        ::pthread_setname_np(::pthread_self(), "imu-mapping");
        // Whatever escapes ends the session's worker, never the program; the
        // flag, set last, is how the session learns that the thread ended.
        try {
          run_worker(std::move(link), std::move(gui), std::move(commands), std::move(events), std::move(time));
        } catch (...) {
        }
        done->store(true, std::memory_order_release);
      },
      [&refusal, done](std::string text) {
        refusal = std::move(text);
        done->store(true, std::memory_order_release);
      });
  if (!refusal.empty()) return std::unexpected(std::move(refusal));
  return ImuSessionWorker(std::move(command_sender), std::move(event_receiver), std::move(thread), done);
}

}  // namespace haldora::imu_mapping::session
