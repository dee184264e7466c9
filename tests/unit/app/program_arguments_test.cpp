// The program's arguments as the core receives them, from a real start of a program
// through the same entry (arguments_echo): Windows hands main() its ANSI code page, which
// holds neither these letters nor the emoji, and splits its command line itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_child.h"

namespace quorbel::test {
namespace {

TEST(ProgramArgumentsTest, ReachTheProgramAsTheExactUtf8TheyWereGivenIn) {
  const std::vector<std::string> given = {
      "Grüße-café-€-😀",             // Latin-1, the euro sign, a surrogate pair
      "D:\\Проекты\\запись 1.wav",  // a file outside any one code page, with a space
      "--dictate",                  // a flag stays a flag
      "say \"hi\"",                 // quotes inside
      "C:\\dir\\",                  // a backslash before the closing quote
      "",                           // an empty argument is still one
  };
  Child child(QUORBEL_ARGUMENTS_ECHO, given, {});
  const Outcome o = child.finish();
  EXPECT_EQ(o.status, 0) << o.err;
  std::string expected;
  for (const std::string& arg : given) expected += "[" + arg + "]" + kConsoleLineEnd;
  EXPECT_EQ(o.out, expected);
}

}  // namespace
}  // namespace quorbel::test
