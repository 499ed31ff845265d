#include "platform/win32/name_order.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <random>
#include <sstream>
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

// The code page the test command registered these tests to run under, or 0
// where they run under whatever code page the user's locale gives.
UINT RegisteredCodePage() {
  const char* code_page = std::getenv("BRACKENWOLD_TEST_CODE_PAGE");
  return code_page == nullptr ? 0 : static_cast<UINT>(std::atoi(code_page));
}

// The tests whose names are spelled in the ANSI code page.
class CodePageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const UINT registered = RegisteredCodePage(); registered != 0) {
      ASSERT_EQ(::GetACP(), registered)
          << "registered to run under code page " << registered;
    }
  }
};

// The name with its bytes in hexadecimal, which a failure can show whatever
// the code page of the log.
std::string Spelled(const std::string& name) {
  std::ostringstream out;
  out << '"';
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && c != '\\' && c != '"') {
      out << c;
    } else {
      static const char kDigits[] = "0123456789ABCDEF";
      out << "\\x" << kDigits[byte >> 4] << kDigits[byte & 0xF];
    }
  }
  return out.str() + '"';
}

// The name as the system lowers it: the characters as CharNextA finds them,
// each character of one byte lowered by CharLowerBuffA and each double-byte
// one kept as it is. CharLowerBuffA given the whole name would lower
// double-byte letters through their wide form, and spoil a character it
// cannot convert.
std::string SystemLowered(const std::string& name) {
  std::string lowered = name;
  char* const end = lowered.data() + lowered.size();
  for (char* at = lowered.data(); at < end;) {
    char* const next = std::min(::CharNextA(at), end);
    if (next - at == 1) ::CharLowerBuffA(at, 1);
    at = next;
  }
  return lowered;
}

// The system's collation of the lowered names: negative, zero or positive.
int SystemCollation(const std::string& a, const std::string& b) {
  const std::string lowered_a = SystemLowered(a);
  const std::string lowered_b = SystemLowered(b);
  const int order =
      ::CompareStringA(LOCALE_USER_DEFAULT, 0, lowered_a.data(),
                       static_cast<int>(lowered_a.size()), lowered_b.data(),
                       static_cast<int>(lowered_b.size()));
  return order - CSTR_EQUAL;
}

// The order the listing must give: the system's collation, then the bytes.
int SystemOrder(const std::string& a, const std::string& b) {
  const int order = Sign(SystemCollation(a, b));
  return order != 0 ? order : Sign(a.compare(b));
}

// Pairs of names whose order turns on what the lowering leaves alone, per
// code page: the second byte of a double-byte character that falls from
// 0x41 to 0x5A is no capital letter, and a double-byte letter keeps its
// case, while an ASCII letter beside either is still lowered. In the pairs
// of one character and a letter, the first character would become the
// second one were its second byte lowered, and the letters would decide.
struct CodePageCase {
  UINT code_page;
  const char* first;
  const char* second;
  int expected;  // -1, 0 or 1.
};

// The names are spelled with octal escapes, which end after three digits,
// so that a second byte that reads as a letter shows as one.
const CodePageCase kCodePageCases[] = {
    // 右 (0x89 0x45) sorts before 影 (0x89 0x65).
    {932, "\211Eb", "\211ea", -1},
    // The letter after a double-byte character is lowered still.
    {932, "\211EB", "\211Ea", 1},
    // Full-width Ａ (0x82 0x60) is not lowered to ａ (0x82 0x81), so the
    // collation puts the small letter first.
    {932, "\202`", "\202\201", 1},
    // U+4E06 (0x81 0x43) collates after U+4E67 (0x81 0x63), against the
    // order of their bytes.
    {936, "\201Ca", "\201cb", 1},
    // 갂 (0x81 0x41) before 갵 (0x81 0x61).
    {949, "\201Ab", "\201aa", -1},
    // 乙 (0xA4 0x41) before 兀 (0xA4 0x61).
    {950, "\244Ab", "\244aa", -1},
};

TEST_F(CodePageTest, TrailBytesAndDoubleByteLettersKeepTheirCase) {
  bool any = false;
  for (const CodePageCase& c : kCodePageCases) {
    if (c.code_page != ::GetACP()) continue;
    any = true;
    EXPECT_EQ(CompareNames(c.first, c.second), c.expected)
        << Spelled(c.first) << " vs " << Spelled(c.second);
    EXPECT_EQ(CompareNames(c.second, c.first), -c.expected)
        << Spelled(c.second) << " vs " << Spelled(c.first);
  }
  if (!any) GTEST_SKIP() << "no cases for code page " << ::GetACP();
}

