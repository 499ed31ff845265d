// The Windows build listing folders ahead of its walk on threads of its
// own prints, renames and reports exactly what the program's own build does
// on the same tree.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "tests/win32/launcher.h"
#include "tests/win32/scratch_tree.h"

namespace brackenwold::testing {
namespace {

// Domains of users of messages, with a name taken before the run, names an
// earlier rename takes, hidden entries and names the code page cannot spell.
void MakeStore(const ScratchTree& tree) {
  tree.MakeDirectory("m");
  for (int d = 0; d < 6; ++d) {
    const std::string domain = "m\\dom" + std::to_string(d);
    tree.MakeDirectory(domain);
    for (int u = 0; u < 5; ++u) {
      const std::string user = domain + "\\user" + std::to_string(u);
      tree.MakeDirectory(user);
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
  tree.MakeWideDirectory(L"m\\dom4\\\x03A9mega");
  tree.MakeWideFile(L"m\\dom4\\\x03A9mega\\e.imap");
}

std::string Replaced(std::string text, const std::string& from,
                     const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos;
       at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

TEST(ReadAheadTest, ListingAheadChangesNothingTheWalkDoes) {
  const ScratchTree plain;
  const ScratchTree ahead;
  MakeStore(plain);
  MakeStore(ahead);

  const RunOutput without = LaunchWithArguments(plain.Path("m"));
  LaunchOptions reading_ahead;
  reading_ahead.program = ReadingAheadProgramPath();
  const RunOutput with = LaunchWithArguments(ahead.Path("m"), reading_ahead);

  EXPECT_EQ(with.status, without.status);
  EXPECT_EQ(Replaced(with.output, ahead.root(), "ROOT"),
            Replaced(without.output, plain.root(), "ROOT"));
  EXPECT_EQ(Replaced(with.errors, ahead.root(), "ROOT"),
            Replaced(without.errors, plain.root(), "ROOT"));
  // The run did something to compare: renames, and the unspellable name.
  EXPECT_NE(without.output.find("=>"), std::string::npos);
  EXPECT_NE(without.errors.find("cannot list"), std::string::npos);
  const std::vector<std::string> entries = ahead.Entries();
  EXPECT_EQ(entries, plain.Entries());
  for (const std::string& entry : entries) {
    if (entry.ends_with("\\")) continue;
    EXPECT_EQ(ahead.Contents(entry), plain.Contents(entry)) << entry;
  }
}

}  // namespace
}  // namespace brackenwold::testing
