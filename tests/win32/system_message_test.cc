// Windows error codes as the platform's error vocabulary.

#include "platform/win32/system_message.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <ostream>
#include <string>

namespace brackenwold::platform {
namespace {

// One Windows code with the kind it must map to. `name` becomes the last part of the test's name,
// so it has to be alphanumeric and unique within its suite.
struct CodeCase {
  const char* name;
  DWORD code;
  ErrorKind kind;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CodeCase. Without it a failure would show the struct's raw bytes.
void PrintTo(const CodeCase& c, std::ostream* out) { *out << c.name; }

class SystemErrorFromTest : public ::testing::TestWithParam<CodeCase> {};

TEST_P(SystemErrorFromTest, GivesTheKindAndKeepsTheCodeAndItsText) {
  const CodeCase& c = GetParam();
  const SystemError error = SystemErrorFrom(c.code);
  EXPECT_EQ(error.kind, c.kind);
  // DWORD is unsigned and the code is compared as an int; the cast keeps both sides the same type.
  EXPECT_EQ(error.code, static_cast<int>(c.code));
  // The wording depends on the system's language, so the expected text is fetched and not spelled
  // out. Two empty texts would also match, which the next check rules out.
  EXPECT_EQ(error.reason, SystemMessageText(c.code));
  EXPECT_FALSE(error.reason.empty());
}

// Two codes share kExists, so the kind alone cannot tell them apart; the test's check of `code`
// shows that the original number is kept.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SystemErrorFromTest,
    ::testing::Values(
        CodeCase{"FileNotFound", ERROR_FILE_NOT_FOUND, ErrorKind::kNotFound},
        CodeCase{"PathNotFound", ERROR_PATH_NOT_FOUND,
                 ErrorKind::kPathNotFound},
        CodeCase{"TooManyOpenFiles", ERROR_TOO_MANY_OPEN_FILES,
                 ErrorKind::kTooManyOpenFiles},
        CodeCase{"AccessDenied", ERROR_ACCESS_DENIED, ErrorKind::kAccessDenied},
        CodeCase{"FileExists", ERROR_FILE_EXISTS, ErrorKind::kExists},
        CodeCase{"AlreadyExists", ERROR_ALREADY_EXISTS, ErrorKind::kExists},
        CodeCase{"Directory", ERROR_DIRECTORY, ErrorKind::kNotDirectory}),
    [](const auto& info) { return std::string(info.param.name); });

// Codes that only resemble a kind: a failed write reports each by its own
// number, as the run-time does, never in the wording of another code.
INSTANTIATE_TEST_SUITE_P(
    ReportedByNumber, SystemErrorFromTest,
    ::testing::Values(
        CodeCase{"SharingViolation", ERROR_SHARING_VIOLATION,
                 ErrorKind::kOther},
        CodeCase{"LockViolation", ERROR_LOCK_VIOLATION, ErrorKind::kOther},
        CodeCase{"WriteProtect", ERROR_WRITE_PROTECT, ErrorKind::kOther},
        CodeCase{"BadNetPath", ERROR_BAD_NETPATH, ErrorKind::kOther},
        CodeCase{"BadNetName", ERROR_BAD_NET_NAME, ErrorKind::kOther},
        CodeCase{"InvalidName", ERROR_INVALID_NAME, ErrorKind::kOther},
        CodeCase{"DiskFull", ERROR_DISK_FULL, ErrorKind::kOther},
        CodeCase{"HandleDiskFull", ERROR_HANDLE_DISK_FULL, ErrorKind::kOther},
        CodeCase{"BrokenPipe", ERROR_BROKEN_PIPE, ErrorKind::kOther}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brackenwold::platform
