#include "matlab/lib.hpp"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <cstring>
#include <ctime>

#include "fenwyr_files/export/selection.hpp"

namespace matlab::lib {

namespace {

using fenwyr_files::data::StoreChannel;
using fenwyr_files::export_::Percent;
using fenwyr_files::export_::Stage;

constexpr std::uint32_t miINT8 = 1;
constexpr std::uint32_t miINT32 = 5;
constexpr std::uint32_t miUINT32 = 6;
constexpr std::uint32_t miDOUBLE = 9;
constexpr std::uint32_t miMATRIX = 14;
constexpr std::uint32_t mxDOUBLE_CLASS = 6;

bool is_ascii_alnum(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

std::string header_text(fenwyr_core::date::DateTime local_now) {
  using namespace std::chrono;
  const auto day = floor<days>(local_now);
  const year_month_day ymd{day};
  const hh_mm_ss hms{floor<seconds>(local_now - day)};
  return fmt::format("MATLAB 5.0 MAT-file, Platform: Microsoft Windows NT 10.0, Created on: "
                     "{:02}/{:02}/{:04} {:02}:{:02}:{:02}",
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                     static_cast<int>(ymd.year()), hms.hours().count(), hms.minutes().count(),
                     hms.seconds().count());
}

std::string header_text() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t t = system_clock::to_time_t(now);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  const local_days day{year{tm.tm_year + 1900} / (tm.tm_mon + 1) / tm.tm_mday};
  const fenwyr_core::date::DateTime local =
      day + hours{tm.tm_hour} + minutes{tm.tm_min} + seconds{tm.tm_sec};
  return header_text(local);
}

std::string variable_name(std::string_view channel_name) {
  // Every other character becomes '_' and runs of '_' collapse to one, so a
  // multi-byte character ends up as a single '_' whatever its length.
  std::string out;
  out.reserve(channel_name.size() + 1);
  for (const char ch : channel_name) {
    const auto c = static_cast<unsigned char>(ch);
    const char mapped = is_ascii_alnum(c) ? ch : '_';
    if (mapped == '_' && (out.empty() || out.back() == '_')) continue;  // no leading '_', no runs
    out.push_back(mapped);
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  if (out.empty()) return "_";
  if (out.front() >= '0' && out.front() <= '9') out.insert(out.begin(), '_');
  return out;
}

std::optional<std::uint32_t> element_size(std::uint64_t name_bytes, std::uint64_t samples) {
  // A name or sample count of 2^32 or more can never fit; testing it first
  // keeps 16 x n from overflowing.
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 32;
  if (name_bytes >= kLimit || samples >= kLimit) return std::nullopt;
  const std::uint64_t size = 48 + (name_bytes + 7) / 8 * 8 + 16 * samples;
  if (size >= kLimit) return std::nullopt;
  return static_cast<std::uint32_t>(size);
}

std::string header_bytes(std::string_view text) {
  std::string out(text.substr(0, std::min(text.size(), kHeaderTextBytes)));
  out.resize(kHeaderTextBytes, ' ');
  out.append(8, '\0');  // no subsystem data
  out.push_back('\x00');
  out.push_back('\x01');  // version 0x0100, written little-endian
  out.append("IM");
  return out;
}

std::expected<void, IoError> write_mat(CancellableWriter& out, ChannelStore& store,
                                       std::string_view header_text, const ExportProgress& progress,
                                       CancelCheck check) {
  const std::string header = header_bytes(header_text);
  if (auto r = out.write_all(bytes_of(header)); !r) return r;
  progress.report(Percent{0});
  progress.report(Stage{std::string(kStage)});

  const auto order = fenwyr_files::data::row_order(store);
  for (const std::size_t index : order) {
    if (index >= store.channels.size()) {
      return std::unexpected(IoError::invalid_input("channel order names a channel that does not exist"));
    }
  }
  fenwyr_files::export_::UniqueNames names;
  const fenwyr_files::data::column::ByteSink sink = [&out](std::span<const std::uint8_t> b) {
    return out.write_all(b);
  };

  std::string element;
  for (std::size_t i = 0; i < order.size(); ++i) {
    StoreChannel& channel = store.channels[order[i]];
    const std::string name = fenwyr_files::export_::insert_unique_name(variable_name(channel.name), names);
    const std::uint64_t w = name.size();
    const std::uint64_t padded = (w + 7) / 8 * 8;
    const std::uint64_t n = fenwyr_files::data::time_column(channel).written();
    if (channel.values.written() != n) {
      return std::unexpected(IoError::invalid_data("channel " + channel.name + " has unequal time and value columns"));
    }
    const auto size = element_size(w, n);
    if (!size) return std::unexpected(IoError::invalid_input(std::string(kTooLarge)));

    element.clear();
    put_u32(element, miMATRIX);
    put_u32(element, *size);
    put_u32(element, miUINT32);
    put_u32(element, 8);
    put_u32(element, mxDOUBLE_CLASS);
    put_u32(element, 0);
    put_u32(element, miINT32);
    put_u32(element, 8);
    put_u32(element, static_cast<std::uint32_t>(n));
    put_u32(element, 2);
    put_u32(element, miINT8);
    put_u32(element, static_cast<std::uint32_t>(w));
    element.append(name);
    element.append(padded - w, '\0');
    put_u32(element, miDOUBLE);
    put_u32(element, static_cast<std::uint32_t>(16 * n));
    if (auto r = out.write_all(bytes_of(element)); !r) return r;
    if (auto r = fenwyr_files::data::time_column(channel).write_values(sink); !r) return r;
    if (auto r = channel.values.write_values(sink); !r) return r;

    progress.report(Percent{static_cast<std::int32_t>(i * 100 / order.size())});
  }
  progress.report(Percent{100});
  if (check == CancelCheck::AtEnd && out.cancelled()) return std::unexpected(IoError::cancelled());
  return out.flush();
}

}  // namespace matlab::lib
