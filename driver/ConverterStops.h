#pragma once
// The converter's error stops: each shows its message with the usage text
// and ends the run (ShowUsage), or returns when there is nothing to report.

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "driver/IndexTopic.h"
#include "writer/TphWriter.h"

namespace quombix {

// The parts joined, as the error message.
[[noreturn]] void Fail(std::initializer_list<std::string_view> parts);
[[noreturn]] void NoMemory();
// Stops with the message for the builder's fault, if it has one.
void CheckBuilder(const TphWriter& builder);
// The builder's NewTopic, or a stop: its fault's message, else no memory.
TphTopicWriter* NewTopicOrStop(TphWriter& builder, std::uint16_t number);
// Stops for the builder's fault, else for an index entry that could not be added.
void CheckIndex(IndexStatus status, const TphWriter& builder);

}  // namespace quombix
