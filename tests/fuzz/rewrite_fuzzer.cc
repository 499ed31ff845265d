// Checks the file-name rewrite against its properties on arbitrary paths.
// The first input byte picks the counter's starting digit, the separator
// and the lead bytes of the encoding; the rest is the path.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "property.h"
#include "text/lead_bytes.h"
#include "walk/rewrite.h"

namespace {

using brackenwold::fuzz::Require;
using brackenwold::text::LeadBytes;
using brackenwold::walk::Qualifies;
using brackenwold::walk::RewritePath;

bool IsLetterE(char byte) { return byte == 'e' || byte == 'E'; }

// No lead bytes, those of code page 932, and those of 936, 949 and 950.
LeadBytes LeadBytesFor(std::uint8_t choice) {
  switch (choice % 3) {
    case 0:
      return LeadBytes();
    case 1:
      return LeadBytes({{0x81, 0x9F}, {0xE0, 0xFC}});
    default:
      return LeadBytes({{0x81, 0xFE}});
  }
}

// The lengths of the characters of `text`, read from its start, at the
// place each starts; zero where no character starts.
std::vector<std::size_t> CharacterLengths(std::string_view text,
                                          const LeadBytes& lead_bytes) {
  std::vector<std::size_t> lengths(text.size(), 0);
  for (std::size_t at = 0; at < text.size();) {
    const bool pair = lead_bytes(static_cast<unsigned char>(text[at])) &&
                      at + 1 < text.size();
    lengths[at] = pair ? 2 : 1;
    at += lengths[at];
  }
  return lengths;
}

// A path read by characters, as the rules see it.
struct Reading {
  std::vector<std::size_t> lengths;

  // Whether the byte at `i` is a character of its own.
  bool Single(std::size_t i) const { return lengths[i] == 1; }

  bool EndsIn(std::string_view path, std::string_view suffix) const {
    if (!path.ends_with(suffix)) return false;
    for (std::size_t i = path.size() - suffix.size(); i < path.size(); ++i) {
      if (!Single(i)) return false;
    }
    return true;
  }
};

void CheckQualification(std::string_view path, char separator,
                        const LeadBytes& lead_bytes) {
  const bool qualifies = Qualifies(path, lead_bytes);
  const Reading reading{CharacterLengths(path, lead_bytes)};
  Require(qualifies ==
              (!reading.EndsIn(path, "calendar.tmp") &&
               (reading.EndsIn(path, "tmp") || reading.EndsIn(path, "imap"))),
          "qualification differs from the suffixes read by characters");
  // A folder in front changes no character after it.
  const std::string below = std::string("dir") + separator + std::string(path);
  Require(Qualifies(below, lead_bytes) == qualifies,
          "qualification depends on the folders above");
}

void CheckRewrite(std::string_view path, char next_digit, char separator,
                  const LeadBytes& lead_bytes) {
  const auto rewrite = RewritePath(path, next_digit, separator, lead_bytes);
  if (!Qualifies(path, lead_bytes)) {
    Require(!rewrite, "a path that does not qualify was rewritten");
    return;
  }
  const Reading reading{CharacterLengths(path, lead_bytes)};
  const auto counted = [&](std::size_t i) {
    return reading.Single(i) && IsLetterE(path[i]);
  };
  std::size_t name_start = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (reading.Single(i) && path[i] == separator) name_start = i + 1;
  }
  std::size_t letters = 0;
  std::size_t hyphen = std::string_view::npos;
  for (std::size_t i = name_start; i < path.size(); ++i) {
    if (counted(i)) ++letters;
    if (reading.Single(i) && path[i] == '-' &&
        hyphen == std::string_view::npos) {
      hyphen = i;
    }
  }
  const bool hyphen_cuts =
      path.size() >= 5 && reading.Single(path.size() - 5) &&
      path[path.size() - 5] == '.' && hyphen != std::string_view::npos;
  if (!rewrite) {
    Require(letters == 0 && !hyphen_cuts, "a rule applied but nothing changed");
    return;
  }
  Require(letters > 0 || hyphen_cuts, "changed without any rule applying");
  Require(rewrite->name_start == name_start,
          "the name starts elsewhere than after the last separator");

  const std::string& result = rewrite->new_path;
  Require(result.size() <= path.size(), "the result is longer than the path");
  Require(result.size() >= name_start &&
              std::string_view(result).substr(0, name_start) ==
                  path.substr(0, name_start),
          "a byte outside the last component changed");
  Require((rewrite->next_digit - '0') ==
              static_cast<int>((next_digit - '0' + letters) % 10),
          "the digits consumed differ from the letters scanned");

  // The first hyphen cuts everything from it up to the last five bytes.
  const std::size_t removed =
      hyphen_cuts && hyphen + 5 < path.size() ? path.size() - hyphen - 5 : 0;
  Require(result.size() == path.size() - removed,
          "the cut removed the wrong number of bytes");
  // Every kept letter holds the digit the counter had when the right-to-left
  // scan met it; every other kept byte, a trail byte above all, is
  // unchanged.
  std::vector<char> digit_at(path.size() + 1);
  digit_at[path.size()] = next_digit;
  for (std::size_t i = path.size(); i-- > 0;) {
    const char after = digit_at[i + 1];
    const bool letter = i >= name_start && counted(i);
    digit_at[i] = letter ? (after == '9' ? '0' : after + 1) : after;
  }
  const std::vector<std::size_t> result_lengths =
      CharacterLengths(result, lead_bytes);
  for (std::size_t j = name_start; j < result.size(); ++j) {
    const std::size_t i = removed > 0 && j >= hyphen ? j + removed : j;
    const char expected = counted(i) ? digit_at[i + 1] : path[i];
    Require(result[j] == expected, "a kept byte is not what the rules make");
    // Read anew, the result holds the same characters: no double-byte
    // character was cut or made.
    Require(result_lengths[j] == reading.lengths[i],
            "a character of the result starts elsewhere than in the path");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  const char next_digit = static_cast<char>('0' + data[0] % 10);
  const char separator = (data[0] / 10) % 2 == 0 ? '/' : '\\';
  const LeadBytes lead_bytes = LeadBytesFor(data[0] / 20);
  const std::string_view path(reinterpret_cast<const char*>(data + 1),
                              size - 1);
  CheckQualification(path, separator, lead_bytes);
  CheckRewrite(path, next_digit, separator, lead_bytes);
  return 0;
}
