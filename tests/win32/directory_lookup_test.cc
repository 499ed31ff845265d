// The system paths entries are reached by: where a whole path starts is the
// system's to say, the names after it are kept as written.

#include "platform/win32/directory_lookup.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <ostream>
#include <string>

namespace brackenwold::platform {
namespace {

struct PathCase {
  const char* name;
  const char* written;
  // "{cwd}" stands for the working directory in the "\\?\" form.
  const wchar_t* expected;
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name when a test fails.
void PrintTo(const PathCase& c, std::ostream* out) { *out << c.name; }

class SystemPathOfTest : public ::testing::TestWithParam<PathCase> {};

// Gives what "{cwd}" stands for, without a trailing backslash, since the expected paths bring
// their own.
std::wstring WorkingDirectory() {
  wchar_t directory[MAX_PATH];
  const DWORD length = ::GetCurrentDirectoryW(MAX_PATH, directory);
  std::wstring path(directory, length);
  // Only a drive root such as "C:\" comes back with a trailing backslash; kept, it would make
  // "{cwd}\y" read "C:\\y".
  if (path.ends_with(L'\\')) path.pop_back();
  return L"\\\\?\\" + path;
}

TEST_P(SystemPathOfTest, KeepsTheNamesAsWritten) {
  const PathCase& c = GetParam();
  std::wstring expected = c.expected;
  if (const std::size_t at = expected.find(L"{cwd}");
      at != std::wstring::npos) {
    // Five is the length of "{cwd}"; with C:\t as working directory, "{cwd}\y" becomes
    // "\\?\C:\t\y".
    expected.replace(at, 5, WorkingDirectory());
  }
  Result<std::wstring> path = SystemPathOf(c.written);
  ASSERT_TRUE(path.ok()) << path.error().reason;
  EXPECT_EQ(path.value(), expected);
}

// In "C:\mail\\x\.\y\..\z" the empty name and "." drop out and ".." takes "y" with it, which
// leaves "C:\mail\x\z". Names such as "d." and "s " must keep their last character, which ordinary
// Win32 path handling would strip.
INSTANTIATE_TEST_SUITE_P(
    Cases, SystemPathOfTest,
    ::testing::Values(
        PathCase{"TrailingDotAndBlankStay", "C:\\mail\\d.\\s \\box.imap",
                 L"\\\\?\\C:\\mail\\d.\\s \\box.imap"},
        PathCase{"DeviceNamesStay", "C:\\CON\\nul.x", L"\\\\?\\C:\\CON\\nul.x"},
        PathCase{"DotsAndDoubledSeparatorsGo", "C:\\mail\\\\x\\.\\y\\..\\z",
                 L"\\\\?\\C:\\mail\\x\\z"},
        PathCase{"ForwardSlashesSeparate", "C:/mail/x", L"\\\\?\\C:\\mail\\x"},
        PathCase{"NoClimbingAboveTheDrive", "C:\\..\\..", L"\\\\?\\C:\\"},
        PathCase{"BareDrive", "C:", L"\\\\?\\C:\\"},
        PathCase{"Share", "\\\\server\\share\\d.",
                 L"\\\\?\\UNC\\server\\share\\d."},
        PathCase{"ShareAlone", "\\\\server\\share",
                 L"\\\\?\\UNC\\server\\share\\"},
        PathCase{"DevicePath", "\\\\.\\C:\\mail", L"\\\\?\\C:\\mail"},
        PathCase{"VerbatimAsWritten", "\\\\?\\C:\\mail\\d.",
                 L"\\\\?\\C:\\mail\\d."},
        PathCase{"VerbatimDriveIsItsRoot", "\\\\?\\C:", L"\\\\?\\C:\\"},
        PathCase{"Relative", "CON\\d.", L"{cwd}\\CON\\d."},
        PathCase{"RelativeClimbing", "x\\..\\y", L"{cwd}\\y"}),
    [](const ::testing::TestParamInfo<PathCase>& info) {
      return std::string(info.param.name);
    });

// An empty path is an error, not another way to write the working directory.
TEST(SystemPathOfFailureTest, EmptyPathNamesNothing) {
  Result<std::wstring> path = SystemPathOf("");
  ASSERT_FALSE(path.ok());
  EXPECT_EQ(path.error().kind, ErrorKind::kPathNotFound);
}

}  // namespace
}  // namespace brackenwold::platform
