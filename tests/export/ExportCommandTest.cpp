// qhelp export as a whole, on real files: its arguments, the rules for OUT,
// what a failure leaves behind (nothing half-written, nothing of its own),
// the progress line, and signals.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/OutputFiles.h"
#include "qhelp/Program.h"
#include "tests/support/ExampleHelp.h"
#include "tests/support/LargeHelp.h"
#include "tests/support/RunProgram.h"

namespace quombix::test {
namespace {

namespace fs = std::filesystem;

// Runs the export command against a scratch directory and judges it by its exit code, its messages
// and the names and contents left on disk. All but the two signal tests call it in this process
// through the fixture's Export, which captures both outputs; the signal tests start the built
// program as a child, because the signal has to end a whole process. Write and create failures are
// switched on through static controls of platform::OutputDirectory, so they stay in force until
// reset and every injected run is followed by a reset. Refused and failed runs are expected to
// exit with 2 and to leave the directory as they found it.
const std::vector<unsigned char> kOld = {'o', 'l', 'd'};

class StringOutput : public qhelp::Output {
 public:
  // Appends, so the text of several runs would pile up; Export clears it before each run.
  void Write(std::string_view bytes) override { Text += bytes; }
  std::string Text;
};

// Outlives a single run: SetUp clears it but Export does not, so a test that looks at the progress
// of several runs clears it between them.
std::string progressBytes;
void CaptureProgress(std::string_view bytes) { progressBytes += bytes; }

// Follows a symbolic link, so a test that cares whether a name is a link checks that separately. A
// file that cannot be opened reads as the empty string.
std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every name under the directory, relative and sorted.
std::vector<std::string> Names(const fs::path& directory) {
  // Directories are listed as well as files. A link to a directory is listed but not entered,
  // which is the iterator's default.
  std::vector<std::string> names;
  // With an error code the walk stops instead of throwing when an entry vanishes or the directory
  // is missing; the result is then the names found so far, perhaps none.
  std::error_code error;  // a program may still be writing there
  for (fs::recursive_directory_iterator it(directory, error), end; !error && it != end; it.increment(error))
    names.push_back(it->path().lexically_relative(directory).string());
  // The iterator's order is unspecified; the tests compare whole lists, so they need a fixed one.
  std::sort(names.begin(), names.end());
  return names;
}

// Looks for the mark of a temporary file anywhere in the relative path, so those in subdirectories
// are found too.
bool HasTemporary(const fs::path& directory) {
  for (const std::string& name : Names(directory))
    if (name.find(".tmp-") != std::string::npos) return true;
  return false;
}

// Gives each test its own directory with HELP.HLP in it and catches standard output, errors and
// progress. The sinks and failure controls belong to the process, not to the fixture, so TearDown
// has to undo them.
class ExportCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteBytes(dir_ / "HELP.HLP", BuildExampleHelp());
    platform::SetErrorSink(CaptureProgress);
    // Fixed to "not a terminal", so that the results do not depend on where the tests are started;
    // the progress test turns it on itself.
    platform::SetErrorTerminal(0);
    progressBytes.clear();
  }
  // Runs even when an ASSERT has left the test early, so a failure limit still armed at that point
  // cannot reach the next test.
  void TearDown() override {
    platform::OutputDirectory::OutputResetControl();
    platform::SetErrorSink(nullptr);
    platform::SetErrorTerminal(-1);
  }

  // Runs `qhelp export arguments...` in-process; names are relative to the scratch directory.
  int Export(std::vector<std::string> arguments, bool outputIsTerminal = false) {
    out_.Text.clear();
    err_.Text.clear();
    for (std::string& a : arguments) {
      // Only a leading @ is replaced: "@link/site" becomes the scratch path followed by
      // "/link/site", while options, format names and "-" pass unchanged.
      if (a.rfind("@", 0) == 0) a = (dir_ / a.substr(1)).string();
    }
    arguments.insert(arguments.begin(), "export");
    qhelp::Context context{out_, err_};
    context.Terminal = outputIsTerminal;
    return qhelp::RunQhelp(arguments, context);
  }

  ScratchDir dir_;
  StringOutput out_, err_;
};

