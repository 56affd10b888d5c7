#include "testkit/gui/untranslated.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <utility>

#include "testkit/gui/drawn_text.hpp"

namespace testkit::gui {
namespace {

// Ascii letters only: a run of them is what may be English.
bool latin_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool ascii_alnum(char c) { return latin_letter(c) || (c >= '0' && c <= '9'); }
bool hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool lower(char c) { return c >= 'a' && c <= 'z'; }
bool upper(char c) { return c >= 'A' && c <= 'Z'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

// File names, paths, addresses and identifiers are data, never a sentence:
// they hold a separator that prose does not, join words in camel case
// (EngineSpeed, nEngine) or mix letters with digits (SN0000042, EG915U).
bool data_shaped(std::string_view token) {
  if (token.find_first_of("/\\_@") != std::string_view::npos) return true;
  for (std::size_t i = 1; i < token.size(); ++i)
    if (lower(token[i - 1]) && upper(token[i])) return true;
  if (std::any_of(token.begin(), token.end(), digit) && std::any_of(token.begin(), token.end(), latin_letter))
    return true;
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

// A frame's data bytes written out ("FF 00 1A 7E"): two hex digits each,
// at least two of them, and nothing else on the line.
bool byte_dump(std::string_view text) {
  int bytes = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    if (i + 1 >= text.size() || !hex_digit(text[i]) || !hex_digit(text[i + 1])) return false;
    if (i + 2 < text.size() && text[i + 2] != ' ') return false;
    ++bytes;
    i += 2;
  }
  return bytes >= 2;
}

std::string_view strip_punctuation(std::string_view token) {
  while (!token.empty() && !ascii_alnum(token.front())) token.remove_prefix(1);
  while (!token.empty() && !ascii_alnum(token.back())) token.remove_suffix(1);
  return token;
}

}  // namespace

const std::set<std::string, std::less<>>& latin_words() {
  static const std::set<std::string, std::less<>> words{
      // Units and number forms.
      "ms", "us", "ns", "Hz", "kHz", "MHz", "kB", "KB", "MB", "GB", "TB", "KiB", "MiB", "GiB", "bit", "kbit", "Kbit",
      "Mbit", "kbps", "Mbps", "bps", "dB", "dBm", "km", "mm", "cm", "kg", "rpm", "mA", "mV", "deg", "px", "pt",
      "kbit/s", "Mbit/s", "km/h", "m/s", "g", "dps",
      // Buses, formats and protocols.
      "CAN", "FD", "CANFD", "ISO", "LIN", "MF4", "MDF", "MDF4", "CSV", "ZVD", "ZVC", "ZVE", "ZPF", "ZPL", "DBC", "ARXML", "LDF",
      "A2L", "XCP", "CCP", "UDS", "OBD", "J1939", "BLF", "ASC", "TRC", "MAT", "MATLAB", "Parquet", "InfluxDB",
      "JSON", "XML", "SVG", "PNG", "HTML", "GNSS", "GPS", "IMU", "LTE", "SD", "USB", "TCP", "UDP", "IP", "SSH",
      "HTTP", "HTTPS", "http", "https", "URL", "S3", "ID", "CRC", "DLC", "BRS", "ESI", "RTR", "PGN", "SPN", "ECU", "VIN", "SIM",
      "APN", "PIN", "PUK", "IMEI", "ICCID", "RSSI", "RSRP", "RSRQ", "SINR", "SNR", "UTC", "FW", "AES", "RSA",
      "PC", "VPN", "DNS", "API", "ASCII", "UTF", "LED", "LAN", "DAQ", "ODT", "GroBuf", "JTD", "JTS", "VCL", "GUID",
      "UID", "ZIP", "FTP", "SHA", "GCM", "PCAN", "TX", "RX", "Tx", "Rx", "SJW", "TSEG", "TSeg", "tq", "BRP", "IDE", "ACK", "DM1",
      "SSL", "TLS", "LTE-M", "NB-IoT", "WLAN", "WiFi", "Wi-Fi", "NTP", "KML", "WMTS", "OSM", "3D", "2D", "XYZ",
      // Products and keys of the keyboard.
      "HALDORA", "haldora", "KOLVEN", "Kolven", "Zoz", "Zov", "ZOD", "ZOV", "ZOS", "CID", "CSQ", "BER", "RAT", "EPS", "PDP", "HW", "Fenwyr", "Tailscale", "Linux", "Ctrl", "Shift", "Alt", "Esc", "Del",
      // Codes of the XCP and J1939 protocols, the data types and byte orders
      // of the databases, parts and makers of the hardware.
      "CRO", "DTO", "ODTs", "PID", "MAC", "SN", "ADC", "MSB", "LSB", "UBYTE", "SBYTE", "UWORD", "SWORD", "ULONG",
      "SLONG", "EEPROM", "NFC", "AWS", "GCS", "NXP", "Quectel", "Intel", "Motorola", "AT",
      // Axis conventions of the IMU (front-right-down, front-left-up).
      "FRD", "FLU",
      // Map sources, named in their attribution as written.
      "OpenFreeMap", "OpenMapTiles", "OpenStreetMap", "OpenGL",
  };
  return words;
}

namespace {

// Calls `keep_core` with each token of a drawn text (printable ASCII without
// spaces, its punctuation stripped; any other character, a Chinese one
// included, ends a token) that is not data-shaped, and then `run` with each
// run of Latin letters in the cores it kept.
template <typename KeepCore, typename Run>
void each_latin_run(std::string_view text, KeepCore&& keep_core, Run&& run) {
  if (byte_dump(text)) return;
  const auto in_token = [&](std::size_t k) {
    const auto c = static_cast<unsigned char>(text[k]);
    return c > 0x20 && c < 0x7F;
  };
  std::size_t i = 0;
  while (i < text.size()) {
    if (!in_token(i)) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < text.size() && in_token(j)) ++j;
    const std::string_view core = strip_punctuation(text.substr(i, j - i));
    i = j;
    if (core.empty() || data_shaped(core) || !keep_core(core)) continue;
    for (std::size_t k = 0; k < core.size();) {
      if (!latin_letter(core[k])) {
        ++k;
        continue;
      }
      std::size_t e = k;
      while (e < core.size() && latin_letter(core[e])) ++e;
      run(core.substr(k, e - k));
      k = e;
    }
  }
}

}  // namespace

std::vector<std::string> untranslated_words(std::string_view text, const std::set<std::string, std::less<>>& scene_words) {
  const auto allowed = [&](std::string_view word) {
    return latin_words().contains(word) || scene_words.contains(word);
  };
  std::vector<std::string> found;
  each_latin_run(
      text, [&](std::string_view core) { return !allowed(core); },
      [&](std::string_view run) {
        if (run.size() >= 2 && !allowed(run)) found.emplace_back(run);
      });
  return found;
}

void UntranslatedTexts::collect(const ImDrawData& data, const ImFontAtlas& atlas) {
  // Half a word past a clip is still English: every glyph drawn counts.
  for (DrawnRun& drawn : drawn_runs(data, atlas, Glyphs::all)) {
    if (!seen_.insert(drawn.text).second) continue;
    const auto kept = [&](const std::string& start) { return drawn.text.starts_with(start); };
    const auto holds = [&](const std::string& part) { return drawn.text.find(part) != std::string::npos; };
    if (kept_lines_.contains(drawn.text) || std::any_of(kept_texts_.begin(), kept_texts_.end(), kept) ||
        std::any_of(kept_parts_.begin(), kept_parts_.end(), holds))
      continue;
    if (!untranslated_words(drawn.text, scene_words_).empty()) findings_.push_back(std::move(drawn.text));
  }
}

std::vector<std::string> UntranslatedTexts::take_findings() {
  seen_.clear();
  return std::exchange(findings_, {});
}

}  // namespace testkit::gui

