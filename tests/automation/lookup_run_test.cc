// Runs the real program without an argument against a registry of its own,
// whose one registration names a fixture server that behaves as each test
// asks, and checks standard output, standard error and the exit status byte
// for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "automation/registry_files.h"
#include "posix/program_runner.h"
#include "posix/temp_tree.h"
#include "support/expected_texts.h"

namespace brackenwold::testing_support {
namespace {

namespace fs = std::filesystem;

// Replaces a library that is already in place, which lets a case swap the copy SetUp made. The
// mode is set explicitly because a group or other write bit on the copy would get it refused, as
// LibraryWritableByGroup shows.
void CopyLibrary(const char* from, const std::string& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  ASSERT_EQ(chmod(to.c_str(), 0755), 0) << to;
}

// Gives each test a working registry, library copy and decoy file in a temporary tree. GoogleTest
// builds a new fixture object for every test, so the modes, owners and links one test spoils do
// not reach the next.
class LookupRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folders come first because neither CopyLibrary nor WriteFile creates the folders above
    // its target.
    MakeFolder(files_.registry);
    MakeFolder(files_.root + "/lib");
    CopyLibrary(FIXTURE_SERVER, files_.library);
    // The leading comment line takes runs with this registration through the parser's comment
    // handling as well.
    WriteFile(files_.registration, "# The mail server's object.\nlibrary = " +
                                       files_.library + "\n");
    // A walk of the wrong folder would rename this file.
    WriteFile(files_.root + "/Ee.tmp", "");
  }

  // Runs the program without an argument in the test's folder. The locale
  // is C, so that system texts come out in English.
  ProgramRun RunProgram(const std::string& behaviour,
                        const std::string& value = "") {
    ProgramOptions options;
    // A relative answer such as "42" then names a folder inside the test's tree, which is where
    // WalksTheReportedDirectory builds it.
    options.working_directory = files_.root;
    // The fixture server is loaded into the program's process, so its instructions travel through
    // the environment. Placeholders are expanded here because the server returns the value as it
    // stands.
    options.environment = {
        "LC_ALL=C", "BRACKENWOLD_AUTOMATION_REGISTRY=" + files_.registry,
        "BRACKENWOLD_FIXTURE_BEHAVIOUR=" + behaviour,
        "BRACKENWOLD_FIXTURE_VALUE=" + Expand(value, files_)};
    // The qualified name is needed: inside this member a plain RunProgram would find the member
    // and hide the namespace's function. The empty braces are the argument list, and having no
    // argument is what sends the program to the automation server.
    return testing_support::RunProgram(BrackenwoldPath(), {}, options);
  }

  // Ee.tmp is a name the walk changes: in the reported tree the same file becomes 21.tmp. Tests
  // also call this after a successful walk, where it shows that the walk kept to the reported
  // folder and left the working folder alone.
  void ExpectNothingWalked() {
    EXPECT_TRUE(fs::exists(files_.root + "/Ee.tmp"));
  }

  // Declared before files_, since members are initialised in declaration order and files_ takes
  // its paths from this tree. canonical resolves links in the temporary folder's own path, because
  // failure messages add the resolved path in parentheses where it differs from the written one.
  TempTree tree_;
  RegistryFiles files_{fs::canonical(tree_.root())};
};

// A mail directory the server reports, and the tree that the walk then
// repairs.
struct ValueCase {
  // Ends the generated test's name, so it must be unique in its suite and hold no spaces or
  // punctuation.
  const char* name;
  const char* behaviour;
  const char* value;  // What the "string" behaviour returns.
  // The root as the walk prints it, relative to the working folder unless
  // it starts with {root}; null when nothing is walked.
  const char* walked;
};

// GoogleTest finds this by argument-dependent lookup. Without it a failing case would be shown as
// raw bytes, pointer values included.
void PrintTo(const ValueCase& c, std::ostream* out) { *out << c.name; }

// Covers the answers the lookup accepts. Each one either leads to a walk of the folder it names
// or, for an empty value or string, to a silent run with status 0.
class ServerValueTest : public LookupRunTest,
                        public ::testing::WithParamInterface<ValueCase> {};

