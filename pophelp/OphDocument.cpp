#include "pophelp/OphDocument.h"

#include <unordered_map>

#include "source/ConstructStatus.h"

namespace quombix::pophelp {
namespace {

std::string OpenFailure(std::uint16_t status) {
  switch (status) {
    case StatusNoMemory:
      return "not enough memory";
    case StatusNotOph:
      return "not a POPHELP help file";
    case 100:
      return "the file is too short for its header and tables";
    default:
      return "cannot read the file (error " + std::to_string(status) + ")";
  }
}

std::string AsString(const PString& s) { return std::string(s.view()); }

}  // namespace

std::unique_ptr<OphDocument> OphDocument::Open(platform::FileHandle handle, const std::string& fileName,
                                               std::string& error) {
  std::int64_t size = 0;
  (void)platform::GetFileSize(handle, size);
  std::unique_ptr<OphDocument> document(new OphDocument());
  OphHelpFile* source = OphHelpFile::CreateFromHandle(handle);
  if (source == nullptr) {
    error = OpenFailure(ConstructStatus);
    return nullptr;
  }
  document->source_ = source;
  document::DocumentInfo& info = document->info_;
  info.Kind = document::Format::Pophelp;
  info.FileName = fileName;
  info.FileSize = static_cast<std::uint64_t>(size);
  info.Width = source->TextWidth();
  document->present_.assign(std::size_t(source->TopicCount()) + 1, false);
  // Whether a long text decodes to no more than 65535 bytes only decoding
  // tells: done once for the topics that share the text.
  std::unordered_map<std::uint64_t, bool> decodes;
  for (std::uint32_t t = 1; t <= source->TopicCount(); ++t) {
    auto topic = static_cast<std::uint16_t>(t);
    // A topic whose text cannot be loaded stays listed (its reading fails
    // and says why) but, as in the conversion, no link leads to it.
    if (source->TopicPresent(topic)) info.Topics.push_back(topic);
    std::uint32_t offset = 0;
    std::uint16_t compressed = 0;
    bool loadable = false;
    if (source->TextExtent(topic, offset, compressed) == 0 && offset != OphHelpFile::NoText &&
        2u * compressed > OphHelpFile::MaxTextLength) {
      auto [known, added] = decodes.try_emplace(document->RecordKey(topic));
      if (added) known->second = source->TopicLoadable(topic);
      loadable = known->second;
    } else {
      loadable = source->TopicLoadable(topic);
    }
    if (loadable) document->present_[t] = true;
  }
  for (std::uint32_t k = 1; k <= source->IndexCount(); ++k) {
    auto entry = static_cast<std::uint16_t>(k);
    info.Index.push_back({AsString(source->IndexEntryName(entry)), source->IndexEntryTopic(entry)});
  }
  return document;
}

OphDocument::~OphDocument() { delete source_; }

bool OphDocument::Load(std::uint16_t number) {
  // Cleared before loading, so that a failure does not leave the previous topic's facts behind.
  facts_ = ConversionFacts{};
  std::uint16_t status = source_->LoadTopic(number);
  if (status != 0) {
    if (status == StatusNoText) {
      error_ = "the file has no topic " + std::to_string(number);
    } else if (status == StatusTextTooLong) {
      error_ = "its decoded text would be longer than 65535 bytes";
    } else if (status == StatusReadClass + 100) {
      error_ = "its text lies past the end of the file";
    } else {
      // The remainder drops the read class and leaves the error number within it.
      error_ = "its text cannot be read (error " + std::to_string(status % StatusReadClass) + ")";
    }
    return false;
  }
  return true;
}

bool OphDocument::Examine(std::uint16_t number, ConvertedTextSink* sink) {
  if (!Load(number)) return false;
  WalkTopic(source_->TopicText(), source_->TextLength(), present_, nullptr, facts_, sink);
  return true;
}

std::uint64_t OphDocument::RecordKey(std::uint16_t number) {
  std::uint32_t offset = 0;
  std::uint16_t size = 0;
  if (source_->TextExtent(number, offset, size) != 0 || offset == OphHelpFile::NoText) {
    return (std::uint64_t{1} << 48) | number;  // above every offset and size
  }
  return (std::uint64_t{offset} << 16) | size;
}

void OphDocument::SetHead(std::uint16_t number, document::Topic& topic) const {
  topic = document::Topic{};
  topic.Number = number;
  PString name;
  (void)source_->TopicName(number, name);
  topic.Title = AsString(name);
  if (!name.empty() && source_->TopicIndexed(number)) topic.Keywords.push_back(topic.Title);
}

bool OphDocument::ReadHead(std::uint16_t number, document::Topic& topic) {
  SetHead(number, topic);
  if (source_->TopicPresent(number)) return true;
  error_ = "the file has no topic " + std::to_string(number);
  return false;
}

bool OphDocument::ReadTopic(std::uint16_t number, document::Topic& topic) {
  topic = document::Topic{};
  topic.Number = number;
  if (!Load(number)) return false;
  SetHead(number, topic);
  topic.Size = source_->TextLength();
  document::TopicBuilder builder(topic);
  WalkTopic(source_->TopicText(), source_->TextLength(), present_, &builder, facts_);
  return true;
}

}  // namespace quombix::pophelp
