/*
 * Checks the bounded string, the upper-casing and the byte-order helpers at the edges of their
 * ranges. The tests work on local values and share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/LittleEndian.h"
#include "platform/PString.h"
#include "platform/UpperCase.h"

namespace quombix {
namespace {

TEST(PString, OperationsKeepTheFirst255Characters) {
  PString s(std::string(300, 'x'));
  EXPECT_EQ(s.size(), 255u);
  PString t("abc");
  t.Append(std::string(260, 'y'));
  EXPECT_EQ(t.size(), 255u);
  EXPECT_EQ(t.view().substr(0, 4), "abcy");
  EXPECT_EQ(Concat({"a", "bc", ""}), "abc");
  EXPECT_EQ(Decimal(0), "0");
  EXPECT_EQ(Decimal(4294967295u), "4294967295");
}

TEST(UpperCase, CodePage437Table) {
  struct Case {
    std::uint8_t In, Out;
  };
  // The neighbours of a range are listed with it: '{' comes right after 'z' and must stay. 0x82
  // goes to plain 'E' (0x45), while 0x84 goes to another high byte, 0x8E.
  const Case cases[] = {{'a', 'A'}, {'z', 'Z'}, {'A', 'A'}, {'{', '{'}, {0x81, 0x9A},
                        {0x82, 0x45}, {0x84, 0x8E}, {0x87, 0x80}, {0x91, 0x92}, {0x94, 0x99},
                        {0xA4, 0xA5}, {0xA5, 0xA5}, {0x8E, 0x8E}, {0xA6, 0xA6}, {0xE1, 0xE1}};
  for (const Case& c : cases) EXPECT_EQ(UpCase(c.In), c.Out) << int(c.In);
  EXPECT_EQ(UpperCase("help.hlp"), "HELP.HLP");
}

TEST(LittleEndian, RoundTripsAllWidths) {
  // Four bytes hold the widest value; the lowest byte comes first.
  std::uint8_t bytes[4];
  PutWord(bytes, 0x1234);
  EXPECT_EQ(bytes[0], 0x34);
  EXPECT_EQ(GetWord(bytes), 0x1234);
  PutTriple(bytes, 0xFFFFFF);
  EXPECT_EQ(GetTriple(bytes), 0xFFFFFFu);
  PutLong(bytes, 0xDEADBEEF);
  EXPECT_EQ(bytes[3], 0xDE);
  EXPECT_EQ(GetLong(bytes), 0xDEADBEEFu);
}

}  // namespace
}  // namespace quombix
