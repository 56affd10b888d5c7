#pragma once
// The custom interface: the messages the logger sends by itself on its CAN
// buses (output rows, possibly chained, with what fills them) and the
// messages of its internal parameters; and the closing step that fills the
// output messages set aside during the walk.

#include <cstddef>
#include <vector>

#include "haldora_config/build.hpp"
#include "haldora_config/build/context.hpp"
#include "haldora_model/project.hpp"

namespace haldora_config::build {

using haldora_model::buses::custom::InternalParameterMessage;
using haldora_model::project::ParameterGroup;

// The project keeps the internal values copied into an output message as
// parameter groups; the builders take them as internal-parameter messages.
InternalParameterMessage internal_message_of(const ParameterGroup& group);
ParameterGroup parameter_group_of(const InternalParameterMessage& message);

// The blocks of the custom interface at `position` of the project's
// interfaces: its output rows bus by bus (the rows' UIDs written back, keys
// of rows built on no bus renumbered when shared, contents following their
// rows), its triggered and internal-parameter messages, and the streaming
// and logging of clock and temperature parameters. Output messages with
// mappings or a gateway input are set aside in the context.
Result<> custom_interface_step(BuildContext& context, Project& project, std::size_t position);

// The output messages set aside: their gateway inputs, then per mapping its
// source block (shared between mappings of the same CAN signal), the output
// signal and the message's USB copy. A mapping whose logger input has no
// block: MissingLinkedChannel.
Result<> custom_output_content(BuildContext& context);

}  // namespace haldora_config::build
