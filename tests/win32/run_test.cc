// The Windows build run end to end under the program's own command-line
// rule: each test starts brackenwold.exe with an exact raw command line and
// checks standard output, standard error, the exit status and the tree.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/win32/launcher.h"
#include "tests/win32/report.h"
#include "tests/win32/scratch_tree.h"

namespace brackenwold::testing_support {
namespace {

using Entries = std::vector<std::string>;

TEST(UsageTest, TwoArgumentsOrAHelpRequestPrintTheUsageText) {
  const ScratchTree tree;
  tree.MakeFile("e.tmp");
  const std::string usage(kExpectedUsageText);
  const std::string help = usage + std::string(kExpectedOptionsText);
  for (const auto& [arguments, expected] :
       std::vector<std::pair<std::string, std::string>>{
           {FillRoot("{root} {root}", tree.root()), usage},
           {"a b c", usage},
           {FillRoot("--version {root}", tree.root()), usage},
           {"--help", help},
           {"-h", help},
           {"/?", help}}) {
    SCOPED_TRACE(arguments);
    const RunOutput run = LaunchWithArguments(arguments);
    EXPECT_EQ(run.output, expected);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.status, 0u);
  }
  EXPECT_EQ(tree.Entries(), Entries{"e.tmp"});
}

TEST(UsageTest, VersionPrintsTheNameAndTheProjectsVersion) {
  const RunOutput run = LaunchWithArguments("--version");
  EXPECT_EQ(run.output, "brackenwold " BRACKENWOLD_PROJECT_VERSION "\r\n");
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.status, 0u);
}

struct SplitCase {
  const char* name;
  // The command line after the program's quoted path.
  const char* arguments;
  // The root the program must have walked, as its report lines show it.
  const char* walked_as;
};

void PrintTo(const SplitCase& c, std::ostream* out) { *out << c.name; }

class CommandLineTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(CommandLineTest, SplitsTheRawLineByTheProgramsRule) {
  const SplitCase& c = GetParam();
  const ScratchTree tree;
  tree.MakeDirectory("sub dir");
  tree.MakeFile("sub dir\\e.tmp");
  const RunOutput run = LaunchWithArguments(FillRoot(c.arguments, tree.root()));
  const std::string walked = FillRoot(c.walked_as, tree.root());
  EXPECT_EQ(run.output, RenameLine(walked + "\\e.tmp", walked + "\\0.tmp"));
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.status, 0u);
  EXPECT_EQ(tree.Entries(), (Entries{"sub dir\\", "sub dir\\0.tmp"}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTest,
    ::testing::Values(
        // Quoted, with a blank inside; the trailing backslash before the
        // closing quote is kept by the split and trimmed from the root.
        SplitCase{"QuotedWithTrailingBackslash", "\"{root}\\sub dir\\\"",
                  "{root}\\sub dir"},
        SplitCase{"SecondTrailingBackslashStays", "\"{root}\\sub dir\\\\\"",
                  "{root}\\sub dir\\"},
        SplitCase{"EmptyPairFirstDoesNotCount", "\"\" \"{root}\\sub dir\"",
                  "{root}\\sub dir"},
        SplitCase{"EmptyPairLastDoesNotCount", "\"{root}\\sub dir\" \"\"",
                  "{root}\\sub dir"},
        SplitCase{"LoneQuoteAtTheEndStopsReading", "\"{root}\\sub dir\" \"",
                  "{root}\\sub dir"},
        SplitCase{"QuotesInsideAnArgumentAreDropped", "{root}\\sub\" \"d\"ir\"",
                  "{root}\\sub dir"},
        SplitCase{"UnclosedQuoteRunsToTheEnd", "\"{root}\\sub dir",
                  "{root}\\sub dir"},
        // Codes 1 to 32 separate arguments.
        SplitCase{"ControlCodesSeparate", "\t\x01\"{root}\\sub dir\"\x1f",
                  "{root}\\sub dir"}),
    [](const ::testing::TestParamInfo<SplitCase>& info) {
      return std::string(info.param.name);
    });

TEST(CommandLineTest, ProgramNameMayHoldBlanks) {
  const ScratchTree tree;
  tree.MakeFile("e.tmp");
  const RunOutput run =
      Launch("\"C:\\some folder\\brackenwold.exe\" " + tree.root());
  EXPECT_EQ(run.output, RenameLine(tree.Path("e.tmp"), tree.Path("0.tmp")));
  EXPECT_EQ(run.status, 0u);
}

// The wide command line the system keeps, as a Unicode console hands it
// over, against the ANSI code page 1252, which has neither the omega nor the
// full-width forms. The narrow line the system offers converts with best
// fit: an omega into an O, a full-width quote, backslash or dot into the
// real one.
class WideCommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::GetACP(), 1252u) << "needs the test command's code page 1252";
    // What an omega becomes by best fit, with a file to rename.
    tree_.MakeDirectory("Ostore");
    tree_.MakeFile("Ostore\\e.tmp");
    tree_.MakeWideDirectory(L"\x03a9store");
    tree_.MakeWideFile(L"\x03a9store\\e.tmp");
  }

  // The tree as the set-up made it.
  static Entries Untouched() {
    return {"?store\\", "?store\\e.tmp", "Ostore\\", "Ostore\\e.tmp"};
  }

  const ScratchTree tree_;
};

