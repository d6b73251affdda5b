/*
 * Checks which phrase is picked as the title from text with embedded switch bytes, including
 * absent, unclosed and overlong phrases.
 */
#include "driver/FirstEmphasis.h"

#include <gtest/gtest.h>

#include <string>

namespace quombix {
namespace {

TEST(FirstEmphasis, Table) {
  using namespace std::string_literals;
  struct Case {
    std::string Text;
    const char* Title;
  };
  // The s suffix keeps embedded zero bytes, and literals are split where a following letter such
  // as A or b would be read as part of the hex escape.
  const Case cases[] = {
      {"\x01Overview\x01 more\r"s, "Overview"},
      {"\x04\x07\x00\x05See\x05 also"s, "See"},
      {"\x01" "AB\x02" "CD\rnext"s, "CD"},
      {"no switch\r\x01Later\x01"s, ""},
      {"\x01 open to the end"s, " open to the end"},
      {"\x01" "a\x06\x01" "b\x01"s, "ab"},
      {"\x01" "a\x04\x01\x02" "b\x01"s, "ab"},
      {"\x01" "a\x00" "b\x01"s, "a"},
      {"\x04"s, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FirstEmphasis(reinterpret_cast<const std::uint8_t*>(c.Text.data()),
                            static_cast<std::uint32_t>(c.Text.size())),
              c.Title)
        << c.Title;
  }
  // 300 letters follow the switch byte, 301 bytes in all; the result stops at 255.
  std::string longPhrase = "\x01" + std::string(300, 'p');
  EXPECT_EQ(FirstEmphasis(reinterpret_cast<const std::uint8_t*>(longPhrase.data()), 301).size(),
            255u);
}

}  // namespace
}  // namespace quombix
