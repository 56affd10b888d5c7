/*
 * Collects the faults a test wants on emulated replies and builds the reply bytes with them. The
 * setters fill fields of one shared pending set, so several calls before a reply combine into that
 * reply. take_faults hands out either a fault registered for the command code or the pending set,
 * which it clears. reply_frame takes no lock and works on the faults it is given.
 */
#include "testkit/emu/reply_faults.hpp"

#include <algorithm>
#include <numeric>
#include <random>
#include <utility>

namespace testkit::emu {

void ReplyFaultKnobs::delay_next(Millis delay) {
  std::lock_guard l(faults_lock_);
  next_.delay = delay;
}
void ReplyFaultKnobs::repeat_next(int extra_copies) {
  std::lock_guard l(faults_lock_);
  next_.repeat = extra_copies;
}
void ReplyFaultKnobs::foreign_sequence_next(std::uint8_t sequence) {
  std::lock_guard l(faults_lock_);
  next_.sequence = sequence;
}
void ReplyFaultKnobs::length_field_next(std::uint16_t field) {
  std::lock_guard l(faults_lock_);
  next_.length_field = field;
}
void ReplyFaultKnobs::corrupt_checksum_next() {
  std::lock_guard l(faults_lock_);
  next_.bad_checksum = true;
}
void ReplyFaultKnobs::truncate_next(std::size_t bytes) {
  std::lock_guard l(faults_lock_);
  next_.truncate = bytes;
}
void ReplyFaultKnobs::drop_next() {
  std::lock_guard l(faults_lock_);
  next_.drop = true;
}
void ReplyFaultKnobs::stall_next() {
  std::lock_guard l(faults_lock_);
  next_.stall = true;
}

void ReplyFaultKnobs::echo_next(std::uint16_t code) {
  std::lock_guard l(faults_lock_);
  next_.echo = code;
}
void ReplyFaultKnobs::payload_next(Bytes payload) {
  std::lock_guard l(faults_lock_);
  next_.payload = std::move(payload);
}
void ReplyFaultKnobs::pieces_next(std::vector<std::size_t> sizes) {
  std::lock_guard l(faults_lock_);
  next_.pieces = std::move(sizes);
}

Bytes ReplyFaultKnobs::garbage(std::size_t count, std::uint32_t seed) {
  std::mt19937 draw(seed);
  Bytes out(count);
  for (auto& b : out) b = static_cast<std::uint8_t>(draw());
  return out;
}

void ReplyFaultKnobs::garbage_next(std::size_t count, std::uint32_t seed) {
  std::lock_guard l(faults_lock_);
  next_.raw = garbage(count, seed);
}

void ReplyFaultKnobs::faults_for(std::uint16_t code, ReplyFaults faults, int times) {
  std::lock_guard l(faults_lock_);
  if (times == 0) return;
  targeted_.push_back({code, std::move(faults), times});
}

ReplyFaults ReplyFaultKnobs::take_faults(std::optional<std::uint16_t> code) {
  std::lock_guard l(faults_lock_);
  if (code) {
    const auto hit = std::find_if(targeted_.begin(), targeted_.end(), [&](const Targeted& t) { return t.code == *code; });
    if (hit != targeted_.end()) {
      ReplyFaults faults = hit->faults;
      // A positive count drops with each use and the entry goes at zero, so times 2 serves two
      // replies; a negative count is not decremented and the entry stays. The faults were copied
      // first because erase invalidates hit.
      if (hit->times > 0 && --hit->times == 0) targeted_.erase(hit);
      return faults;
    }
  }
  // Reached without a code, or when no entry matches it. A targeted hit returns earlier and so
  // leaves the pending set for a later reply.
  return std::exchange(next_, ReplyFaults{});
}

Bytes reply_frame(std::uint8_t sequence, std::uint16_t code, std::span<const std::uint8_t> payload,
                  const ReplyFaults& faults) {
  // Raw bytes replace the whole frame, so no field, checksum or truncation below touches them.
  if (faults.raw) return *faults.raw;
  if (faults.payload) payload = *faults.payload;
  code = faults.echo.value_or(code);
  Bytes reply{faults.sequence.value_or(sequence)};
  // The default length counts the whole frame: sequence 1, length 2, code 2, checksum 1 and the
  // payload, so 4 payload bytes give 10.
  put_u16(reply, faults.length_field.value_or(static_cast<std::uint16_t>(payload.size() + 6)));
  put_u16(reply, code);
  reply.insert(reply.end(), payload.begin(), payload.end());
  // Summed after the replacements, so a wrong length or echoed code still has a matching checksum
  // unless bad_checksum adds one.
  const auto sum = static_cast<std::uint8_t>(std::accumulate(reply.begin(), reply.end(), 0u));
  reply.push_back(static_cast<std::uint8_t>(sum + (faults.bad_checksum ? 1 : 0)));
  if (faults.truncate && *faults.truncate < reply.size()) reply.resize(*faults.truncate);
  return reply;
}

}  // namespace testkit::emu