// Each case must give exit 2, its message on the error output and nothing on standard output.
TEST_F(ExportCommand, ArgumentErrors) {
  struct Case {
    std::vector<std::string> Arguments;
    std::string Message;
  };
  // "@HELP.HLP" and "@./HELP.HLP" are two spellings of one file, so comparing the arguments as
  // text would not find the repetition. In the case with MISSING.HLP second, the first file is
  // good, yet nothing may be left of an export begun with it.
  const Case cases[] = {
      {{"-o", "@out", "@HELP.HLP"}, "--to html|markdown|text|json|source is needed"},
      {{"--to", "pdf", "-o", "@out", "@HELP.HLP"}, "unknown format 'pdf'"},
      {{"--to", "html", "@HELP.HLP"}, "-o OUT is needed"},
      {{"--to", "html", "-o", "@out"}, "FILE is needed"},
      {{"--to", "markdown", "-o", "@out", "@HELP.HLP", "@HELP.HLP"}, "only an HTML export takes several files"},
      {{"--to", "html", "-o", "@out", "@HELP.HLP", "@./HELP.HLP"}, "HELP.HLP: given twice"},
      {{"--to", "html", "-o", "@out", "@HELP.HLP", "@MISSING.HLP"}, "MISSING.HLP: no such file"},
      {{"--to", "html", "-o", "-", "@HELP.HLP"}, "needs a directory, not '-'"},
      {{"--to", "json", "--codepage", "1252", "-o", "-", "@HELP.HLP"}, "unknown code page '1252'"},
      {{"--to", "json", "--colour", "-o", "-", "@HELP.HLP"}, "unknown option '--colour'"},
      {{"--to", "json", "-o"}, "-o needs a value"},
      {{"--to", "text", "-o", "@out.txt", "@MISSING.HLP"}, "MISSING.HLP: no such file"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Export(c.Arguments), 2) << c.Message;
    EXPECT_NE(err_.Text.find(c.Message), std::string::npos) << err_.Text;
    EXPECT_EQ(out_.Text, "");
  }
  // Checked once after all the cases: a directory or file left by one of them would still be here.
  EXPECT_EQ(Names(dir_.Path()), std::vector<std::string>{"HELP.HLP"}) << "nothing was made";
  EXPECT_EQ(Export({"--help"}), 0);
  EXPECT_NE(out_.Text.find("Usage: qhelp export --to html|markdown|text|json"), std::string::npos);
}

TEST_F(ExportCommand, DirectoryMustBeNewOrEmptyUnlessForced) {
  EXPECT_EQ(Export({"--to", "html", "-o", "@site", "@HELP.HLP"}), 0) << err_.Text;
  EXPECT_TRUE(fs::is_regular_file(dir_ / "site" / "index.html"));
  // Counted before anything is added by hand, as the base for the comparison at the end.
  std::size_t pages = Names(dir_ / "site").size();

  EXPECT_EQ(Export({"--to", "html", "-o", "@site", "@HELP.HLP"}), 2);
  EXPECT_NE(err_.Text.find("the directory is not empty (--force writes into it)"), std::string::npos);

  fs::create_directory(dir_ / "empty");
  EXPECT_EQ(Export({"--to", "markdown", "-o", "@empty", "@HELP.HLP"}), 0) << err_.Text;
  EXPECT_TRUE(fs::is_regular_file(dir_ / "empty" / "index.md"));

  // --force writes into it and leaves other files alone; a page that is a
  // symbolic link is replaced by the page, the file it pointed to is kept.
  WriteBytes(dir_ / "outside.txt", {'k', 'e', 'p', 't'});
  // The page has to go first, since create_symlink fails on a name that exists.
  fs::remove(dir_ / "site" / "topic-1.html");
  fs::create_symlink(dir_ / "outside.txt", dir_ / "site" / "topic-1.html");
  WriteBytes(dir_ / "site" / "notes.txt", {'m', 'i', 'n', 'e'});
  EXPECT_EQ(Export({"--to", "html", "--force", "-o", "@site", "@HELP.HLP"}), 0) << err_.Text;
  EXPECT_EQ(ReadText(dir_ / "outside.txt"), "kept");
  EXPECT_FALSE(fs::is_symlink(dir_ / "site" / "topic-1.html"));
  EXPECT_NE(ReadText(dir_ / "site" / "topic-1.html").find("<h1>Overview</h1>"), std::string::npos);
  EXPECT_EQ(ReadText(dir_ / "site" / "notes.txt"), "mine");
  // The one extra name is notes.txt. The page took the link's place one for one, and a temporary
  // file left behind would make the count too high.
  EXPECT_EQ(Names(dir_ / "site").size(), pages + 1);
}

