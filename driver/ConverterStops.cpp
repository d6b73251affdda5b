/*
 * Each stop goes through Fail, which joins the parts and hands them to ShowUsage, so control does
 * not come back from an error. The two Check functions return when there is nothing to report, and
 * the builder's Fault is looked at before a null writer or a status, because it names the cause
 * more exactly.
 */
#include "driver/ConverterStops.h"

#include "driver/CommandLine.h"

namespace quombix {

[[noreturn]] void Fail(std::initializer_list<std::string_view> parts) {
  ShowUsage(Concat(parts).view());
}

[[noreturn]] void NoMemory() { Fail({"Not enough memory."}); }

void CheckBuilder(const TphWriter& builder) {
  // No case needs a break: Fail does not return, so none runs into the next.
  switch (builder.Fault) {
    case WriterFault::None:
      return;
    case WriterFault::WorkStream:
      Fail({"Unable to write work stream."});
    case WriterFault::Output:
      Fail({"Unable to write output file ", TargetName.view(), "."});
    case WriterFault::TopicTooLarge:
      Fail({"Topic ", Decimal(builder.FaultTopic).view(), " is too large for a TPH file."});
    case WriterFault::FileTooLarge:
      Fail({"Output file ", TargetName.view(), " would exceed 16 MiB."});
    case WriterFault::TooManyTopics:
      Fail({"Too many topics for a TPH file."});
    case WriterFault::TooManyIndexEntries:
      Fail({"Too many index entries for a TPH file."});
  }
}

TphTopicWriter* NewTopicOrStop(TphWriter& builder, std::uint16_t number) {
  TphTopicWriter* writer = builder.NewTopic(number, 0);
  CheckBuilder(builder);
  if (writer == nullptr) NoMemory();
  return writer;
}

void CheckIndex(IndexStatus status, const TphWriter& builder) {
  CheckBuilder(builder);
  // NoWriter without a fault also lands here, as a lack of memory.
  if (status != IndexStatus::Done) NoMemory();
}

}  // namespace quombix
