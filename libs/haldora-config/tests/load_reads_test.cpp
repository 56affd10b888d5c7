#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "load/load_reads.hpp"
#include "zvd/blocks.hpp"
#include "zvd/blocks/schema.hpp"

namespace {

namespace b = zvd::blocks;
namespace reads = haldora_config::load::reads;
namespace kind = zvd::blocks::schema::kind;

b::ConfigBlock with(b::ConfigBlock block, const char* name, b::PropValue value) {
  EXPECT_TRUE(b::set_named(block.props, name, std::move(value)).has_value()) << name;
  return block;
}

// A block of the signal kind and version whose list is laid out by hand:
// the given names in the given order, each an unsigned 16-bit number.
b::ConfigBlock laid_out(const std::vector<std::pair<const char*, std::uint16_t>>& props) {
  const b::ConfigBlock signal = b::new_block(kind::kCanSignal, 0, 1);
  b::ConfigBlock block;
  block.kind = signal.kind;
  block.version = signal.version;
  block.uid = 9;
  for (const auto& [name, value] : props) {
    EXPECT_TRUE(b::add_prop(block.props, name, b::Mode::Scalar, b::kU16, b::CountSpec::none(), b::PropValue::u16(value)));
  }
  return block;
}

// Reads by a name given as a template argument remember where the name was
// found for blocks of one kind and version; whatever block comes next, of
// that layout or laid out otherwise, of another kind, or without the
// property, reads exactly what a search by name reads.
TEST(LoadReads, NamedReadsFindEveryBlocksOwnProperty) {
  const b::ConfigBlock signal = with(with(with(b::new_block(kind::kCanSignal, 0, 1), "StartBit", b::PropValue::u16(7)),
                                          "Name", b::PropValue::text("speed")),
                                     "ParA", b::PropValue::f32(0.5f));
  const b::ConfigBlock other_signal = with(b::new_block(kind::kCanSignal, 0, 2), "StartBit", b::PropValue::u16(12));
  const b::ConfigBlock message = with(with(b::new_block(kind::kCanMessage, 0, 3), "Name", b::PropValue::text("frame")),
                                      "DLC", b::PropValue::u8(4));
  const b::ConfigBlock reordered = laid_out({{"BitCount", 3}, {"StartBit", 40}});
  const b::ConfigBlock shorter = laid_out({{"BitCount", 5}});
  const b::ConfigBlock other_key_there = laid_out({{"ParB", 1}, {"Name", 2}, {"BitCount", 6}, {"StartBit", 41}});

  const struct {
    const char* name;
    const b::ConfigBlock* block;
    std::uint64_t start_bit;
    std::string text;
    double par_a;
  } cases[] = {
      {"schema layout", &signal, 7, "speed", 0.5},
      {"same layout again", &other_signal, 12, "", 0.0},
      {"reordered by hand", &reordered, 40, "", 0.0},
      {"schema layout after the reordered one", &signal, 7, "speed", 0.5},
      {"without the property", &shorter, 0, "", 0.0},
      {"another key where it was found", &other_key_there, 41, "", 0.0},
      {"another kind", &message, 0, "frame", 0.0},
      {"the first kind once more", &signal, 7, "speed", 0.5},
      {"without the property once more", &shorter, 0, "", 0.0},
  };
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : cases) {
      EXPECT_EQ(reads::number<"StartBit">(*c.block), c.start_bit) << c.name;
      EXPECT_EQ(reads::number<"startbit">(*c.block), reads::number(*c.block, "StartBit")) << c.name;
      EXPECT_EQ(reads::text<"Name">(*c.block), c.text) << c.name;
      EXPECT_EQ(reads::real<"ParA">(*c.block), c.par_a) << c.name;
      EXPECT_EQ(reads::number<"DLC">(*c.block), reads::number(*c.block, "DLC")) << c.name;
      EXPECT_EQ(reads::number<"BitCount">(*c.block), reads::number(*c.block, "BitCount")) << c.name;
    }
  }
  EXPECT_EQ(reads::number<"DLC">(message), 4u);
  EXPECT_EQ(reads::number<"BitCount">(other_key_there), 6u);
}

}  // namespace
