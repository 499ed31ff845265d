#include "walk/rewrite.h"

#include <cstdint>
#include <cstring>

namespace brackenwold::walk {
namespace {

using text::LeadBytes;

constexpr std::string_view kExcludedSuffix = "calendar.tmp";
constexpr std::string_view kQualifyingSuffixes[] = {"tmp", "imap"};
// A cut keeps the dot and the four characters of the extension.
constexpr std::size_t kKeptTail = 5;

bool IsLetterE(char byte) { return byte == 'e' || byte == 'E'; }

char Advanced(char digit, std::size_t steps) {
  return static_cast<char>('0' + (digit - '0' + steps) % 10);
}

// Whether a character starts at `position`, which only a reading from the
// path's start can tell. Without lead bytes every byte starts one.
bool StartsCharacter(std::string_view path, std::size_t position,
                     const LeadBytes& lead_bytes) {
  if (lead_bytes.none()) return true;
  std::size_t at = 0;
  while (at < position) at = lead_bytes.CharacterEnd(path, at);
  return at == position;
}

// Whether the path ends in `suffix`, each of its bytes a character of its
// own.
bool EndsInCharacters(std::string_view path, std::string_view suffix,
                      const LeadBytes& lead_bytes) {
  // Most names end otherwise, which their last byte settles.
  if (path.size() < suffix.size() || path.back() != suffix.back()) {
    return false;
  }
  if (!path.ends_with(suffix)) return false;
  const std::size_t start = path.size() - suffix.size();
  for (std::size_t at = start; at + 1 < path.size(); ++at) {
    if (lead_bytes(static_cast<unsigned char>(path[at]))) return false;
  }
  return StartsCharacter(path, start, lead_bytes);
}

// A hyphen only cuts in paths whose fifth byte from the end is a dot of its
// own, the shape of a name with a four-character extension such as ".imap".
bool HasFourCharacterExtension(std::string_view path,
                               const LeadBytes& lead_bytes) {
  if (path.size() < kKeptTail) return false;
  const std::size_t dot = path.size() - kKeptTail;
  return path[dot] == '.' && !lead_bytes('.') &&
         StartsCharacter(path, dot, lead_bytes);
}

// What the rules find in the last component, in one reading of the path.
struct NameScan {
  std::size_t name_start = 0;
  std::size_t letters = 0;
  std::size_t first_hyphen = std::string_view::npos;

  // Takes in the single-byte character `byte` at `at` of the name.
  void Note(char byte, std::size_t at) {
    if (IsLetterE(byte)) {
      ++letters;
    } else if (byte == '-' && first_hyphen == std::string_view::npos) {
      first_hyphen = at;
    }
  }
};

// Without lead bytes every byte is a character of its own: the name starts
// past the last separator, and only the name need be read. Most names are
// examined and left alone, so this spares reading their folders' paths.
NameScan ScanSingleByteName(std::string_view path, char separator) {
  const std::size_t last_separator = path.rfind(separator);
  NameScan scan;
  scan.name_start =
      last_separator == std::string_view::npos ? 0 : last_separator + 1;
  for (std::size_t at = scan.name_start; at < path.size(); ++at) {
    scan.Note(path[at], at);
  }
  return scan;
}

NameScan ScanName(std::string_view path, char separator,
                  const LeadBytes& lead_bytes) {
  if (lead_bytes.none()) return ScanSingleByteName(path, separator);
  NameScan scan;
  for (std::size_t at = 0, end; at < path.size(); at = end) {
    end = lead_bytes.CharacterEnd(path, at);
    if (end != at + 1) continue;
    const char byte = path[at];
    if (byte == separator) {
      scan = NameScan{end, 0, std::string_view::npos};
    } else {
      scan.Note(byte, at);
    }
  }
  return scan;
}

// Whether `path`, every byte a character of its own, qualifies. Most paths
// are settled by their last byte, which every qualifying suffix shares.
bool QualifiesByBytes(std::string_view path) {
  constexpr char kLastByte = 'p';
  static_assert(kQualifyingSuffixes[0].back() == kLastByte &&
                kQualifyingSuffixes[1].back() == kLastByte);
  if (path.empty() || path.back() != kLastByte) return false;
  if (path.ends_with(kExcludedSuffix)) return false;
  return path.ends_with(kQualifyingSuffixes[0]) ||
         path.ends_with(kQualifyingSuffixes[1]);
}

// Whether any byte of `name` is an e, an E or a hyphen, read eight bytes at
// a time: an e or E is a byte that becomes 0x65 with the 0x20 bit set, and
// a zero byte in a word is found by the borrow it takes when one is taken
// from every byte.
bool HoldsLetterEOrHyphen(std::string_view name) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kTops = 0x8080808080808080;
  const auto has_zero_byte = [](std::uint64_t word) {
    return ((word - kOnes) & ~word & kTops) != 0;
  };
  std::size_t at = 0;
  for (; at + 8 <= name.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, name.data() + at, 8);
    if (has_zero_byte((word | kOnes * 0x20) ^ (kOnes * 'e')) ||
        has_zero_byte(word ^ (kOnes * '-'))) {
      return true;
    }
  }
  for (; at < name.size(); ++at) {
    if (IsLetterE(name[at]) || name[at] == '-') return true;
  }
  return false;
}

}  // namespace