TEST_F(WideCommandLineTest, CharactersOfTheCodePageAreTakenExactly) {
  tree_.MakeDirectory("\xe9t\xe9");
  tree_.MakeFile("\xe9t\xe9\\e.tmp");
  const RunOutput run =
      LaunchWithWideArguments(FillRoot(L"{root}\\\x00e9t\x00e9", tree_.root()));
  EXPECT_EQ(run.output, RenameLine(tree_.Path("\xe9t\xe9\\e.tmp"),
                                   tree_.Path("\xe9t\xe9\\0.tmp")));
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.status, 0u);
}

struct UnspelledCase {
  const char* name;
  // The command line after the program's quoted path.
  const wchar_t* arguments;
  // The file the problem line names, and what it is to the run.
  const char* named;
};

void PrintTo(const UnspelledCase& c, std::ostream* out) { *out << c.name; }

class UnspelledOperandTest
    : public WideCommandLineTest,
      public ::testing::WithParamInterface<UnspelledCase> {};

TEST_P(UnspelledOperandTest, IsRefusedAndNothingIsTouched) {
  const UnspelledCase& c = GetParam();
  const RunOutput run =
      LaunchWithWideArguments(FillRoot(c.arguments, tree_.root()));
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.errors, "brackenwold: cannot take " +
                            FillRoot(c.named, tree_.root()) +
                            ": it cannot be spelled exactly in the system "
                            "code page\r\n");
  EXPECT_EQ(run.status, 2u);
  EXPECT_EQ(tree_.Entries(), Untouched());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnspelledOperandTest,
    ::testing::Values(
        UnspelledCase{"Root", L"{root}\\\x03a9store",
                      "the root {root}\\?store"},
        UnspelledCase{"DryRunRoot", L"--dry-run {root}\\\x03a9store",
                      "the root {root}\\?store"},
        // Neither the journal nor its look-alike Oj.txt is created.
        UnspelledCase{"Journal",
                      L"--journal {root}\\\x03a9j.txt {root}\\Ostore",
                      "the journal {root}\\?j.txt"},
        UnspelledCase{"UndoJournal", L"--undo {root}\\\x03a9j.txt",
                      "the journal {root}\\?j.txt"},
        UnspelledCase{"FullWidthQuotes", L"{root}\\\xff02Ostore\xff02",
                      "the root {root}\\?Ostore?"},
        UnspelledCase{"FullWidthBackslashes", L"{root}\\x\xff3c..\xff3cOstore",
                      "the root {root}\\x?..?Ostore"},
        UnspelledCase{"FullWidthDots", L"{root}\\Ostore\\x\\\xff0e\xff0e",
                      "the root {root}\\Ostore\\x\\??"},
        // Shown with its mark it reads as a help request; it is a root.
        UnspelledCase{"NoHelpRequest", L"/\x03a9", "the root /?"}),
    [](const ::testing::TestParamInfo<UnspelledCase>& info) {
      return std::string(info.param.name);
    });

// An argument the code page cannot spell counts as one all the same, and a
// full-width quote is no quote: the blank after it separates.
TEST_F(WideCommandLineTest, UnspelledArgumentsCountForTheUsageText) {
  for (const wchar_t* arguments :
       {L"{root}\\Ostore \x03a9x", L"\x03a9 \x03a9",
        L"{root}\\\xff02Ostore \xff02", L"--help \x03a9"}) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(arguments)));
    const RunOutput run =
        LaunchWithWideArguments(FillRoot(arguments, tree_.root()));
    EXPECT_EQ(run.output, kExpectedUsageText);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.status, 0u);
  }
  EXPECT_EQ(tree_.Entries(), Untouched());
}

