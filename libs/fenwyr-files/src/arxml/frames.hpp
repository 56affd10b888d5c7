#pragma once
// Frames, PDUs and signals of the ARXML import: one cluster's frame
// triggerings into a DbcDatabase. Problems become warnings in the context.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "arxml/xml_util.hpp"
#include "dbc/model.hpp"

namespace fenwyr_files::arxml {

// Where the content of one PDU lands in the frame.
struct PduPlacement {
  std::optional<std::uint64_t> multiplexer;  // its signals depend on this value
  std::int64_t start_bit = 0;                // from bit 0 of byte 0 upward
  std::uint32_t depth = 0;
};

// PDUs nested deeper than this are not walked.
inline constexpr std::uint32_t kMaxPduDepth = 8;
// PDU visits allowed per frame: nested multiplexed PDUs that refer to each
// other many times over would otherwise multiply the walk without bound.
inline constexpr std::size_t kMaxPduVisitsPerFrame = 10000;

// The signal every imported signal starts from: identity formula, Intel,
// unsigned, standard.
dbc::model::DbcSignal plain_signal(std::string name);

// Adds a value description, first text per value wins.
void add_value_description(dbc::model::DbcSignal& s, double value, std::string text);

void import_signal_mapping(ArxmlContext& ctx, std::vector<dbc::model::DbcSignal>& signals, Element mapping,
                           const PduPlacement& placement);
Element find_props_reference(const ArxmlContext& ctx, std::initializer_list<Element> props, std::string_view ref);
std::optional<std::string> display_unit(Element unit);
std::vector<Element> compu_scales(Element method, std::string_view direction);
std::pair<double, double> rational_coefficients(ArxmlContext& ctx, Element coeffs, std::string_view signal,
                                                std::string_view method);
std::optional<std::vector<double>> coefficient_values(Element coeffs, std::string_view name);

// Per-frame walk state shared by the PDU readers.
struct FrameWalk {
  std::string frame_name;
  std::size_t visits_left = kMaxPduVisitsPerFrame;
  bool budget_warned = false;
};

dbc::model::DbcDatabase import_frame_triggerings(ArxmlContext& ctx, const std::vector<Element>& triggerings,
                                                 bool j1939);
void import_pdu(ArxmlContext& ctx, std::vector<dbc::model::DbcSignal>& signals, Element pdu,
                const PduPlacement& placement, FrameWalk& frame);
void import_multiplexed_pdu(ArxmlContext& ctx, std::vector<dbc::model::DbcSignal>& signals, Element pdu,
                            const PduPlacement& placement, FrameWalk& frame);
void import_container_pdu(ArxmlContext& ctx, std::vector<dbc::model::DbcSignal>& signals, Element pdu,
                          const PduPlacement& placement, FrameWalk& frame);

// Decimal text of a 128-bit integer.
std::string int128_text(Int128 v);

// Bit positions and offsets read from the document. Integers saturate at 128
// bits, so a long digit string would overflow the placement arithmetic; no
// PDU comes near 2^32 bits, and bounding every position there keeps the start
// bits of nine nested levels far inside 64 bits. Callers check before they
// compute and skip what lies outside with a warning.
inline constexpr Int128 kMaxBitPosition = 0xFFFFFFFF;
inline bool bit_position_in_range(Int128 v) { return v >= -kMaxBitPosition && v <= kMaxBitPosition; }

}  // namespace fenwyr_files::arxml
