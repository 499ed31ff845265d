// The walk on the Windows file services, listing folders ahead of itself on
// threads of its own, prints, renames and reports exactly what it does
// without reading ahead on the same tree.

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "support/fake_file_system.h"
#include "tests/win32/scratch_tree.h"
#include "walk/walker.h"

namespace brackenwold::walk {
namespace {

using platform::Directory;
using platform::Opening;
using platform::Result;
using testing_support::RecordingStream;
using testing_support::ScratchTree;

// Passes every call to the real directory, counting the folders that were
// opened ahead, so that a test can tell reading ahead did happen.
class CountingDirectory final : public Directory {
 public:
  // Borrows real, which must outlive this wrapper; owned_ stays null. The working directory is
  // wrapped this way, since the real file system keeps hold of it.
  CountingDirectory(Directory& real, std::atomic<int>& opened_ahead)
      : real_(real), opened_ahead_(opened_ahead) {}
  // Takes over a folder that OpenDirectory has just opened. The argument is moved into owned_ and
  // real_ then refers to the object held there, so the methods can call through real_ whichever
  // constructor ran.
  CountingDirectory(std::unique_ptr<Directory> owned,
                    std::atomic<int>& opened_ahead)
      : owned_(std::move(owned)), real_(*owned_), opened_ahead_(opened_ahead) {}

  std::optional<platform::FileIdentity> identity() const override {
    return real_.identity();
  }
  bool reached_through_link() const override {
    return real_.reached_through_link();
  }
  Result<std::unique_ptr<Directory>> OpenDirectory(std::string_view name,
                                                   Opening opening) override {
    Result<std::unique_ptr<Directory>> opened =
        real_.OpenDirectory(name, opening);
    if (!opened.ok()) return opened.error();
    if (opening == Opening::kAhead) ++opened_ahead_;
    return std::unique_ptr<Directory>(std::make_unique<CountingDirectory>(
        std::move(opened.value()), opened_ahead_));
  }
  bool Pin() override { return real_.Pin(); }
  void Unpin() override { real_.Unpin(); }
  bool IsDirectory(std::string_view name) override {
    return real_.IsDirectory(name);
  }
  bool EntryExists(std::string_view name) override {
    return real_.EntryExists(name);
  }
  Result<platform::FileIdentity> EntryIdentity(std::string_view name) override {
    return real_.EntryIdentity(name);
  }
  Result<std::unique_ptr<platform::Listing>> List(
      const platform::PassOverFile& pass_over) override {
    return real_.List(pass_over);
  }
  platform::Status Rename(std::string_view old_name,
                          std::string_view new_name) override {
    return real_.Rename(old_name, new_name);
  }

 private:
  // Must stay declared before real_: members are initialised in declaration order, and the owning
  // constructor binds real_ to *owned_.
  std::unique_ptr<Directory> owned_;
  Directory& real_;
  // One counter shared by all wrappers of a file system, atomic because folders may be opened on
  // the walk's own threads.
  std::atomic<int>& opened_ahead_;
};

class CountingFileSystem final : public platform::FileSystem {
 public:
  char separator() const override { return real_->separator(); }
  Directory& WorkingDirectory() override { return working_directory_; }
  Result<std::string> ReadFile(std::string_view path) override {
    return real_->ReadFile(path);
  }
  Result<platform::CreatedJournal> CreateJournal(
      std::string_view path, const platform::JournalNames& names) override {
    return real_->CreateJournal(path, names);
  }
  std::size_t RoomForOpeningsAhead() override {
    return real_->RoomForOpeningsAhead();
  }
  std::string RootLocation(std::string_view written_root,
                           std::string_view trimmed_root) const override {
    return real_->RootLocation(written_root, trimmed_root);
  }

  int opened_ahead() const { return opened_ahead_; }

