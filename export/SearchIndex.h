#pragma once
// The index behind a site's search page, written as search-index.js: a
// script that only assigns one literal to `helpSearchIndex` (the page loads
// it with <script src>, which works from file:// where reading a data file
// does not). It holds, per topic, its page, title and a short excerpt, and
// per folded word (SearchWords) the topics that have it: no full texts, so
// it stays well under the size of the texts it indexes.
//
//   helpSearchIndex = {
//     "files": [{"name": NAME, "folder": "" or "FOLDER/", "count": TOPICS}],
//     "numbers": CODED,   topic numbers; each file's topics follow the last
//                         file's, their numbers as steps from 0 each time
//     "titles": TEXT, "excerpts": TEXT,   one line per topic
//     "words": TEXT,      folded words, sorted by code point, each followed
//                         by a blank
//     "postings": TEXT    for each word, in that order, its CODED list and a
//                         blank: (step from the previous topic of that word,
//                         the first from -1) * 4 + weight, the weight 3 when
//                         the word is in the title, else 0, 1 or 2 for
//                         once, twice, three times or more
//   };
//
// Lists are long strings rather than arrays, which a browser reads several
// times faster (a 20,000-topic index in about a third of the time).
// A topic's page is FOLDER + "topic-" + number + ".html". A CODED list is
// numbers of 5-bit digits, most significant first, each digit one character
// of kDigits: the value of a last digit, 32 more for the digits before it.
// Every string is escaped for script text, so no help text can end the
// script or become code.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "export/ExportWriter.h"

namespace quombix::exporting {

class SearchIndex {
 public:
  static constexpr const char* kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  // Characters of an excerpt, about (it ends at a word): a third of the
  // topic's text within these bounds, so that short topics do not make the
  // index as large as their texts.
  static constexpr std::size_t kExcerptLeast = 60;
  static constexpr std::size_t kExcerptMost = 120;

  SearchIndex() = default;
  SearchIndex(const SearchIndex&) = delete;
  SearchIndex& operator=(const SearchIndex&) = delete;

  // The next topics are those of the file `name` (UTF-8, as shown), whose
  // pages are in `folder` ("" or ending in "/").
  void BeginFile(std::string_view name, std::string_view folder);
  // A topic of that file, in ascending order of number: its title and its
  // text (UTF-8, paragraphs separated by an empty line).
  void AddTopic(std::uint16_t number, std::string_view title, std::string_view text);

  std::size_t Topics() const { return topics_; }
  // search-index.js, into the file the writer has begun.
  void Write(ExportWriter& writer) const;

 private:
  struct File {
    std::string Name;
    std::string Folder;
    std::uint32_t Count = 0;
  };
  struct Postings {
    std::string Coded;
    std::uint32_t Next = 0;  // the topic after the last one coded
    // While a topic is added: the topic after it, and what it has of the word.
    std::uint32_t Seen = 0;
    std::uint8_t Count = 0;  // in the text, up to 3
    bool InTitle = false;
  };

  static void Code(std::string& out, std::uint32_t value);
  static void Excerpt(std::string& out, std::string_view title, std::string_view text);
  static void WriteLarge(ExportWriter& writer, std::string_view text);

  std::vector<File> files_;
  std::string numbers_;
  std::uint32_t lastNumber_ = 0;
  std::uint32_t topics_ = 0;
  // Already as they are written: escaped for script text, each ended by an
  // escaped line end, so they take no more memory than in the file.
  std::string titles_;
  std::string excerpts_;
  std::unordered_map<std::string, Postings> words_;
  // Scratch for AddTopic.
  std::string folded_, key_, excerpt_;
  std::vector<Postings*> touched_;
};

}  // namespace quombix::exporting
