#include "platform/NameMapping.h"

#include <dirent.h>
#include <sys/stat.h>

#include <climits>
#include <cstring>

namespace quombix::platform {
namespace {

bool Exists(const char* path) {
  struct stat st;
  return ::lstat(path, &st) == 0;
}

// Replaces the last component of path (which starts at `start`) by the first
// entry of its directory, in byte order, that matches it without regard to
// case. Leaves it unchanged when nothing matches. A match has the same length,
// since only ASCII letters fold.
void MatchComponent(char* path, std::size_t start) {
  std::size_t length = std::strlen(path + start);
  if (length > NAME_MAX) return;
  char component[NAME_MAX + 1];
  std::memcpy(component, path + start, length + 1);
  char saved = path[start];
  path[start] = 0;
  DIR* dir = ::opendir(start == 0 ? "." : path);
  path[start] = saved;
  if (dir == nullptr) return;
  char best[NAME_MAX + 1];
  bool found = false;
  while (const dirent* entry = ::readdir(dir)) {
    if (!SameNameIgnoringCase(entry->d_name, component)) continue;
    if (!found || std::strcmp(entry->d_name, best) < 0) {
      std::memcpy(best, entry->d_name, length + 1);
      found = true;
    }
  }
  ::closedir(dir);
  if (found) std::memcpy(path + start, best, length);
}

}  // namespace

std::uint8_t NameUpCase(std::uint8_t c) {
  return c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 'a' + 'A') : c;
}

PString UpperCaseName(const PString& name) {
  PString result = name;
  for (std::size_t i = 0; i < result.size(); ++i) result[i] = NameUpCase(result[i]);
  return result;
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (NameUpCase(static_cast<std::uint8_t>(a[i])) != NameUpCase(static_cast<std::uint8_t>(b[i])))
      return false;
  }
  return true;
}

PString BaseName(const PString& name) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (name[i] == ':' || name[i] == '\\' || name[i] == '/') start = i + 1;
  std::size_t end = start;
  while (end < name.size() && name[end] != '.') ++end;
  return PString(name.data() + start, end - start);
}

bool MapName(std::string_view dosName, char* hostPath) {
  if (dosName.size() >= MaxHostPath) return false;
  std::size_t n = 0;
  for (char c : dosName) hostPath[n++] = c == '\\' ? '/' : c;
  hostPath[n] = 0;
  if (n == 0 || Exists(hostPath)) return true;
  // Walk the components, fixing the case of each one that does not exist.
  std::size_t start = 0;
  while (start < n) {
    while (start < n && hostPath[start] == '/') ++start;
    if (start >= n) break;
    std::size_t end = start;
    while (end < n && hostPath[end] != '/') ++end;
    char saved = hostPath[end];
    hostPath[end] = 0;
    bool dots = std::strcmp(hostPath + start, ".") == 0 || std::strcmp(hostPath + start, "..") == 0;
    if (!dots && !Exists(hostPath)) MatchComponent(hostPath, start);
    hostPath[end] = saved;
    start = end;
  }
  return true;
}

}  // namespace quombix::platform
