#pragma once
// A POPHELP file read through the document model. Topics read as the
// converter would write them (see OphMarkup.h); a topic's title is its name,
// its keyword the name when the name is indexed.

#include <memory>
#include <string>
#include <vector>

#include "document/HelpDocument.h"
#include "platform/FileSystem.h"
#include "pophelp/OphMarkup.h"
#include "source/OphHelpFile.h"

namespace quombix::pophelp {

class OphDocument final : public document::HelpDocument {
 public:
  // Takes over handle, an open file that starts with "OPH1". nullptr when
  // its tables cannot be read; error then says why.
  static std::unique_ptr<OphDocument> Open(platform::FileHandle handle, const std::string& fileName,
                                           std::string& error);
  ~OphDocument() override;

  const document::DocumentInfo& Info() const override { return info_; }
  [[nodiscard]] bool ReadTopic(std::uint16_t number, document::Topic& topic) override;
  const std::string& LastError() const override { return error_; }
  // The topic's compressed text, where it lies and its size: topics with the
  // same bytes share it. A topic without a readable entry has a key of its own.
  std::uint64_t RecordKey(std::uint16_t number) override;
  [[nodiscard]] bool ReadHead(std::uint16_t number, document::Topic& topic) override;

  // Reads the topic for Facts() and SourceText() only, without the model
  // (what the check needs, at a fraction of the cost).
  // sink, when given, receives the converted text's bytes.
  [[nodiscard]] bool Examine(std::uint16_t number, ConvertedTextSink* sink = nullptr);

  OphHelpFile& Source() { return *source_; }
  // What the conversion does with the topic read last.
  const ConversionFacts& Facts() const { return facts_; }
  // The decoded text of the topic read last (its mark-up), until the next read.
  const std::uint8_t* SourceText() const { return source_->TopicText(); }
  std::uint32_t SourceLength() const { return source_->TextLength(); }
  // Source topic numbers whose text can be loaded (the topics a conversion
  // keeps), as a table by number.
  const std::vector<bool>& Present() const { return present_; }

 private:
  OphDocument() = default;
  bool Load(std::uint16_t number);
  void SetHead(std::uint16_t number, document::Topic& topic) const;
  OphHelpFile* source_ = nullptr;  // owned
  document::DocumentInfo info_;
  std::vector<bool> present_;
  ConversionFacts facts_;
  std::string error_;
};

}  // namespace quombix::pophelp
