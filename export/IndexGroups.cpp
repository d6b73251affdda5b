/*
 * Sorts pointers to the index entries, then cuts the sorted run into groups in one pass.
 * Comparison works on the names' raw bytes, before any code page conversion, with leading spaces
 * ignored and ASCII letters folded to upper case.
 */
#include "export/IndexGroups.h"

#include <algorithm>

namespace quombix::exporting {
namespace {

unsigned char Fold(unsigned char c) { return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c; }

std::string_view Trimmed(const std::string& name) {
  std::string_view view = name;
  while (!view.empty() && view.front() == ' ') view.remove_prefix(1);
  return view;
}

// 1 to 26 for A to Z, 27 for anything else (sorted last).
int GroupOf(std::string_view name) {
  if (name.empty()) return 27;
  unsigned char c = Fold(static_cast<unsigned char>(name.front()));
  return (c >= 'A' && c <= 'Z') ? c - 'A' + 1 : 27;
}

bool Before(const document::IndexEntry* a, const document::IndexEntry* b) {
  std::string_view x = Trimmed(a->Name), y = Trimmed(b->Name);
  int ga = GroupOf(x), gb = GroupOf(y);
  // The group decides first; by bytes alone, a name starting with a digit would come before A.
  if (ga != gb) return ga < gb;
  std::size_t n = std::min(x.size(), y.size());
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char p = Fold(static_cast<unsigned char>(x[i])), q = Fold(static_cast<unsigned char>(y[i]));
    if (p != q) return p < q;
  }
  // A name that is the start of another comes first: "Key" before "Keys". Names differing only in
  // case are then ordered by their bytes, and equal names by target.
  if (x.size() != y.size()) return x.size() < y.size();
  if (x != y) return x < y;
  return a->Target < b->Target;
}

}  // namespace

IndexGroups::IndexGroups(const std::vector<document::IndexEntry>& index) {
  std::vector<const document::IndexEntry*> sorted;
  sorted.reserve(index.size());
  for (const document::IndexEntry& entry : index) sorted.push_back(&entry);
  std::stable_sort(sorted.begin(), sorted.end(), Before);
  int current = -1;
  for (const document::IndexEntry* entry : sorted) {
    int group = GroupOf(Trimmed(entry->Name));
    // Opening a group on each change works because sorting has made its entries adjacent. Group 3
    // gets the label "C" and the id "letter-c".
    if (group != current) {
      Group g;
      if (group == 27) {
        g.Label = "Other";
        g.Id = "other";
      } else {
        g.Label = std::string(1, static_cast<char>('A' + group - 1));
        g.Id = "letter-" + std::string(1, static_cast<char>('a' + group - 1));
      }
      groups_.push_back(std::move(g));
      current = group;
    }
    groups_.back().Entries.push_back(entry);
  }
}

}  // namespace quombix::exporting
