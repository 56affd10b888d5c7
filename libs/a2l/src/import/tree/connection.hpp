#pragma once
// Shared by the connection builders and the item import.
#include <string>

#include "a2l/import/tree.hpp"

namespace a2l::import::tree {

void log_message(MessageLog& log, grobuf::records::ErrorType type, std::string message);

}  // namespace a2l::import::tree
