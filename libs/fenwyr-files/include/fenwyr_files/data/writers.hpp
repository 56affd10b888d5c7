#pragma once
// Texts the table writers share: header joins, sample-time texts and the
// regional decimal separator.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "fenwyr_core/date.hpp"
#include "fenwyr_files/data/store.hpp"

namespace fenwyr_files::data::writers {

using fenwyr_core::date::DateTime;

// The names of the channels of the row order, each made unique among the
// channels before it (Speed, Speed_1, Speed_2 ...), so that a message decoded
// on two buses gives two columns or series that do not overwrite each other.
std::vector<std::string> unique_names(const ChannelStore& store);

// Names (made unique as above) and units of the channels of the row order
// joined with `separator`.
std::string join_names(const ChannelStore& store, std::string_view separator);
std::string join_units(const ChannelStore& store, std::string_view separator);

// "%d/%m/%Y %H:%M:%S" with a point and five digits of fraction (units of
// 10 us) for `start` plus `seconds`. A time outside years 1 to 9999 is an
// error (InvalidData), not a text.
std::expected<std::string, IoError> format_sample_time(DateTime start, double seconds);
std::expected<void, IoError> append_sample_time(std::string& out, DateTime start, double seconds);

// `start` plus `seconds` at millisecond resolution; a time that would leave
// the range of DateTime is an error (InvalidData) instead of a clamped date.
std::expected<DateTime, IoError> add_seconds_checked(DateTime start, double seconds);

// Every point of `text` replaced by the separator (as UTF-8).
std::string replace_decimal_point(std::string_view text, char32_t separator);
// The same in place, from byte `from` of `text` on.
void replace_decimal_point_from(std::string& text, std::size_t from, char32_t separator);

// The UTF-8 bytes of one character (U+FFFD for a value that is not one).
std::string utf8_of(char32_t c);

// A name, unit or measurement as the CSV writers put it: as it is (no
// quoting), except that a line break becomes a space so that it cannot
// start a new row.
std::string single_line(std::string_view text);

// Date and time texts. The pattern letters are those of strftime.
void append_dmy_hms(std::string& out, DateTime t);   // %d/%m/%Y %H:%M:%S
void append_dmy_hm_short(std::string& out, DateTime t);  // %d/%m/%y %H:%M
void append_ymd_hms_ms(std::string& out, DateTime t, char between);  // %Y-%m-%d?%H:%M:%S.mmm
// %Y-%m-%d?%H:%M:%S with `digits` (0 to 9) digits of the second's fraction,
// truncated; no point when there are none.
void append_ymd_hms_fraction(std::string& out, DateTime t, char between, int digits);

// `start` plus `seconds` rounded to `digits` (0 to 9) decimals of a second,
// so that times finer than a millisecond keep their own instants; a time
// that would leave the range of DateTime is an error (InvalidData).
std::expected<DateTime, IoError> add_seconds_at(DateTime start, double seconds, int digits);

}  // namespace fenwyr_files::data::writers
