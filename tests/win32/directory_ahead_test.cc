// Opening directories ahead of the walk with the Windows file services.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "tests/win32/scratch_tree.h"

namespace brackenwold::platform {
namespace {

using testing_support::ScratchTree;

std::vector<std::string> Names(const Listing& listing) {
  std::vector<std::string> names;
  for (std::size_t index = 0; index < listing.size(); ++index) {
    const ListedEntry entry = listing.entry(index);
    names.emplace_back(entry.name);
  }
  return names;
}

// The folder "m" of a scratch tree, opened by the walk and pinned, as the
// walk pins a folder before entries of it are opened ahead.
class DirectoryAheadTest : public ::testing::Test {
 protected:
  DirectoryAheadTest() {
    tree_.MakeDirectory("m");
    tree_.MakeDirectory("m\\sub");
    tree_.MakeDirectory("m\\sub\\inner");
    tree_.MakeFile("m\\sub\\b.tmp");
    tree_.MakeFile("m\\file.tmp");
  }

  void SetUp() override {
    Result<std::unique_ptr<Directory>> opened =
        file_system_->WorkingDirectory().OpenDirectory(tree_.Path("m"));
    ASSERT_TRUE(opened.ok()) << opened.error().reason;
    parent_ = std::move(opened.value());
    ASSERT_TRUE(parent_->Pin());
  }

  void TearDown() override {
    if (parent_ != nullptr) parent_->Unpin();
  }

  ScratchTree tree_;
  std::unique_ptr<FileSystem> file_system_ = MakeFileSystem();
  std::unique_ptr<Directory> parent_;
};

TEST_F(DirectoryAheadTest, OpensAheadAPlainDirectoryAsTheWalkWould) {
  Result<std::unique_ptr<Directory>> ahead =
      parent_->OpenDirectory("sub", Opening::kAhead);
  ASSERT_TRUE(ahead.ok()) << ahead.error().reason;
  Directory& sub = *ahead.value();
  Result<std::unique_ptr<Listing>> listing = sub.List({});
  ASSERT_TRUE(listing.ok()) << listing.error().reason;
  EXPECT_EQ(Names(*listing.value()),
            (std::vector<std::string>{"inner", "b.tmp"}));
  EXPECT_FALSE(sub.reached_through_link());

  Result<std::unique_ptr<Directory>> walked = parent_->OpenDirectory("sub");
  ASSERT_TRUE(walked.ok()) << walked.error().reason;
  ASSERT_TRUE(sub.identity().has_value());
  EXPECT_EQ(sub.identity(), walked.value()->identity());
  // Both name the folder itself, not its parent.
  EXPECT_NE(sub.identity(), parent_->identity());

  // It comes back pinned, so that the folders below it open ahead through
  // it in turn.
  Result<std::unique_ptr<Directory>> inner =
      sub.OpenDirectory("inner", Opening::kAhead);
  ASSERT_TRUE(inner.ok()) << inner.error().reason;
  Result<std::unique_ptr<Listing>> inner_listing = inner.value()->List({});
  ASSERT_TRUE(inner_listing.ok());
  EXPECT_EQ(inner_listing.value()->size(), 0u);
  inner.value()->Unpin();
  sub.Unpin();
}

// Everything but a plain directory is left to the walk, which examines it
// when it gets there.
TEST_F(DirectoryAheadTest, LeavesEverythingButPlainDirectoriesToTheWalk) {
  for (const char* name : {"file.tmp", "missing", "sub\\b.tmp"}) {
    EXPECT_FALSE(parent_->OpenDirectory(name, Opening::kAhead).ok()) << name;
  }
}

// A junction, here a link to the folder "real" beside it, is for the walk to
// judge: it opens for the walk, as a link, and never ahead.
TEST(DirectoryAheadLinkTest, LeavesJunctionsToTheWalk) {
  std::string path = BRACKENWOLD_LINKED_FOLDER;
  std::replace(path.begin(), path.end(), '/', '\\');
  std::unique_ptr<FileSystem> file_system = MakeFileSystem();
  Result<std::unique_ptr<Directory>> opened =
      file_system->WorkingDirectory().OpenDirectory("Z:" + path);
  ASSERT_TRUE(opened.ok()) << opened.error().reason;
  Directory& parent = *opened.value();
  ASSERT_TRUE(parent.Pin());

  Result<std::unique_ptr<Directory>> walked = parent.OpenDirectory("link");
  ASSERT_TRUE(walked.ok()) << walked.error().reason;
  EXPECT_TRUE(walked.value()->reached_through_link());
  EXPECT_FALSE(parent.OpenDirectory("link", Opening::kAhead).ok());
  Result<std::unique_ptr<Directory>> real =
      parent.OpenDirectory("real", Opening::kAhead);
  ASSERT_TRUE(real.ok()) << real.error().reason;
  EXPECT_EQ(real.value()->identity(), walked.value()->identity());
  real.value()->Unpin();
  parent.Unpin();
}

}  // namespace
}  // namespace brackenwold::platform
