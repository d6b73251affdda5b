/*
 * Reads the attribute block at the end of a heading and converts values between their written and
 * plain forms. FindAttributes picks candidate "{" positions and has ParseBlock check each one.
 * ParseBlock leaves backslashes in quoted values because only the next step knows their meaning:
 * SplitList must tell an escaped ";" from a separator, while Unescape just drops the escapes.
 * QuoteListItem is the reverse of both. No state is kept between calls.
 */
#include "helpsource/Attributes.h"

namespace quombix::helpsource {
namespace {

bool Blank(char c) { return c == ' ' || c == '\t'; }

bool IdChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Parses the block that starts at text[0] == '{' and must end the text.
bool ParseBlock(std::string_view text, std::vector<Attribute>& attributes, std::string& problem) {
  std::size_t i = 1;
  attributes.clear();
  for (;;) {
    while (i < text.size() && Blank(text[i])) ++i;
    if (i >= text.size()) {
      problem = "the attribute block has no closing '}'";
      return false;
    }
    if (text[i] == '}') {
      // The "}" must be the very last character; FindAttributes has already trimmed blanks after
      // it.
      if (i + 1 != text.size()) {
        problem = "text after the attribute block";
        return false;
      }
      return true;
    }
    Attribute a;
    if (text[i] == '#' || text[i] == '.') {
      a.Key = text[i] == '#' ? "id" : "class";
      // Steps over the mark. The value may come out empty, as in "{#}", which ValidId would
      // refuse.
      std::size_t from = ++i;
      while (i < text.size() && !Blank(text[i]) && text[i] != '}') ++i;
      a.Value = std::string(text.substr(from, i - from));
    } else {
      std::size_t from = i;
      while (i < text.size() && text[i] != '=' && !Blank(text[i]) && text[i] != '}') ++i;
      a.Key = std::string(text.substr(from, i - from));
      // The key scan stops at a blank too, so "key =value" fails here: "=" must follow the key
      // directly.
      if (a.Key.empty() || i >= text.size() || text[i] != '=') {
        problem = "an attribute must be #id, .class or key=value";
        return false;
      }
      ++i;
      if (i < text.size() && text[i] == '"') {
        a.Quoted = true;
        ++i;
        bool closed = false;
        while (i < text.size()) {
          char c = text[i++];
          if (c == '"') {
            closed = true;
            break;
          }
          // Escapes stay in the value, for SplitList or Unescape to read.
          if (c == '\\' && i < text.size()) {
            a.Value += c;
            a.Value += text[i++];
            continue;
          }
          a.Value += c;
        }
        if (!closed) {
          problem = "a quoted attribute value has no closing '\"'";
          return false;
        }
      } else {
        std::size_t from2 = i;
        while (i < text.size() && !Blank(text[i]) && text[i] != '}') ++i;
        a.Value = std::string(text.substr(from2, i - from2));
      }
    }
    attributes.push_back(std::move(a));
  }
}

}  // namespace

bool FindAttributes(std::string_view heading, std::size_t& start, std::vector<Attribute>& attributes,
                    std::string& problem) {
  while (!heading.empty() && Blank(heading.back())) heading.remove_suffix(1);
  // Here problem stays untouched, so a plain heading is told apart from one with a broken block.
  if (heading.empty() || heading.back() != '}') return false;
  // The block starts at an unescaped "{" from which a valid block runs to
  // the end: the last such, of the last few "{" (a quoted value may hold
  // one), so that a heading full of braces costs no more than a short one.
  std::vector<std::size_t> opens;
  for (std::size_t i = 0; i < heading.size(); ++i) {
    if (heading[i] == '\\') ++i;
    else if (heading[i] == '{') opens.push_back(i);
  }
  constexpr std::size_t MostTries = 16;
  std::string first;
  // For `A {#a k="{"}` the candidates are 2 and 9. The try at 9 sees `{"}`, which has no "=", and
  // fails; the try at 2 parses, so start is 2.
  for (std::size_t k = opens.size(), tries = 0; k > 0 && tries < MostTries; --k, ++tries) {
    std::string why;
    if (ParseBlock(heading.substr(opens[k - 1]), attributes, why)) {
      start = opens[k - 1];
      return true;
    }
    // Keeps the complaint about the rightmost "{", the first one tried.
    if (first.empty()) first = why;
  }
  problem = first.empty() ? "the heading ends in '}' but has no attribute block" : first;
  return false;
}

std::vector<std::string> SplitList(std::string_view value) {
  std::vector<std::string> items;
  std::string item;
  std::size_t keep = 0;  // bytes of item that trimming must not take (up to the last escape)
  auto finish = [&] {
    // With "a", an escaped blank and a plain blank, keep is 2, so only the plain blank goes.
    std::size_t end = item.size();
    while (end > keep && Blank(item[end - 1])) --end;
    item.resize(end);
    items.push_back(std::move(item));
    item.clear();
    keep = 0;
  };
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (c == '\\' && i + 1 < value.size()) {
      item += value[++i];
      keep = item.size();
      continue;
    }
    if (c == ';') {
      finish();
      continue;
    }
    if (Blank(c) && item.empty()) continue;
    item += c;
  }
  // The last item has no ";" after it. An empty value therefore gives one empty item, and "A;"
  // gives "A" and an empty one.
  finish();
  return items;
}

std::string Unescape(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A lone backslash at the end has nothing to escape and is kept.
    if (value[i] == '\\' && i + 1 < value.size()) ++i;
    out += value[i];
  }
  return out;
}

std::string QuoteListItem(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // SplitList would trim a blank at either end, so only those need a backslash; inner blanks
    // survive as they are.
    bool edgeBlank = Blank(c) && (i == 0 || i + 1 == text.size());
    if (c == '\\' || c == '"' || c == ';' || c == '{' || c == '}' || edgeBlank) out += '\\';
    out += c;
  }
  return out;
}

bool ValidId(std::string_view id) {
  if (id.empty()) return false;
  for (char c : id)
    if (!IdChar(c)) return false;
  return true;
}

std::string Slug(std::string_view utf8Title) {
  std::string slug;
  // A dash is only noted here and written before the next letter or digit, so none can trail:
  // "Save & Load!" gives "save-load". Bytes of non-ASCII characters count as separators.
  bool dash = false;
  for (char c : utf8Title) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      if (dash && !slug.empty()) slug += '-';
      dash = false;
      slug += c;
    } else {
      dash = true;
    }
  }
  return slug.empty() ? "topic" : slug;
}

}  // namespace quombix::helpsource
