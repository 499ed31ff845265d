#include "platform/process.h"

#include <windows.h>

#include <cwchar>
#include <string>

#include "platform/win32/narrow_name.h"
#include "platform/win32/wide_text.h"

namespace brackenwold::platform {

void InitializeProcess() {
  // Nothing to prepare: the name order reads the user's locale when it is
  // asked, and a failed write on a standard handle is an error code, not a
  // signal.
}

namespace {

// The narrow spelling of `text` in the ANSI code page, in which the program
// names files, where it has an exact one. The conversion back has to give
// the very text again: a look-alike (an O for an omega, a backslash for a
// full-width one) would name another file.
std::optional<std::string> ExactNameSpelling(std::u16string_view text) {
  if (text.empty()) return std::string();
  const std::wstring wide(text.begin(), text.end());
  NarrowName narrow = NarrowedText(wide);
  if (!narrow.exact || ToWide(narrow.text) != wide) return std::nullopt;
  return std::move(narrow.text);
}

}  // namespace

CommandLine ReadCommandLine(int /*argc*/, char** /*argv*/) {
  // The run-time's own splitting differs from the program's rule (it knows
  // escapes), so the program splits the raw line itself. The narrow line
  // the system offers is converted with best fit, so the wide one is read,
  // and each argument spelled exactly or not at all.
  const wchar_t* line = ::GetCommandLineW();
  return CommandLine{
      CommandLine::WideLine{std::u16string(line, line + std::wcslen(line)),
                            ExactNameSpelling},
      {}};
}

std::string ModuleFileName() {
  std::string path(MAX_PATH, '\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameA(nullptr, path.data(),
                                              static_cast<DWORD>(path.size()));
    if (length == 0) return "brackenwold.exe";
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  return path.substr(path.find_last_of("\\/:") + 1);
}

std::uint32_t ReportedCodeAddress(const void* address) {
  HMODULE module = nullptr;
  std::uintptr_t value = reinterpret_cast<std::uintptr_t>(address);
  if (::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                               GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCSTR>(address), &module)) {
    value -= reinterpret_cast<std::uintptr_t>(module);
  }
  return static_cast<std::uint32_t>(value);
}

std::string ToStandardErrorCodePage(std::string_view text) {
  std::string converted(text);
  DWORD mode;
  if (::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode)) {
    return converted;
  }
  if (!converted.empty()) {
    ::CharToOemBuffA(converted.c_str(), converted.data(),
                     static_cast<DWORD>(converted.size()));
  }
  return converted;
}

bool WriteToStandardErrorUnbuffered(std::string_view text) {
  const HANDLE errors = ::GetStdHandle(STD_ERROR_HANDLE);
  while (!text.empty()) {
    DWORD written = 0;
    if (!::WriteFile(errors, text.data(), static_cast<DWORD>(text.size()),
                     &written, nullptr) ||
        written == 0) {
      return false;
    }
    text.remove_prefix(written);
  }
  return true;
}

std::optional<std::string> WorkingFolder() {
  std::wstring folder(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetCurrentDirectoryW(
        static_cast<DWORD>(folder.size()), folder.data());
    if (length == 0) return std::nullopt;
    if (length < folder.size()) {
      folder.resize(length);
      break;
    }
    folder.resize(length);
  }
  NarrowName narrowed = NarrowedText(folder);
  if (!narrowed.exact) return std::nullopt;
  return std::move(narrowed.text);
}

std::string CollationName() {
  // The language and country codes name the locale on every Windows the
  // program runs on; the names of Vista and later are spelled the same.
  const LCID locale = ::GetUserDefaultLCID();
  char language[16] = "";
  char country[16] = "";
  ::GetLocaleInfoA(locale, LOCALE_SISO639LANGNAME, language, sizeof(language));
  ::GetLocaleInfoA(locale, LOCALE_SISO3166CTRYNAME, country, sizeof(country));
  if (language[0] == '\0') return "lcid " + std::to_string(locale);
  return country[0] == '\0' ? std::string(language)
                            : std::string(language) + "-" + country;
}

}  // namespace brackenwold::platform
