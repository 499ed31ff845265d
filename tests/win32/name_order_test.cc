#include "platform/win32/name_order.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <ostream>
#include <string>
#include <vector>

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

// Every pair of a set of names must come out in the order that comparing the
// lowered names with CompareStringA gives, ties broken by bytes, which is
// how the listing ordered names before it compared sort keys. The set covers
// what the collation treats specially: case, punctuation and the hyphen and
// apostrophe it ignores, digits, and per code page the letters beyond ASCII
// (accents and the sharp s under 1252; kana, full-width letters, the
// full-width backslash and characters whose second byte is 0x5C under 932).
std::vector<std::string> NamesToPair() {
  std::vector<std::string> names = {
      "a",     "A",   "b",     "B",       "ab",    "Ab",    "a-b", "a'b",
      "ab-",   "-ab", "a b",   "a.tmp",   "A.tmp", "a_b",   "a~b", "a!b",
      "1",     "10",  "2",     "1e.imap", "e.tmp", "E.TMP", "z",   "Zeta",
      "alpha", "_",   "co-op", "coop",    "co op", "@x",    "[x",  "{x",
      "^x",    "`x",  "bb",    "b-c",     "0",     "9z",    "x10", "x9"};
  switch (::GetACP()) {
    case 1252:
      // Ä, ä, ß, é, É, ñ, æ, ø, Š, Ÿ, ÿ, ½ and ², beside the letters they
      // collate with.
      names.insert(
          names.end(),
          {"\xc4z", "\xe4y", "\xe4", "\xdf", "ss",   "SS",   "\xe9", "\xc9",
           "e\xe9", "\xf1",  "n",    "\xe6", "ae",   "\xf8", "o",    "\x8a",
           "s",     "\x9f",  "\xff", "y",    "\xbd", "\xb2"});
      break;
    case 932: {
      // 表 and ソ end in 0x5C, as does the first character of 十a; then
      // あ, い, ア, イ, half-width ｱ and ｲ, full-width Ａ, ａ and ＼, the
      // ideographic space, 亜 and 唖.
      const std::string table = "\x95\x5c";
      names.insert(
          names.end(),
          {table, table + "2", table + "e", table + "E", "\x83\x5c",
           std::string("\x8f\x5c") + "a", "\x82\xa0", "\x82\xa2", "\x83\x41",
           "\x83\x43", "\xb1", "\xb2", "\x82\x60", "\x82\x81", "\x81\x5f",
           "\x81\x40", "\x88\x9f", "\x88\xa0"});
      break;
    }
    default:
      ADD_FAILURE() << "runs under code page 1252 or 932, not " << ::GetACP();
  }
  return names;
}

// The order the listing gave names before it compared sort keys.
int ComparisonOrder(const std::string& a, const std::string& b) {
  CPINFO info;
  ::GetCPInfo(CP_ACP, &info);
  const auto lowered = [&info](std::string name) {
    if (info.MaxCharSize > 1) {
      for (char& c : name) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      }
    } else {
      ::CharLowerBuffA(name.data(), static_cast<DWORD>(name.size()));
    }
    return name;
  };
  const std::string lowered_a = lowered(a);
  const std::string lowered_b = lowered(b);
  const int order =
      ::CompareStringA(LOCALE_USER_DEFAULT, 0, lowered_a.data(),
                       static_cast<int>(lowered_a.size()), lowered_b.data(),
                       static_cast<int>(lowered_b.size()));
  if (order == CSTR_LESS_THAN) return -1;
  if (order == CSTR_GREATER_THAN) return 1;
  return Sign(a.compare(b));
}

TEST(NameOrderEveryPairTest, KeysOrderAsTheComparisonOfLoweredNames) {
  const UserLocaleNameOrder order;
  const std::vector<std::string> names = NamesToPair();
  std::vector<std::string> keys;
  for (const std::string& name : names) keys.push_back(order.Key(name));
  for (std::size_t i = 0; i < names.size(); ++i) {
    for (std::size_t j = 0; j < names.size(); ++j) {
      EXPECT_EQ(Sign(UserLocaleNameOrder::Compare(keys[i], names[i], keys[j],
                                                  names[j])),
                ComparisonOrder(names[i], names[j]))
          << '"' << names[i] << "\" vs \"" << names[j] << '"';
    }
  }
}

}  // namespace
}  // namespace brackenwold::platform
