// The system paths entries are reached by: where a whole path starts is the
// system's to say, the names after it are kept as written, and ".." climbs
// the whole path as the system's own path services climb it.

#include "platform/win32/directory_lookup.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace brackenwold::platform {
namespace {

struct PathCase {
  const char* name;
  const char* written;
  // "{cwd}" stands for the working directory in the "\\?\" form, "{up}"
  // for the folder it is in.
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

void Replace(std::wstring& text, std::wstring_view placeholder,
             const std::wstring& by) {
  if (const std::size_t at = text.find(placeholder); at != std::wstring::npos) {
    text.replace(at, placeholder.size(), by);
  }
}

TEST_P(SystemPathOfTest, KeepsTheNamesAsWritten) {
  const PathCase& c = GetParam();
  std::wstring expected = c.expected;
  const std::wstring working_directory = WorkingDirectory();
  Replace(expected, L"{cwd}", working_directory);
  Replace(expected, L"{up}",
          working_directory.substr(0, working_directory.rfind(L'\\')));
  Result<std::wstring> path = SystemPathOf(c.written);
  ASSERT_TRUE(path.ok()) << path.error().reason;
  EXPECT_EQ(path.value(), expected);
}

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
        PathCase{"ShareWithForwardSlashes", "//server/share/d.",
                 L"\\\\?\\UNC\\server\\share\\d."},
        PathCase{"ShareWithMixedSeparators", "/\\server\\share\\mail",
                 L"\\\\?\\UNC\\server\\share\\mail"},
        PathCase{"ShareNameEndsAtAForwardSlash", "\\\\server/share/mail",
                 L"\\\\?\\UNC\\server\\share\\mail"},
        PathCase{"NoClimbingAboveTheShare", "\\\\server\\share\\..\\..\\x",
                 L"\\\\?\\UNC\\server\\share\\x"},
        PathCase{"DevicePath", "\\\\.\\C:\\mail", L"\\\\?\\C:\\mail"},
        PathCase{"DevicePathWithForwardSlashes", "//./C:/mail/d.",
                 L"\\\\?\\C:\\mail\\d."},
        // Only "\\?\" exactly is taken as written; any other spelling of
        // it is a device path the system resolves.
        PathCase{"VerbatimSpelledOtherwise", "//?/C:/mail/../x",
                 L"\\\\?\\C:\\x"},
        PathCase{"DeviceShare", "//?/UNC/server/share/mail",
                 L"\\\\?\\UNC\\server\\share\\mail"},
        PathCase{"DevicePathBackToTheDriveIsItsRoot", "\\\\.\\C:\\mail\\..",
                 L"\\\\?\\C:\\"},
        PathCase{"VerbatimKeepsForwardSlashes", "\\\\?\\C:/mail/../x",
                 L"\\\\?\\C:/mail/../x"},
        PathCase{"VerbatimAsWritten", "\\\\?\\C:\\mail\\d.",
                 L"\\\\?\\C:\\mail\\d."},
        PathCase{"VerbatimDriveIsItsRoot", "\\\\?\\C:", L"\\\\?\\C:\\"},
        PathCase{"Relative", "CON\\d.", L"{cwd}\\CON\\d."},
        PathCase{"RelativeClimbing", "x\\..\\y", L"{cwd}\\y"},
        PathCase{"RelativeClimbingAboveTheWorkingDirectory", "..\\d.\\CON",
                 L"{up}\\d.\\CON"}),
    [](const ::testing::TestParamInfo<PathCase>& info) {
      return std::string(info.param.name);
    });

// An empty path is an error, not another way to write the working directory.
TEST(SystemPathOfFailureTest, EmptyPathNamesNothing) {
  Result<std::wstring> path = SystemPathOf("");
  ASSERT_FALSE(path.ok());
  EXPECT_EQ(path.error().kind, ErrorKind::kPathNotFound);
}

// A share without its server or its name, and a device path without a
// device, name no folder: they are refused, never walked as another path.
TEST(SystemPathOfFailureTest, PathsThatNameNoFolderAreRefused) {
  for (const char* written :
       {"\\\\server", "\\\\server\\", "//server", "\\\\\\server\\share",
        "\\\\server\\\\share", "\\\\.", "//?", "\\\\.\\"}) {
    SCOPED_TRACE(written);
    Result<std::wstring> path = SystemPathOf(written);
    ASSERT_FALSE(path.ok())
        << "reached as " << ::testing::PrintToString(path.value());
    EXPECT_EQ(path.error().code, ERROR_INVALID_NAME);
  }
}

// The system's own full path of a path, in the "\\?\" form.
std::wstring SystemFullPath(const std::string& written) {
  const std::wstring wide(written.begin(), written.end());
  std::wstring full(32768, L'\0');
  full.resize(::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()),
                                 full.data(), nullptr));
  if (full.starts_with(L"\\\\?\\")) return full;
  if (full.starts_with(L"\\\\.\\")) return L"\\\\?\\" + full.substr(4);
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// Where the names are plain, the path reached is the one the system
// resolves the written path to: ".." climbs above the working directory
// and a drive's current directory, up to the root of the drive or share.
TEST(SystemPathOfAgreementTest, ReachesWhatTheSystemResolvesPlainNamesTo) {
  wchar_t directory[MAX_PATH];
  ASSERT_GT(::GetCurrentDirectoryW(MAX_PATH, directory), 2u);
  const std::string drive{static_cast<char>(directory[0]), ':'};
  for (const std::string& written : std::vector<std::string>{
           "..\\mail",
           ".\\..\\mail",
           "mail\\..\\..\\mail",
           "../mail",
           drive + "..\\mail",
           drive + ".\\..\\..\\mail",
           "..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\mail",
           "\\x\\..\\y",
           "\\..\\..\\y",
           drive + "\\x\\..\\..\\y",
           "//server/share/mail",
           "/\\server\\share\\mail",
           "\\\\server/share/mail",
           "\\/server/share/x/../mail",
           "//server/share/../../mail",
           "//./C:/dd/../x",
           "//?/C:/dd/../x",
           "\\\\.\\C:\\..\\..\\x",
           "//./UNC/server/share/mail",
           "\\\\?\\C:\\mail"}) {
    SCOPED_TRACE(written);
    Result<std::wstring> path = SystemPathOf(written);
    ASSERT_TRUE(path.ok()) << path.error().reason;
    EXPECT_EQ(path.value(), SystemFullPath(written));
  }
}

TEST(NetworkStoreTest, SharesInEverySpellingAreNetworkStores) {
  for (const char* share :
       {"\\\\server\\share\\mail", "//server/share/mail", "/\\server\\share",
        "\\\\?\\UNC\\server\\share", "//?/UNC/server/share"}) {
    SCOPED_TRACE(share);
    EXPECT_TRUE(IsNetworkStore(share));
  }
  for (const char* local : {"C:\\mail", "\\\\.\\C:\\mail", "mail"}) {
    SCOPED_TRACE(local);
    EXPECT_FALSE(IsNetworkStore(local));
  }
}

}  // namespace
}  // namespace brackenwold::platform
