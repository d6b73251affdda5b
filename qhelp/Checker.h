#pragma once
// The rules of `qhelp check`, for both formats: what is broken in the file
// (errors), and what the Free Pascal IDE cannot load or what a conversion
// would change or refuse (warnings). The limits are the readers', the
// converter's and the TPH format's own.
//
// Problems are reported as they are found, topic by topic, so that a check
// holds one topic at a time however many problems a file has.

#include <cstdint>
#include <string>

#include "document/CodePage.h"
#include "document/HelpDocument.h"

namespace quombix::qhelp {

struct Problem {
  bool Error = true;           // false: a warning
  bool InTopic = false;        // the problem belongs to topic Topic, not to the file
  std::uint16_t Topic = 0;
  std::string Message;         // UTF-8
};

class ProblemSink {
 public:
  virtual void Report(const Problem& problem) = 0;

 protected:
  ~ProblemSink() = default;
};

// What one pass over the topics also learnt, for `info`. A record (a
// topic's text) that several topics share (aliases) is read and counted once.
struct CheckSummary {
  std::uint32_t Errors = 0;
  std::uint32_t Warnings = 0;
  std::uint32_t TopicsRead = 0;       // topics whose record could be read
  std::uint32_t RecordsRead = 0;      // the distinct records among them
  std::uint32_t SharedTopics = 0;     // topics that share a record with another
  std::uint32_t SharedRecords = 0;    // the records they share
  std::uint16_t LongestTopic = 0;     // its number (the first of its record's)
  std::uint32_t LongestLength = 0;    // bytes of its text
  std::uint64_t TextBytes = 0;        // decoded text of the records read
  std::uint64_t Links = 0;            // links in the records read
};

// Checks the whole document; page renders file bytes in messages.
CheckSummary CheckDocument(document::HelpDocument& document, document::CodePage page, ProblemSink& sink);

}  // namespace quombix::qhelp