TEST_P(ServerValueTest, WalksTheReportedDirectory) {
  const ValueCase& c = GetParam();
  std::string expected_out;
  std::string walked;
  // A null walked leaves expected_out empty, so the comparison below then demands that nothing is
  // printed.
  if (c.walked != nullptr) {
    walked = Expand(c.walked, files_);
    // A relative answer is printed as it is but lies below the working folder: for "42" the walk
    // prints 42/Ee.tmp while the file is {root}/42/Ee.tmp.
    const std::string on_disk =
        walked.starts_with('/') ? walked : files_.root + "/" + walked;
    MakeFolder(on_disk + "/dom/user");
    WriteFile(on_disk + "/dom/user/4e12-7.imap", "message");
    WriteFile(on_disk + "/Ee.tmp", "");
    // A name the walk must leave alone; the checks after the run look for it unchanged.
    WriteFile(on_disk + "/note.txt", "");
    // The output is compared whole, so order counts: the file two folders down is reported before
    // the one in the root. Where walked keeps a slash, the text shows two: {root}/mail/ gives
    // {root}/mail//Ee.tmp.
    expected_out = walked + "/dom/user/4e12-7.imap => " + walked +
                   "/dom/user/4012.imap\r\n" + walked + "/Ee.tmp => " + walked +
                   "/21.tmp\r\n";
  }

  const ProgramRun run = RunProgram(c.behaviour, c.value);

  EXPECT_EQ(run.output, expected_out);
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.status, 0);
  ExpectNothingWalked();
  if (c.walked != nullptr) {
    const std::string on_disk =
        walked.starts_with('/') ? walked : files_.root + "/" + walked;
    // The printed lines alone would not prove a rename, so the new name must exist on disk and the
    // old one must be gone.
    EXPECT_TRUE(fs::exists(on_disk + "/dom/user/4012.imap"));
    EXPECT_FALSE(fs::exists(on_disk + "/dom/user/4e12-7.imap"));
    EXPECT_TRUE(fs::exists(on_disk + "/21.tmp"));
    EXPECT_TRUE(fs::exists(on_disk + "/note.txt"));
  }
}

// The last four cases show that an answer other than a string is turned into text and used as a
// relative folder name. The date 45352.75 becomes 2024-03-01 18:00:00, its fraction .75 being 18
// of 24 hours.
INSTANTIATE_TEST_SUITE_P(
    MailDirectory, ServerValueTest,
    ::testing::Values(ValueCase{"WithTrailingSlash", "string", "{root}/mail/",
                                "{root}/mail"},
                      ValueCase{"WithoutTrailingSlash", "string", "{root}/mail",
                                "{root}/mail"},
                      // Only one separator is trimmed, as from an argument.
                      ValueCase{"WithTwoTrailingSlashes", "string",
                                "{root}/mail//", "{root}/mail/"},
                      ValueCase{"EmptyValue", "empty", "", nullptr},
                      ValueCase{"EmptyString", "string", "", nullptr},
                      ValueCase{"Integer", "integer", "", "42"},
                      ValueCase{"Real", "real", "", "2.5"},
                      ValueCase{"Boolean", "boolean", "", "True"},
                      ValueCase{"Date", "date", "", "2024-03-01 18:00:00"}),
    [](const ::testing::TestParamInfo<ValueCase>& info) {
      // Names each test after its case instead of GoogleTest's running index, so inserting a case
      // does not rename those behind it.
      return std::string(info.param.name);
    });

