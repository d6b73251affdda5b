#pragma once
// Builds a TPH help file from a help source with the product's TPH writer,
// so that a built file is coded as a converted one is: the same records, the
// same keyword index and the same compression. The file is made in memory;
// the caller writes it out.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "helpsource/HelpSource.h"
#include "helpsource/ImageStream.h"

namespace quombix::helpsource {

struct BuildResult {
  std::unique_ptr<ImageStream> File;  // the whole help file; nullptr when none was built
  std::vector<SourceMessage> Messages;  // in the order found
  std::size_t Errors = 0;
  // Each topic's number and the line of its heading, for messages about it.
  std::vector<std::pair<std::uint16_t, std::uint32_t>> TopicLines;
  std::uint16_t IndexTopic = 0;       // the added index topic, 0 for none
  document::CodePage Page = document::CodePage::Cp437;  // the file's: the command line's, else the source's
};

// Nothing is built when the source has an error; the messages say why.
BuildResult BuildHelpFile(std::string_view source, const BuildOptions& options);

}  // namespace quombix::helpsource
