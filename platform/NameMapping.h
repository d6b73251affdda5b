#pragma once
// DOS names onto host paths. Inside the program a name is a DOS name: "\" or
// "/" between directories, letters in any case. Where it touches the disk,
// every "\" becomes "/" and the path is tried as it stands; only a component
// that does not exist as spelled is matched against its directory's entries
// without regard to case (the exact spelling wins, then the first match in
// byte order). Letter case of names is ASCII only: host names are UTF-8, and
// any other byte may be part of a multi-byte character.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/PString.h"

namespace quombix::platform {

constexpr std::size_t MaxHostPath = 4096;

// The host path of a DOS name, in a caller's buffer of MaxHostPath bytes
// (zero-terminated). A component that matches nothing keeps its spelling, so
// a name about to be created comes out as given. false when it does not fit.
bool MapName(std::string_view dosName, char* hostPath);

// a to z onto A to Z; every other byte stays.
std::uint8_t NameUpCase(std::uint8_t c);
PString UpperCaseName(const PString& name);
// Equal when NameUpCase makes them equal, byte for byte.
bool SameNameIgnoringCase(std::string_view a, std::string_view b);
// The part of a DOS name after its last ":", "\" or "/", cut before its
// first ".": what names a help file inside it.
PString BaseName(const PString& name);

}  // namespace quombix::platform