// A lookup that ends in the failure report.
struct FailureCase {
  const char* name;
  // Cases that spoil the registry keep "string", an answer that would succeed if the lookup got as
  // far as the server.
  const char* behaviour;
  // Spoils the registry before the run; null when the fixture's is fine.
  void (*arrange)(const RegistryFiles& files);
  // The exception class as the report's first line prints it.
  const char* kind;
  const char* message;  // With the report's final period.
  // Set for cases that change an owner, which an ordinary user may not do; they are skipped
  // without root.
  bool needs_root = false;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class LookupFailureTest : public LookupRunTest,
                          public ::testing::WithParamInterface<FailureCase> {};

TEST_P(LookupFailureTest, ReportsTheFailure) {
  const FailureCase& c = GetParam();
  if (c.needs_root && geteuid() != 0) {
    GTEST_SKIP() << "giving a file to another user needs root";
  }
  // SetUp has already built a registry that works, so an arrange function only has to spoil the
  // part its case is about.
  if (c.arrange != nullptr) c.arrange(files_);

  const ProgramRun run = RunProgram(c.behaviour);

  EXPECT_EQ(run.output, "");
  // The code address can differ between builds and runs, so it is masked as eight # signs before
  // the comparison. The rest must match exactly, including the blank line that ends the report.
  EXPECT_EQ(WithoutCodeAddress(run.errors),
            "Exception " + std::string(c.kind) +
                " in module brackenwold at ########.\r\n" +
                Expand(c.message, files_) + "\r\n\r\n");
  EXPECT_EQ(run.status, 1);
  // A failed lookup must not fall back to walking the working folder.
  ExpectNothingWalked();
}

// A user id that is neither root nor the test's.
constexpr uid_t kOtherUser = 65534;

// chmod ignores the umask, so the file gets exactly the bits that the expected message quotes,
// such as 0646.
void Chmod(const std::string& path, mode_t mode) {
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

// Changes user and group together. The mode stays free of group and other write bits, so the owner
// is the only ground for refusal.
void GiveToOtherUser(const std::string& path) {
  ASSERT_EQ(chown(path.c_str(), kOtherUser, kOtherUser), 0) << path;
}

// The registry is left intact here, so each failure comes from what the server does. Descriptions
// lose trailing periods, blanks and control characters before the report adds its own period:
// "Store locked...\t\r\n. \x7f" becomes "Store locked." A code with no known text is printed in
// hexadecimal, as 80041234. The unknown type 99 carries a heap string, which shows up as a leak
// under the sanitizers if the client drops it.
INSTANTIATE_TEST_SUITE_P(
    ServerAnswers, LookupFailureTest,
    ::testing::Values(
        FailureCase{"Null", "null", nullptr, "EVariantTypeCastError",
                    "Could not convert variant of type (Null) into type "
                    "(String)."},
        FailureCase{"Exception", "exception", nullptr, "EOleException",
                    "The mail store is offline."},
        FailureCase{"ExceptionTrimmed", "exception-with-control-characters",
                    nullptr, "EOleException", "Store locked."},
        FailureCase{"ExceptionWithoutDescription",
                    "exception-without-description", nullptr, "EOleException",
                    "Unspecified error."},
        FailureCase{"UnknownMethod", "unknown-method", nullptr, "EOleError",
                    "Method 'GetProperty' not supported by automation "
                    "object."},
        FailureCase{"CodeWithoutText", "failing-code", nullptr, "EOleSysError",
                    "OLE error 80041234."},
        FailureCase{"UnknownValueType", "unknown-type", nullptr, "EOleSysError",
                    "Bad variable type."},
        FailureCase{"CreationFails", "create-fails", nullptr, "EOleSysError",
                    "No such interface supported."},
        FailureCase{"OtherInterfaceVersion", "other-interface-version", nullptr,
                    "EOleSysError",
                    "Automation server library {library} speaks interface "
                    "version 2, this program version 1."}),
    [](const ::testing::TestParamInfo<FailureCase>& info) {
      return std::string(info.param.name);
    });

// The lookup fails before the server is asked for anything. A missing registration and a missing
// registry folder give the same message, while later steps name the file at fault.
INSTANTIATE_TEST_SUITE_P(
    Registry, LookupFailureTest,
    ::testing::Values(
        FailureCase{"NotRegistered", "string",
                    [](const RegistryFiles& s) { fs::remove(s.registration); },
                    "EOleSysError", "Invalid class string."},
        FailureCase{"NoRegistryFolder", "string",
                    [](const RegistryFiles& s) { fs::remove_all(s.registry); },
                    "EOleSysError", "Invalid class string."},
        FailureCase{"LibraryMissing", "string",
                    [](const RegistryFiles& s) { fs::remove(s.library); },
                    "EOleSysError",
                    "Automation server library {library}, named in "
                    "{registration}, cannot be opened: No such file or "
                    "directory."},
        FailureCase{"LibraryNotLoadable", "string",
                    [](const RegistryFiles& s) {
                      // The bytes are no ELF header, yet there are more of them than a header
                      // needs, so the loader complains of its content and not of a short file.
                      // Mode 0755 passes the permission check, which lets the loader be the one to
                      // judge.
                      WriteFile(s.library, std::string(200, 'x'), 0755);
                    },
                    "EOleSysError",
                    "Automation server library {library} cannot be loaded: "
                    "invalid ELF header."},
        FailureCase{"LibraryWithoutEntryPoint", "string",
                    [](const RegistryFiles& s) {
                      // This is a genuine shared library, so loading succeeds and the search for
                      // the entry point is what fails.
                      CopyLibrary(FIXTURE_WITHOUT_ENTRY_POINT, s.library);
                    },
                    "EOleSysError",
                    "Automation server library {library} does not export "
                    "brackenwold_automation_server_v1."},
        FailureCase{"RegistrationWithoutLibrary", "string",
                    [](const RegistryFiles& s) {
                      // The only setting is commented out, so the parser reaches the end without a
                      // library and /x.so is never looked for.
                      WriteFile(s.registration, "# library = /x.so\n");
                    },
                    "EOleSysError",
                    "Automation registration {registration} names no "
                    "library."}),
    [](const ::testing::TestParamInfo<FailureCase>& info) {
      return std::string(info.param.name);
    });

// Everything here would work but for one path, mode or owner. If a check were lost, the server
// would answer with an empty string and the run would end silently with status 0, which the test
// reports as a mismatch.
INSTANTIATE_TEST_SUITE_P(
    Refusals, LookupFailureTest,
    ::testing::Values(
        FailureCase{"RelativeLibraryPath", "string",
                    [](const RegistryFiles& s) {
                      // The working folder is {root}, where lib/server.so does exist, so the
                      // refusal is due to the relative form and not to a missing file.
                      WriteFile(s.registration, "library = lib/server.so\n");
                    },
                    "EOleSysError",
                    "Automation registration {registration} names the "
                    "library lib/server.so by a relative path; only "
                    "absolute paths are loaded."},
        FailureCase{"RegistrationWritableByOthers", "string",
                    [](const RegistryFiles& s) { Chmod(s.registration, 0666); },
                    "EOleSysError",
                    "Automation registration {registration} is writable by "
                    "its group or by others (mode 0666); refusing to use "
                    "it."},
        FailureCase{"LibraryWritableByGroup", "string",
                    [](const RegistryFiles& s) { Chmod(s.library, 0775); },
                    "EOleSysError",
                    "Automation server library {library} is writable by its "
                    "group or by others (mode 0775); refusing to use it."},
        FailureCase{"RegistryFolderWritableByOthers", "string",
                    [](const RegistryFiles& s) { Chmod(s.registry, 0777); },
                    "EOleSysError",
                    "Automation registry folder {registry} is writable by "
                    "its group or by others (mode 0777); refusing to use "
                    "it."},
        FailureCase{
            "FolderAboveLibraryWritable", "string",
            [](const RegistryFiles& s) { Chmod(s.root + "/lib", 0777); },
            "EOleSysError",
            "Automation server library {library} lies below "
            "{root}/lib, which is writable by its group or by "
            "others (mode 0777); refusing to use it."},
        FailureCase{"LinkToUnsafeRegistration", "string",
                    [](const RegistryFiles& s) {
                      // The file moves away first because create_symlink fails on a name that is
                      // taken. Mode 0646 belongs to the link's target, and the message gives both
                      // the registration's path and the resolved one.
                      fs::rename(s.registration, s.root + "/elsewhere.conf");
                      Chmod(s.root + "/elsewhere.conf", 0646);
                      fs::create_symlink(s.root + "/elsewhere.conf",
                                         s.registration);
                    },
                    "EOleSysError",
                    "Automation registration {registration} "
                    "({root}/elsewhere.conf) is writable by its group or by "
                    "others (mode 0646); refusing to use it."},
        FailureCase{
            "RegistrationOfOtherUser", "string",
            [](const RegistryFiles& s) { GiveToOtherUser(s.registration); },
            "EOleSysError",
            "Automation registration {registration} is owned by "
            "user 65534, neither root nor the user running this "
            "program; refusing to use it.",
            true},
        FailureCase{"LibraryOfOtherUser", "string",
                    [](const RegistryFiles& s) { GiveToOtherUser(s.library); },
                    "EOleSysError",
                    "Automation server library {library} is owned by user "
                    "65534, neither root nor the user running this program; "
                    "refusing to use it.",
                    true},
        FailureCase{"RegistryFolderOfOtherUser", "string",
                    [](const RegistryFiles& s) { GiveToOtherUser(s.registry); },
                    "EOleSysError",
                    "Automation registry folder {registry} is owned by user "
                    "65534, neither root nor the user running this program; "
                    "refusing to use it.",
                    true}),
    [](const ::testing::TestParamInfo<FailureCase>& info) {
      return std::string(info.param.name);
    });

// Links and shared folders with the sticky bit, where nobody can replace
// another user's entry, are what installs are made of.
TEST_F(LookupRunTest, AcceptsLinksAndStickyFolders) {
  // FolderAboveLibraryWritable is refused with 0777 on this same folder; the added sticky bit is
  // the whole difference.
  Chmod(files_.root + "/lib", 01777);
  fs::rename(files_.registration, files_.root + "/elsewhere.conf");
  fs::create_symlink(files_.root + "/elsewhere.conf", files_.registration);
  MakeFolder(files_.root + "/mail");
  WriteFile(files_.root + "/mail/e-1.imap", "");

  // The reported folder ends in a slash, which is trimmed, so the expected line has a single
  // separator before e-1.imap.
  const ProgramRun run = RunProgram("string", "{root}/mail/");

  EXPECT_EQ(run.output,
            Expand("{root}/mail/e-1.imap => {root}/mail/0.imap\r\n", files_));
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.status, 0);
}

}  // namespace
}  // namespace brackenwold::testing_support
