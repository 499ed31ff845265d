#ifndef BRACKENWOLD_TEXT_LEAD_BYTES_H_
#define BRACKENWOLD_TEXT_LEAD_BYTES_H_

#include <bitset>
#include <cstddef>
#include <initializer_list>
#include <string_view>

namespace brackenwold::text {

// The bytes that start a double-byte character in the narrow encoding of
// file names. The byte after such a lead byte belongs to its character
// whatever it is: in the East Asian code pages it may look like an ASCII
// letter, a dot or a backslash, and it is none of them. No byte starts a
// character of more than one byte in UTF-8 or in a single-byte encoding,
// where every byte of a longer character is above 0x7F and so never looks
// like one that a rule of the program matches.
class LeadBytes {
 public:
  // A first and last lead byte, both included.
  struct Range {
    unsigned char first;
    unsigned char last;
  };

  // No lead bytes: every byte is a character of its own.
  LeadBytes() = default;

  explicit LeadBytes(std::initializer_list<Range> ranges) {
    for (const Range range : ranges) {
      for (unsigned byte = range.first; byte <= range.last; ++byte) {
        Add(static_cast<unsigned char>(byte));
      }
    }
  }

  void Add(unsigned char byte) { bytes_.set(byte); }

  bool none() const { return bytes_.none(); }

  bool operator()(unsigned char byte) const { return bytes_.test(byte); }

  friend bool operator==(const LeadBytes&, const LeadBytes&) = default;

  // Where the character that starts at `position` of `text` ends. A lead
  // byte at the very end is a character of its own.
  std::size_t CharacterEnd(std::string_view text, std::size_t position) const {
    const bool pair = (*this)(static_cast<unsigned char>(text[position])) &&
                      position + 1 < text.size();
    return position + (pair ? 2 : 1);
  }

 private:
  std::bitset<256> bytes_;
};

}  // namespace brackenwold::text

#endif  // BRACKENWOLD_TEXT_LEAD_BYTES_H_
