#pragma once
// The two small conventions a help source adds on top of CommonMark: the
// attribute block that may end a level-1 heading, `{#id .unlisted key=value
// key="quoted value"}`, and the front matter's `key: value` lines. Values in
// quotes take backslash escapes (\" \\ \; and any other character as itself).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quombix::helpsource {

struct Attribute {
  std::string Key;    // "id" for #id, "class" for .name, else the key
  std::string Value;  // as written, escapes kept (see Unescape and SplitList)
  bool Quoted = false;
};

// Finds the attribute block that ends `heading` (the raw text after the
// heading's "# " mark, closing #s already taken off): its start in `start`,
// its items in `attributes`. false when the heading ends in no such block;
// `problem` is set when it ends in "}" that does not close a valid block.
bool FindAttributes(std::string_view heading, std::size_t& start, std::vector<Attribute>& attributes,
                    std::string& problem);

// A value list "A; B; C": items split at ";" that are not escaped, blanks
// around each item dropped (an escaped blank is kept).
std::vector<std::string> SplitList(std::string_view value);

// A value with its escapes undone.
std::string Unescape(std::string_view value);

// A quoted value for an item of a list or for an attribute: what SplitList
// and FindAttributes read back as `text`.
std::string QuoteListItem(std::string_view text);

// An id: letters, digits, "-" and "_", at least one.
bool ValidId(std::string_view id);

// A title made into an id: lower-case letters and digits, runs of anything
// else as one "-", none at either end; "topic" when nothing is left.
std::string Slug(std::string_view utf8Title);

}  // namespace quombix::helpsource
