// Build step: packs the program's icon art into two C++ tables.
//
//   icon_pack <manifest> <art folder> <output .cpp>
//
// The manifest names every picture with its drawing and natural size. Each
// drawing is stored once as a raw deflate stream of its SVG text, shared by
// every picture drawn with it; each picture gets a PNG raster rendered by our
// own rasteriser at its natural size, and the pictures of the newer family
// ("Haldora-rs/") also at twice and three times that size. Rasters of equal
// drawing and size share one array.

#include <stb/stb_image_write.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "haldora/svg_icon/document.hpp"
#include "haldora/svg_icon/render.hpp"

namespace {

struct Entry {
  std::string name;
  std::string drawing;
  unsigned width = 0;
  unsigned height = 0;
};

std::vector<unsigned char> deflate_raw(const std::string& text) {
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  std::vector<unsigned char> out(deflateBound(&z, text.size()) + 16);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) return {};
  return out;
}

void write_png_bytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<unsigned char>*>(context);
  const auto* bytes = static_cast<const unsigned char*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

void write_array(std::ostream& out, const std::string& symbol, const std::vector<unsigned char>& bytes) {
  out << "const unsigned char " << symbol << "[] = {";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 24 == 0) out << "\n";
    out << static_cast<unsigned>(bytes[i]) << ",";
  }
  out << "};\n";
}

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: icon_pack <manifest> <art folder> <output .cpp>\n";
    return 2;
  }
  const std::string art = argv[2];
  std::ifstream manifest(argv[1]);
  if (!manifest) {
    std::cerr << "icon_pack: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::vector<Entry> entries;
  std::string line;
  while (std::getline(manifest, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Entry e;
    std::string w, h;
    if (!std::getline(fields, e.name, '\t') || !std::getline(fields, e.drawing, '\t') || !std::getline(fields, w, '\t') ||
        !std::getline(fields, h)) {
      std::cerr << "icon_pack: bad manifest line: " << line << "\n";
      return 1;
    }
    e.width = static_cast<unsigned>(std::stoul(w));
    e.height = static_cast<unsigned>(std::stoul(h));
    entries.push_back(std::move(e));
  }

  std::ostringstream out;
  out << "// Written by icon_pack from the icon manifest and art; do not edit.\n"
         "#include \"icons_tables.hpp\"\n\nnamespace haldora::icons::tables {\nnamespace {\n";

  std::map<std::string, std::string> svg_symbol;      // drawing -> array
  std::map<std::string, std::size_t> svg_size;
  std::map<std::string, haldora::svg_icon::SvgIcon> parsed;
  std::map<std::string, std::pair<std::string, std::size_t>> png_symbol;  // drawing@WxH -> array
  struct RasterRow {
    std::string name;
    std::string key;
  };
  std::vector<RasterRow> raster_rows;

  for (const auto& e : entries) {
    if (!svg_symbol.contains(e.drawing)) {
      std::ifstream file(art + "/" + e.drawing + ".svg", std::ios::binary);
      if (!file) {
        std::cerr << "icon_pack: missing drawing " << e.drawing << "\n";
        return 1;
      }
      std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      auto icon = haldora::svg_icon::parse(text);
      if (!icon) {
        std::cerr << "icon_pack: " << e.drawing << ": " << icon.error() << "\n";
        return 1;
      }
      parsed.emplace(e.drawing, std::move(*icon));
      const auto packed = deflate_raw(text);
      if (packed.empty()) {
        std::cerr << "icon_pack: cannot deflate " << e.drawing << "\n";
        return 1;
      }
      const std::string symbol = "svg" + std::to_string(svg_symbol.size());
      write_array(out, symbol, packed);
      svg_symbol.emplace(e.drawing, symbol);
      svg_size.emplace(e.drawing, packed.size());
    }
    const bool variants = e.name.starts_with("Haldora-rs/");
    for (unsigned scale = 1; scale <= (variants ? 3u : 1u); ++scale) {
      const unsigned w = e.width * scale;
      const unsigned h = e.height * scale;
      const std::string key = e.drawing + "@" + std::to_string(w) + "x" + std::to_string(h);
      if (!png_symbol.contains(key)) {
        auto image = haldora::svg_icon::render(parsed.at(e.drawing), static_cast<float>(std::max(w, h)));
        if (!image || image->width != w || image->height != h) {
          std::cerr << "icon_pack: " << e.drawing << " does not render at " << w << " x " << h << "\n";
          return 1;
        }
        std::vector<unsigned char> png;
        stbi_write_png_compression_level = 9;
        if (stbi_write_png_to_func(write_png_bytes, &png, static_cast<int>(w), static_cast<int>(h), 4,
                                   image->pixels.data(), static_cast<int>(w * 4)) == 0) {
          std::cerr << "icon_pack: cannot write the PNG of " << key << "\n";
          return 1;
        }
        const std::string symbol = "png" + std::to_string(png_symbol.size());
        write_array(out, symbol, png);
        png_symbol.emplace(key, std::make_pair(symbol, png.size()));
      }
      const char* suffix = scale == 1 ? "" : (scale == 2 ? "@2x" : "@3x");
      raster_rows.push_back({e.name + suffix, key});
    }
  }

  out << "}  // namespace\n\nconst Row kSvgRows[] = {\n";
  for (const auto& e : entries) {
    out << "    {" << quoted(e.name) << ", {" << svg_symbol.at(e.drawing) << ", " << svg_size.at(e.drawing) << "}},\n";
  }
  out << "};\nconst std::size_t kSvgRowCount = " << entries.size() << ";\n\nconst Row kRasterRows[] = {\n";
  for (const auto& r : raster_rows) {
    const auto& [symbol, size] = png_symbol.at(r.key);
    out << "    {" << quoted(r.name) << ", {" << symbol << ", " << size << "}},\n";
  }
  out << "};\nconst std::size_t kRasterRowCount = " << raster_rows.size() << ";\n\n}  // namespace haldora::icons::tables\n";

  const std::string target = argv[3];
  {
    std::ofstream file(target + ".tmp", std::ios::binary | std::ios::trunc);
    file << out.str();
    if (!file.flush()) {
      std::cerr << "icon_pack: cannot write " << target << "\n";
      return 1;
    }
  }
  if (std::rename((target + ".tmp").c_str(), target.c_str()) != 0) {
    std::cerr << "icon_pack: cannot write " << target << "\n";
    return 1;
  }
  return 0;
}
