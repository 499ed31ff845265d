#include "platform/win32/name_order.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <ostream>
#include <string>

namespace brackenwold::platform {
namespace {

struct OrderCase {
  const char* name;
  const char* first;
  const char* second;
  int expected;  // -1, 0 or 1.
};

void PrintTo(const OrderCase& c, std::ostream* out) {
  *out << '"' << c.first << "\" vs \"" << c.second << '"';
}

int Sign(int value) { return (value > 0) - (value < 0); }

int CompareNames(const char* first, const char* second) {
  const UserLocaleNameOrder order;
  return Sign(
      order.Compare(order.Key(first), first, order.Key(second), second));
}

class NameOrderTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(NameOrderTest, OrdersLikeTheUserLocaleThenByBytes) {
  const OrderCase& c = GetParam();
  EXPECT_EQ(CompareNames(c.first, c.second), c.expected);
  EXPECT_EQ(CompareNames(c.second, c.first), -c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    AnyCodePage, NameOrderTest,
    ::testing::Values(OrderCase{"CaseIgnored", "a", "B", -1},
                      OrderCase{"CaseIgnoredZetaAfterAlpha", "Zeta", "alpha",
                                1},
                      OrderCase{"SameName", "same", "same", 0},
                      // Equal but for case: the raw bytes decide.
                      OrderCase{"EqualButForCase", "A.tmp", "a.tmp", -1},
                      // The locale's comparison ignores hyphens.
                      OrderCase{"HyphenIgnored", "bb", "b-c", -1},
                      OrderCase{"PrefixFirst", "1.imap", "10.imap", -1}),
    [](const ::testing::TestParamInfo<OrderCase>& info) {
      return std::string(info.param.name);
    });

// Western code page cases: letters outside ASCII are lowered by the locale
// and collate next to their base letters.
TEST(NameOrderWesternTest, LowersAndCollatesBeyondAscii) {
  if (::GetACP() != 1252) GTEST_SKIP() << "needs the ANSI code page 1252";
  // Capital A with diaeresis lowers to the small one, so z after y decides,
  // although the raw bytes would order the capital first.
  EXPECT_EQ(CompareNames("\xc4z", "\xe4y"), 1);
  // Small a with diaeresis sorts before b, not after every ASCII letter.
  EXPECT_EQ(CompareNames("\xe4", "b"), -1);
}

}  // namespace
}  // namespace brackenwold::platform
