#include "testkit/gui/drawn_text.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <utility>

namespace testkit::gui {
namespace {

struct GlyphOf {
  const ImFont* font;
  const ImFontGlyph* glyph;
};

std::uint64_t uv_key(float u, float v) {
  return (static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(u)) << 32) | std::bit_cast<std::uint32_t>(v);
}

// Glyphs by each corner of their place in the atlas: a glyph cut by a clip
// rectangle keeps the corners on its uncut sides.
struct GlyphIndex {
  std::unordered_map<std::uint64_t, GlyphOf> top_left, bottom_right, top_right, bottom_left;

  explicit GlyphIndex(const ImFontAtlas& atlas) {
    for (const ImFont* font : atlas.Fonts) {
      for (const ImFontGlyph& g : font->Glyphs) {
        if (g.Visible == 0) continue;
        top_left.emplace(uv_key(g.U0, g.V0), GlyphOf{font, &g});
        bottom_right.emplace(uv_key(g.U1, g.V1), GlyphOf{font, &g});
        top_right.emplace(uv_key(g.U1, g.V0), GlyphOf{font, &g});
        bottom_left.emplace(uv_key(g.U0, g.V1), GlyphOf{font, &g});
      }
    }
  }
};

void append_utf8(std::string& out, unsigned int c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// A glyph found in the draw data, with the pen position it was drawn from.
struct Placed {
  const ImFontGlyph* glyph = nullptr;
  bool upright = true;
  float pen_x = 0, line_top = 0, scale = 1, em = 13;
  ImVec2 top_left, centre;
};

bool find_glyph(const GlyphIndex& index, const ImDrawVert* v, Placed& out) {
  const auto look = [](const auto& map, ImVec2 uv) -> const GlyphOf* {
    const auto it = map.find(uv_key(uv.x, uv.y));
    return it == map.end() ? nullptr : &it->second;
  };
  // Corner 0 is the top left, 1 the top right, 2 the bottom right, 3 the
  // bottom left, in the order the font writes a glyph.
  const GlyphOf* found = look(index.top_left, v[0].uv);
  if (found == nullptr) found = look(index.bottom_right, v[2].uv);
  if (found == nullptr) found = look(index.top_right, v[1].uv);
  if (found == nullptr) found = look(index.bottom_left, v[3].uv);
  if (found == nullptr) return false;
  // The other corners must be the same glyph's (or cut from it).
  if (v[0].uv.y != v[1].uv.y || v[2].uv.y != v[3].uv.y || v[0].uv.x != v[3].uv.x || v[1].uv.x != v[2].uv.x)
    return false;
  const ImFontGlyph& g = *found->glyph;
  out.glyph = &g;
  out.em = found->font->FontSize;
  out.centre = {(v[0].pos.x + v[2].pos.x) * 0.5f, (v[0].pos.y + v[2].pos.y) * 0.5f};
  out.top_left = v[0].pos;
  out.upright = v[0].pos.y == v[1].pos.y && v[0].pos.x == v[3].pos.x;
  if (!out.upright) return true;
  const bool left_cut = v[0].uv.x != g.U0, right_cut = v[1].uv.x != g.U1;
  const bool top_cut = v[0].uv.y != g.V0, bottom_cut = v[2].uv.y != g.V1;
  const float w = g.X1 - g.X0, h = g.Y1 - g.Y0;
  if (!left_cut && !right_cut && w > 0) out.scale = (v[1].pos.x - v[0].pos.x) / w;
  else if (!top_cut && !bottom_cut && h > 0) out.scale = (v[2].pos.y - v[0].pos.y) / h;
  out.pen_x = left_cut ? v[1].pos.x - g.X1 * out.scale : v[0].pos.x - g.X0 * out.scale;
  out.em = found->font->FontSize * out.scale;
  out.line_top = top_cut ? v[2].pos.y - g.Y1 * out.scale : v[0].pos.y - g.Y0 * out.scale;
  return true;
}

// Ascii letters only: a run of them is what may be English.
bool latin_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool ascii_alnum(char c) { return latin_letter(c) || (c >= '0' && c <= '9'); }
bool hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// File names, paths, addresses and identifiers are data, never a sentence:
// they hold a separator that prose does not.
bool data_shaped(std::string_view token) {
  if (token.find_first_of("/\\_@") != std::string_view::npos) return true;
  for (std::size_t i = 1; i + 1 < token.size(); ++i)
    if ((token[i] == '.' || token[i] == ':') && ascii_alnum(token[i - 1]) && ascii_alnum(token[i + 1])) return true;
  // Numbers: 0x1F, 18FEF100, 7E8h.
  std::string_view digits = token;
  if (digits.starts_with("0x") || digits.starts_with("0X")) digits.remove_prefix(2);
  else if (digits.ends_with('h')) digits.remove_suffix(1);
  bool any_digit = false;
  for (char c : digits) {
    if (!hex_digit(c)) return false;
    any_digit = any_digit || (c >= '0' && c <= '9');
  }
  return any_digit;
}

std::string_view strip_punctuation(std::string_view token) {
  while (!token.empty() && !ascii_alnum(token.front())) token.remove_prefix(1);
  while (!token.empty() && !ascii_alnum(token.back())) token.remove_suffix(1);
  return token;
}

}  // namespace

std::vector<DrawnText> drawn_texts(const ImDrawData& data, const ImFontAtlas& atlas) {
  const GlyphIndex index(atlas);
  std::vector<DrawnText> texts;
  for (int l = 0; l < data.CmdListsCount; ++l) {
    const ImDrawList& list = *data.CmdLists[l];
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      if (cmd.UserCallback != nullptr || cmd.TextureId != atlas.TexID) continue;
      bool open = false;  // the last text may take the next glyph
      Placed last;
      float expected_x = 0;
      const unsigned end = cmd.IdxOffset + cmd.ElemCount;
      for (unsigned i = cmd.IdxOffset; i + 6 <= end; i += 3) {
        const ImDrawIdx* idx = list.IdxBuffer.Data + i;
        const unsigned b = idx[0];
        if (idx[1] != b + 1 || idx[2] != b + 2 || idx[3] != b || idx[4] != b + 2 || idx[5] != b + 3) {
          open = false;
          continue;
        }
        const unsigned first = b + cmd.VtxOffset;
        if (first + 4 > static_cast<unsigned>(list.VtxBuffer.Size)) continue;
        Placed p;
        if (!find_glyph(index, list.VtxBuffer.Data + first, p)) {
          open = false;
          continue;
        }
        i += 3;  // the quad's second triangle
        bool joins = false, space = false;
        if (open && p.upright && last.upright) {
          const float em = std::max(1.0f, p.em);
          joins = std::fabs(p.line_top - last.line_top) < 1.0f && std::fabs(p.scale - last.scale) < 0.01f &&
                  p.pen_x > expected_x - 1.0f && p.pen_x < expected_x + 2.0f * em;
          space = p.pen_x > expected_x + 1.0f;
        } else if (open && !p.upright && !last.upright) {
          const float dx = p.centre.x - last.centre.x, dy = p.centre.y - last.centre.y;
          joins = dx * dx + dy * dy < 40.0f * 40.0f;
        }
        if (!joins) texts.push_back({{}, p.top_left});
        else if (space) texts.back().text.push_back(' ');
        append_utf8(texts.back().text, p.glyph->Codepoint);
        expected_x = p.pen_x + p.glyph->AdvanceX * p.scale;
        last = p;
        open = true;
      }
    }
  }
  return texts;
}