TEST_F(ExportCommand, OutputIsNeverReachedThroughALink) {
  fs::create_directory(dir_ / "real");
  fs::create_directory_symlink(dir_ / "real", dir_ / "link");
  // --force allows writing into a filled directory, but it does not make a link acceptable as OUT
  // itself.
  EXPECT_EQ(Export({"--to", "html", "--force", "-o", "@link", "@HELP.HLP"}), 2);
  EXPECT_NE(err_.Text.find("exists and is not a directory (a symbolic link is not followed)"), std::string::npos)
      << err_.Text;
  EXPECT_TRUE(fs::is_empty(dir_ / "real"));

  // A link among the directories above OUT is the user's path and is followed.
  EXPECT_EQ(Export({"--to", "text", "-o", "@link/in-real.txt", "@HELP.HLP"}), 0) << err_.Text;
  EXPECT_TRUE(fs::is_regular_file(dir_ / "real" / "in-real.txt"));
  EXPECT_EQ(Export({"--to", "html", "-o", "@link/site", "@HELP.HLP"}), 0) << err_.Text;
  EXPECT_TRUE(fs::is_regular_file(dir_ / "real" / "site" / "index.html"));

  WriteBytes(dir_ / "target.txt", {'o', 'l', 'd'});
  fs::create_symlink(dir_ / "target.txt", dir_ / "out.txt");
  // The link's target exists, so without --force this is refused; with it the link gives way to a
  // new file and target.txt keeps its text.
  EXPECT_EQ(Export({"--to", "text", "-o", "@out.txt", "@HELP.HLP"}), 2);
  EXPECT_EQ(Export({"--to", "text", "--force", "-o", "@out.txt", "@HELP.HLP"}), 0) << err_.Text;
  EXPECT_EQ(ReadText(dir_ / "target.txt"), "old");
  EXPECT_FALSE(fs::is_symlink(dir_ / "out.txt"));

  // Links planted inside a directory that --force writes into are replaced
  // by the new pages, never written through; other files stay.
  fs::create_directory(dir_ / "site");
  WriteBytes(dir_ / "site" / "keep.txt", {'k'});
  fs::create_symlink(dir_ / "target.txt", dir_ / "site" / "topic-1.html");
  fs::create_symlink(dir_ / "target.txt", dir_ / "site" / "index.html");
  EXPECT_EQ(Export({"--to", "html", "--force", "-o", "@site", "@HELP.HLP"}), 0) << err_.Text;
  EXPECT_EQ(ReadText(dir_ / "target.txt"), "old");
  for (const char* page : {"topic-1.html", "index.html"}) {
    // symlink_status looks at the name itself; status would follow a surviving link to target.txt
    // and report a regular file as well.
    EXPECT_EQ(fs::symlink_status(dir_ / "site" / page).type(), fs::file_type::regular) << page;
    EXPECT_NE(ReadText(dir_ / "site" / page).find("<!DOCTYPE html>"), std::string::npos) << page;
  }
  EXPECT_EQ(ReadText(dir_ / "site" / "keep.txt"), "k");
}

