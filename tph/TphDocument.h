#pragma once
// A TPH file read through the document model: a topic's keywords are those
// of the keyword index that lead to it, its title the first of them.

#include <memory>
#include <string>
#include <vector>

#include "document/HelpDocument.h"
#include "tph/TphFile.h"

namespace quombix::tph {

class TphDocument final : public document::HelpDocument {
 public:
  // Takes over handle, an open file that starts with the TPH stamp. nullptr
  // when it cannot be read as a TPH file; error then says why.
  static std::unique_ptr<TphDocument> Open(platform::FileHandle handle, const std::string& fileName,
                                           std::string& error);

  const document::DocumentInfo& Info() const override { return info_; }
  [[nodiscard]] bool ReadTopic(std::uint16_t number, document::Topic& topic) override;
  const std::string& LastError() const override { return error_; }
  // The slot's offset: the topics of one text record share it.
  std::uint64_t RecordKey(std::uint16_t number) override { return file_->Slot(number); }
  [[nodiscard]] bool ReadHead(std::uint16_t number, document::Topic& topic) override;

  TphFile& File() { return *file_; }
  // The records of the topic read last, until the next read.
  const TopicRecords& Records() const { return records_; }

 private:
  TphDocument() = default;
  void SetHead(std::uint16_t number, document::Topic& topic) const;
  std::unique_ptr<TphFile> file_;
  document::DocumentInfo info_;
  // (topic, keyword number) pairs sorted by topic, for a topic's keywords.
  std::vector<std::pair<std::uint16_t, std::uint32_t>> byTopic_;
  TopicRecords records_;
  std::string error_;
};

// Fills topic's paragraphs and links from a TPH topic text and its
// cross-reference targets; the file tells which targets it holds.
void BuildTopic(const TopicRecords& records, const TphFile& file, document::Topic& topic);

}  // namespace quombix::tph
