#pragma once
// A help source: one UTF-8 CommonMark file that describes a whole TPH help
// file. This is what the reader learns from it and what the builder needs:
// the file's settings from the front matter, every topic's heading (number,
// id, title, keywords) and, topic by topic, the laid-out text.
//
// Text here is already in the help file's code page; a topic's text is the
// byte code of a TPH topic (rows ended by 0x00, a fixed row's leading space,
// 0x05 emphasis switches, 0x02 around a link's text), and the link targets
// in the order of their links.

#include <cstdint>
#include <string>
#include <vector>

#include "document/CodePage.h"

namespace quombix::helpsource {

// A message about the source, at a line and column (both from 1; 0 when the
// message belongs to the whole file).
struct SourceMessage {
  std::uint32_t Line = 0;
  std::uint32_t Column = 0;
  bool Error = true;  // false: a warning
  std::string Text;   // UTF-8
};

struct BuildOptions {
  document::CodePage Page = document::CodePage::Cp437;
  bool PageGiven = false;  // the command line chose the code page: the front matter's is ignored
  bool Replace = false;    // a character the code page lacks becomes "?" with a warning
  std::string DefaultTitle;  // the file title when the front matter gives none (bytes)
};

struct FrontMatter {
  std::string Title;                 // code page bytes; empty: the default
  std::uint8_t Width = 78;           // the help window's width in columns
  document::CodePage Page = document::CodePage::Cp437;
  std::string Main;                  // id of the main topic; empty: the first topic
  std::uint32_t TitleLine = 0;       // the lines of title and main, for messages
  std::uint32_t MainLine = 0;
  bool IndexTopic = false;           // add a topic that lists every keyword
  bool TitleRows = true;             // each topic's text opens with its title, emphasised
};

struct KeywordEntry {
  std::string Name;   // code page bytes
  std::string Title;  // the entry's own title; empty: none
};

struct TopicHeading {
  std::uint32_t Line = 0;
  std::uint32_t Column = 0;
  std::string Id;
  std::uint16_t Number = 0;
  std::string Title;                   // code page bytes
  std::vector<KeywordEntry> Keywords;  // in the order given
};

struct TopicText {
  std::string Bytes;
  std::vector<std::uint16_t> Targets;
};

// How deep blocks (quotes, lists) and inline mark-up (emphasis, links) may
// nest in one another.
constexpr std::size_t MaxNesting = 100;

// The most messages kept; the reading stops at that many errors.
constexpr std::size_t MaxMessages = 200;

}  // namespace quombix::helpsource