const std::set<std::string, std::less<>>& latin_words() {
  static const std::set<std::string, std::less<>> words{
      // Units and number forms.
      "ms", "us", "ns", "Hz", "kHz", "MHz", "kB", "KB", "MB", "GB", "TB", "KiB", "MiB", "GiB", "bit", "kbit",
      "Mbit", "kbps", "Mbps", "bps", "dB", "dBm", "km", "mm", "cm", "kg", "rpm", "mA", "mV", "deg", "px", "pt",
      "kbit/s", "Mbit/s", "km/h", "m/s", "g", "dps",
      // Buses, formats and protocols.
      "CAN", "FD", "LIN", "MF4", "MDF", "MDF4", "CSV", "ZVD", "ZVC", "ZVE", "ZPF", "ZPL", "DBC", "ARXML", "LDF",
      "A2L", "XCP", "CCP", "UDS", "OBD", "J1939", "BLF", "ASC", "TRC", "MAT", "MATLAB", "Parquet", "InfluxDB",
      "JSON", "XML", "SVG", "PNG", "HTML", "GNSS", "GPS", "IMU", "LTE", "SD", "USB", "TCP", "UDP", "IP", "SSH",
      "HTTP", "HTTPS", "URL", "S3", "ID", "CRC", "DLC", "BRS", "ESI", "RTR", "PGN", "SPN", "ECU", "VIN", "SIM",
      "APN", "PIN", "PUK", "IMEI", "ICCID", "RSSI", "RSRP", "RSRQ", "SINR", "SNR", "UTC", "FW", "AES", "RSA",
      "PC", "VPN", "DNS", "API", "ASCII", "UTF", "LED", "LAN", "DAQ", "ODT", "GroBuf", "JTD", "JTS", "VCL", "GUID",
      "UID", "ZIP", "FTP", "SHA", "GCM", "PCAN", "TX", "RX", "Tx", "Rx", "SJW", "TSEG", "TSeg", "tq", "BRP", "IDE", "ACK", "DM1",
      "SSL", "TLS", "LTE-M", "NB-IoT", "WLAN", "WiFi", "Wi-Fi", "NTP", "KML", "WMTS", "OSM", "3D", "2D", "XYZ",
      // Products and keys of the keyboard.
      "HALDORA", "KOLVEN", "Kolven", "Zoz", "ZOD", "ZOV", "ZOS", "CID", "CSQ", "BER", "RAT", "EPS", "PDP", "HW", "Fenwyr", "Tailscale", "Linux", "Ctrl", "Shift", "Alt", "Esc", "Del",
  };
  return words;
}

