// Signal blocks (database signals and the readers of internal parameters),
// internal-parameter blocks and LIN message blocks.

#include <algorithm>
#include <utility>

#include "fenwyr_files/export/selection.hpp"
#include "haldora_config/build/blocks.hpp"

namespace haldora_config::build {

namespace blocks = zvd::blocks;
using blocks::PropValue;
using rx::PropWrite;

namespace {

constexpr std::uint16_t kCanSignalVersion = 2;
constexpr std::uint16_t kInternalParameterVersion = 2;
constexpr std::uint16_t kLinMessageVersion = 1;


}  // namespace

// Writes into a block the caller owns and pushes nothing. The byte order goes into "Endian"
// unchanged, so the caller must already use the block's coding, where database_signal_block writes
// 1 for Intel and 0 otherwise.
Result<> set_signal_props(blocks::ConfigBlock& block, std::string_view name, std::uint16_t start_bit,
                          std::uint16_t bit_count, std::uint8_t byte_order, const SignalConversion& conversion) {
  return rx::set_props(block, {{"StartBit", PropValue::u16(start_bit)},
                               {"BitCount", PropValue::u32(bit_count)},
                               {"Endian", PropValue::u8(byte_order)},
                               {"DefaultValue", PropValue::f32(0.0f)},
                               {"ParA", PropValue::f64(conversion.par_a)},
                               {"ParB", PropValue::f64(conversion.par_b)},
                               {"SignalType", PropValue::u8(conversion.signal_type)},
                               {"Name", PropValue::text(std::string(name))},
                               {"NameSize", rx::text_size(name)}});
}

std::uint8_t signal_type_of(dbc::model::DbcValueType type) {
  using dbc::model::DbcValueType;
  // IEEEDouble, ASCII and BYTES share code 3, so the three cannot be told apart from the block.
  // The switch has no default case, and a value outside the enumerators falls through to 0 below.
  switch (type) {
    case DbcValueType::Unsigned: return 0;
    case DbcValueType::Signed: return 1;
    case DbcValueType::IEEEFloat: return 2;
    case DbcValueType::IEEEDouble:
    case DbcValueType::ASCII:
    case DbcValueType::BYTES: return 3;
  }
  return 0;
}

// A null signal is allowed and still gives a block, with just "InputUID" and "DefaultValue"
// written here. can_signal_condition relies on this for raw signals and for names it cannot find.
// The caller gets the position and adds "InputType" and "MessageUID" itself.
Result<std::size_t> database_signal_block(BuildContext& context, const dbc::model::DbcSignal* signal) {
  auto position = rx::push_new_block(context, kind::kCanSignal, kCanSignalVersion);
  if (!position) return position;
  std::vector<PropWrite> writes{{"InputUID", PropValue::u16(0)}, {"DefaultValue", PropValue::f32(0.0f)}};
  if (signal) {
    // The block holds one factor and one offset, so the conversion is reduced to its linear part:
    // the factor becomes "ParA" and the offset "ParB".
    const auto [factor, offset] = fenwyr_files::export_::linear_part(signal->Conversion);
    writes.push_back({"StartBit", PropValue::u16(signal->StartBit)});
    writes.push_back({"BitCount", PropValue::u32(signal->BitCount)});
    writes.push_back({"Endian", PropValue::u8(signal->ByteOrder == dbc::model::DbcByteOrder::Intel ? 1 : 0)});
    writes.push_back({"ParA", PropValue::f64(factor)});
    writes.push_back({"ParB", PropValue::f64(offset)});
    writes.push_back({"SignalType", PropValue::u8(signal_type_of(signal->ValueType))});
    // The model keeps "NameSize" equal to the name's UTF-16 length.
    writes.push_back({"Name", PropValue::text(signal->Name)});
  }
  // The block is already in the context, so it is filled in place through its position. The same
  // position indexes context.uids, which is how callers get its UID.
  if (auto r = rx::set_props(context.blocks[*position], std::move(writes)); !r) return std::unexpected(r.error());
  return position;
}

// The channel's own input_uid says which input the parameter reads. It is copied as it stands, so
// it must be set before this call.
Result<std::size_t> internal_parameter_block(BuildContext& context, const InternalParameterChannel& channel) {
  auto position = rx::push_new_block(context, kind::kInternalParameter, kInternalParameterVersion);
  if (!position) return position;
  if (auto r = rx::set_props(context.blocks[*position], {{"Parameter_Type", PropValue::u8(channel.parameter_type)},
                                                         {"SamplingRate", PropValue::u16(channel.sampling_rate)},
                                                         {"Value_Type", PropValue::u8(channel.value_type)},
                                                         {"InputUID", PropValue::u16(channel.input_uid)}});
      !r) {
    return std::unexpected(r.error());
  }
  return position;
}

// Makes a pair of blocks: the parameter, then a signal that reads it and belongs to the message
// given by message_uid. The parameter must come first because the signal refers to it by UID.
Result<std::size_t> internal_parameter_channel(BuildContext& context, const InternalParameterChannel& channel,
                                               std::uint16_t message_uid) {
  auto parameter = internal_parameter_block(context, channel);
  if (!parameter) return parameter;
  const std::uint16_t parameter_uid = context.uids[*parameter];
  auto signal = rx::push_new_block(context, kind::kCanSignal, kCanSignalVersion);
  if (!signal) return std::unexpected(std::move(signal.error()));
  // "InputType" is 0 here, where signals read from a CAN message by a trigger get 1. A factor of 1
  // and an offset of 0 leave the value unscaled: a raw 37 stays 37. "Endian" 1 is the code
  // database signals use for Intel order.
  if (auto r = rx::set_props(context.blocks[*signal], {{"InputType", PropValue::u8(0)},
                                                       {"BitCount", PropValue::u32(channel.bit_count)},
                                                       {"Endian", PropValue::u8(1)},
                                                       {"InputUID", PropValue::u16(parameter_uid)},
                                                       {"MessageUID", PropValue::u16(message_uid)},
                                                       {"Name", PropValue::text(channel.name)},
                                                       {"NameSize", rx::text_size(channel.name)},
                                                       {"ParA", PropValue::f64(1.0)},
                                                       {"ParB", PropValue::f64(0.0)},
                                                       {"SignalType", PropValue::u8(0)},
                                                       {"StartBit", PropValue::u16(channel.start_bit)}});
      !r) {
    return std::unexpected(r.error());
  }
  // The position returned is the parameter's; the signal's is not passed on, and a caller that
  // needs the signal has to find it in the context.
  return parameter;
}

// Pushes the block first and fills it by position. The identifier range, the response setting and
// the schedule values are copied from the message unchanged.
Result<std::size_t> lin_message_block(BuildContext& context, const LinMessage& message) {
  auto position = rx::push_new_block(context, kind::kLinMessage, kLinMessageVersion);
  if (!position) return position;
  const std::size_t dlc = message.dlc;
  // The list is exactly dlc bytes long whatever the message carries. With a dlc of 8 and 3 data
  // bytes, the last five stay 0; with a dlc of 2 and 4 data bytes, the last two are dropped.
  blocks::ValueList data(dlc, PropValue::u8(0));
  // In compat mode the message's bytes are not copied, so the list keeps its length but holds
  // zeros.
  if (!context.compat) {
    const std::size_t n = std::min(dlc, message.data.size());
    for (std::size_t i = 0; i < n; ++i) data[i] = PropValue::u8(message.data[i]);
  }
  // A message without a name is written with an empty one, and "Name" and "NameSize" are both
  // taken from this same string so that they agree.
  const std::string name = message.name.value_or("");
  // The list before the count that counts it: the count is what stands.
  if (auto r = rx::set_props(context.blocks[*position], {{"MessageIdentStart", PropValue::u8(message.ident_start)},
                                                         {"MessageIdentEnd", PropValue::u8(message.ident_end)},
                                                         {"Respond", PropValue::u8(message.respond)},
                                                         {"DefaultHex", PropValue::list(std::move(data))},
                                                         {"DLC", PropValue::u8(message.dlc)},
                                                         {"Delay", PropValue::u16(message.delay)},
                                                         {"ScheduleTablePosition",
                                                          PropValue::u16(message.schedule_position)},
                                                         {"InputUID", PropValue::u16(message.input_uid)},
                                                         {"Name", PropValue::text(name)},
                                                         {"NameSize", rx::text_size(name)}});
      !r) {
    return std::unexpected(r.error());
  }
  return position;
}

}  // namespace haldora_config::build