TEST_F(ExportCommand, SingleFileRules) {
  WriteBytes(dir_ / "old.txt", {'o', 'l', 'd'});
  EXPECT_EQ(Export({"--to", "text", "-o", "@old.txt", "@HELP.HLP"}), 2);
  EXPECT_NE(err_.Text.find("old.txt: exists (--force replaces it)"), std::string::npos) << err_.Text;
  EXPECT_EQ(ReadText(dir_ / "old.txt"), "old");
  EXPECT_EQ(Export({"--to", "text", "--force", "-o", "@old.txt", "@HELP.HLP"}), 0) << err_.Text;
  EXPECT_EQ(ReadText(dir_ / "old.txt").rfind("QUOMBIX.HLP: POPHELP help file, ", 0), std::string::npos);
  EXPECT_NE(ReadText(dir_ / "old.txt").find("=== Topic 1: Overview ==="), std::string::npos);

  // An empty file has nothing to lose, so it is replaced without --force, just as an empty
  // directory is accepted.
  WriteBytes(dir_ / "empty.json", {});
  EXPECT_EQ(Export({"--to", "json", "-o", "@empty.json", "@HELP.HLP"}), 0) << err_.Text;
  // rfind with position 0 can match only at the start, so a result of 0 means that the text begins
  // with this.
  EXPECT_EQ(ReadText(dir_ / "empty.json").rfind("{\"version\": 1, \"format\": \"pophelp\", \"file\": \"HELP.HLP\"", 0),
            0u);

  // A device is never replaced; the export goes to standard output instead.
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  // The refusal has to come before the FIFO is opened for writing: an ordinary open would block
  // here, since nobody reads from it.
  EXPECT_EQ(Export({"--to", "json", "--force", "-o", "@fifo", "@HELP.HLP"}), 2);
  EXPECT_NE(err_.Text.find("fifo: is not a regular file"), std::string::npos) << err_.Text;
  EXPECT_EQ(fs::status(dir_ / "fifo").type(), fs::file_type::fifo);
  fs::remove(dir_ / "fifo");

  // --force does not cover this case, because replacing OUT would destroy the source of the
  // export.
  EXPECT_EQ(Export({"--to", "json", "--force", "-o", "@HELP.HLP", "@HELP.HLP"}), 2);
  EXPECT_NE(err_.Text.find("is the help file itself"), std::string::npos);
  // "@." names the scratch directory itself, and a JSON export needs a file.
  EXPECT_EQ(Export({"--to", "json", "-o", "@.", "@HELP.HLP"}), 2);
  EXPECT_EQ(Export({"--to", "json", "-o", "@nodir/x.json", "@HELP.HLP"}), 2);
  EXPECT_NE(err_.Text.find("cannot open the directory"), std::string::npos) << err_.Text;

  EXPECT_EQ(Export({"--to", "json", "-o", "-", "@HELP.HLP"}), 0) << err_.Text;
  EXPECT_EQ(out_.Text.rfind("{\"version\": 1,", 0), 0u);
  EXPECT_FALSE(HasTemporary(dir_.Path()));
}

TEST_F(ExportCommand, AReplacedFileKeepsItsPermissionBitsButNoSetIdBits) {
  // The last case depends on the mask: a new file asked for with 0666 comes out as 0666 & ~022 =
  // 0644. The old mask is kept to be put back at the end.
  mode_t mask = ::umask(022);
  fs::create_directory(dir_ / "site");
  WriteBytes(dir_ / "site" / "index.html", kOld);
  struct Case {
    std::vector<std::string> Arguments;
    const char* File;
    mode_t Before;  // 0: no file there before
    mode_t After;
  };
  // A file made afresh would get 0644, so 0600 and 0640 show that the bits were taken from the old
  // file. 06755 loses set-user-ID (04000) and set-group-ID (02000), which leaves 0755.
  const Case cases[] = {
      {{"--to", "json", "-o", "@private.json"}, "private.json", 0600, 0600},  // empty: no --force needed
      {{"--to", "text", "--force", "-o", "@run.txt"}, "run.txt", 06755, 0755},
      {{"--to", "html", "--force", "-o", "@site"}, "site/index.html", 0640, 0640},
      {{"--to", "text", "-o", "@new.txt"}, "new.txt", 0, 0644},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.File);
    if (c.Before != 0) {
      // Files that a case needs are made empty; site/index.html already exists and keeps its old
      // text. The chmod comes afterwards because it sets the exact mode, whatever the mask is.
      if (!fs::exists(dir_ / c.File)) WriteBytes(dir_ / c.File, {});
      ASSERT_EQ(::chmod((dir_ / c.File).c_str(), c.Before), 0);
    }
    std::vector<std::string> arguments = c.Arguments;
    arguments.push_back("@HELP.HLP");
    EXPECT_EQ(Export(arguments), 0) << err_.Text;
    struct stat st {};
    ASSERT_EQ(::lstat((dir_ / c.File).c_str(), &st), 0);
    EXPECT_GT(st.st_size, 0);
    // The mask 07777 takes in the set-ID and sticky bits; with 0777 a set-ID bit that was kept
    // would go unseen.
    EXPECT_EQ(st.st_mode & 07777, c.After);
  }
  ::umask(mask);
}

