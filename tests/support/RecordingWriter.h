#pragma once
// A topic writer that records the calls made on it, for translation tests.
// Each call becomes one token: T(text), L(text), X(text,target), F (fixed
// lines toggled), E (emphasis toggled).

#include <string>
#include <vector>

#include "writer/TopicWriter.h"

namespace quombix::test {

class RecordingWriter : public TopicWriter {
 public:
  RecordingWriter() : TopicWriter(0) {}
  std::uint16_t ReadLine(std::uint8_t*, std::uint16_t) override { return 0; }
  bool HasText() override { return false; }
  void WriteText(const PString& s) override { Calls.push_back("T(" + std::string(s.view()) + ")"); }
  void WriteLine(const PString& s) override { Calls.push_back("L(" + std::string(s.view()) + ")"); }
  void WriteXref(const PString& text, std::uint16_t target) override {
    Calls.push_back("X(" + std::string(text.view()) + "," + std::to_string(target) + ")");
  }
  void ParagraphBreak() override { Calls.push_back("P"); }
  void ToggleFixedLines() override {
    TopicWriter::ToggleFixedLines();
    Calls.push_back("F");
  }
  void ToggleEmphasis() override {
    TopicWriter::ToggleEmphasis();
    Calls.push_back("E");
  }
  std::string Joined() const {
    std::string all;
    for (const auto& c : Calls) all += (all.empty() ? "" : " ") + c;
    return all;
  }
  std::vector<std::string> Calls;
};

}  // namespace quombix::test
