#include "walk/folder_identities.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace brackenwold::walk {
namespace {

using platform::FileIdentity;

// Identities as a store gives them: runs of close inode numbers on a few
// devices, the same numbers recurring on each, some with a high half.
std::vector<FileIdentity> StoreIdentities(std::uint64_t per_device) {
  std::vector<FileIdentity> identities;
  for (std::uint64_t device : {2049u, 2050u}) {
    for (std::uint64_t index = 1; index <= per_device; ++index) {
      identities.push_back({device, index, 0});
    }
  }
  for (std::uint64_t index = 1; index <= per_device; index += 7) {
    identities.push_back({2049, index, 1});
  }
  return identities;
}

TEST(FolderIdentitiesTest, TellsEachIdentityFromEveryOtherAsTheTableGrows) {
  FolderIdentities entered;
  const std::vector<FileIdentity> identities = StoreIdentities(5000);
  for (const FileIdentity& identity : identities) {
    EXPECT_TRUE(entered.Insert(identity))
        << identity.device << ":" << identity.index << ":"
        << identity.index_high;
  }
  for (const FileIdentity& identity : identities) {
    EXPECT_FALSE(entered.Insert(identity))
        << identity.device << ":" << identity.index << ":"
        << identity.index_high;
  }
}

// Removing an identity must leave every other one where a lookup finds
// it, those whose probes passed over its place included, and those whose
// probes ran past the end of the table to its start: sets of many sizes
// put runs of probes at every place of tables of every size.
TEST(FolderIdentitiesTest, ErasedIdentitiesAreGoneAndTheOthersStay) {
  for (std::uint64_t per_device = 1; per_device <= 3000;
       per_device += per_device / 8 + 1) {
    FolderIdentities entered;
    const std::vector<FileIdentity> identities = StoreIdentities(per_device);
    for (const FileIdentity& identity : identities) entered.Insert(identity);
    for (std::size_t i = 0; i < identities.size(); i += 3) {
      entered.Erase(identities[i]);
    }
    entered.Erase({9999, 1, 0});  // Never inserted: nothing changes.

    for (std::size_t i = 0; i < identities.size(); ++i) {
      const FileIdentity& identity = identities[i];
      ASSERT_EQ(entered.Insert(identity), i % 3 == 0)
          << per_device << " a device; " << identity.device << ":"
          << identity.index << ":" << identity.index_high;
    }
  }
}

TEST(FolderIdentitiesTest, ClearedSetHoldsNothing) {
  FolderIdentities entered;
  entered.Insert({1, 2, 0});
  entered.Clear();
  entered.Erase({1, 3, 0});
  EXPECT_TRUE(entered.Insert({1, 2, 0}));
}

}  // namespace
}  // namespace brackenwold::walk
