// The order of names within a listing group under the C locale and under a
// collating one, through the keys the listing computes once per name.
#include "platform/linux/sort_keys.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace brackenwold::platform {
namespace {

// A collating locale that every test machine is set up to have.
constexpr char kCollatingLocale[] = "en_US.UTF-8";

// Switches the process locale for the life of a test.
class ScopedLocale {
 public:
  explicit ScopedLocale(const char* name)
      : saved_(std::setlocale(LC_ALL, nullptr)),
        active_(std::setlocale(LC_ALL, name) != nullptr) {}
  ~ScopedLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
  bool active() const { return active_; }

 private:
  std::string saved_;
  bool active_;
};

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
                    OrderCase{"b-c", "bb", -1}));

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

}  // namespace
}  // namespace brackenwold::platform
