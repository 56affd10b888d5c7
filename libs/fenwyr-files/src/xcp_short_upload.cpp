// The short-upload pairing over logged frames and bus database messages.

#include "fenwyr_files/xcp_short_upload.hpp"

namespace fenwyr_files::xcp_short_upload {

namespace ex = zvd::export_;

std::uint64_t request_key(std::span<const std::uint8_t, 8> request) { return ex::short_upload_key(request); }

// Looks at the UDS value alone and ignores Mode, so true means that some key may decode, not that
// a given one does; match_response compares the Mode as well.
bool has_short_upload_signal(const dbc::model::DbcMessage& message) {
  for (const auto& s : message.Items) {
    if (s.UDS == kShortUploadService) return true;
  }
  return false;
}

ShortUploadTracker new_tracker(double seconds_per_tick, bool enabled) {
  ShortUploadTracker t;
  t.seconds_per_tick = seconds_per_tick;
  t.enabled = enabled;
  return t;
}

void record_request(ShortUploadTracker& tracker, std::uint8_t bus, std::uint32_t identifier,
                    std::span<const std::uint8_t> data, double time) {
  ex::register_short_upload(tracker, bus, identifier, data, time);
}

ShortUploadResult match_response(ShortUploadTracker& tracker, const LoggedFrame& frame,
                                 const dbc::model::DbcMessage* message) {
  // A frame of another kind returns the default result before the tracker is passed on, so it
  // cannot touch a pending request.
  if (frame.kind != 1) return {};
  ex::ShortUploadFrame f;
  f.bus = frame.bus;
  f.identifier = frame.identifier;
  f.transmitted = frame.transmitted;
  f.stamp = frame.stamp;
  f.data = frame.data;
  if (message == nullptr) return ex::match_short_upload(tracker, f, nullptr);
  // The matcher gets this test by address, and both the test and the message pointer it captures
  // are valid only during this call, so neither may be stored in the tracker.
  const ex::ShortUploadKeyTest decodes = [message](std::uint64_t key) {
    for (const auto& s : message->Items) {
      if (s.UDS == kShortUploadService && s.Mode == key) return true;
    }
    return false;
  };
  return ex::match_short_upload(tracker, f, &decodes);
}

}  // namespace fenwyr_files::xcp_short_upload