TEST(WalkTest, DirectoriesFirstThenFilesEachInLocaleOrder) {
  const ScratchTree tree;
  for (const char* directory : {"b", "A", "c", "d.tmp"}) {
    tree.MakeDirectory(directory);
    tree.MakeFile(std::string(directory) + "\\e.tmp");
  }
  // The user locale's comparison ignores hyphens: b-ce sorts after bbe,
  // where byte order would put it first.
  for (const char* file : {"bbe.tmp", "b-ce.tmp", "Ce.imap", "ae.tmp",
                           "note.txt", "calendar.tmp"}) {
    tree.MakeFile(file);
  }
  const RunOutput run = LaunchWithArguments(tree.root());
  const auto line = [&tree](const char* old_name, const char* new_name) {
    return RenameLine(tree.Path(old_name), tree.Path(new_name));
  };
  EXPECT_EQ(run.output,
            line("A\\e.tmp", "A\\0.tmp") + line("b\\e.tmp", "b\\1.tmp") +
                line("c\\e.tmp", "c\\2.tmp") +
                line("d.tmp\\e.tmp", "d.tmp\\3.tmp") +
                line("ae.tmp", "a4.tmp") + line("bbe.tmp", "bb5.tmp") +
                line("b-ce.tmp", "b-c6.tmp") + line("Ce.imap", "C7.imap"));
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.status, 0u);
  EXPECT_EQ(tree.Contents("b-c6.tmp"), "b-ce.tmp");
}

TEST(WalkTest, HiddenEntriesBelowTheRootAreLeftAlone) {
  const ScratchTree tree;
  tree.MakeDirectory("hidden");
  tree.MakeFile("hidden\\e.tmp");
  tree.MakeDirectory("system");
  tree.MakeFile("system\\e.tmp");
  for (const char* file : {"he.tmp", "re.tmp", "se.tmp"}) tree.MakeFile(file);
  tree.SetAttributes("hidden", FILE_ATTRIBUTE_HIDDEN);
  tree.SetAttributes("he.tmp", FILE_ATTRIBUTE_HIDDEN);
  tree.SetAttributes("system", FILE_ATTRIBUTE_SYSTEM);
  tree.SetAttributes("se.tmp", FILE_ATTRIBUTE_SYSTEM);
  tree.SetAttributes("re.tmp", FILE_ATTRIBUTE_READONLY);
  // A hidden root is walked all the same.
  tree.SetAttributes("", FILE_ATTRIBUTE_HIDDEN);
  const RunOutput run = LaunchWithArguments(tree.root());
  EXPECT_EQ(run.output,
            RenameLine(tree.Path("system\\e.tmp"), tree.Path("system\\0.tmp")) +
                RenameLine(tree.Path("re.tmp"), tree.Path("r1.tmp")) +
                RenameLine(tree.Path("se.tmp"), tree.Path("s2.tmp")));
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.status, 0u);
  EXPECT_EQ(tree.Entries(),
            (Entries{"he.tmp", "hidden\\", "hidden\\e.tmp", "r1.tmp", "s2.tmp",
                     "system\\", "system\\0.tmp"}));
}

TEST(WalkTest, RootThatIsAFileOrMissingOrEmpty) {
  const ScratchTree tree;
  tree.MakeFile("4e12-7.imap");
  RunOutput run = LaunchWithArguments(tree.Path("4e12-7.imap"));
  EXPECT_EQ(run.output,
            RenameLine(tree.Path("4e12-7.imap"), tree.Path("4012.imap")));
  EXPECT_EQ(run.status, 0u);
  // A missing root is rewritten as a file would be; its rename fails.
  run = LaunchWithArguments(tree.Path("lost-e.imap"));
  EXPECT_EQ(run.output,
            RenameLine(tree.Path("lost-e.imap"), tree.Path("lost.imap")));
  EXPECT_EQ(run.errors.rfind("brackenwold: cannot rename " +
                                 tree.Path("lost-e.imap") + " to " +
                                 tree.Path("lost.imap") + ": ",
                             0),
            0u)
      << run.errors;
  EXPECT_EQ(run.status, 2u);
  // A missing root that would print no line, a mistyped option among them,
  // is said to be missing: the run did nothing.
  for (const std::string& missing :
       {tree.Path("mial"), std::string("--versoin"),
        tree.Path("mial\\below")}) {
    SCOPED_TRACE(missing);
    run = LaunchWithArguments("\"" + missing + "\"");
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors.rfind("brackenwold: cannot find " + missing + ": ", 0),
              0u)
        << run.errors;
    EXPECT_EQ(run.errors.find("\r\n"), run.errors.size() - 2) << run.errors;
    EXPECT_EQ(run.status, 2u);
  }
  run = LaunchWithArguments("\"\\\"");
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.status, 0u);
  EXPECT_EQ(tree.Entries(), Entries{"4012.imap"});
}

