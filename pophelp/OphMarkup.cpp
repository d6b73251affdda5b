#include "pophelp/OphMarkup.h"

#include <string>
#include <string_view>

#include "driver/TranslateTopic.h"
#include "writer/TphFormat.h"

namespace quombix::pophelp {
namespace {

constexpr std::uint8_t XrefCode = 4;
constexpr std::uint8_t XrefText = 5;
constexpr std::uint8_t LiteralCode = 6;
constexpr std::uint8_t LineEnd = 13;

// Codes that link texts, literals and index names show as a caret and a letter: 0 as ^@, 1 as ^A,
// 2 as ^B, 5 as ^E.
bool IsTargetCode(std::uint8_t c) { return c == 0 || c == 1 || c == 2 || c == 5; }

// The topic writer's side of the translation: which bytes it writes, and the
// events they stand for.
class Emitter {
 public:
  Emitter(document::TopicBuilder* builder, ConversionFacts& facts, ConvertedTextSink* sink)
      : builder_(builder), facts_(facts), sink_(sink) {}

  void Text(std::string_view s) {
    if (s.empty()) return;
    for (char ch : s) {
      auto c = static_cast<unsigned char>(ch);
      if (c < 0x20) ++facts_.LowBytes[c];
    }
    facts_.TphLength += static_cast<std::uint32_t>(s.size());
    atLineStart_ = false;
    if (sink_ != nullptr) sink_->Bytes(s);
    if (builder_ != nullptr) builder_->Text(s);
  }
  void Caret(std::uint8_t c) {
    if (facts_.Carets++ == 0) facts_.FirstCaret = c;
    char s[2] = {'^', static_cast<char>(c + 64)};
    Text(std::string_view(s, 2));
  }
  void Line() {
    ++facts_.TphLength;
    atLineStart_ = true;
    Code(TextLineEnd);
    if (builder_ != nullptr) builder_->EndLine();
    if (fixedLines_) Text(" ");
  }
  void ToggleEmphasis(std::uint8_t attribute) {
    ++facts_.TphLength;
    atLineStart_ = false;
    Code(TextEmphasis);
    emphasis_ ^= static_cast<std::uint8_t>(1u << (attribute - 1));
    if (builder_ != nullptr) builder_->SetEmphasis(emphasis_);
  }
  void Xref(const std::string& text, std::uint16_t target) {
    std::string_view kept(text);
    if (kept.size() > MaxLinkText) {
      kept = kept.substr(0, MaxLinkText);
      ++facts_.CutReferences;
    }
    ++facts_.Links;
    if (kept.empty()) ++facts_.EmptyLinks;
    if (!kept.empty() && kept.back() == '\x06') ++facts_.LinksEndingIn06;
    facts_.TphLength += 2;
    atLineStart_ = false;
    if (builder_ != nullptr) builder_->OpenLink(target, true);
    for (char ch : kept) {
      auto c = static_cast<unsigned char>(ch);
      if (c < 0x20) ++facts_.LowBytes[c];
    }
    facts_.TphLength += static_cast<std::uint32_t>(kept.size());
    Code(TextXref);
    if (sink_ != nullptr) sink_->Bytes(kept);
    Code(TextXref);
    if (builder_ != nullptr) {
      builder_->Text(kept);
      builder_->CloseLink();
    }
  }
  void ToggleFixedLines() { fixedLines_ = !fixedLines_; }
  bool FixedLines() const { return fixedLines_; }
  // What the builder's EndTopic adds: the last line's end.
  void End() {
    fixedLines_ = false;
    if (!atLineStart_) Line();
    if (builder_ != nullptr) builder_->Finish();
  }

 private:
  void Code(std::uint8_t c) {
    const char ch = static_cast<char>(c);
    if (sink_ != nullptr) sink_->Bytes(std::string_view(&ch, 1));
  }

