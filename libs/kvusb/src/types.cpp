#include "kvusb/types.hpp"

#include <algorithm>
#include <fmt/format.h>

#include "fenwyr_core/utf8.hpp"
#include "little_endian.hpp"

namespace kvusb::types {

namespace {

constexpr auto u16 = detail::le16;
constexpr auto u32 = detail::le32;
template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& out, std::span<const std::uint8_t> b, std::size_t at) {
  std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(at), N, out.begin());
}

}  // namespace

std::optional<std::string_view> release_kind_name(std::uint8_t kind) {
  switch (kind) {
    case 0:
      return "";
    case 1:
      return "A";
    case 2:
      return "B";
    case 3:
      return "RC";
    default:
      return std::nullopt;
  }
}

FirmwareVersion parse_firmware_version(std::span<const std::uint8_t> r) {
  return {u16(r, 5), r[7], r[8], r[9], u32(r, 10)};
}

ConfigInfo parse_config_info(std::span<const std::uint8_t> r) {
  ConfigInfo info;
  copy_into(info.identifier, r, 5);
  info.size = u32(r, 21);
  return info;
}

StatusRecord parse_status_record(std::span<const std::uint8_t> r) {
  StatusRecord s;
  s.partitions = r[5];
  s.serial_number = u32(r, 6);
  copy_into(s.raw, r, 6);
  return s;
}

LogInfo parse_log_info(std::span<const std::uint8_t> r) {
  LogInfo info;
  info.start_time = u32(r, 5);
  info.value2 = u32(r, 9);
  info.value3 = u32(r, 13);
  info.value4 = u32(r, 17);
  info.size = u32(r, 21);
  info.first_sector = u32(r, 25);
  info.last_sector = u32(r, 29);
  copy_into(info.identifier, r, 33);
  copy_into(info.name, r, 49);
  info.encrypted = r[304] == 1;
  return info;
}

IdentityPage parse_identity_page(std::span<const std::uint8_t> r) {
  IdentityPage page;
  copy_into(page.head, r, 5);
  for (std::size_t i = 0; i < page.blocks.size(); ++i) copy_into(page.blocks[i], r, 69 + 16 * i);
  return page;
}

CardInfo parse_card_info(std::span<const std::uint8_t> r) {
  CardInfo c;
  copy_into(c.product_name, r, 5);
  c.reserved = r[10];
  c.version = r[11];
  c.block_size = u16(r, 12);
  c.total_sectors = u32(r, 14);
  c.free_sectors = u32(r, 18);
  return c;
}

std::string log_name_text(const LogInfo& info) {
  const auto end = std::find(info.name.begin(), info.name.end(), 0);
  const std::string_view raw(reinterpret_cast<const char*>(info.name.data()),
                             static_cast<std::size_t>(end - info.name.begin()));
  std::string out;
  for (std::size_t i = 0; i < raw.size();) {
    const auto d = fenwyr_core::utf8::decode_at(raw, i);
    fenwyr_core::utf8::append(out, d.code_point);
    i += d.length;
  }
  return out;
}

std::string identifier_text(const Identifier& id) {
  const std::span<const std::uint8_t> b(id);
  return fmt::format("{:08x}-{:04x}-{:04x}-{:02x}{:02x}-{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}", u32(b, 0), u16(b, 4),
                     u16(b, 6), b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
}

}  // namespace kvusb::types
