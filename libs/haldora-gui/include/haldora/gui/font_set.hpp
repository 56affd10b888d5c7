#pragma once
// Named font families of a GUI context. A family is an ordered list of
// fonts (the first that has a glyph draws it); fonts and families inserted
// during a pass take effect from the next pass on, when the atlas gets one
// font per family and pixel size that a pass has asked for. Font bytes are
// held by reference: the atlas never copies or frees them.
//
// Rasterising an atlas takes FreeType long (every face carries the common
// Chinese set), far longer than a frame. A set told to build in the
// background rasterises the next atlas's glyphs on a worker thread while
// the frames go on with the stand-in: FreeType into buffers of our own,
// with no call into the toolkit, whose one context is the GUI thread's.
// Between two passes the toolkit's atlas is put together from them (no
// glyph is rasterised there) and taken in; the fonts already in the atlas
// keep their addresses.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

struct ImFont;
struct ImFontAtlas;

namespace haldora::gui {

// A background build's plain data (font_set.cpp).
struct BuildWork;

// What text is drawn with: a size in logical pixels and a family (empty: the
// toolkit's default proportional family). A named family's text views a
// name the font set keeps for the life of the process.
struct FontId {
  float size = 0.0f;
  std::string_view family;

  bool proportional() const { return family.empty(); }
  bool operator==(const FontId& other) const { return size == other.size && family == other.family; }
};

// The complete bytes of a font file and the face to use in it.
struct FontBytes {
  std::shared_ptr<const std::vector<std::uint8_t>> data;
  int face = 0;
};

enum class FontPriority : std::uint8_t { Highest, Lowest };

// A font of the atlas and the size to draw it at.
struct ResolvedFont {
  ImFont* font = nullptr;
  float size = 0.0f;
};

class FontSet {
 public:
  FontSet() = default;
  // Waits for a build still running on the worker.
  ~FontSet();
  FontSet(const FontSet&) = delete;
  FontSet& operator=(const FontSet&) = delete;

  // Whether the family exists in the current pass.
  bool has_family(std::string_view name) const;
  // The kept copy of a family name (stable for the process), for FontIds.
  static std::string_view intern(std::string_view name);

  // Both take effect at the next pass. A font name already inserted is
  // replaced; adding a font to a missing family creates the family.
  void insert_font(std::string_view name, FontBytes bytes);
  void add_to_family(std::string_view family, std::string_view font, FontPriority priority);

  // The atlas font of `id`'s family at its pixel size. Until the atlas
  // holds it (from the next pass on), the proportional font stands in, drawn
  // at the asked size.
  ResolvedFont resolve(const FontId& id, float pixels_per_point = 1.0f);

  // Between passes (the atlas is not locked): makes the inserted fonts
  // current and adds the requested family sizes to the atlas, built with
  // `ranges`. True when the atlas was rebuilt and its texture must be
  // uploaded again.
  bool apply(ImFontAtlas& atlas, const unsigned short* ranges);

  // From now on apply() rasterises new atlas fonts on a worker thread:
  // requests wait (with the stand-in) until the build has finished, and the
  // apply() after that takes the new atlas in and returns true. A build
  // goes to the worker twice, for its glyphs and then for its texture,
  // whose buffers an apply() between gets from the toolkit. `built` is
  // called on the worker at the end of each (a repaint request, so that a
  // pass comes to go on with the build or take it in).
  void build_in_background(std::function<void()> built);
  // Whether a build is running or waiting to be taken in.
  bool building() const;

  // The fonts of a family in the current pass, highest priority first.
  std::vector<std::string> family_fonts(std::string_view family) const;
  // Atlas fonts made for families so far.
  std::size_t atlas_font_count() const;

 private:
  struct Family {
    std::string_view name;  // interned
    std::vector<std::string_view> fonts;
  };
  struct Font {
    std::string_view name;
    FontBytes bytes;
  };
  struct Sized {
    std::string_view family;
    int pixels = 0;
    ImFont* font = nullptr;
  };
  struct Definition {
    std::vector<Family> families;
    std::vector<Font> fonts;
  };

  const Family* find(const std::vector<Family>& families, std::string_view name) const;
  Definition& pending_locked();
  // Adds the fonts of the waiting requests to `atlas` (unbuilt) and gives
  // the requests that got one, with their fonts; the waiting list empties.
  std::vector<Sized> add_requests_locked(ImFontAtlas& atlas, const unsigned short* ranges);
  // The background steps of apply(): a build rasterises on the worker,
  // gets its texture buffers here, is painted on the worker and is put
  // together here.
  bool take_built_locked(ImFontAtlas& atlas);
  bool finish_build_locked(ImFontAtlas& atlas);
  void start_build_locked(ImFontAtlas& atlas, const unsigned short* ranges);
  void run_step_locked(void (*step)(BuildWork&));

  mutable std::mutex mutex_;
  Definition current_;
  std::unique_ptr<Definition> pending_;
  std::vector<Sized> sized_;
  std::vector<Sized> requests_;
  // The ascender-to-descender height in ems of each byte block's face,
  // measured once: merged fallbacks are sized to the first font's em.
  std::optional<float> span_locked(const FontBytes& bytes);
  std::map<std::pair<const void*, int>, std::optional<float>> spans_;
  // Every byte block the atlas reads, kept while the set lives: a rebuild
  // reads them all again, even of fonts replaced since.
  std::vector<std::shared_ptr<const std::vector<std::uint8_t>>> atlas_bytes_;
  // The worker's build and what it needs (font_set.cpp); none until
  // build_in_background.
  struct Background;
  std::shared_ptr<Background> background_;
};

}  // namespace haldora::gui
