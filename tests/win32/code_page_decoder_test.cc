// What a console is shown of bytes written in pieces: the characters the
// bytes make in the code page of names, a character split between two
// pieces shown once whole, never as two halves.
#include "platform/win32/code_page_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brackenwold::platform {
namespace {

struct DecodeCase {
  const char* name;
  UINT code_page;
  std::vector<std::string> pieces;
  // What each piece shows, in order.
  std::vector<std::wstring> shown;
};

class CodePageDecoderTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(CodePageDecoderTest, ShowsWholeCharacters) {
  CodePageDecoder decoder(GetParam().code_page);
  std::vector<std::wstring> shown;
  for (const std::string& piece : GetParam().pieces) {
    shown.push_back(decoder.Decode(piece));
  }
  EXPECT_EQ(shown, GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, CodePageDecoderTest,
    ::testing::Values(
        DecodeCase{"Cafe1252", 1252, {"caf\xe9\r\n"}, {L"caf\u00e9\r\n"}},
        // A console of code page 437 would show 0x82 as é.
        DecodeCase{
            "NotTheConsolesCodePage", 1252, {"\x82\x80"}, {L"\u201a\u20ac"}},
        // 表 is 0x95 0x5C: its trail byte, alone, would be a backslash.
        DecodeCase{"DoubleByteSplitBetweenPieces",
                   932,
                   {"j\\\x95", "\x5cx\\"},
                   {L"j\\", L"\u8868x\\"}},
        // 亜 is 0x88 0x9F, and 0x9F is a lead byte too: characters are
        // told apart from their start, not by what the last byte may be.
        DecodeCase{"TrailByteThatCouldLead",
                   932,
                   {"\x88", "\x9f", "\x88\x9f"},
                   {L"", L"\u4e9c", L"\u4e9c"}},
        DecodeCase{"HalfWidthKatakanaAreSingleBytes",
                   932,
                   {"\xb1", "\xdd"},
                   {L"\uff71", L"\uff9d"}},
        DecodeCase{"Utf8SplitBetweenPieces",
                   CP_UTF8,
                   {"caf\xc3", "\xa9\xe8\xa1", "\xa8"},
                   {L"caf", L"\u00e9", L"\u8868"}}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace brackenwold::platform
