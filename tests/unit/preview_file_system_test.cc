// The directory test that a dry run answers before it predicts a rename: a
// plain file that a trusted listing gave, and that no prediction took or
// moved away, is taken at the listing's word; every other entry is looked
// at, or answered by the predictions, as the run would find it.
#include "dry_run/preview_file_system.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/fake_file_system.h"
#include "walk/walker.h"

namespace brackenwold::dry_run {
namespace {

using platform::Directory;
using platform::ErrorKind;
using platform::FileIdentity;
using platform::ListedType;
using testing_support::FakeFileSystem;
using testing_support::RecordingStream;

struct TestBeforeRenameCase {
  const char* name;
  // Whether the folder's listing is one the dry run trusts.
  bool exact;
  // Makes the folder "r" and what it holds.
  std::function<void(FakeFileSystem&)> build;
  // Renames predicted in "r" before the test, old and new name.
  std::vector<std::pair<std::string, std::string>> predicted;
  std::string tested;
  // How the walk's listing gave the tested entry.
  ListedType listed;
  bool is_directory;
  // Whether answering looks at an entry of the real folder.
  bool looks;
  // The real entry that the tested name stands for, which a rename of it
  // then moves; none where the rename finds nothing.
  std::optional<std::string> stands_for;
};

std::ostream& operator<<(std::ostream& out, const TestBeforeRenameCase& c) {
  return out << c.name;
}

void FolderWith(FakeFileSystem& tree,
                std::initializer_list<const char*> files) {
  tree.AddDirectory("r");
  for (const char* file : files) tree.AddFile(std::string("r/") + file);
}

// A link whose name is renamed as a file's, leading to a directory.
void FolderWithLinkToDirectory(FakeFileSystem& tree) {
  FolderWith(tree, {"x.imap"});
  tree.AddDirectory("r/d");
  tree.AddLink("r/le.tmp", "r/d");
}

const TestBeforeRenameCase kTestBeforeRenameCases[] = {
    {"TrustedPlainFile",
     true,
     [](FakeFileSystem& t) { FolderWith(t, {"a.imap"}); },
     {},
     "a.imap",
     ListedType::kFile,
     false,
     false,
     "a.imap"},
    // The entry has become a directory since it was listed.
    {"PlainFileOfAListingNotTrusted",
     false,
     [](FakeFileSystem& t) {
       FolderWith(t, {});
       t.AddDirectory("r/a.imap");
     },
     {},
     "a.imap",
     ListedType::kFile,
     true,
     true,
     "a.imap"},
    {"EntryNotListedAsAFile",
     true,
     FolderWithLinkToDirectory,
     {},
     "le.tmp",
     ListedType::kUnsettled,
     true,
     true,
     "le.tmp"},
    {"FileAPredictionMovedAway",
     true,
     [](FakeFileSystem& t) { FolderWith(t, {"a.imap"}); },
     {{"a.imap", "b.imap"}},
     "a.imap",
     ListedType::kFile,
     false,
     false,
     std::nullopt},
    {"NameAPredictionGaveAFile",
     true,
     [](FakeFileSystem& t) { FolderWith(t, {"a.imap"}); },
     {{"a.imap", "b.imap"}},
     "b.imap",
     ListedType::kFile,
     false,
     true,
     "a.imap"},
    {"NameAPredictionGaveALinkToADirectory",
     true,
     FolderWithLinkToDirectory,
     {{"le.tmp", "l.tmp"}},
     "l.tmp",
     ListedType::kFile,
     true,
     true,
     "le.tmp"},
};

class TestBeforeRenameTest
    : public testing::TestWithParam<TestBeforeRenameCase> {};

TEST_P(TestBeforeRenameTest, AnswersAsTheRunWouldFindTheEntry) {
  const TestBeforeRenameCase& c = GetParam();
  std::vector<std::string> log;
  FakeFileSystem file_system(&log);
  c.build(file_system);
  if (c.exact) file_system.ListExactly();
  std::optional<FileIdentity> real_identity;
  if (c.stands_for) {
    platform::Result<FileIdentity> identity =
        file_system.WorkingDirectory().EntryIdentity("r/" + *c.stands_for);
    ASSERT_TRUE(identity.ok());
    real_identity = identity.value();
  }
  PreviewFileSystem previewed(file_system, file_system);
  platform::Result<std::unique_ptr<Directory>> folder =
      previewed.WorkingDirectory().OpenDirectory("r");
  ASSERT_TRUE(folder.ok());
  ASSERT_TRUE(folder.value()->List({}).ok());
  for (const auto& [from, to] : c.predicted) {
    ASSERT_TRUE(folder.value()->Rename(from, to).ok()) << from;
  }
  log.clear();

  EXPECT_EQ(folder.value()->IsDirectoryToRename(c.tested, c.listed),
            c.is_directory);
  EXPECT_EQ(!log.empty(), c.looks) << testing::PrintToString(log);

  const platform::Status renamed =
      folder.value()->Rename(c.tested, "moved.imap");
  if (!c.stands_for) {
    ASSERT_FALSE(renamed.ok());
    EXPECT_EQ(renamed.error().kind, ErrorKind::kNotFound);
    return;
  }
  ASSERT_TRUE(renamed.ok()) << renamed.error().reason;
  EXPECT_FALSE(folder.value()->EntryExists(c.tested));
  platform::Result<FileIdentity> moved =
      folder.value()->EntryIdentity("moved.imap");
  ASSERT_TRUE(moved.ok());
  EXPECT_EQ(moved.value(), real_identity);
  // Nothing real was renamed.
  EXPECT_TRUE(file_system.Exists("r/" + *c.stands_for));
  EXPECT_FALSE(file_system.Exists("r/moved.imap"));
}

INSTANTIATE_TEST_SUITE_P(Cases, TestBeforeRenameTest,
                         testing::ValuesIn(kTestBeforeRenameCases),
                         [](const auto& info) { return info.param.name; });

// Trees whose dry run over trusted listings must say what their run does,
// and look again at no file the listings gave as plain.
struct TreeCase {
  const char* name;
  std::function<void(FakeFileSystem&)> build;
  // The entries not listed as plain files that the walk tests before it
  // renames them, which the dry run looks at too.
  std::set<std::string> tested = {};
};

std::ostream& operator<<(std::ostream& out, const TreeCase& c) {
  return out << c.name;
}

const TreeCase kTrees[] = {
    // New names that earlier ones took or that files hold from the start.
    {"Collisions",
     [](FakeFileSystem& t) {
       FolderWith(t, {"x-.imap", "x.imap", "1e.imap", "10.imap", "a-.imap",
                      "a--.imap", "b-e.imap", "c.imap"});
     }},
    // Links named as files to rename: one to a directory, which is walked,
    // as is one that led to none when it was listed, and one to a file and
    // one broken, which are renamed.
    {"LinksNamedAsFiles",
     [](FakeFileSystem& t) {
       FolderWith(t, {"f-e.imap"});
       t.AddDirectory("r/d");
       t.AddFile("r/d/e.imap");
       t.AddLink("r/le.tmp", "r/d");
       t.AddDirectory("r/k");
       t.AddFile("r/k/e-.imap");
       t.AddLink("r/ke.tmp", "r/k");
       t.ListAs("r/ke.tmp", ListedType::kUnsettled);
       t.AddLink("r/fe.tmp", "r/f-e.imap");
       t.AddLink("r/ge.tmp", "r/nowhere");
     },
     {"r/le.tmp", "r/fe.tmp", "r/ge.tmp", "r/ke.tmp"}},
    // The link is walked first and renames the files of the folder it
    // leads to, which may have been listed ahead before: the folder is
    // not walked again.
    {"LinkToALaterSibling",
     [](FakeFileSystem& t) {
       t.AddDirectory("r");
       t.AddLink("r/a-link", "r/d");
       t.AddDirectory("r/d");
       for (const char* file : {"1-e.imap", "1.imap", "2e.imap", "3-.imap"}) {
         t.AddFile(std::string("r/d/") + file);
       }
     }},
};

struct Walked {
  std::string report;
  std::string problems;
  std::vector<std::string> log;
};

Walked WalkOf(const TreeCase& tree, bool preview,
              walk::ReadAheadPolicy read_ahead) {
  Walked walked;
  FakeFileSystem file_system(&walked.log);
  tree.build(file_system);
  file_system.ListExactly();
  file_system.ListEveryFile();
  // The streams write on the walk's thread, unlocked, while workers log
  // their openings ahead: they keep a log of their own.
  std::vector<std::string> writes;
  RecordingStream report("out", &writes);
  RecordingStream problems("err", &writes);
  walk::ProblemLines problem_lines(problems);
  PreviewFileSystem previewed(file_system, file_system);
  walk::Walker walker(
      preview ? static_cast<platform::FileSystem&>(previewed) : file_system,
      report, problem_lines, text::LeadBytes(), nullptr, read_ahead);
  walker.ProcessPath("r", "r", '0');
  walked.report = report.flushed();
  walked.problems = problems.flushed();
  return walked;
}

class TrustedListingTreeTest : public testing::TestWithParam<TreeCase> {};

TEST_P(TrustedListingTreeTest, DryRunForetellsTheRunLookingAtNoPlainFile) {
  const Walked run = WalkOf(GetParam(), false, walk::ReadAheadPolicy::Never());
  ASSERT_NE(run.report, "");
  for (const std::size_t window : {0, 3}) {
    SCOPED_TRACE("reading ahead " + std::to_string(window));
    const Walked preview =
        WalkOf(GetParam(), true, walk::ReadAheadPolicy::Always(window));
    EXPECT_EQ(preview.report, run.report);
    EXPECT_EQ(preview.problems, run.problems);
    // What the run tests before it renames, the dry run answers from the
    // listings, but for the links.
    for (const std::string& event : preview.log) {
      if (event.starts_with("test ")) {
        EXPECT_TRUE(GetParam().tested.contains(event.substr(5)))
            << event << ": looked again";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Trees, TrustedListingTreeTest,
                         testing::ValuesIn(kTrees),
                         [](const auto& info) { return info.param.name; });

// Predictions refer to the names of the folder's real listing rather than
// copy them: the entries they stand for must be found whatever became of
// the listing that the renamed names came from, and of the one the
// preview took last.
struct ListedAgainCase {
  const char* name;
  // Whether the folder is listed again before the renames, which then
  // name entries by a listing no longer its last; else after them.
  bool again_before_renames;
};

std::ostream& operator<<(std::ostream& out, const ListedAgainCase& c) {
  return out << c.name;
}

class ListedAgainTest : public testing::TestWithParam<ListedAgainCase> {};

TEST_P(ListedAgainTest, PredictionsFindTheEntriesTheyStandFor) {
  // Names too long to lie within a string of the listing's own.
  const std::vector<std::string> olds = {"first-message-of-the-folder-e.imap",
                                         "second-message-of-the-folder-e.imap",
                                         "third-message-of-the-folder-e.imap"};
  std::vector<std::string> news;
  std::vector<std::string> log;
  FakeFileSystem file_system(&log);
  file_system.AddDirectory("r");
  std::vector<FileIdentity> identities;
  for (const std::string& old : olds) {
    file_system.AddFile("r/" + old);
    news.push_back("renamed-" + old.substr(0, old.size() - 7) + ".imap");
    platform::Result<FileIdentity> identity =
        file_system.WorkingDirectory().EntryIdentity("r/" + old);
    ASSERT_TRUE(identity.ok());
    identities.push_back(identity.value());
  }
  file_system.ListExactly();
  PreviewFileSystem previewed(file_system, file_system);
  platform::Result<std::unique_ptr<Directory>> folder =
      previewed.WorkingDirectory().OpenDirectory("r");
  ASSERT_TRUE(folder.ok());
  Directory& r = *folder.value();
  platform::Result<std::unique_ptr<platform::Listing>> first = r.List({});
  ASSERT_TRUE(first.ok());
  ASSERT_EQ(first.value()->size(), olds.size());
  if (GetParam().again_before_renames) {
    ASSERT_TRUE(r.List({}).ok());
  }
  for (std::size_t i = 0; i < olds.size(); ++i) {
    const std::string_view listed = first.value()->entry(i).name;
    ASSERT_EQ(listed, olds[i]);
    ASSERT_TRUE(r.Rename(listed, news[i]).ok()) << listed;
  }
  first.value().reset();
  if (!GetParam().again_before_renames) {
    ASSERT_TRUE(r.List({}).ok());
  }
  // What the freed listings held is written over.
  std::vector<std::string> others(64, std::string(olds[1].size(), '#'));

  for (std::size_t i = 0; i < olds.size(); ++i) {
    platform::Result<FileIdentity> identity = r.EntryIdentity(news[i]);
    ASSERT_TRUE(identity.ok()) << news[i];
    EXPECT_EQ(identity.value(), identities[i]) << news[i];
    EXPECT_FALSE(r.EntryExists(olds[i])) << olds[i];
  }
  platform::Result<std::unique_ptr<platform::Listing>> last = r.List({});
  ASSERT_TRUE(last.ok());
  std::vector<std::string> names;
  for (std::size_t i = 0; i < last.value()->size(); ++i) {
    names.emplace_back(last.value()->entry(i).name);
  }
  EXPECT_THAT(names, testing::UnorderedElementsAreArray(news));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ListedAgainTest,
    testing::Values(ListedAgainCase{"AfterTheRenames", false},
                    ListedAgainCase{"BeforeTheRenames", true}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace brackenwold::dry_run
