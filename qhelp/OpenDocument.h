#pragma once
// Opens a help file of either format for reading through the document model:
// POPHELP when it starts with "OPH1", TPH when it starts with the TPH stamp.

#include <memory>
#include <string>

#include "document/HelpDocument.h"
#include "platform/HostFile.h"

namespace quombix::qhelp {

// Why a path could not be opened, in the words of the messages: "no such
// file", "is a directory"...; "" for Done.
const char* HostOpenError(platform::HostOpen status);

// nullptr when the file cannot be opened, is of neither format, or its
// tables cannot be read; error then says why in one line, without the name.
std::unique_ptr<document::HelpDocument> OpenDocument(const std::string& path, std::string& error);

}  // namespace quombix::qhelp
