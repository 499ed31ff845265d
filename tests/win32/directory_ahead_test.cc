// Opening directories ahead of the walk with the Windows file services.

#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "tests/win32/scratch_tree.h"

namespace brackenwold::platform {
namespace {

using testing::ScratchTree;

std::vector<std::string> Names(const Listing& listing) {
  std::vector<std::string> names;
  for (const ListedEntry& entry : listing.entries()) {
    names.emplace_back(entry.name);
  }
  return names;
}

class DirectoryAheadTest : public ::testing::Test {
 protected:
  DirectoryAheadTest() {
    tree_.MakeDirectory("m");
    tree_.MakeDirectory("m\\sub");
    tree_.MakeDirectory("m\\sub\\inner");
    tree_.MakeFile("m\\sub\\b.tmp");
    tree_.MakeFile("m\\file.tmp");
    Result<std::unique_ptr<Directory>> opened =
        file_system_->WorkingDirectory().OpenDirectory(tree_.Path("m"));
    EXPECT_TRUE(opened.ok());
    if (opened.ok()) parent_ = std::move(opened.value());
  }

  ScratchTree tree_;
  std::unique_ptr<FileSystem> file_system_ = MakeFileSystem();
  std::unique_ptr<Directory> parent_;
};

TEST_F(DirectoryAheadTest, OpensAheadOnlyDirectories) {
  ASSERT_NE(parent_, nullptr);
  std::unique_ptr<DirectoryAhead> handle = parent_->ReadAhead();
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->listing(), nullptr);
  EXPECT_EQ(handle->OpenAhead("file.tmp"), nullptr);
  EXPECT_EQ(handle->OpenAhead("missing"), nullptr);

  std::unique_ptr<DirectoryAhead> sub = handle->OpenAhead("sub");
  ASSERT_NE(sub, nullptr);
  ASSERT_NE(sub->listing(), nullptr);
  EXPECT_EQ(Names(*sub->listing()),
            (std::vector<std::string>{"inner", "b.tmp"}));
  Result<std::unique_ptr<Directory>> opened = parent_->OpenDirectory("sub");
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(sub->identity(), opened.value()->identity());
  EXPECT_NE(sub->OpenAhead("inner"), nullptr);
}

TEST_F(DirectoryAheadTest, AdoptedDirectoryListsWhatWasTakenAhead) {
  ASSERT_NE(parent_, nullptr);
  std::unique_ptr<DirectoryAhead> sub = parent_->ReadAhead()->OpenAhead("sub");
  ASSERT_NE(sub, nullptr);
  tree_.MakeFile("m\\sub\\later.tmp");

  std::unique_ptr<Directory> adopted = parent_->Adopt("sub", *sub);
  ASSERT_NE(adopted, nullptr);
  EXPECT_EQ(adopted->identity(), sub->identity());
  Result<std::unique_ptr<Listing>> first = adopted->List();
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(Names(*first.value()),
            (std::vector<std::string>{"inner", "b.tmp"}));
  EXPECT_TRUE(adopted->Rename("later.tmp", "renamed.tmp").ok());
  Result<std::unique_ptr<Listing>> second = adopted->List();
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(Names(*second.value()),
            (std::vector<std::string>{"inner", "b.tmp", "renamed.tmp"}));
}

}  // namespace
}  // namespace brackenwold::platform
