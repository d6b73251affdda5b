#pragma once
// A file's index entries sorted by name without regard to ASCII letter case
// and grouped by their first letter: A to Z, then "Other" for names that
// begin with anything else. The entries are only pointed to; the document
// info must outlive the groups.

#include <string>
#include <vector>

#include "document/HelpDocument.h"

namespace quombix::exporting {

class IndexGroups {
 public:
  explicit IndexGroups(const std::vector<document::IndexEntry>& index);

  std::size_t Count() const { return groups_.size(); }
  const std::string& Label(std::size_t group) const { return groups_[group].Label; }  // "A" or "Other"
  const std::string& Id(std::size_t group) const { return groups_[group].Id; }        // "letter-a", "other"
  const std::vector<const document::IndexEntry*>& Entries(std::size_t group) const {
    return groups_[group].Entries;
  }

 private:
  struct Group {
    std::string Label;
    std::string Id;
    std::vector<const document::IndexEntry*> Entries;
  };
  std::vector<Group> groups_;
};

}  // namespace quombix::exporting