std::vector<std::string> untranslated_words(std::string_view text, const std::set<std::string, std::less<>>& scene_words) {
  const auto allowed = [&](std::string_view word) {
    return latin_words().contains(word) || scene_words.contains(word);
  };
  std::vector<std::string> found;
  std::size_t i = 0;
  while (i < text.size()) {
    // A token: printable ASCII without spaces; any other character (a
    // Chinese one included) ends it.
    const auto in_token = [&](std::size_t k) {
      const auto c = static_cast<unsigned char>(text[k]);
      return c > 0x20 && c < 0x7F;
    };
    if (!in_token(i)) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < text.size() && in_token(j)) ++j;
    const std::string_view token = text.substr(i, j - i);
    i = j;
    const std::string_view core = strip_punctuation(token);
    if (core.empty() || allowed(core) || data_shaped(core)) continue;
    for (std::size_t k = 0; k < core.size();) {
      if (!latin_letter(core[k])) {
        ++k;
        continue;
      }
      std::size_t e = k;
      while (e < core.size() && latin_letter(core[e])) ++e;
      const std::string_view run = core.substr(k, e - k);
      if (run.size() >= 2 && !allowed(run)) found.emplace_back(run);
      k = e;
    }
  }
  return found;
}

void UntranslatedTexts::collect(const ImDrawData& data, const ImFontAtlas& atlas) {
  for (DrawnText& drawn : drawn_texts(data, atlas)) {
    if (!seen_.insert(drawn.text).second) continue;
    const auto kept = [&](const std::string& start) { return drawn.text.starts_with(start); };
    if (std::any_of(kept_texts_.begin(), kept_texts_.end(), kept)) continue;
    if (!untranslated_words(drawn.text, scene_words_).empty()) findings_.push_back(std::move(drawn.text));
  }
}

std::vector<std::string> UntranslatedTexts::take_findings() {
  seen_.clear();
  return std::exchange(findings_, {});
}

}  // namespace testkit::gui