TEST_F(ExportCommand, AReadOnlyFileIsNotReplacedWhateverForceSays) {
  // Mode bits decide, so root is stopped too.
  WriteBytes(dir_ / "kept.json", {});
  ::chmod((dir_ / "kept.json").c_str(), 0444);
  // kept.json is empty, so its contents would allow replacement even without --force; only its
  // mode stands in the way.
  for (bool force : {false, true}) {
    std::vector<std::string> arguments = {"--to", "json", "-o", "@kept.json", "@HELP.HLP"};
    if (force) arguments.insert(arguments.begin(), "--force");
    EXPECT_EQ(Export(arguments), 2);
    EXPECT_NE(err_.Text.find("kept.json: cannot be replaced: it is read-only"), std::string::npos) << err_.Text;
  }
  fs::create_directory(dir_ / "site");
  WriteBytes(dir_ / "site" / "index.html", kOld);
  ::chmod((dir_ / "site" / "index.html").c_str(), 0444);
  // In a directory export the refusal concerns one page, and the message gives that page's full
  // path. The old page must survive and no temporary file may stay beside it.
  EXPECT_EQ(Export({"--to", "html", "--force", "-o", "@site", "@HELP.HLP"}), 2);
  EXPECT_NE(err_.Text.find("cannot replace " + (dir_ / "site").string() + "/index.html: it is read-only"),
            std::string::npos)
      << err_.Text;
  EXPECT_EQ(ReadBytes(dir_ / "site" / "index.html"), kOld);
  EXPECT_EQ(fs::file_size(dir_ / "kept.json"), 0u);
  EXPECT_FALSE(HasTemporary(dir_.Path()));
}

TEST_F(ExportCommand, FailureLeavesNothingBehind) {
  // Each write and create failure point in turn, until the export succeeds:
  // a failed run gives exit 2 and a message, removes the directory it made,
  // and leaves no temporary file.
  for (const char* format : {"html", "text"}) {
    bool directory = std::string(format) == "html";
    // There is no upper bound: the budget starts at 0 and grows until an export fits into it,
    // which is the only way out apart from an exception. For html the points tried are 0, 2500,
    // 5000 and so on.
    for (std::int64_t budget = 0;; budget += directory ? 2500 : 4000) {
      platform::OutputDirectory::OutputFailAfter(budget);
      int code = Export({"--to", format, "-o", "@out", "@HELP.HLP"});
      platform::OutputDirectory::OutputResetControl();
      if (code == 0) break;
      EXPECT_EQ(code, 2);
      EXPECT_NE(err_.Text.find("No space left on device"), std::string::npos) << err_.Text;
      // This also prepares the next round, which runs without --force and so needs OUT to be
      // absent.
      EXPECT_EQ(Names(dir_.Path()), std::vector<std::string>{"HELP.HLP"}) << format << " " << budget;
    }
    // The successful html run leaves a directory under the name that the text round wants for a
    // file.
    fs::remove_all(dir_ / "out");
  }
  // Here OUT exists beforehand, so the export may take back only its own files and has to leave
  // the directory, unlike the runs above that made it themselves.
  for (std::int64_t creates = 0; creates < 4; ++creates) {
    fs::create_directory(dir_ / "kept");
    platform::OutputDirectory::OutputCreateFailAfter(creates);
    EXPECT_EQ(Export({"--to", "markdown", "-o", "@kept", "@HELP.HLP"}), 2);
    platform::OutputDirectory::OutputResetControl();
    EXPECT_TRUE(fs::is_empty(dir_ / "kept")) << "an empty directory given is emptied again";
    fs::remove(dir_ / "kept");
  }
  // A file replaced with --force stays as it was when the new one fails.
  WriteBytes(dir_ / "old.json", {'o', 'l', 'd'});
  // 100 is too little for the whole JSON text, so the run fails after the old file was accepted
  // for replacement but before the new one is complete.
  platform::OutputDirectory::OutputFailAfter(100);
  EXPECT_EQ(Export({"--to", "json", "--force", "-o", "@old.json", "@HELP.HLP"}), 2);
  EXPECT_EQ(ReadText(dir_ / "old.json"), "old");
  EXPECT_FALSE(HasTemporary(dir_.Path()));
}

