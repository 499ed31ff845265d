// The Windows build under code page 932, whose double-byte characters may
// end in the byte 0x5C, a backslash: 表 is 0x95 0x5C. Such a trail byte is
// part of its character and never a separator. The tests are registered
// to run under a Japanese locale, from which Wine takes the code page.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/process.h"
#include "tests/win32/launcher.h"
#include "tests/win32/report.h"
#include "tests/win32/scratch_tree.h"

namespace brackenwold::testing_support {
namespace {

using Entries = std::vector<std::string>;

// 表, whose second byte is 0x5C.
const std::string kTable = "\x95\x5c";
// テ, whose second byte is 0x65, an e.
const std::string kKatakanaTe = "\x83\x65";

Entries Sorted(Entries entries) {
  std::sort(entries.begin(), entries.end());
  return entries;
}

class DoubleByteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::GetACP(), 932u) << "registered to run under code page 932";
  }
};

TEST_F(DoubleByteTest, FolderEndingInTrailByte5CIsWalkedAsItself) {
  const ScratchTree tree;
  tree.MakeDirectory("j");
  for (const std::string& folder : {kTable, kTable + "2"}) {
    tree.MakeDirectory("j\\" + folder);
    tree.MakeFile("j\\" + folder + "\\e.tmp");
  }
  tree.MakeFile("j\\" + kTable + "e.tmp");

  const RunOutput run = LaunchWithArguments(tree.Path("j"));

  const auto line = [&tree](const std::string& old_name,
                            const std::string& new_name) {
    return RenameLine(tree.Path("j\\" + old_name), tree.Path("j\\" + new_name));
  };
  EXPECT_EQ(run.output, line(kTable + "\\e.tmp", kTable + "\\0.tmp") +
                            line(kTable + "2\\e.tmp", kTable + "2\\1.tmp") +
                            line(kTable + "e.tmp", kTable + "2.tmp"));
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.status, 0u);
  EXPECT_EQ(tree.Entries(),
            Sorted({"j\\", "j\\" + kTable + "\\", "j\\" + kTable + "\\0.tmp",
                    "j\\" + kTable + "2\\", "j\\" + kTable + "2\\1.tmp",
                    "j\\" + kTable + "2.tmp"}));
}

// The trail byte of テ is no letter to replace: テe.tmp becomes テ0.tmp, and
// a second run finds nothing left to repair.
TEST_F(DoubleByteTest, NameLeadBytesAreThoseOfTheCodePage) {
  EXPECT_EQ(platform::NameLeadBytes(),
            text::LeadBytes({{0x81, 0x9F}, {0xE0, 0xFC}}));
}

TEST_F(DoubleByteTest, TrailByteEIsNoLetter) {
  const ScratchTree tree;
  tree.MakeDirectory("k");
  tree.MakeFile("k\\" + kKatakanaTe + "e.tmp");

  const RunOutput run = LaunchWithArguments(tree.Path("k"));
  const RunOutput again = LaunchWithArguments(tree.Path("k"));

  EXPECT_EQ(run.output, RenameLine(tree.Path("k\\" + kKatakanaTe + "e.tmp"),
                                   tree.Path("k\\" + kKatakanaTe + "0.tmp")));
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.status, 0u);
  EXPECT_EQ(again.output, "");
  EXPECT_EQ(again.status, 0u);
  EXPECT_EQ(tree.Entries(), Sorted({"k\\", "k\\" + kKatakanaTe + "0.tmp"}));
}

struct RootCase {
  const char* what;
  // The root after "{root}\\j\\".
  std::string written;
};

class DoubleByteRootTest : public DoubleByteTest,
                           public ::testing::WithParamInterface<RootCase> {};

// The run trims a trailing backslash, and only a backslash: a root ending
// in 表 keeps both of its bytes and is walked as itself, not as its parent
// under paths that do not exist.
TEST_P(DoubleByteRootTest, RootEndingInTrailByte5CKeepsItsCharacter) {
  const ScratchTree tree;
  tree.MakeDirectory("j");
  tree.MakeDirectory("j\\" + kTable);
  tree.MakeFile("j\\" + kTable + "\\e.tmp");
  tree.MakeFile("j\\e.tmp");

  const RunOutput run =
      LaunchWithArguments("\"" + tree.Path("j\\" + GetParam().written) + "\"");

  const std::string folder = tree.Path("j\\" + kTable);
  EXPECT_EQ(run.output, RenameLine(folder + "\\e.tmp", folder + "\\0.tmp"));
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.status, 0u);
  EXPECT_EQ(tree.Entries(), Sorted({"j\\", "j\\" + kTable + "\\",
                                    "j\\" + kTable + "\\0.tmp", "j\\e.tmp"}));
}

INSTANTIATE_TEST_SUITE_P(
    Roots, DoubleByteRootTest,
    ::testing::Values(RootCase{"as is", kTable},
                      RootCase{"with its trailing backslash", kTable + "\\"}),
    [](const ::testing::TestParamInfo<RootCase>& info) {
      return "Case" + std::to_string(info.index);
    });

// The wide command line against code page 932, which spells 表 exactly and
// has no yen sign of its own: the narrow line the system offers turns a yen
// sign into the byte 0x5C, a backslash, by best fit.
TEST_F(DoubleByteTest, WideRootIsTakenOnlyAsItIsSpelled) {
  const ScratchTree tree;
  tree.MakeDirectory("j");
  tree.MakeDirectory("j\\" + kTable);
  tree.MakeFile("j\\" + kTable + "\\e.tmp");
  tree.MakeDirectory("k");
  tree.MakeFile("k\\e.tmp");

  const RunOutput exact = LaunchWithWideArguments(
      FillRoot(L"\"{root}\\j\\\x8868\\\"", tree.root()));
  // By best fit the yen signs would climb out of x into k.
  const RunOutput unspelled = LaunchWithWideArguments(
      FillRoot(L"{root}\\x\x00a5..\x00a5k", tree.root()));

  const std::string folder = tree.Path("j\\" + kTable);
  EXPECT_EQ(exact.output, RenameLine(folder + "\\e.tmp", folder + "\\0.tmp"));
  EXPECT_EQ(exact.errors, "");
  EXPECT_EQ(exact.status, 0u);
  EXPECT_EQ(unspelled.output, "");
  EXPECT_EQ(unspelled.errors,
            "brackenwold: cannot take the root " + tree.Path("x?..?k") +
                ": it cannot be spelled exactly in the system code page\r\n");
  EXPECT_EQ(unspelled.status, 2u);
  EXPECT_EQ(tree.Entries(),
            Sorted({"j\\", "j\\" + kTable + "\\", "j\\" + kTable + "\\0.tmp",
                    "k\\", "k\\e.tmp"}));
}

}  // namespace
}  // namespace brackenwold::testing_support
