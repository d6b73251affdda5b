/*
 * Picks the reader for a help file by its first bytes, not by its name. The opened handle is
 * passed on to the Open of the matching document type and not used here afterwards; on the other
 * paths after a successful open it is closed here.
 */
#include "qhelp/OpenDocument.h"

#include <cstring>

#include "platform/HostFile.h"
#include "pophelp/OphDocument.h"
#include "tph/TphDocument.h"
#include "writer/TphFormat.h"

namespace quombix::qhelp {

std::unique_ptr<document::HelpDocument> OpenDocument(const std::string& path, std::string& error) {
  platform::FileHandle handle = platform::NoHandle;
  switch (platform::OpenHostFile(path, handle)) {
    case platform::HostOpen::Done:
      break;
    case platform::HostOpen::NotFound:
      error = "no such file";
      return nullptr;
    case platform::HostOpen::Directory:
      error = "is a directory";
      return nullptr;
    case platform::HostOpen::NotRegular:
      error = "not a regular file";
      return nullptr;
    case platform::HostOpen::Denied:
      error = "permission denied";
      return nullptr;
    case platform::HostOpen::Failed:
      error = "cannot open the file";
      return nullptr;
  }
  // Sized for the TPH stamp, but the "OPH1" test reads 4 bytes of it too, so TphStampLength must
  // not fall below 4.
  std::uint8_t start[TphStampLength] = {};
  std::uint32_t done = 0;
  if (platform::ReadFileAt(handle, 0, start, sizeof start, done) != 0) {
    (void)platform::CloseFile(handle);
    error = "cannot read the file";
    return nullptr;
  }
  // done is the number of bytes read. Four are enough for this test, so a file cut short after
  // them is left for OphDocument::Open to judge.
  if (done >= 4 && std::memcmp(start, "OPH1", 4) == 0) {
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
