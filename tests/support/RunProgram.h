#pragma once
// Runs the built quombix binary as a user would, in a scratch directory, and
// collects what it printed and how it ended.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace quombix::test {

struct RunResult {
  int ExitCode = -1;   // the exit status, or 128 + signal number
  std::string Output;  // everything written to standard output
  std::string Errors;  // everything written to standard error
};

struct RunOptions {
  std::filesystem::path WorkingDirectory;  // where the program runs
  // Variables to set (value) or remove (nullopt-like: empty map value "\x01unset").
  std::map<std::string, std::string> Environment;
  std::string Program;  // defaults to the built quombix
  long FileSizeLimit = -1;  // RLIMIT_FSIZE in bytes for the child, -1 for none
  unsigned TimeLimit = 0;   // seconds before SIGALRM ends the child (a hang); 0 for none
  std::vector<int> IgnoredSignals;  // set to SIG_IGN before the program starts (nohup)
};

RunResult RunProgram(const std::vector<std::string>& arguments, const RunOptions& options);

// A fresh directory under the system's temporary directory, removed on destruction.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  // Names of all entries, recursively, relative to the directory, sorted.
  std::vector<std::string> Entries() const;

 private:
  std::filesystem::path path_;
};

std::vector<unsigned char> ReadBytes(const std::filesystem::path& file);
void WriteBytes(const std::filesystem::path& file, const std::vector<unsigned char>& bytes);

constexpr const char* Unset = "\x01unset";

}  // namespace quombix::test