namespace testkit::gui {
namespace {

std::string lowered(std::string_view word) {
  std::string out(word);
  for (char& c : out)
    if (upper(c)) c = static_cast<char>(c - 'A' + 'a');
  return out;
}

void add_words(std::string_view text, std::set<std::string, std::less<>>& words) {
  for (std::size_t k = 0; k < text.size();) {
    if (!latin_letter(text[k])) {
      ++k;
      continue;
    }
    std::size_t e = k;
    while (e < text.size() && latin_letter(text[e])) ++e;
    if (e - k >= 4) words.insert(lowered(text.substr(k, e - k)));
    k = e;
  }
}

// The string literals of one C++ source, comments and character literals
// left out; raw literals read to their own delimiter.
void add_literal_words(std::string_view src, std::set<std::string, std::less<>>& words) {
  std::size_t i = 0;
  while (i < src.size()) {
    const char c = src[i];
    if (c == '/' && i + 1 < src.size() && src[i + 1] == '/') {
      const auto end = src.find('\n', i);
      i = end == std::string_view::npos ? src.size() : end;
    } else if (c == '/' && i + 1 < src.size() && src[i + 1] == '*') {
      const auto end = src.find("*/", i + 2);
      i = end == std::string_view::npos ? src.size() : end + 2;
    } else if (c == '\'') {
      // A character literal, or a digit separator (1'000): skip to its end
      // only when it closes within a few characters.
      const auto end = src.find('\'', i + 1);
      i = (end != std::string_view::npos && end - i <= 4) ? end + 1 : i + 1;
    } else if (c == 'R' && i + 1 < src.size() && src[i + 1] == '"' && (i == 0 || !ascii_alnum(src[i - 1]))) {
      const auto open = src.find('(', i + 2);
      if (open == std::string_view::npos) break;
      std::string close(1, ')');
      close.append(src.data() + i + 2, open - i - 2);
      close.push_back('"');
      const auto end = src.find(close, open + 1);
      const auto stop = end == std::string_view::npos ? src.size() : end;
      add_words(src.substr(open + 1, stop - open - 1), words);
      i = end == std::string_view::npos ? src.size() : end + close.size();
    } else if (c == '"') {
      std::size_t j = i + 1;
      std::string text;
      while (j < src.size() && src[j] != '"' && src[j] != '\n') {
        if (src[j] == '\\' && j + 1 < src.size()) {
          // An escape ends a word: "\nSave" is the word "Save".
          text += ' ';
          j += 2;
          continue;
        }
        text += src[j++];
      }
      add_words(text, words);
      i = j + 1;
    } else {
      ++i;
    }
  }
}

// The keys of a flat JSON object of texts: every string before a colon.
void add_json_key_words(std::string_view json, std::set<std::string, std::less<>>& words) {
  std::size_t i = 0;
  while ((i = json.find('"', i)) != std::string_view::npos) {
    std::size_t j = i + 1;
    while (j < json.size() && json[j] != '"') j += json[j] == '\\' ? 2 : 1;
    std::size_t k = j + 1;
    while (k < json.size() && (json[k] == ' ' || json[k] == '\t')) ++k;
    if (k < json.size() && json[k] == ':') add_words(json.substr(i + 1, j - i - 1), words);
    i = j + 1;
  }
}

}  // namespace

// A row names its pictures by the start of their names, whole words of it:
// "41_export" stands for "41_export_window_zh" but not for "41_exports", and
// "8" for no picture of the 80s. A row without a scene stands for none, so
// that a text it lets through anywhere still fails a picture that does not
// need it; "*" stands for every picture (the names the program shows the
// same in every language and on nearly every screen).
bool row_names_picture(std::string_view row_scene, std::string_view scene) {
  if (row_scene == "*") return true;
  if (row_scene.empty() || !scene.starts_with(row_scene)) return false;
  if (row_scene.back() == '_' || scene.size() == row_scene.size()) return true;
  const char next = scene[row_scene.size()];
  return next == '_' || next == '.';
}

std::set<std::string, std::less<>> english_words_of(std::span<const std::filesystem::path> roots) {
  std::set<std::string, std::less<>> words;
  for (const std::filesystem::path& root : roots) {
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      if (!it->is_regular_file()) continue;
      const std::string ext = it->path().extension().string();
      const bool source = ext == ".cpp" || ext == ".hpp" || ext == ".h" || ext == ".cc";
      if (!source && ext != ".json") continue;
      std::ifstream in(it->path(), std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (source) add_literal_words(text, words);
      else add_json_key_words(text, words);
    }
  }
  return words;
}

std::vector<std::string> english_words(std::string_view text, const std::set<std::string, std::less<>>& english) {
  std::vector<std::string> found;
  each_latin_run(
      text, [](std::string_view) { return true; },
      [&](std::string_view run) {
        if (run.size() >= 4 && english.contains(lowered(run))) found.emplace_back(run);
      });
  return found;
}

void DrawnEnglish::collect(const ImDrawData& data, const ImFontAtlas& atlas) {
  // Half a word past a clip is still English: every glyph drawn counts.
  for (DrawnRun& drawn : drawn_runs(data, atlas, Glyphs::all))
    if (seen_.insert(drawn.text).second) texts_.push_back(std::move(drawn.text));
}

std::vector<std::string> DrawnEnglish::take_findings(std::string_view scene) {
  std::vector<std::string> findings;
  for (const std::string& text : texts_) {
    std::vector<std::string> words = english_words(text, english_);
    if (words.empty()) continue;
    bool kept = false;
    for (std::size_t r = 0; r < rows_.size(); ++r) {
      const AllowRow& row = rows_[r];
      if (row.as == AllowedAs::word || !row_names_picture(row.scene, scene)) continue;
      const bool match = row.as == AllowedAs::line    ? text == row.text
                         : row.as == AllowedAs::start ? text.starts_with(row.text)
                                                      : text.find(row.text) != std::string::npos;
      if (!match) continue;
      used_[r] = true;
      kept = true;
    }
    if (kept) continue;
    std::erase_if(words, [&](const std::string& word) {
      bool allowed = false;
      for (std::size_t r = 0; r < rows_.size(); ++r) {
        const AllowRow& row = rows_[r];
        if (row.as != AllowedAs::word || row.text != word || !row_names_picture(row.scene, scene)) continue;
        used_[r] = true;
        allowed = true;
      }
      return allowed;
    });
    if (!words.empty()) findings.push_back(text);
  }
  texts_.clear();
  seen_.clear();
  return findings;
}

}  // namespace testkit::gui