// Every pair of a set of names must come out in the order that comparing the
// lowered names with CompareStringA gives, ties broken by bytes, which is
// how the listing ordered names before it compared sort keys. The set covers
// what the collation treats specially: case, punctuation and the hyphen and
// apostrophe it ignores, digits, and per code page the letters beyond ASCII
// (accents and the sharp s under 1252; kana, full-width letters, the
// full-width backslash and characters whose second byte is 0x5C under 932)
// and the pairs of the table above.
std::vector<std::string> NamesToPair() {
  std::vector<std::string> names = {
      "a",     "A",   "b",     "B",       "ab",    "Ab",    "a-b", "a'b",
      "ab-",   "-ab", "a b",   "a.tmp",   "A.tmp", "a_b",   "a~b", "a!b",
      "1",     "10",  "2",     "1e.imap", "e.tmp", "E.TMP", "z",   "Zeta",
      "alpha", "_",   "co-op", "coop",    "co op", "@x",    "[x",  "{x",
      "^x",    "`x",  "bb",    "b-c",     "0",     "9z",    "x10", "x9"};
  if (::GetACP() == 1252) {
    // Ä, ä, ß, é, É, ñ, æ, ø, Š, Ÿ, ÿ, ½ and ², beside the letters they
    // collate with.
    names.insert(names.end(), {"\xc4z", "\xe4y", "\xe4",  "\xdf", "ss", "SS",
                               "\xe9",  "\xc9",  "e\xe9", "\xf1", "n",  "\xe6",
                               "ae",    "\xf8",  "o",     "\x8a", "s",  "\x9f",
                               "\xff",  "y",     "\xbd",  "\xb2"});
  } else if (::GetACP() == 932) {
    // 表 and ソ end in 0x5C, as does the first character of 十a; then
    // あ, い, ア, イ, half-width ｱ and ｲ, full-width Ａ, ａ and ＼, the
    // ideographic space, 亜 and 唖.
    const std::string table = "\x95\x5c";
    names.insert(names.end(),
                 {table, table + "2", table + "e", table + "E", "\x83\x5c",
                  std::string("\x8f\x5c") + "a", "\x82\xa0", "\x82\xa2",
                  "\x83\x41", "\x83\x43", "\xb1", "\xb2", "\x82\x60",
                  "\x82\x81", "\x81\x5f", "\x81\x40", "\x88\x9f", "\x88\xa0"});
  }
  for (const CodePageCase& c : kCodePageCases) {
    if (c.code_page == ::GetACP())
      names.insert(names.end(), {c.first, c.second});
  }
  return names;
}

TEST_F(CodePageTest, KeysOrderAsTheComparisonOfLoweredNames) {
  const UserLocaleNameOrder order;
  const std::vector<std::string> names = NamesToPair();
  std::vector<std::string> keys;
  for (const std::string& name : names) keys.push_back(order.Key(name));
  for (std::size_t i = 0; i < names.size(); ++i) {
    for (std::size_t j = 0; j < names.size(); ++j) {
      EXPECT_EQ(Sign(UserLocaleNameOrder::Compare(keys[i], names[i], keys[j],
                                                  names[j])),
                SystemOrder(names[i], names[j]))
          << Spelled(names[i]) << " vs " << Spelled(names[j]);
    }
  }
}

// Random names of one to three characters in the ANSI code page: ASCII
// letters of either case, and double-byte characters whose second byte lies
// from 0x40 to 0x7E, most often on an upper-case letter. Only characters
// the code page defines are taken, as only those come back from a listing.
class NameGenerator {
 public:
  NameGenerator() {
    for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
      if (::IsDBCSLeadByteEx(CP_ACP, static_cast<BYTE>(byte))) {
        lead_bytes_.push_back(static_cast<char>(byte));
      }
    }
  }

  std::string Name() {
    std::string name;
    for (unsigned length = 1 + Below(3); length > 0; --length) {
      name += Character();
    }
    return name;
  }

 private:
  unsigned Below(unsigned bound) { return random_() % bound; }

  std::string Character() {
    const unsigned kind = Below(lead_bytes_.empty() ? 2 : 8);
    if (kind < 2)
      return std::string(1, static_cast<char>((kind ? 'A' : 'a') + Below(26)));
    for (;;) {
      const unsigned trail = kind < 6 ? 'A' + Below(26) : 0x40 + Below(0x3F);
      const char pair[] = {lead_bytes_[Below(lead_bytes_.size())],
                           static_cast<char>(trail)};
      wchar_t character;
      if (::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, pair, 2,
                                &character, 1) == 1) {
        return std::string(pair, 2);
      }
    }
  }

  std::mt19937 random_{20240917};
  std::vector<char> lead_bytes_;
};

// The listing's order of many generated names against the system's own
// lowering and collation: every pair the system orders strictly must come
// out in that order. The system's ties may fall either way.
TEST_F(CodePageTest, GeneratedNamesSortAsTheSystemLowersAndCollates) {
  const UserLocaleNameOrder order;
  NameGenerator generator;
  struct Named {
    std::string name;
    std::string key;
  };
  std::vector<Named> names;
  for (int i = 0; i < 400; ++i) {
    std::string name = generator.Name();
    std::string key = order.Key(name);
    names.push_back({std::move(name), std::move(key)});
  }
  std::sort(names.begin(), names.end(), [](const Named& a, const Named& b) {
    return UserLocaleNameOrder::Compare(a.key, a.name, b.key, b.name) < 0;
  });
  std::vector<std::string> misordered;
  for (std::size_t i = 0; i < names.size(); ++i) {
    for (std::size_t j = i + 1; j < names.size(); ++j) {
      if (SystemCollation(names[i].name, names[j].name) > 0) {
        misordered.push_back(Spelled(names[i].name) + " before " +
                             Spelled(names[j].name));
      }
    }
  }
  std::ostringstream shown;
  for (std::size_t i = 0; i < misordered.size() && i < 12; ++i) {
    shown << "\n  " << misordered[i];
  }
  EXPECT_TRUE(misordered.empty())
      << misordered.size()
      << " pairs out of the system's order under code page " << ::GetACP()
      << ", among them:" << shown.str();
}

}  // namespace
}  // namespace brackenwold::platform
