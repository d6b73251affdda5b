#pragma once
// A help file opened for reading, whatever its format: what is known of the
// whole file up front, and its topics read one at a time into the model, so
// that no command holds more than one topic. Each reader (POPHELP, TPH)
// implements this; every qhelp command and every exporter uses only this.

#include <cstdint>
#include <string>
#include <vector>

#include "document/Topic.h"

namespace quombix::document {

enum class Format : std::uint8_t { Pophelp, Tph };

struct IndexEntry {
  std::string Name;           // the file's bytes
  std::uint16_t Target = 0;   // topic number
};

struct DocumentInfo {
  Format Kind = Format::Tph;
  std::string FileName;                 // as the user gave it (host spelling, UTF-8)
  std::string Title;                    // the file's own title (TPH titles record); empty: none
  std::uint64_t FileSize = 0;           // bytes
  std::uint16_t MainTopic = 0;          // 0: the file names none
  std::uint8_t Width = 0;               // help window width in columns; 0: not given
  std::vector<std::uint16_t> Topics;    // ascending numbers of the topics that have text
  std::vector<IndexEntry> Index;        // index entries or keywords, in file order
  // Each keyword's own title (TPH), by Index's order; empty when the file
  // gives entries no titles.
  std::vector<std::string> IndexTitles;
};

class HelpDocument {
 public:
  virtual ~HelpDocument() = default;
  virtual const DocumentInfo& Info() const = 0;
  // Reads topic `number` into `topic` (replacing what it held). false when
  // the file has no such topic or its text cannot be read or decoded; the
  // reader then says why in LastError.
  [[nodiscard]] virtual bool ReadTopic(std::uint16_t number, Topic& topic) = 0;
  virtual const std::string& LastError() const = 0;

  // Topics whose text is one record of the file (aliases, which the formats
  // allow) have the same key, topics with records of their own keys of
  // their own, so that a reader of many topics can take a shared record
  // once. By default every topic has a record of its own.
  virtual std::uint64_t RecordKey(std::uint16_t number) { return number; }
  // Reads only what sets a topic apart from the others of its record: its
  // number, title and keywords (size, paragraphs and links stay empty).
  // false when the file has no such topic. By default the whole topic.
  [[nodiscard]] virtual bool ReadHead(std::uint16_t number, Topic& topic) { return ReadTopic(number, topic); }
};

}  // namespace quombix::document
