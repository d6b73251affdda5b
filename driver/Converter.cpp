#include "driver/Converter.h"

#include "driver/CommandLine.h"
#include "platform/Console.h"
#include "source/ConstructStatus.h"
#include "source/OphHelpFile.h"

namespace quombix {
namespace {

OphHelpFile* OpenSource() {
  OphHelpFile* source = OphHelpFile::Create(SourceName);
  if (source != nullptr) return source;
  switch (ConstructStatus % 10000) {
    case StatusNotFound:
      ShowUsage(Concat({"File ", SourceName.view(), " not found."}).view());
    case StatusNotOph:
      ShowUsage(Concat({"File ", SourceName.view(), " is not OPH format."}).view());
    default:
      ShowUsage(Concat({"Unable to open input file ", SourceName.view(), "."}).view());
  }
}

}  // namespace

int RunConverter() {
  ShowBanner();
  ParseCommandLine();
  OphHelpFile* source = OpenSource();
  delete source;
  platform::Console::Flush();
  return ExitSuccess;
}

}  // namespace quombix
