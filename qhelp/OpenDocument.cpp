/*
 * Chooses the reader for a help file by its first bytes, not its name: opens the path, reads as
 * many bytes as the TPH stamp is long, and hands the open handle to the matching document class.
 * Failures found here return null with a message in error.
 */
#include "qhelp/OpenDocument.h"

#include <cstring>

#include "platform/HostFile.h"
#include "pophelp/OphDocument.h"
#include "tph/TphDocument.h"
#include "writer/TphFormat.h"

namespace quombix::qhelp {

const char* HostOpenError(platform::HostOpen status) {
  switch (status) {
    case platform::HostOpen::Done:
      break;
    case platform::HostOpen::NotFound:
      return "no such file";
    case platform::HostOpen::Directory:
      return "is a directory";
    case platform::HostOpen::NotRegular:
      return "not a regular file";
    case platform::HostOpen::Denied:
      return "permission denied";
    case platform::HostOpen::Failed:
      return "cannot open the file";
  }
  return "";
}

std::unique_ptr<document::HelpDocument> OpenDocument(const std::string& path, std::string& error) {
  platform::FileHandle handle = platform::NoHandle;
  if (platform::HostOpen status = platform::OpenHostFile(path, handle); status != platform::HostOpen::Done) {
    error = HostOpenError(status);
    return nullptr;
  }
  std::uint8_t start[TphStampLength] = {};
  std::uint32_t done = 0;
  if (platform::ReadFileAt(handle, 0, start, sizeof start, done) != 0) {
    (void)platform::CloseFile(handle);
    error = "cannot read the file";
    return nullptr;
  }
  // done is the number of bytes read, so a file shorter than the TPH stamp can still match the
  // four bytes of OPH1, while the TPH test needs the whole stamp.
  if (done >= 4 && std::memcmp(start, "OPH1", 4) == 0) {
    // Open gets the handle, and this function does not close it afterwards; the paths that
    // recognise no format close it themselves.
    std::unique_ptr<pophelp::OphDocument> document = pophelp::OphDocument::Open(handle, path, error);
    return document;
  }
  if (done == TphStampLength && std::memcmp(start, TphStamp, TphStampLength) == 0) {
    std::unique_ptr<tph::TphDocument> document = tph::TphDocument::Open(handle, path, error);
    return document;
  }
  (void)platform::CloseFile(handle);
  error = done == 0 ? "the file is empty" : "not a POPHELP or TPH help file";
  return nullptr;
}

}  // namespace quombix::qhelp
