#include "platform/win32/code_page_decoder.h"

#include "platform/win32/wide_text.h"

namespace brackenwold::platform {
namespace {

// The length of the UTF-8 sequence that `lead` starts; 1 for a byte that
// starts none, which is converted alone.
std::size_t Utf8SequenceLength(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

bool IsUtf8Continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

std::wstring CodePageDecoder::Decode(std::string_view bytes) {
  waiting_.append(bytes);
  const std::size_t end = WholeCharactersEnd(waiting_);
  std::wstring characters =
      ToWide(std::string_view(waiting_).substr(0, end), code_page_);
  waiting_.erase(0, end);
  return characters;
}

std::size_t CodePageDecoder::WholeCharactersEnd(std::string_view bytes) const {
  if (code_page_ == CP_UTF8) {
    // A UTF-8 sequence is told from its end: the lead byte before the last
    // continuation bytes says how long it is.
    std::size_t start = bytes.size();
    while (start > 0 && bytes.size() - start < 3 &&
           IsUtf8Continuation(static_cast<unsigned char>(bytes[start - 1]))) {
      --start;
    }
    if (start == 0) return bytes.size();
    const std::size_t lead = start - 1;
    const std::size_t length =
        Utf8SequenceLength(static_cast<unsigned char>(bytes[lead]));
    return lead + length > bytes.size() ? lead : bytes.size();
  }
  // A trail byte may look like a lead byte, so characters are told apart
  // from the start.
  std::size_t end = 0;
  while (end < bytes.size()) {
    const std::size_t length =
        ::IsDBCSLeadByteEx(code_page_, static_cast<BYTE>(bytes[end])) ? 2 : 1;
    if (end + length > bytes.size()) break;
    end += length;
  }
  return end;
}

}  // namespace brackenwold::platform
