// The automation registry's rules, checked without running the program.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/linux/automation_registry.h"
#include "platform/linux/trusted_path.h"

namespace brackenwold::platform {
namespace {

constexpr uid_t kUser = 1000;

struct TrustCase {
  EntryKind kind;
  mode_t mode;  // Type and permission bits.
  uid_t owner;
  const char* problem;  // Empty when trusted.
};

void PrintTo(const TrustCase& c, std::ostream* out) {
  *out << (c.kind == EntryKind::kFolder ? "folder" : "file") << " mode "
       << std::oct << c.mode << std::dec << " owner " << c.owner;
}

class TrustProblemTest : public ::testing::TestWithParam<TrustCase> {};

TEST_P(TrustProblemTest, JudgesOwnerAndMode) {
  const TrustCase& c = GetParam();
  struct stat status {};
  status.st_mode = c.mode;
  status.st_uid = c.owner;
  EXPECT_EQ(TrustProblem(status, c.kind, kUser), c.problem);
}

constexpr const char* kOtherOwner =
    "is owned by user 1001, neither root nor the user running this program";

INSTANTIATE_TEST_SUITE_P(
    Files, TrustProblemTest,
    ::testing::Values(
        TrustCase{EntryKind::kFile, S_IFREG | 0644, 0, ""},
        TrustCase{EntryKind::kFile, S_IFREG | 0755, kUser, ""},
        TrustCase{EntryKind::kFile, S_IFREG | 0600, 1001, kOtherOwner},
        TrustCase{EntryKind::kFile, S_IFREG | 0664, 0,
                  "is writable by its group or by others (mode 0664)"},
        TrustCase{EntryKind::kFile, S_IFREG | 0646, kUser,
                  "is writable by its group or by others (mode 0646)"},
        // The sticky bit protects names in a folder, not a file's content.
        TrustCase{EntryKind::kFile, S_IFREG | 01666, 0,
                  "is writable by its group or by others (mode 1666)"},
        TrustCase{EntryKind::kFile, S_IFDIR | 0755, 0, "is not a regular file"},
        TrustCase{EntryKind::kFile, S_IFIFO | 0644, 0,
                  "is not a regular file"}));

INSTANTIATE_TEST_SUITE_P(
    Folders, TrustProblemTest,
    ::testing::Values(
        TrustCase{EntryKind::kFolder, S_IFDIR | 0755, 0, ""},
        TrustCase{EntryKind::kFolder, S_IFDIR | 0700, kUser, ""},
        TrustCase{EntryKind::kFolder, S_IFDIR | 01777, 0, ""},
        TrustCase{EntryKind::kFolder, S_IFDIR | 01770, kUser, ""},
        TrustCase{EntryKind::kFolder, S_IFDIR | 01777, 1001, kOtherOwner},
        TrustCase{EntryKind::kFolder, S_IFDIR | 0775, 0,
                  "is writable by its group or by others (mode 0775)"},
        TrustCase{EntryKind::kFolder, S_IFDIR | 02757, kUser,
                  "is writable by its group or by others (mode 2757)"},
        TrustCase{EntryKind::kFolder, S_IFREG | 0755, 0, "is not a folder"}));

TEST(ProgIdTest, AcceptsOnlyIdentifiers) {
  for (const std::string& good :
       {std::string("OnvarCOM.ApiObject"), std::string("A"),
        std::string("Mail.Api.16"), std::string(39, 'a')}) {
    EXPECT_TRUE(IsProgId(good)) << good;
  }
  // Nothing that could lead out of the registry folder or hide a file.
  for (const std::string& bad :
       {std::string(""), std::string(".hidden"), std::string("../etc/passwd"),
        std::string("a/b"), std::string("a..b"), std::string("trailing."),
        std::string("1abc"), std::string("with space"),
        std::string("under_score"), std::string(40, 'a'),
        std::string("caf\xc3\xa9")}) {
    EXPECT_FALSE(IsProgId(bad)) << bad;
  }
}

struct RegistrationCase {
  const char* name;
  const char* text;
  const char* problem;  // Empty: parses, naming the library below.
  const char* library;
};

class ParseRegistrationTest
    : public ::testing::TestWithParam<RegistrationCase> {};

TEST_P(ParseRegistrationTest, ReadsTheLibrary) {
  const RegistrationCase& c = GetParam();
  Registration registration;
  EXPECT_EQ(ParseRegistration(c.text, &registration), c.problem);
  if (c.problem[0] == '\0') {
    EXPECT_EQ(registration.library, c.library);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ParseRegistrationTest,
    ::testing::Values(
        RegistrationCase{"Plain", "library=/opt/a.so", "", "/opt/a.so"},
        RegistrationCase{"CommentsBlanksAndCarriageReturns",
                         "# server\r\n\r\n  library =  /opt/my lib.so \r\n", "",
                         "/opt/my lib.so"},
        RegistrationCase{"RelativeIsLeftToTheLoader", "library = a.so", "",
                         "a.so"},
        RegistrationCase{"Empty", "", "names no library", ""},
        RegistrationCase{"OnlyComments", "# library = /a.so\n",
                         "names no library", ""},
        RegistrationCase{"NoEquals", "\nlibrary /a.so\n",
                         "holds no \"key = value\" setting on line 2", ""},
        RegistrationCase{"UnknownKey", "libary = /a.so",
                         "holds the unknown setting \"libary\" on line 1", ""},
        RegistrationCase{"SecondLibrary", "library=/a.so\nlibrary=/b.so",
                         "names a second library on line 2", ""},
        RegistrationCase{"EmptyLibrary", "library =  ",
                         "names an empty library on line 1", ""}),
    [](const ::testing::TestParamInfo<RegistrationCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace brackenwold::platform
