#include "platform/win32/narrow_name.h"

#include <windows.h>

#include <algorithm>
#include <optional>

namespace brackenwold::platform {

namespace {

// `name` converted to `code_page` with `flags`, or nothing where the
// conversion refuses it. The system refuses to convert nothing, answering
// zero as for a failure, so empty text is empty here.
std::optional<std::string> Converted(std::wstring_view name, UINT code_page,
                                     DWORD flags, BOOL* used_default) {
  if (name.empty()) return std::string();
  const int size = static_cast<int>(name.size());
  const int length = ::WideCharToMultiByte(code_page, flags, name.data(), size,
                                           nullptr, 0, nullptr, used_default);
  if (length == 0) return std::nullopt;
  std::string text(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(code_page, flags, name.data(), size, text.data(),
                        length, nullptr, used_default);
  return text;
}

// True for a character that Windows allows in no file name. A healthy
// volume never lists one, but a name that held one would, joined into a
// path, reach another entry than the one listed, or leave the folder.
bool IsForbiddenInNames(wchar_t c) {
  return c < 32 ||
         std::wstring_view(L"\\/:*?\"<>|").find(c) != std::wstring_view::npos;
}

// WC_ERR_INVALID_CHARS, which the headers declare only for Windows Vista and
// later. Only a UTF-8 ANSI code page is converted with it, and only Windows
// 10 has one.
constexpr DWORD kRefuseInvalidCharacters = 0x80;

}  // namespace

NarrowName NarrowedText(std::wstring_view text) {
  static const UINT code_page = ::GetACP();
  std::optional<std::string> narrow;
  bool exact = false;
  if (code_page == CP_UTF8) {
    // UTF-8 takes neither the best-fit flag nor the default-character
    // report: it spells every character but an unpaired surrogate, which
    // only the strict conversion refuses.
    narrow = Converted(text, code_page, kRefuseInvalidCharacters, nullptr);
    exact = narrow.has_value();
    if (!exact) narrow = Converted(text, code_page, 0, nullptr);
  } else {
    BOOL used_default = FALSE;
    narrow = Converted(text, code_page, WC_NO_BEST_FIT_CHARS, &used_default);
    exact = narrow.has_value() && !used_default;
  }
  return NarrowName{narrow.value_or(std::string()), exact};
}

NarrowName Narrowed(std::wstring_view name) {
  NarrowName narrow = NarrowedText(name);
  narrow.exact = narrow.exact &&
                 std::none_of(name.begin(), name.end(), IsForbiddenInNames);
  return narrow;
}

}  // namespace brackenwold::platform