 private:
  // Declared first because working_directory_ wraps a directory that real_ provides. Members are
  // destroyed in reverse order, so the wrapper also goes before the directory and the counter it
  // refers to.
  std::unique_ptr<platform::FileSystem> real_ = platform::MakeFileSystem();
  std::atomic<int> opened_ahead_{0};
  CountingDirectory working_directory_{real_->WorkingDirectory(),
                                       opened_ahead_};
};

// Domains of users of messages, with a name taken before the run, names an
// earlier rename takes, a hidden folder and a folder whose name the code
// page cannot spell.
void MakeStore(const ScratchTree& tree) {
  tree.MakeDirectory("m");
  for (int d = 0; d < 6; ++d) {
    const std::string domain = "m\\dom" + std::to_string(d);
    tree.MakeDirectory(domain);
    for (int u = 0; u < 5; ++u) {
      const std::string user = domain + "\\user" + std::to_string(u);
      tree.MakeDirectory(user);
      // Each user gets 0.relay-e.imap, 1.imap, 2.relay-e.imap and 3.imap: 120 files over 30 user
      // folders, so that there are plenty of folders to list ahead.
      for (int i = 0; i < 4; ++i) {
        tree.MakeFile(user + "\\" + std::to_string(i) +
                      (i % 2 == 0 ? ".relay-e.imap" : ".imap"));
      }
    }
  }
  tree.MakeFile("m\\dom1\\user2\\1e.imap");
  tree.MakeFile("m\\dom1\\user2\\10.imap");
  tree.MakeFile("m\\dom2\\b-1.imap");
  tree.MakeFile("m\\dom2\\b-2.imap");
  tree.MakeDirectory("m\\dom3\\secret");
  tree.MakeFile("m\\dom3\\secret\\e.imap");
  tree.SetAttributes("m\\dom3\\secret", FILE_ATTRIBUTE_HIDDEN);
  // The escape ends at the m, which is no hexadecimal digit, so the folder is named U+03A9
  // followed by "mega".
  tree.MakeWideDirectory(L"m\\dom4\\\x03A9mega");
  tree.MakeWideFile(L"m\\dom4\\\x03A9mega\\e.imap");
}

// Replaces each occurrence of from, which must not be empty or the loop would never end. The
// search resumes behind the inserted text, so a to that contains from is not expanded again.
std::string Replaced(std::string text, const std::string& from,
                     const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos;
       at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// What a walk of a fresh store printed, with its root shown as ROOT, and
// what it left behind.
struct WalkRecord {
  std::string report;
  std::string problems;
  bool output_ok = false;
  bool had_problems = false;
  std::vector<std::string> entries;
  std::vector<std::string> contents;
  int opened_ahead = 0;
};

WalkRecord WalkFreshStore(ReadAheadPolicy policy) {
  const ScratchTree tree;
  MakeStore(tree);
  CountingFileSystem file_system;
  std::vector<std::string> log;
  RecordingStream report("out", &log);
  RecordingStream problems("err", &log);
  ProblemLines problem_lines(problems);
  Walker walker(file_system, report, problem_lines, text::LeadBytes(), nullptr,
                policy);
  const std::string root = tree.Path("m");
  const WalkResult result = walker.ProcessPath(root, root, '0');

  WalkRecord record{Replaced(report.flushed(), tree.root(), "ROOT"),
                    Replaced(problems.flushed(), tree.root(), "ROOT"),
                    result.output.ok(),
                    result.had_problems,
                    tree.Entries(),
                    {},
                    file_system.opened_ahead()};
  for (const std::string& entry : record.entries) {
    if (!entry.ends_with("\\")) record.contents.push_back(tree.Contents(entry));
  }
  return record;
}

TEST(ReadAheadTest, ListingAheadChangesNothingTheWalkDoes) {
  const WalkRecord without = WalkFreshStore(ReadAheadPolicy::Never());
  const WalkRecord with = WalkFreshStore(ReadAheadPolicy::Always(8));

  EXPECT_EQ(with.report, without.report);
  EXPECT_EQ(with.problems, without.problems);
  EXPECT_EQ(with.output_ok, without.output_ok);
  EXPECT_EQ(with.had_problems, without.had_problems);
  EXPECT_EQ(with.entries, without.entries);
  // Names alone would not show two files that had swapped places; their contents do.
  EXPECT_EQ(with.contents, without.contents);

  // The runs did something to compare: renames, and the folder whose name
  // the narrow services cannot reach; and one of them read ahead.
  EXPECT_NE(without.report.find("=>"), std::string::npos);
  EXPECT_NE(without.problems.find("cannot list"), std::string::npos);
  EXPECT_TRUE(without.had_problems);
  // Confirms that the baseline really was a walk without reading ahead, as otherwise the
  // comparisons above would prove nothing.
  EXPECT_EQ(without.opened_ahead, 0);
  EXPECT_GT(with.opened_ahead, 0);
}

}  // namespace
}  // namespace brackenwold::walk