bool Qualifies(std::string_view path, const LeadBytes& lead_bytes) {
  if (lead_bytes.none()) return QualifiesByBytes(path);
  if (EndsInCharacters(path, kExcludedSuffix, lead_bytes)) return false;
  for (std::string_view suffix : kQualifyingSuffixes) {
    if (EndsInCharacters(path, suffix, lead_bytes)) return true;
  }
  return false;
}

bool NameNeverChanges(std::string_view name) {
  if (!QualifiesByBytes(name) || !HoldsLetterEOrHyphen(name)) return true;
  bool hyphen = false;
  for (const char byte : name) {
    if (IsLetterE(byte)) return false;
    hyphen = hyphen || byte == '-';
  }
  return !hyphen || !HasFourCharacterExtension(name, LeadBytes());
}

std::optional<Rewrite> RewritePath(std::string_view path, char next_digit,
                                   char separator,
                                   const LeadBytes& lead_bytes) {
  if (!Qualifies(path, lead_bytes)) return std::nullopt;
  const NameScan scan = ScanName(path, separator, lead_bytes);
  const bool cuts = scan.first_hyphen != std::string_view::npos &&
                    HasFourCharacterExtension(path, lead_bytes);
  if (scan.letters == 0 && !cuts) return std::nullopt;
  // Everything from the first hyphen up to the kept tail goes; a hyphen
  // inside the tail cuts nothing.
  const std::size_t cut_start = cuts ? scan.first_hyphen : path.size();
  const std::size_t cut_end = cuts ? path.size() - kKeptTail : path.size();
  Rewrite result{std::string(path.substr(0, scan.name_start)),
                 Advanced(next_digit, scan.letters), scan.name_start};
  // The counter runs from the right: the rightmost letter takes next_digit,
  // and a letter with n letters to its right the digit n steps on. Letters
  // inside the cut take their digits too before they go.
  std::size_t letters_right = scan.letters;
  for (std::size_t at = scan.name_start, end; at < path.size(); at = end) {
    end = lead_bytes.CharacterEnd(path, at);
    const bool letter = end == at + 1 && IsLetterE(path[at]);
    if (letter) --letters_right;
    if (at >= cut_start && at < cut_end) continue;
    if (letter) {
      result.new_path += Advanced(next_digit, letters_right);
    } else {
      result.new_path.append(path.substr(at, end - at));
    }
  }
  return result;
}

}  // namespace brackenwold::walk
