// A real browser loads the exported site: headless Chromium renders the index
// and, following the index's link, a topic page; the DOM it built shows the
// title, the emphasis and the links.

#include <gtest/gtest.h>

#include <regex>

#include "export/Exporter.h"
#include "qhelp/ExportTargets.h"
#include "tests/export/ExportFixture.h"
#include "tests/support/RunProgram.h"

namespace quombix::test {
namespace {

class Browser : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveProgram("chromium")) GTEST_SKIP() << "chromium is not installed (Debian package chromium)";
    FakeDocument doc = RichDocument();
    platform::OutputDirectory directory;
    bool created = false;
    ASSERT_EQ(directory.Open((dir_ / "site").string(), true, created), 0);
    qhelp::DirectoryTarget target(directory, "site", {}, false);
    ASSERT_TRUE(exporting::Export(exporting::ExportFormat::Html, doc, target, {}).Written);
  }

  // The DOM that Chromium built for the page.
  std::string Dom(const std::string& page) { return BrowserDom(dir_ / "profile", FileUrl(dir_ / "site" / page)); }

  ScratchDir dir_;
};

TEST_F(Browser, LoadsIndexAndFollowsItsLinkToATopic) {
  std::string index = Dom("index.html");
  EXPECT_NE(index.find("<title>FAKE.HLP</title>"), std::string::npos) << index;
  EXPECT_NE(index.find("<h2>E</h2>"), std::string::npos) << index;
  std::smatch main;
  // The group captures only the bare page name, which Dom can append to the site directory. The
  // match points into index, so index has to outlive main.
  ASSERT_TRUE(std::regex_search(index, main, std::regex("Main topic: <a href=\"([a-z0-9-]+\\.html)\">Overview</a>")))
      << index;

  std::string topic = Dom(main[1].str());
  EXPECT_NE(topic.find("<h1>Overview</h1>"), std::string::npos) << topic;
  EXPECT_NE(topic.find("<span class=\"em1\">help files</span>"), std::string::npos) << topic;
  // Emphasis is a set of bits: the fixture's "both" has value 3 and gets both classes, while "help
  // files" has 1 and gets em1 alone.
  EXPECT_NE(topic.find("<span class=\"em1 em2\">both</span>"), std::string::npos) << topic;
  EXPECT_NE(topic.find("<a href=\"topic-2.html\">Usage</a>"), std::string::npos) << topic;
  EXPECT_NE(topic.find("<a rel=\"next\" href=\"topic-2.html\">"), std::string::npos) << topic;
}

}  // namespace
}  // namespace quombix::test