TEST(WalkTest, TakenNameIsReportedAndBothFilesSurvive) {
  const ScratchTree tree;
  for (const char* file : {"10.imap", "1e.imap", "2e.imap", "a.-tmp"}) {
    tree.MakeFile(file);
  }
  const RunOutput run = LaunchWithArguments(tree.root());
  EXPECT_EQ(run.output,
            RenameLine(tree.Path("1e.imap"), tree.Path("10.imap")) +
                RenameLine(tree.Path("2e.imap"), tree.Path("21.imap")) +
                // The same name on both sides is a success.
                RenameLine(tree.Path("a.-tmp"), tree.Path("a.-tmp")));
  const std::string problem = "brackenwold: cannot rename " +
                              tree.Path("1e.imap") + " to " +
                              tree.Path("10.imap") + ": ";
  EXPECT_EQ(run.errors.rfind(problem, 0), 0u) << run.errors;
  EXPECT_EQ(run.errors.find("\r\n"), run.errors.size() - 2) << run.errors;
  EXPECT_GT(run.errors.size(), problem.size() + 2) << "no reason given";
  EXPECT_EQ(run.status, 2u);
  EXPECT_EQ(tree.Entries(),
            (Entries{"10.imap", "1e.imap", "21.imap", "a.-tmp"}));
  EXPECT_EQ(tree.Contents("10.imap"), "10.imap");
  EXPECT_EQ(tree.Contents("1e.imap"), "1e.imap");
}

// A relative root means what the system makes of it: ".." climbs above the
// working directory. The program runs in w, which holds a look-alike of
// every entry above it (its mail folder holds another file, so that even a
// dry run tells them apart); the report lines show the root as written.
struct RelativeRootCase {
  const char* name;
  // "{root}" stands for the drive of the tree ("C:").
  const char* arguments;
  const char* output;
  // The entry of the tree the run renames, and its new name; none for a
  // dry run.
  const char* renamed;
  const char* renamed_to;
};

void PrintTo(const RelativeRootCase& c, std::ostream* out) { *out << c.name; }

class RelativeRootTest : public ::testing::TestWithParam<RelativeRootCase> {
 protected:
  static void MakeTree(const ScratchTree& tree) {
    for (const char* folder : {"mail", "w", "w\\mail"})
      tree.MakeDirectory(folder);
    for (const char* file :
         {"mail\\e.tmp", "4e12-7.imap", "w\\mail\\de.tmp", "w\\4e12-7.imap"}) {
      tree.MakeFile(file);
    }
  }
};

