#ifndef BRACKENWOLD_PLATFORM_WIN32_CODE_PAGE_DECODER_H_
#define BRACKENWOLD_PLATFORM_WIN32_CODE_PAGE_DECODER_H_

#include <windows.h>

#include <string>
#include <string_view>

namespace brackenwold::platform {

// The characters that text in `code_page` arriving in pieces makes. A piece
// may end inside a character (a buffer fills after a lead byte); the bytes
// of that character wait for the rest of it in the next piece, since each
// half converted alone would make something else.
class CodePageDecoder {
 public:
  explicit CodePageDecoder(UINT code_page) : code_page_(code_page) {}

  // The characters of what waited and `bytes`, up to the last character
  // that is whole; whatever follows it waits.
  std::wstring Decode(std::string_view bytes);

 private:
  // Where the last whole character of `bytes` ends.
  std::size_t WholeCharactersEnd(std::string_view bytes) const;

  UINT code_page_;
  std::string waiting_;
};

}  // namespace brackenwold::platform

#endif  // BRACKENWOLD_PLATFORM_WIN32_CODE_PAGE_DECODER_H_
