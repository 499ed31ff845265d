// The automation registry's rules, checked without running the program:
// the parts one at a time, and the object services on registries of their
// own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "automation/registry_files.h"
#include "platform/automation.h"
#include "platform/linux/automation_registry.h"
#include "platform/linux/mount_owners.h"
#include "platform/linux/server_library.h"
#include "platform/linux/trusted_path.h"
#include "posix/temp_tree.h"

namespace brackenwold::platform {
namespace {

// Handed to TrustProblem as the user running the program, so the verdicts do not depend on who
// runs the tests. It must differ from 0 and from 1001, the other owners used below.
constexpr uid_t kUser = 1000;

struct TrustCase {
  // What the entry is supposed to be. The type bits in mode may contradict it on purpose, as in
  // kFile with S_IFDIR.
  EntryKind kind;
  mode_t mode;  // Type and permission bits.
  uid_t owner;
  const char* problem;  // Empty when trusted.
};

void PrintTo(const TrustCase& c, std::ostream* out) {
  // Indexed by the enumerator's value, so the order here must follow EntryKind's; a kind added
  // there needs a name here.
  const char* const kinds[] = {"folder", "file", "link"};
  *out << kinds[static_cast<int>(c.kind)] << " mode " << std::oct << c.mode
       << std::dec << " owner " << c.owner;
}

class TrustProblemTest : public ::testing::TestWithParam<TrustCase> {};

TEST_P(TrustProblemTest, JudgesOwnerAndMode) {
  const TrustCase& c = GetParam();
  struct stat status {};
  status.st_mode = c.mode;
  status.st_uid = c.owner;
  EXPECT_EQ(TrustProblem(status, c.owner, c.kind, kUser), c.problem);
}

struct TakenOwnerCase {
  const char* name;
  EntryKind kind;
  mode_t mode;
  // The owner the entry reports, and the one it is taken as.
  uid_t reported;
  std::optional<uid_t> taken_as;
  const char* problem;  // Empty when trusted.
};

void PrintTo(const TakenOwnerCase& c, std::ostream* out) { *out << c.name; }

class TakenOwnerTest : public ::testing::TestWithParam<TakenOwnerCase> {};

// An entry is judged by the owner it is taken as, not the one it reports,
// and the reason says why where they differ.
TEST_P(TakenOwnerTest, JudgesTheOwnerItIsTakenAs) {
  const TakenOwnerCase& c = GetParam();
  struct stat status {};
  status.st_mode = c.mode;
  status.st_uid = c.reported;
  EXPECT_EQ(TrustProblem(status, c.taken_as, c.kind, kUser), c.problem);
}

constexpr const char* kTakenAsOther =
    "lies on a file system in user space that user 1001 mounted and is taken "
    "as his, whatever owner it reports: neither root nor the user running "
    "this program";
constexpr const char* kUntold =
    "lies on a file system in user space whose owners cannot be believed, "
    "mounted by a user who cannot be told";

INSTANTIATE_TEST_SUITE_P(
    Owners, TakenOwnerTest,
    ::testing::Values(
        TakenOwnerCase{"RootsFileTakenAsAnothers", EntryKind::kFile,
                       S_IFREG | 0644, 0, 1001, kTakenAsOther},
        TakenOwnerCase{"RootsFolderTakenAsAnothers", EntryKind::kFolder,
                       S_IFDIR | 0755, 0, 1001, kTakenAsOther},
        TakenOwnerCase{"RootsLinkTakenAsAnothers", EntryKind::kLink,
                       S_IFLNK | 0777, 0, 1001, kTakenAsOther},
        TakenOwnerCase{"RootsFileOfAnUntoldOwner", EntryKind::kFile,
                       S_IFREG | 0644, 0, std::nullopt, kUntold},
        TakenOwnerCase{"AnothersFileTakenAsTheUsers", EntryKind::kFile,
                       S_IFREG | 0644, 1001, kUser, ""},
        TakenOwnerCase{"AnothersFileTakenAsRoots", EntryKind::kFile,
                       S_IFREG | 0644, 1001, 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The text contains the number 1001, so cases that expect it must use that owner.
constexpr const char* kOtherOwner =
    "is owned by user 1001, neither root nor the user running this program";

// A write bit for the group (0664) or for others (0646) is enough for refusal, even when root or
// the user owns the file. The quoted mode keeps the special bits but drops the type: S_IFREG |
// 01666 is printed as 1666.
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

// On a folder the sticky bit makes up for write bits: 01777 and 01770 pass where 0775 fails. The
// setgid bit does not, so 02757 is refused. A sticky folder of user 1001 is refused too, since a
// folder's owner can still replace the entries in it.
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

// Nobody can change where a link leads, so its mode does not count.
INSTANTIATE_TEST_SUITE_P(
    Links, TrustProblemTest,
    ::testing::Values(TrustCase{EntryKind::kLink, S_IFLNK | 0777, 0, ""},
                      TrustCase{EntryKind::kLink, S_IFLNK | 0777, kUser, ""},
                      TrustCase{EntryKind::kLink, S_IFLNK | 0777, 1001,
                                kOtherOwner}));

// An accepted identifier becomes a file name in the registry folder, as OnvarCOM.ApiObject becomes
// OnvarCOM.ApiObject.conf, so the rules are stricter than a file system's.
TEST(ProgIdTest, AcceptsOnlyIdentifiers) {
  for (const std::string& good :
       {std::string("OnvarCOM.ApiObject"), std::string("A"),
        std::string("Mail.Api.16"), std::string(39, 'a')}) {
    // The 39 letters here and the 40 in the list below fix the length limit from both sides.
    EXPECT_TRUE(IsProgId(good)) << good;
  }
  // Nothing that could lead out of the registry folder or hide a file.
  for (const std::string& bad :
       {std::string(""), std::string(".hidden"), std::string("../etc/passwd"),
        std::string("a/b"), std::string("a..b"), std::string("trailing."),
        std::string("1abc"), std::string("with space"),
        std::string("under_score"), std::string(40, 'a'),
        std::string("caf\xc3\xa9")}) {
    // The last entry ends in the two UTF-8 bytes of an accented letter, so letters outside ASCII
    // are refused as well.
    EXPECT_FALSE(IsProgId(bad)) << bad;
  }
}

struct RegistrationCase {
  const char* name;
  const char* text;
  const char* problem;  // Empty: parses, naming the library below.
  // Read only when problem is empty; failing cases leave it blank.
  const char* library;
};

void PrintTo(const RegistrationCase& c, std::ostream* out) { *out << c.name; }

class ParseRegistrationTest
    : public ::testing::TestWithParam<RegistrationCase> {};

TEST_P(ParseRegistrationTest, ReadsTheLibrary) {
  const RegistrationCase& c = GetParam();
  Registration registration;
  EXPECT_EQ(ParseRegistration(c.text, &registration), c.problem);
  // What a failed parse leaves in registration is not checked, so callers should not rely on it.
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

namespace fs = std::filesystem;
using testing_support::Expand;
using testing_support::MakeFolder;
using testing_support::RegistryFiles;
using testing_support::WriteFile;

// A user id that is neither root nor the test's.
constexpr uid_t kOtherUser = 65534;

// The target is stored as written, so a relative one is resolved from the link's own folder and
// not from the working folder.
void MakeLink(const std::string& target, const std::string& link) {
  fs::create_symlink(target, link);
}

// A folder of another user, holding a link to `target`.
void LinkInFolderOfOtherUser(const std::string& folder,
                             const std::string& target,
                             const std::string& link) {
  // The link is made before the folder is given away. Only the folder changes owner, so it is the
  // one entry on the way that can cause the refusal.
  MakeFolder(folder, 0755);
  MakeLink(target, link);
  ASSERT_EQ(chown(folder.c_str(), kOtherUser, kOtherUser), 0) << folder;
}

// Starts from a registry that works and calls the object services inside the test process, so
// tests only vary the way that leads to the registry's files.
class RegistryPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeFolder(files_.registry, 0755);
    MakeFolder(files_.root + "/lib", 0755);
    fs::copy_file(FIXTURE_SERVER, files_.library);
    ASSERT_EQ(chmod(files_.library.c_str(), 0755), 0);
    WriteFile(files_.registration, "library = " + files_.library + "\n");
  }

  // CreateObject changes this process's environment, which would otherwise carry over to later
  // tests in the same binary.
  void TearDown() override { unsetenv(kRegistryFolderVariable); }

  // Creates the mail server's object through the registry folder as
  // `folder` writes it, as the lookup does.
  static Result<std::unique_ptr<AutomationObject>> CreateObject(
      const std::string& folder) {
    // Set before the services are made, so the folder is in place whichever of the calls below
    // reads it. The last argument replaces a value that is already there.
    setenv(kRegistryFolderVariable, folder.c_str(), 1);
    // The services are destroyed on return while the object lives on:
    // LoadsThroughATrustedLinkChain still calls it afterwards.
    const std::unique_ptr<Automation> automation = MakeAutomation();
    Result<std::string> class_id =
        automation->ClassIdFromProgId("OnvarCOM.ApiObject");
    // A refusal can come from this step or from CreateInstance; both reach the test as the same
    // kind of Result.
    if (!class_id.ok()) return class_id.error();
    return automation->CreateInstance(class_id.value());
  }

  testing_support::TempTree tree_;
  // canonical strips links from the temporary folder's path, which keeps the resolved paths in the
  // expected reasons equal to the ones built from root.
  RegistryFiles files_{fs::canonical(tree_.root())};
};

// A registry whose names lead somewhere trusted only through entries that
// someone else could change.
struct UntrustedWayCase {
  const char* name;
  // Builds the way in the test's tree; returns the registry folder as
  // written.
  std::string (*arrange)(const RegistryFiles& files);
  // The error's own text with placeholders. It has no final period, since that belongs to the
  // program's report.
  const char* reason;
  bool needs_root = false;
};

void PrintTo(const UntrustedWayCase& c, std::ostream* out) { *out << c.name; }

class UntrustedWayTest
    : public RegistryPathTest,
      public ::testing::WithParamInterface<UntrustedWayCase> {};

TEST_P(UntrustedWayTest, IsRefusedNamingTheFile) {
  const UntrustedWayCase& c = GetParam();
  if (c.needs_root && geteuid() != 0) {
    GTEST_SKIP() << "giving a file to another user needs root";
  }
  const std::string folder = c.arrange(files_);
  // A fatal assertion inside arrange only leaves the helper it stands in, so the test must stop
  // here itself when the tree could not be built.
  ASSERT_FALSE(HasFatalFailure());

  const Result<std::unique_ptr<AutomationObject>> object = CreateObject(folder);

  ASSERT_FALSE(object.ok());
  // Comparing the full text proves that the intended entry caused the refusal and not some other
  // fault in the tree.
  EXPECT_EQ(object.error().reason, Expand(c.reason, files_));
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, UntrustedWayTest,
    ::testing::Values(
        UntrustedWayCase{
            "RegistryThroughFolderOfOtherUser",
            [](const RegistryFiles& f) {
              LinkInFolderOfOtherUser(f.root + "/other", f.registry,
                                      f.root + "/other/registry");
              return f.root + "/other/registry";
            },
            "Automation registry folder {root}/other/registry ({registry}) "
            "is reached through {root}/other, which is owned by user 65534, "
            "neither root nor the user running this program; refusing to "
            "use it",
            true},
        UntrustedWayCase{
            "LibraryThroughFolderOfOtherUser",
            [](const RegistryFiles& f) {
              LinkInFolderOfOtherUser(f.root + "/other", f.library,
                                      f.root + "/other/server.so");
              WriteFile(f.registration,
                        "library = " + f.root + "/other/server.so\n");
              return f.registry;
            },
            "Automation server library {root}/other/server.so ({library}) "
            "is reached through {root}/other, which is owned by user 65534, "
            "neither root nor the user running this program; refusing to "
            "use it",
            true},
        UntrustedWayCase{
            "LinkInFolderWritableByOthers",
            [](const RegistryFiles& f) {
              MakeFolder(f.root + "/shared", 0777);
              MakeLink(f.registry, f.root + "/shared/registry");
              return f.root + "/shared/registry";
            },
            "Automation registry folder {root}/shared/registry ({registry}) "
            "is reached through {root}/shared, which is writable by its "
            "group or by others (mode 0777); refusing to use it"},
        // The registration leads to a link in an open folder, which leads
        // back to a trusted file.
        UntrustedWayCase{
            "ChainThroughLinkInOpenFolder",
            [](const RegistryFiles& f) {
              fs::rename(f.registration, f.root + "/elsewhere.conf");
              MakeFolder(f.root + "/open", 0777);
              MakeLink("../elsewhere.conf", f.root + "/open/next");
              MakeLink(f.root + "/open/next", f.registration);
              return f.registry;
            },
            "Automation registration {registration} ({root}/elsewhere.conf) "
            "is reached through {root}/open, which is writable by its group "
            "or by others (mode 0777); refusing to use it"},
        // In a sticky folder anyone may put a link; only its owner can
        // replace it.
        UntrustedWayCase{
            "LinkOfOtherUserInStickyFolder",
            [](const RegistryFiles& f) {
              const std::string link = f.root + "/sticky/registry";
              MakeFolder(f.root + "/sticky", 01777);
              MakeLink(f.registry, link);
              EXPECT_EQ(lchown(link.c_str(), kOtherUser, kOtherUser), 0);
              return link;
            },
            "Automation registry folder {root}/sticky/registry ({registry}) "
            "is reached through the link {root}/sticky/registry, which is "
            "owned by user 65534, neither root nor the user running this "
            "program; refusing to use it",
            true},
        // Root's own link there too: anyone who may write the folder may
        // have moved it in from wherever root made it.
        UntrustedWayCase{
            "OwnLinkInStickyFolder",
            [](const RegistryFiles& f) {
              const std::string link = f.root + "/sticky/registry";
              MakeFolder(f.root + "/sticky", 01777);
              MakeLink(f.registry, link);
              return link;
            },
            "Automation registry folder {root}/sticky/registry ({registry}) "
            "is reached through the link {root}/sticky/registry, which lies "
            "in a folder that others than root and the link's owner may "
            "write to; refusing to use it"},
        // The library's name would end at the NUL byte.
        UntrustedWayCase{
            "RegistrationHoldingNul",
            [](const RegistryFiles& f) {
              using std::string_literals::operator""s;
              WriteFile(f.registration,
                        "library = " + f.library + "\0/../../other.so\n"s);
              return f.registry;
            },
            "Automation registration {registration} holds a NUL byte on "
            "line 1"}),
    [](const ::testing::TestParamInfo<UntrustedWayCase>& info) {
      return std::string(info.param.name);
    });

// Links that only root and the user could have made and placed, even
// through ".." and past a sticky folder, are how installs are laid out.
TEST_F(RegistryPathTest, LoadsThroughATrustedLinkChain) {
  MakeFolder(files_.root + "/links", 0755);
  MakeLink("../hop", files_.root + "/links/registry");
  MakeLink(files_.registry, files_.root + "/hop");
  MakeFolder(files_.root + "/conf", 0755);
  fs::rename(files_.registration, files_.root + "/conf/api.conf");
  MakeLink("../conf/api.conf", files_.registration);
  // A folder with the sticky bit may lie on the way; a link may not lie in
  // it, where anyone may have put it.
  MakeFolder(files_.root + "/sticky", 01777);
  MakeFolder(files_.root + "/sticky/lib", 0755);
  MakeLink(files_.library, files_.root + "/sticky/lib/server.so");
  WriteFile(files_.root + "/conf/api.conf",
            "library = " + files_.root + "/sticky/lib/./server.so\n");

  Result<std::unique_ptr<AutomationObject>> object =
      CreateObject(files_.root + "/links/../links/registry");

  ASSERT_TRUE(object.ok()) << object.error().reason;
  const Result<std::int32_t> id = object.value()->GetIdOfName("GetProperty");
  ASSERT_TRUE(id.ok()) << id.error().reason;
}

// What is loaded is the library the check judged, whatever its name leads
// to by the time the loader opens it: here it was replaced since by a file
// without the entry point.
TEST_F(RegistryPathTest, LoadsTheLibraryThatWasChecked) {
  MountOwners owners;
  const TrustCheck check = CheckTrustedPath(
      files_.library, EntryKind::kFile, "Automation server library", owners);
  ASSERT_EQ(check.outcome, TrustCheck::Outcome::kTrusted) << check.message;
  const std::string replacement = files_.root + "/lib/replacement.so";
  fs::copy_file(FIXTURE_WITHOUT_ENTRY_POINT, replacement);
  fs::rename(replacement, files_.library);

  Result<std::shared_ptr<ServerLibrary>> library =
      ServerLibrary::Load(check.file, "Automation server library");

  ASSERT_TRUE(library.ok()) << library.error().reason;
  EXPECT_NE(library.value()->server().create, nullptr);
}

}  // namespace
}  // namespace brackenwold::platform