TEST_F(ExportCommand, FailedSiteOfSeveralFilesLeavesNothingBehind) {
  WriteBytes(dir_ / "OTHER.HLP", BuildExampleHelp());
  // Failing writes at points through both folders and the top files.
  for (std::int64_t budget = 0;; budget += 9000) {
    platform::OutputDirectory::OutputFailAfter(budget);
    int code = Export({"--to", "html", "-o", "@out", "@HELP.HLP", "@OTHER.HLP"});
    platform::OutputDirectory::OutputResetControl();
    if (code == 0) break;
    EXPECT_EQ(code, 2);
    // No folder of either file may remain, even when the first was complete and the failure came
    // in the second.
    EXPECT_EQ(Names(dir_.Path()), (std::vector<std::string>{"HELP.HLP", "OTHER.HLP"})) << budget;
  }
  EXPECT_TRUE(fs::is_regular_file(dir_ / "out" / "OTHER.HLP" / "topic-1.html"));
  // An empty directory given is emptied again, its folders gone.
  for (std::int64_t creates : {0, 5, 20, 34}) {  // 35 files in all
    fs::create_directory(dir_ / "kept");
    platform::OutputDirectory::OutputCreateFailAfter(creates);
    EXPECT_EQ(Export({"--to", "html", "-o", "@kept", "@HELP.HLP", "@OTHER.HLP"}), 2);
    platform::OutputDirectory::OutputResetControl();
    EXPECT_TRUE(fs::is_empty(dir_ / "kept")) << creates;
    fs::remove_all(dir_ / "kept");
  }
}

TEST_F(ExportCommand, SiteFolderIsNeverReachedThroughALink) {
  WriteBytes(dir_ / "OTHER.HLP", BuildExampleHelp());
  fs::create_directories(dir_ / "out");
  fs::create_directory(dir_ / "elsewhere");
  fs::create_directory_symlink(dir_ / "elsewhere", dir_ / "out" / "OTHER.HLP");
  // HELP.HLP comes first, so its folder has been made by the time OTHER.HLP meets the link. That
  // folder has to go again, while the link, which was there before, stays.
  EXPECT_EQ(Export({"--to", "html", "--force", "-o", "@out", "@HELP.HLP", "@OTHER.HLP"}), 2);
  EXPECT_NE(err_.Text.find("out/OTHER.HLP: cannot open the directory"), std::string::npos) << err_.Text;
  EXPECT_TRUE(fs::is_empty(dir_ / "elsewhere"));
  EXPECT_EQ(Names(dir_ / "out"), std::vector<std::string>{"OTHER.HLP"}) << "the folder it made is taken back";
}

TEST_F(ExportCommand, ProgressOnATerminalOnly) {
  platform::SetErrorTerminal(1);
  // Terminal state is given separately for the two outputs: SetErrorTerminal for the progress
  // line, and Export's second argument for standard output.
  EXPECT_EQ(Export({"--to", "json", "-o", "@a.json", "@HELP.HLP"}), 0);
  EXPECT_NE(progressBytes.find("\r14/14 topics"), std::string::npos) << progressBytes;
  EXPECT_EQ(progressBytes.substr(progressBytes.size() - 1), "\r") << "the line is cleared at the end";
  // The last line gives the bytes written, to a tenth of its unit.
  std::size_t last = progressBytes.rfind("\r14/14 topics, ");
  ASSERT_NE(last, std::string::npos) << progressBytes;
  const std::size_t figure = last + std::string_view("\r14/14 topics, ").size();
  // atof stops at the blank before the unit, and the two characters after that blank are the unit.
  // A file of 12345 bytes shown as "12.3 kB" gives 12300, off by 45 and within the tolerance of
  // 1000 / 10 = 100.
  double shown = std::atof(progressBytes.c_str() + figure);
  std::string unit = progressBytes.substr(progressBytes.find(' ', figure) + 1, 2);
  double scale = unit == "kB" ? 1e3 : unit == "MB" ? 1e6 : 1;
  EXPECT_NEAR(shown * scale, static_cast<double>(fs::file_size(dir_ / "a.json")), scale / 10) << progressBytes;
  progressBytes.clear();
  EXPECT_EQ(Export({"--to", "json", "--quiet", "-o", "@b.json", "@HELP.HLP"}), 0);
  EXPECT_EQ(progressBytes, "");
  // Standard output on the terminal too: the line would cut into the text.
  EXPECT_EQ(Export({"--to", "text", "-o", "-", "@HELP.HLP"}, true), 0);
  EXPECT_EQ(progressBytes, "");
  // The same command with standard output not a terminal: the line may appear, as it cannot mix
  // with the exported text.
  EXPECT_EQ(Export({"--to", "text", "-o", "-", "@HELP.HLP"}, false), 0);
  EXPECT_NE(progressBytes.find("\r14/14 topics"), std::string::npos) << "a pipe does not show it";
  progressBytes.clear();
  platform::SetErrorTerminal(0);
  EXPECT_EQ(Export({"--to", "json", "-o", "@c.json", "@HELP.HLP"}), 0);
  EXPECT_EQ(progressBytes, "");
}

