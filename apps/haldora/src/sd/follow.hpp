#pragma once
// Following the log the logger is recording: a cheap poll of each
// partition's newest log every few seconds, growth of that log extrapolated
// between polls, reads of only the new logs, and a full read when the card
// changed in a way appending cannot mend.

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "sd/view.hpp"

namespace haldora::sd::follow {

inline constexpr std::chrono::seconds kPollEvery{5};
inline constexpr std::chrono::milliseconds kPollDeadline{300};
// At most this many logs are read one by one before a full read is cheaper.
inline constexpr std::uint16_t kNewLogReads = 16;

// The job body of a poll; `clock` times each partition's answer.
FollowAnswer poll_job(kolven_link::LoggerLink& link, std::size_t partition_count, const Clock& clock);
// The job body of a new-log read of partition `partition` that held `known`
// rows in `listing`.
ListingResult new_logs_job(kolven_link::LoggerLink& link, std::size_t partition, std::uint16_t known,
                           Listing listing, kolven_link::sd::CatalogueProgress& progress);

// Starts a read of the new logs of one partition (a full read without a
// listing), when following may read at all.
void read_new_logs(SdView& view, const SdViewContext& context, std::size_t partition, std::uint16_t known);
void read_failed(SdView& view, std::string_view text);
void stop_following(SdView& view, i18n::Text reason);
// Drops the poll job and forgets every trace of following.
void reset(SdView& view);

// One frame of following: polls the running job and applies its answer, or
// starts a poll when one is due.
void step(SdView& view, const SdViewContext& context);
void apply_answer(SdView& view, const SdViewContext& context, std::expected<FollowAnswer, std::string> answer);

// The size and end time to show for a row, extrapolated from its sample.
std::pair<std::uint64_t, std::uint32_t> estimate(const FollowState& follow, std::uint64_t partition,
                                                 std::uint16_t log_number, std::uint64_t size,
                                                 std::uint32_t end_time, TimePoint now);

// Empties the samples and seeds one (rates 0) for each partition's newest row.
void seed_growth(SdView& view);

}  // namespace haldora::sd::follow
