/*
 * Builds the texts that tests compare with a run's output and error streams. The check of a
 * failure report asserts nothing itself: it returns a reason, which the caller compares with an
 * empty string.
 */
#include "tests/win32/report.h"

#include <windows.h>

#include <regex>
#include <string_view>

namespace brackenwold::testing_support {

std::string RenameLine(const std::string& old_path,
                       const std::string& new_path) {
  return old_path + " => " + new_path + "\r\n";
}

std::string FillRoot(std::string text, const std::string& root) {
  constexpr std::string_view kPlaceholder = "{root}";
  // The search resumes behind the inserted root, so a root that itself holds the placeholder is
  // not expanded again and the loop ends.
  for (std::size_t at = text.find(kPlaceholder); at != std::string::npos;
       at = text.find(kPlaceholder, at + root.size())) {
    text.replace(at, kPlaceholder.size(), root);
  }
  return text;
}

std::wstring FillRoot(std::wstring text, const std::string& root) {
  std::wstring wide_root(root.size(), L'\0');
  // One wide character per byte is room enough; the count returned then cuts the rest, as a
  // double-byte character fills only one.
  wide_root.resize(static_cast<std::size_t>(::MultiByteToWideChar(
      CP_ACP, 0, root.data(), static_cast<int>(root.size()), wide_root.data(),
      static_cast<int>(wide_root.size()))));
  constexpr std::wstring_view kPlaceholder = L"{root}";
  for (std::size_t at = text.find(kPlaceholder); at != std::wstring::npos;
       at = text.find(kPlaceholder, at + wide_root.size())) {
    text.replace(at, kPlaceholder.size(), wide_root);
  }
  return text;
}

std::string CheckFailureReport(const std::string& errors,
                               const std::string& kind,
                               const std::string& message) {
  // The code address differs between builds; it is eight hexadecimal digits.
  static const std::regex kReport(
      "Exception ([A-Za-z]+) in module brackenwold\\.exe at [0-9A-F]{8}\\.\r\n"
      "([^\r\n]*)\r\n\r\n");
  std::smatch match;
  // The whole text must match, so output before the report or a second report after it fails here.
  // With "I/O error 112." as its second line, match[2] is that line without its CR LF.
  if (!std::regex_match(errors, match, kReport)) {
    return "not one failure report: \"" + errors + "\"";
  }
  if (match[1] != kind) return "kind " + match[1].str() + ", not " + kind;
  if (match[2] != message) {
    return "message \"" + match[2].str() + "\", not \"" + message + "\"";
  }
  return "";
}

}  // namespace brackenwold::testing_support