TEST_P(RelativeRootTest, ClimbsAboveTheWorkingDirectory) {
  const RelativeRootCase& c = GetParam();
  const ScratchTree tree;
  MakeTree(tree);
  Entries expected = tree.Entries();
  if (c.renamed != nullptr) {
    std::replace(expected.begin(), expected.end(), std::string(c.renamed),
                 std::string(c.renamed_to));
    std::sort(expected.begin(), expected.end());
  }
  LaunchOptions options;
  options.directory = tree.Path("w");
  const std::string drive = tree.root().substr(0, 2);
  const RunOutput run =
      LaunchWithArguments(FillRoot(c.arguments, drive), options);
  EXPECT_EQ(run.output, FillRoot(c.output, drive));
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.status, 0u);
  EXPECT_EQ(tree.Entries(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RelativeRootTest,
    ::testing::Values(
        RelativeRootCase{"ParentFolder", "..\\mail",
                         "..\\mail\\e.tmp => ..\\mail\\0.tmp\r\n",
                         "mail\\e.tmp", "mail\\0.tmp"},
        RelativeRootCase{"DotFirst", ".\\..\\mail",
                         ".\\..\\mail\\e.tmp => .\\..\\mail\\0.tmp\r\n",
                         "mail\\e.tmp", "mail\\0.tmp"},
        RelativeRootCase{"ForwardSlash", "../mail",
                         "../mail\\e.tmp => ../mail\\0.tmp\r\n", "mail\\e.tmp",
                         "mail\\0.tmp"},
        RelativeRootCase{"DriveRelative", "{root}..\\mail",
                         "{root}..\\mail\\e.tmp => {root}..\\mail\\0.tmp\r\n",
                         "mail\\e.tmp", "mail\\0.tmp"},
        RelativeRootCase{
            "DownAndUpPastTheStart", "mail\\..\\..\\mail",
            "mail\\..\\..\\mail\\e.tmp => mail\\..\\..\\mail\\0.tmp\r\n",
            "mail\\e.tmp", "mail\\0.tmp"},
        RelativeRootCase{"ThroughAMissingFolder", "gone\\..\\.\\..\\mail\\.",
                         "gone\\..\\.\\..\\mail\\.\\e.tmp => "
                         "gone\\..\\.\\..\\mail\\.\\0.tmp\r\n",
                         "mail\\e.tmp", "mail\\0.tmp"},
        RelativeRootCase{"FileInTheParentFolder", "..\\4e12-7.imap",
                         "..\\4e12-7.imap => ..\\4012.imap\r\n", "4e12-7.imap",
                         "4012.imap"},
        RelativeRootCase{"DryRun", "--dry-run ..\\mail",
                         "..\\mail\\e.tmp => ..\\mail\\0.tmp\r\n", nullptr,
                         nullptr}),
    [](const ::testing::TestParamInfo<RelativeRootCase>& info) {
      return std::string(info.param.name);
    });

// The undo of such a run, from its journal or from its captured report,
// reads the paths as the run read its root, and so renames the very files
// the run renamed, not look-alikes in the working directory; a folder the
// path names on the way and climbs out of again need not exist.
TEST_P(RelativeRootTest, TheUndoTakesTheRunBack) {
  const RelativeRootCase& c = GetParam();
  if (c.renamed == nullptr) GTEST_SKIP() << "a dry run renames nothing";
  const ScratchTree tree;
  MakeTree(tree);
  tree.MakeFile("w\\capture");
  const Entries original = tree.Entries();
  LaunchOptions options;
  options.directory = tree.Path("w");
  const std::string root = FillRoot(c.arguments, tree.root().substr(0, 2));

  const RunOutput journaled =
      LaunchWithArguments("--journal journal " + root, options);
  ASSERT_EQ(journaled.status, 0u) << journaled.errors;
  const RunOutput journal_undo = LaunchWithArguments("--undo journal", options);
  EXPECT_EQ(journal_undo.errors, "");
  EXPECT_EQ(journal_undo.status, 0u);
  Entries restored = tree.Entries();
  std::erase(restored, "w\\journal");
  EXPECT_EQ(restored, original);

  const RunOutput run = LaunchWithArguments(root, options);
  ASSERT_EQ(run.status, 0u) << run.errors;
  std::ofstream(tree.Path("w\\capture"), std::ios::binary) << run.output;
  const RunOutput capture_undo = LaunchWithArguments("--undo capture", options);
  EXPECT_EQ(capture_undo.errors, "");
  EXPECT_EQ(capture_undo.status, 0u);
  restored = tree.Entries();
  std::erase(restored, "w\\journal");
  EXPECT_EQ(restored, original);
}

// A share root is walked on the share whichever slashes it is written
// with, never in the look-alike folder on the current drive that a path
// rooted there would name. The share is one that scripts/test-windows.sh
// links to a folder of the test prefix.
class ShareRootTest : public ::testing::TestWithParam<const char*> {
 protected:
  // A scratch folder on the share holding a mail folder, its look-alike on
  // the drive the program runs on, and the root as the form writes it.
  void SetUp() override {
    const char* share = std::getenv("BRACKENWOLD_TEST_SHARE");
    ASSERT_NE(share, nullptr)
        << "BRACKENWOLD_TEST_SHARE must name a scratch share such as "
           "\\\\localhost\\scratch";
    on_share_.emplace(share);
    on_share_->MakeDirectory("mail");
    on_share_->MakeFile("mail\\e.tmp");
    const std::string folder =
        on_share_->root().substr(on_share_->root().rfind('\\') + 1);
    const std::string look_alike =
        working_.root().substr(0, 2) + std::string(share + 1) + "\\" + folder;
    for (std::size_t at = look_alike.find('\\', 3);;
         at = look_alike.find('\\', at + 1)) {
      ::CreateDirectoryA(look_alike.substr(0, at).c_str(), nullptr);
      if (at == std::string::npos) break;
    }
    decoy_.emplace(ScratchTree::At(look_alike));
    decoy_->MakeDirectory("mail");
    decoy_->MakeFile("mail\\e.tmp");
    root_ = Written(GetParam(), share, folder);
  }

  RunOutput RunInWorking(const std::string& arguments) const {
    LaunchOptions options;
    options.directory = working_.root();
    return LaunchWithArguments(arguments, options);
  }

  // `form` with "{server}", "{share}" and "{folder}" filled in for the
  // scratch folder on the share.
  static std::string Written(std::string form, const std::string& share,
                             const std::string& folder) {
    const std::size_t server_end = share.find('\\', 2);
    const std::pair<std::string, std::string> parts[] = {
        {"{server}", share.substr(2, server_end - 2)},
        {"{share}", share.substr(server_end + 1)},
        {"{folder}", folder}};
    for (const auto& [placeholder, value] : parts) {
      form.replace(form.find(placeholder), placeholder.size(), value);
    }
    return form;
  }

  const ScratchTree working_;
  std::optional<ScratchTree> on_share_;
  std::optional<ScratchTree> decoy_;
  std::string root_;
};

TEST_P(ShareRootTest, WalksTheShare) {
  const RunOutput run = RunInWorking("\"" + root_ + "\"");

  EXPECT_EQ(run.output, RenameLine(root_ + "\\e.tmp", root_ + "\\0.tmp"));
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.status, 0u);
  EXPECT_EQ(on_share_->Entries(), (Entries{"mail\\", "mail\\0.tmp"}));
  EXPECT_EQ(decoy_->Entries(), (Entries{"mail\\", "mail\\e.tmp"}));
}

