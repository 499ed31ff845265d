// The order of names within a listing group under the C locale and under a
// collating one, through the keys the listing computes once per name.
#include "platform/linux/sort_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "posix/collation_oracle.h"
#include "posix/scoped_locale.h"

namespace brackenwold::platform {
namespace {

using testing_support::Lowered;
using testing_support::ScopedLocale;
using testing_support::StrxfrmForm;

// A collating locale that every test machine is set up to have.
constexpr char kCollatingLocale[] = "en_US.UTF-8";

int Sign(int value) { return (value > 0) - (value < 0); }

// Orders two names the way a listing does: by their key prefixes where
// those differ, by Compare otherwise. It also checks that the prefixes never
// contradict Compare, since the sort trusts them.
int Order(LocaleSortKeys& order, const std::string& a, const std::string& b) {
  std::string keys;
  order.AppendKey(a, &keys);
  const std::size_t b_offset = keys.size();
  order.AppendKey(b, &keys);
  const char* key_a = keys.c_str();
  const char* key_b = keys.c_str() + b_offset;
  const int compared = Sign(order.Compare(key_a, a, key_b, b));
  const std::uint64_t prefix_a = LocaleSortKeys::Prefix(key_a);
  const std::uint64_t prefix_b = LocaleSortKeys::Prefix(key_b);
  // Where the keys are the lowered names, a listing makes their prefixes
  // from the names themselves, and they must be the same.
  if (order.KeysAreLoweredNames()) {
    EXPECT_EQ(order.LoweredWord(a), prefix_a) << '"' << a << '"';
    EXPECT_EQ(order.LoweredWord(b), prefix_b) << '"' << b << '"';
    if (a.size() > 8) {
      EXPECT_EQ(order.LoweredWord(std::string_view(a).substr(8)),
                LocaleSortKeys::Prefix(key_a + 8))
          << '"' << a << '"';
    }
  }
  if (prefix_a != prefix_b) {
    EXPECT_EQ(compared, prefix_a < prefix_b ? -1 : 1)
        << "prefixes contradict Compare for \"" << a << "\" and \"" << b << '"';
  }
  return compared;
}

struct OrderCase {
  std::string first;
  std::string second;
  int expected;  // -1, 0 or 1.
};

// A name longer than the stored part of any key, so that two names sharing
// it are told apart only past the cut.
const std::string kLongStem(100, 'x');

// Names as the test listing shows them, the long stem abbreviated.
std::string Shown(const std::string& name) {
  return name.starts_with(kLongStem) ? "<100 x>" + name.substr(kLongStem.size())
                                     : name;
}

void PrintTo(const OrderCase& c, std::ostream* out) {
  *out << '"' << Shown(c.first) << "\" vs \"" << Shown(c.second) << '"';
}

void ExpectOrder(const OrderCase& c) {
  LocaleSortKeys order;
  EXPECT_EQ(Order(order, c.first, c.second), c.expected);
  EXPECT_EQ(Order(order, c.second, c.first), -c.expected);
}

class ByteOrderTest : public testing::TestWithParam<OrderCase> {};

TEST_P(ByteOrderTest, LowersAsciiThenComparesBytes) {
  const ScopedLocale locale("C");
  ASSERT_TRUE(locale.active());
  ExpectOrder(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    CLocale, ByteOrderTest,
    testing::Values(OrderCase{"a", "B", -1}, OrderCase{"Zeta", "alpha", 1},
                    OrderCase{"same", "same", 0},
                    // Equal but for case: the raw bytes decide.
                    OrderCase{"A.tmp", "a.tmp", -1},
                    OrderCase{"1.imap", "10.imap", -1},
                    OrderCase{"b-c", "bb", -1},
                    // Letters past the first eight bytes are lowered too.
                    OrderCase{"abcdefghIJK", "abcdefghijl", -1},
                    OrderCase{"MessageNumberA.tmp", "messagenumbera.tmp", -1},
                    OrderCase{"ABCDEFGH@[`{", "abcdefgh@[`{", -1},
                    OrderCase{"XYZXYZXYZ", "xyzxyzxya", 1}));

class CollatingOrderTest : public testing::TestWithParam<OrderCase> {};

TEST_P(CollatingOrderTest, FollowsTheLocaleThenComparesBytes) {
  const ScopedLocale locale(kCollatingLocale);
  if (!locale.active()) GTEST_SKIP() << kCollatingLocale << " is missing";
  ExpectOrder(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    EnglishLocale, CollatingOrderTest,
    testing::Values(
        OrderCase{"a", "B", -1}, OrderCase{"same", "same", 0},
        OrderCase{"A.tmp", "a.tmp", -1},
        // Punctuation weighs less than letters and digits, unlike in bytes.
        OrderCase{"bb", "b-c", -1}, OrderCase{"10.imap", "1.imap", -1},
        // A letter with a diaeresis sorts next to its base letter.
        OrderCase{"\xc3\xa4", "b", -1},
        // The same, decided past the stored part of the keys.
        OrderCase{kLongStem + "bb", kLongStem + "b-c", -1},
        OrderCase{kLongStem + "10.imap", kLongStem + "1.imap", -1},
        OrderCase{kLongStem + "A", kLongStem + "a", -1},
        OrderCase{kLongStem, kLongStem, 0}));

// Every pair of a set of names, short and long, orders as collating the
// lowered names and then comparing their bytes does.
TEST(CollatingOrderTest, AgreesWithTheLocaleOnEveryPair) {
  const ScopedLocale locale(kCollatingLocale);
  if (!locale.active()) GTEST_SKIP() << kCollatingLocale << " is missing";
  std::vector<std::string> names;
  for (const std::string& stem :
       std::vector<std::string>{"", "m", "1700000123.M123P45", kLongStem}) {
    for (const char* tail : {"", "a", "A", "b", "-b", "b-c", "bb", "1",
                             "10.imap", "1.imap", ".tmp", "\xc3\xa4"}) {
      names.push_back(stem + tail);
    }
  }
  const auto lowered = [](std::string name) {
    for (char& c : name) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return name;
  };
  LocaleSortKeys order;
  for (const std::string& a : names) {
    for (const std::string& b : names) {
      int expected = Sign(std::strcoll(lowered(a).c_str(), lowered(b).c_str()));
      if (expected == 0) expected = Sign(a.compare(b));
      EXPECT_EQ(Order(order, a, b), expected)
          << '"' << Shown(a) << "\" vs \"" << Shown(b) << '"';
    }
  }
}

// The keys of names made of printable ASCII are composed from a table of the
// locale's per-character weights; these tests hold them to the locale's own
// strxfrm and strcoll, in a multi-byte and in a single-byte locale.
struct TabulatedLocale {
  const char* locale;
  // Names beyond ASCII, spelled in the locale's encoding, which take
  // strxfrm's way and must still order among the composed keys.
  std::vector<std::string> beyond_ascii;
};

void PrintTo(const TabulatedLocale& c, std::ostream* out) { *out << c.locale; }

// The hard cases: punctuation, which weighs nothing at the first levels and
// only tells names apart at the last, by position; case, which the lowering
// removes and the raw bytes decide; '$', which unlike the other punctuation
// does weigh at the first level in the UTF-8 locale; digits against
// letters; and names whose keys agree up to the cut, decided by the whole
// forms (among them names that differ only at the last level, past it).
std::vector<std::string> HardCases() {
  const std::string stem(70, 'x');
  const std::string mid(21, 'q');
  std::vector<std::string> names = {"a",
                                    "A",
                                    "b",
                                    "-",
                                    "--",
                                    "-a",
                                    "a-",
                                    "a-b",
                                    "-ab",
                                    "ab-",
                                    "ab",
                                    "a b",
                                    " ab",
                                    "a_b",
                                    "a,b",
                                    "a+b",
                                    "a=b",
                                    "a~b",
                                    "a.b",
                                    "a.B",
                                    "A.b",
                                    "$",
                                    "$a",
                                    "a$",
                                    "0",
                                    "00",
                                    "0a",
                                    "a0",
                                    "1.imap",
                                    "10.imap",
                                    " ",
                                    "~~~",
                                    "a..",
                                    "a.-",
                                    "Zz9 _,+=~.",
                                    "zZ9~=+,_ .",
                                    "!\"#%&'()*+,-./:;<=>?@[\\]^_`{|}~",
                                    "1700000123.M123P45.mx1.tmp",
                                    "1700000123.M123P45",
                                    stem,
                                    stem + "a",
                                    stem + "A",
                                    stem + "-a",
                                    stem + "a-",
                                    mid + "-a",
                                    mid + "a-",
                                    mid + "A-",
                                    mid + "a~"};
  return names;
}

class TabulatedKeyTest : public testing::TestWithParam<TabulatedLocale> {
 protected:
  void SetUp() override {
    locale_ = std::make_unique<ScopedLocale>(GetParam().locale);
    if (!locale_->active()) GTEST_SKIP() << GetParam().locale << " is missing";
  }

  std::vector<std::string> Names() const {
    std::vector<std::string> names = HardCases();
    for (const std::string& name : GetParam().beyond_ascii) {
      names.push_back(name);
      names.push_back("a" + name);
      names.push_back(name + "-b");
    }
    return names;
  }

 private:
  std::unique_ptr<ScopedLocale> locale_;
};

TEST_P(TabulatedKeyTest, TabulatesEveryPrintableAsciiCharacter) {
  LocaleSortKeys order;
  for (int byte = 0x20; byte <= 0x7e; ++byte) {
    EXPECT_TRUE(order.Tabulates(static_cast<unsigned char>(byte)))
        << "'" << static_cast<char>(byte) << "'";
  }
  EXPECT_FALSE(order.Tabulates(0x80));
  EXPECT_FALSE(order.Tabulates('\t'));
}

TEST_P(TabulatedKeyTest, KeysAreTheLocalesFormsCutAtTheirLimits) {
  LocaleSortKeys order;
  for (const std::string& name : Names()) {
    std::string key;
    order.AppendKey(name, &key);
    const std::string form = StrxfrmForm(Lowered(name));
    // Composed keys are cut shorter than those asked of strxfrm.
    const bool composed = std::all_of(name.begin(), name.end(), [&](char c) {
      return order.Tabulates(static_cast<unsigned char>(c));
    });
    const std::size_t limit = composed ? LocaleSortKeys::kComposedLimit
                                       : LocaleSortKeys::kTransformLimit;
    EXPECT_EQ(key, form.substr(0, limit) + '\0') << '"' << Shown(name) << '"';
  }
}

TEST_P(TabulatedKeyTest, OrdersEveryPairAsStrcollThenBytes) {
  LocaleSortKeys order;
  const std::vector<std::string> names = Names();
  for (const std::string& a : names) {
    for (const std::string& b : names) {
      int expected = Sign(std::strcoll(Lowered(a).c_str(), Lowered(b).c_str()));
      if (expected == 0) expected = Sign(a.compare(b));
      EXPECT_EQ(Order(order, a, b), expected)
          << '"' << Shown(a) << "\" vs \"" << Shown(b) << '"';
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Locales, TabulatedKeyTest,
    testing::Values(
        TabulatedLocale{kCollatingLocale,
                        {"\xc3\xa4", "\xc3\x84", "\xc3\x9f", "\xe2\x82\xac"}},
        TabulatedLocale{"en_US.ISO-8859-1", {"\xe4", "\xc4", "\xdf", "\xff"}}),
    [](const testing::TestParamInfo<TabulatedLocale>& info) {
      std::string name = info.param.locale;
      for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

// Pairs on which glibc's strcoll and strxfrm disagree with each other, found
// by the differential fuzzing: names that differ only in the places of
// punctuation, which only the last, positional level tells apart; a control
// character; and, in the UTF-8 locale, a byte that is no character. The
// listing has always ordered by strxfrm's forms, and keeps that order
// whether the keys are composed or asked of strxfrm.
struct DisagreementCase {
  const char* locale;
  std::string first;
  std::string second;
};

void PrintTo(const DisagreementCase& c, std::ostream* out) {
  *out << c.locale << ": \"" << c.first << "\" vs \"" << c.second << '"';
}

class StrxfrmOrderTest : public testing::TestWithParam<DisagreementCase> {};

TEST_P(StrxfrmOrderTest, KeepsTheOrderOfTheForms) {
  const DisagreementCase& c = GetParam();
  const ScopedLocale locale(c.locale);
  if (!locale.active()) GTEST_SKIP() << c.locale << " is missing";
  const int by_forms = Sign(
      StrxfrmForm(Lowered(c.first)).compare(StrxfrmForm(Lowered(c.second))));
  ASSERT_NE(by_forms, 0);
  LocaleSortKeys order;
  EXPECT_EQ(Order(order, c.first, c.second), by_forms);
  EXPECT_EQ(Order(order, c.second, c.first), -by_forms);
}

INSTANTIATE_TEST_SUITE_P(
    FoundByFuzzing, StrxfrmOrderTest,
    testing::Values(DisagreementCase{kCollatingLocale, "1.imap", "1'.imap"},
                    DisagreementCase{kCollatingLocale, "0}ie", "0!}ie"},
                    DisagreementCase{kCollatingLocale, "3*!`t", "3`t"},
                    DisagreementCase{kCollatingLocale, "{1\x1f-imap", "1.imap"},
                    DisagreementCase{kCollatingLocale, "3+a\xe4.(", "<.3a=~;"},
                    DisagreementCase{"en_US.ISO-8859-1", "1.imap", "1'.imap"},
                    DisagreementCase{"en_US.ISO-8859-1", "{1\x1f-imap",
                                     "1.imap"}));

}  // namespace
}  // namespace brackenwold::platform