// Runs qhelp with `arguments`, sends it `signal` once `watched` holds more
// than 20 files (or after about two seconds), and returns its wait status.
int StopWhileWriting(std::vector<std::string> arguments, const fs::path& watched, int signal) {
  // execv passes the list on as it stands, so the program's own name has to be put in front.
  arguments.insert(arguments.begin(), "qhelp");
  std::vector<char*> argv;
  // The pointers lead into the strings of arguments, which must not be changed or moved from here
  // on. The list is built before the fork, so the child has nothing to do but call execv, or _exit
  // if that fails.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::execv(QHELP_BINARY, argv.data());
    ::_exit(127);
  }
  // Waiting for more than 20 names makes sure that there are finished pages to take back. If the
  // child has already ended, it remains unreaped until waitpid, so its pid cannot have passed to
  // another process when kill is called.
  for (int wait = 0; wait < 2000 && !(fs::exists(watched) && Names(watched).size() > 20); ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ::kill(pid, signal);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

TEST_F(ExportCommand, SignalTakesTheExportBack) {
  // A large site, stopped while it is written: the directory it made goes,
  // with every page written and the temporary file being written.
  WriteBytes(dir_ / "BIG.HLP", BuildLargeHelp(6'000'000, 7));
  for (int signal : {SIGTERM, SIGINT}) {
    // A directory of its own for each signal, because a run that finished in time leaves its site,
    // and the next export without --force would be refused there.
    fs::path site = dir_ / ("site" + std::to_string(signal));
    int status = StopWhileWriting({"export", "--to", "html", "-o", site.string(), (dir_ / "BIG.HLP").string()},
                                  site, signal);
    if (WIFEXITED(status)) {  // a run that finished before the signal came
      EXPECT_EQ(WEXITSTATUS(status), 0);
      EXPECT_TRUE(fs::exists(site / "index.html"));
      continue;
    }
    // The run has to end by the signal itself, not by an exit code, so that whoever started it can
    // see why it stopped.
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_FALSE(fs::exists(site));
  }
}

TEST_F(ExportCommand, SignalTakesASiteOfSeveralFilesBack) {
  // Stopped while the second file's folder is written: both folders go, and
  // then the directory they were made in.
  WriteBytes(dir_ / "BIG.HLP", BuildLargeHelp(6'000'000, 7));
  fs::path site = dir_ / "site";
  // The small file comes first and the folder of the second is watched, so the signal normally
  // finds one folder complete and the other partly filled.
  int status = StopWhileWriting({"export", "--to", "html", "-o", site.string(), (dir_ / "HELP.HLP").string(),
                                 (dir_ / "BIG.HLP").string()},
                                site / "BIG.HLP", SIGTERM);
  if (WIFEXITED(status)) {  // a run that finished before the signal came
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(fs::exists(site / "index.html"));
    return;
  }
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  // Names gives an empty list for a missing directory, so building the message is harmless; if the
  // site survived, it shows what was left.
  EXPECT_FALSE(fs::exists(site)) << ::testing::PrintToString(Names(site));
}

}  // namespace
}  // namespace quombix::test