// The undo of a run on the share, from its journal or from its captured
// report, renames on the share too, never the look-alike, which holds the
// renamed name as well.
TEST_P(ShareRootTest, TheUndoRenamesOnTheShare) {
  decoy_->MakeFile("mail\\0.tmp");
  const std::string quoted = "\"" + root_ + "\"";
  for (const char* saved : {"journal", "capture"}) {
    SCOPED_TRACE(saved);
    const bool journal = std::string_view(saved) == "journal";
    const RunOutput run =
        RunInWorking(journal ? "--journal journal " + quoted : quoted);
    ASSERT_EQ(run.status, 0u) << run.errors;
    if (!journal) {
      std::ofstream(working_.Path("capture"), std::ios::binary) << run.output;
    }

    const RunOutput undo = RunInWorking(std::string("--undo ") + saved);

    EXPECT_EQ(undo.output, RenameLine(root_ + "\\0.tmp", root_ + "\\e.tmp"));
    EXPECT_EQ(undo.errors, "");
    EXPECT_EQ(undo.status, 0u);
    EXPECT_EQ(on_share_->Entries(), (Entries{"mail\\", "mail\\e.tmp"}));
    EXPECT_EQ(decoy_->Entries(),
              (Entries{"mail\\", "mail\\0.tmp", "mail\\e.tmp"}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ShareRootTest,
    ::testing::Values("\\\\{server}\\{share}\\{folder}\\mail",
                      "//{server}/{share}/{folder}/mail",
                      "/\\{server}\\{share}\\{folder}\\mail",
                      "\\/{server}/{share}\\{folder}\\mail",
                      "\\\\{server}/{share}/{folder}/mail",
                      "\\\\{server}\\{share}\\..\\..\\{folder}\\.\\mail",
                      "//?/UNC/{server}/{share}/{folder}/mail",
                      "\\\\.\\UNC\\{server}\\{share}\\{folder}\\mail",
                      "\\\\?\\UNC\\{server}\\{share}\\{folder}\\mail"));

// Names the ANSI code page cannot spell: a best-fit conversion would read
// the omega as an O, so that the rename of "\x03a9e.tmp" acted on its
// neighbour oe.tmp, and the full-width reverse solidus as a backslash, so
// that a file in the root named as a path up two folders renamed a file
// outside the root.
TEST(WalkTest, NamesTheCodePageCannotSpellAreReportedAndLeftAlone) {
  const std::wstring omega_file =
      L"\x03a9"
      L"e.tmp";
  const std::wstring climbing_file = L"a\xff3c..\xff3c..\xff3cvictime.tmp";
  const std::wstring omega_directory =
      L"\x03a9"
      L"dir";
  BOOL lost = FALSE;
  ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS,
                        (omega_file + climbing_file).c_str(), -1, nullptr, 0,
                        nullptr, &lost);
  ASSERT_TRUE(lost) << "needs an ANSI code page without these characters, "
                       "such as the test command's 1252";
  const ScratchTree tree;
  tree.MakeFile("victime.tmp");
  tree.MakeDirectory("r");
  tree.MakeWideFile(L"r\\" + omega_file);
  tree.MakeWideFile(L"r\\" + climbing_file);
  tree.MakeFile("r\\oe.tmp");
  tree.MakeWideDirectory(L"r\\" + omega_directory);
  tree.MakeWideFile(L"r\\" + omega_directory + L"\\e.tmp");

  const RunOutput run = LaunchWithArguments(tree.Path("r"));

  // oe.tmp takes the first digit: the unreachable names take none.
  EXPECT_EQ(run.output,
            RenameLine(tree.Path("r\\oe.tmp"), tree.Path("r\\o0.tmp")));
  const std::string reason =
      ": its name cannot be spelled exactly in the system code page\r\n";
  EXPECT_EQ(run.errors, "brackenwold: cannot list " + tree.Path("r\\?dir") +
                            reason + "brackenwold: cannot rename " +
                            tree.Path("r\\?e.tmp") + reason +
                            "brackenwold: cannot rename " +
                            tree.Path("r\\a?..?..?victime.tmp") + reason);
  EXPECT_EQ(run.status, 2u);
  EXPECT_EQ(tree.Entries(),
            (Entries{"r\\", "r\\?dir\\", "r\\?dir\\e.tmp", "r\\?e.tmp",
                     "r\\a?..?..?victime.tmp", "r\\o0.tmp", "victime.tmp"}));
  EXPECT_EQ(tree.Contents("victime.tmp"), "victime.tmp");
  EXPECT_EQ(tree.Contents("r\\o0.tmp"), "r\\oe.tmp");
}

// Standard output that cannot be written ends the run through the failure
// report before the first rename.
class FailingOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.MakeFile("ae.tmp");
    tree_.MakeFile("be.tmp");
  }

  void ExpectReportAndNoRename(HANDLE output, const std::string& message) {
    ASSERT_NE(output, INVALID_HANDLE_VALUE);
    LaunchOptions options;
    options.output = output;
    const RunOutput run = LaunchWithArguments(tree_.root(), options);
    EXPECT_EQ(CheckFailureReport(run.errors, "EInOutError", message), "");
    EXPECT_EQ(run.status, 1u);
    EXPECT_EQ(tree_.Entries(), (Entries{"ae.tmp", "be.tmp"}));
  }

  ScratchTree tree_;
};

TEST_F(FailingOutputTest, FullDevice) {
  const HANDLE full =
      ::CreateFileA("Z:\\dev\\full", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, 0, nullptr);
  ExpectReportAndNoRename(full, "I/O error 112.");
  ::CloseHandle(full);
}

TEST_F(FailingOutputTest, PipeWithoutReader) {
  HANDLE reader = nullptr;
  HANDLE writer = nullptr;
  ASSERT_TRUE(::CreatePipe(&reader, &writer, nullptr, 0));
  ::CloseHandle(reader);
  // Windows and Wine fail such a write with different codes; the report
  // shows whichever the system gives.
  DWORD written = 0;
  ASSERT_FALSE(::WriteFile(writer, "x", 1, &written, nullptr));
  const std::string code = std::to_string(::GetLastError());
  ExpectReportAndNoRename(writer, "I/O error " + code + ".");
  ::CloseHandle(writer);
}

}  // namespace
}  // namespace brackenwold::testing_support
