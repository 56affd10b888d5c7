#pragma once
// Puts a channel onto a fixed time grid while it is filled: the grid starts
// at the channel's first sample, at 0 s or at the file's first sample, and
// moves on by repeated addition of the step. Only the last input point or two
// are held, so a channel of any length resamples in constant memory.

#include <expected>

#include "fenwyr_files/data/store.hpp"

namespace fenwyr_files::data::transformer {

// Stores one decoded sample (samples come in time order) through the
// channel's resampler, or as it is when the channel has none or a rate of 0.
// After a failed column write the call's remaining grid times are skipped
// (the grid still advances) and the first error is returned.
std::expected<void, IoError> push_sample(StoreChannel& channel, double time, double value);

// Emits the channel's last grid samples up to `end_time` (the file's last
// sample time, the same for every channel).
std::expected<void, IoError> finish_channel(StoreChannel& channel, double end_time);

}  // namespace fenwyr_files::data::transformer