  document::TopicBuilder* builder_;
  ConversionFacts& facts_;
  ConvertedTextSink* sink_;
  bool atLineStart_ = true;
  bool fixedLines_ = false;
  std::uint8_t emphasis_ = 0;
};

}  // namespace

void WalkTopic(const std::uint8_t* text, std::uint32_t length, const std::vector<bool>& present,
               document::TopicBuilder* builder, ConversionFacts& facts, ConvertedTextSink* sink) {
  facts = ConversionFacts{};
  Emitter out(builder, facts, sink);
  std::uint32_t p = 0;
  bool first = true;
  std::string piece;
  while (p < length && !facts.MalformedReference) {
    ParagraphScan scan = ScanParagraph(text, p, length);
    if (scan.Fixed != out.FixedLines()) {
      out.ToggleFixedLines();
      if (out.FixedLines() && first) out.Text(" ");
    }
    first = false;
    while (p < scan.BlockEnd) {
      std::uint8_t c = text[p];
      if (c >= 32) {
        std::uint32_t end = p + 1;
        while (end < length && text[end] >= 32) ++end;
        if (end > scan.BlockEnd) end = scan.BlockEnd;
        out.Text(std::string_view(reinterpret_cast<const char*>(text + p), end - p));
        p = end;
      } else if (c == 1 || c == 2 || c == 3) {
        out.ToggleEmphasis(c);
        ++p;
      } else if (c == XrefCode) {
        if (length - p < 4 || text[p + 3] != XrefText) {
          facts.MalformedReference = true;
          break;
        }
        auto target = static_cast<std::uint16_t>(text[p + 1] | (text[p + 2] << 8));
        piece.clear();
        std::uint32_t q = p + 4;
        for (; q < length && text[q] != XrefText; ++q) {
          std::uint8_t r = text[q];
          if (r == LineEnd) continue;
          if (piece.size() >= 255) continue;  // the translation keeps 255 characters
          if (IsTargetCode(r)) {
            if (facts.Carets++ == 0) facts.FirstCaret = r;
            piece += '^';
            if (piece.size() < 255) piece += static_cast<char>(r + 64);
          } else {
            piece += static_cast<char>(r);
          }
        }
        if (q >= length) facts.UnclosedReference = true;
        if (target < present.size() && present[target]) {
          out.Xref(piece, target);
        } else {
          if (facts.PlainReferences++ == 0) facts.FirstPlainTarget = target;
          out.Text(piece);
        }
        p = q < length ? q + 1 : length;
      } else if (c == LiteralCode) {
        if (p + 1 < length) {
          std::uint8_t e = text[p + 1];
          if (IsTargetCode(e)) {
            out.Caret(e);
          } else {
            char s = static_cast<char>(e);
            out.Text(std::string_view(&s, 1));
          }
        }
        p += 2;
      } else if (c == LineEnd) {
        out.Line();
        ++p;
      } else if (c == 0) {
        ++p;
      } else {
        out.Caret(c);
        ++p;
      }
    }
  }
  out.End();
}

bool WalkIndexTopic(const std::vector<document::IndexEntry>& index, const std::vector<bool>& present,
                    ConversionFacts& facts, ConvertedTextSink* sink) {
  facts = ConversionFacts{};
  if (index.empty()) return false;
  std::size_t width = 0;
  for (const document::IndexEntry& entry : index) width = entry.Name.size() > width ? entry.Name.size() : width;
  Emitter out(nullptr, facts, sink);
  std::string shown;
  for (const document::IndexEntry& entry : index) {
    if (entry.Target >= present.size() || !present[entry.Target]) continue;
    shown.clear();
    for (char ch : entry.Name) {
      auto c = static_cast<std::uint8_t>(ch);
      if (IsTargetCode(c)) {
        if (facts.Carets++ == 0) facts.FirstCaret = c;
        shown += '^';
        shown += static_cast<char>(c + 64);
      } else {
        shown += ch;
      }
    }
    out.Xref(shown, entry.Target);
    // The padding counts the name's own length, as the conversion does.
    if (entry.Name.size() < width + 1) out.Text(std::string(width + 1 - entry.Name.size(), ' '));
    out.Line();
  }
  out.Line();  // the empty line that ends the topic
  out.End();
  return true;
}

}  // namespace quombix::pophelp
