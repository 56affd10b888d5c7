// Random writes into every block kind: after each one, whether it was stored
// or refused, every count must agree with what the values it counts will
// take in the binary form, and a refused write must change nothing.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "schema_wire.hpp"
#include "zvd/blocks.hpp"
#include "zvd/blocks/schema.hpp"

namespace zb = zvd::blocks;
namespace zs = zvd::blocks::schema;
using zb::PropValue;

namespace {

class Gen {
 public:
  explicit Gen(std::uint32_t seed) : rng_(seed) {}

  std::uint32_t below(std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng_); }

  std::string text() {
    static const char* const kPieces[] = {"a", "Z", "0", " ", "\xC3\xA9", "\xE2\x82\xAC",
                                          "\xF0\x9F\x98\x80", "\xFF"};
    // Mostly short, sometimes longer than a one-byte count holds.
    const std::uint32_t n = below(4) == 0 ? 120 + below(200) : below(12);
    std::string s;
    for (std::uint32_t i = 0; i < n; ++i) s += kPieces[below(8)];
    return s;
  }

  PropValue scalar() {
    switch (below(10)) {
      case 0: return PropValue::u8(static_cast<std::uint8_t>(below(256)));
      case 1: return PropValue::u16(static_cast<std::uint16_t>(below(65536)));
      case 2: return PropValue::u32(below(4) == 0 ? 4294967295u : below(400));
      case 3: return PropValue::i32(static_cast<std::int32_t>(below(600)) - 300);
      case 4: return PropValue::f32(static_cast<float>(below(1000)) / 7.0f);
      case 5: return PropValue::f64(static_cast<double>(below(100000)) - 500.5);
      case 6: return PropValue::boolean(below(2) == 1);
      case 7: return PropValue::enumeration(static_cast<std::uint8_t>(below(20)), static_cast<std::uint8_t>(below(45)));
      case 8: return PropValue::text(text());
      default: return PropValue::guid({});
    }
  }

  PropValue any() {
    switch (below(4)) {
      case 0: {
        zb::ValueList items(below(4) == 0 ? 250 + below(20) : below(10));
        for (auto& item : items) item = scalar();
        return PropValue::list(std::move(items));
      }
      case 1: {
        zb::TextList texts(below(6));
        for (auto& t : texts) t = below(8) == 0 ? std::string(250 + below(10), 'q') : text();
        return PropValue::text_list(std::move(texts));
      }
      default: return scalar();
    }
  }

 private:
  std::mt19937 rng_;
};

std::size_t count_of(const zb::PropertyList& list, const zb::Property& p) {
  switch (p.count.kind) {
    case zb::CountRef::Kind::Fixed: return p.count.value;
    case zb::CountRef::Kind::Property: return zb::integer_view(list[p.count.value].value);
    case zb::CountRef::Kind::None: return 0;
  }
  return 0;
}

// What a reader of the binary form expects: every counted value takes
// count × element width bytes, every linked text its length.
void expect_consistent(const zb::PropertyList& list, const std::string& where) {
  for (const auto& p : list) {
    if (p.count.kind == zb::CountRef::Kind::None) continue;
    const std::size_t n = count_of(list, p);
    if (p.mode == zb::Mode::TextList) {
      ASSERT_EQ(p.value.get_if<zb::TextList>()->size(), n) << where << " " << p.name;
    } else {
      ASSERT_EQ(zvd_test::wire_size(p.value), n * zb::element_width(p.kind)) << where << " " << p.name;
    }
    if (p.lengths_link) {
      const auto& texts = *p.value.get_if<zb::TextList>();
      const auto& lengths = *list[*p.lengths_link].value.get_if<zb::ValueList>();
      ASSERT_EQ(texts.size(), lengths.size()) << where;
      for (std::size_t i = 0; i < texts.size(); ++i) {
        ASSERT_EQ(zb::wire_text(texts[i]).size(), zb::integer_view(lengths[i])) << where;
      }
    }
  }
}

TEST(BlocksInvariant, CountsNeverDisagreeWithWhatTheyCount) {
  Gen gen(20240611);
  std::size_t stored = 0, refused = 0;
  for (std::uint16_t kind = 1; kind <= zs::kKindCount; ++kind) {
    auto block = zb::new_block(kind, 0, 1);
    if (block.props.empty()) continue;
    expect_consistent(block.props, "new " + std::to_string(kind));
    for (int step = 0; step < 300; ++step) {
      const std::size_t at = gen.below(static_cast<std::uint32_t>(block.props.size()));
      const auto before = block.props;
      const auto r = zb::set_value(block.props, at, gen.any());
      if (r) {
        ++stored;
      } else {
        ++refused;
        for (std::size_t i = 0; i < before.size(); ++i) {
          ASSERT_EQ(block.props[i].value, before[i].value) << "refused write changed " << before[i].name;
        }
        EXPECT_FALSE(r.error().text().empty());
      }
      expect_consistent(block.props, std::to_string(kind) + " step " + std::to_string(step) + " " +
                                         std::string(block.props[at].name));
      if (HasFatalFailure()) return;
    }
  }
  // Both outcomes were exercised.
  EXPECT_GT(stored, 1000u);
  EXPECT_GT(refused, 10u);
}

}  // namespace
