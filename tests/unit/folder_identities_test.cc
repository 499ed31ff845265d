#include "walk/folder_identities.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace brackenwold::walk {
namespace {

using platform::FileIdentity;

// Identities as a store gives them: runs of inode numbers `stride` apart
// on a few devices, the same numbers recurring on each, some with a high
// half. Close numbers share the table's places; numbers far apart, as on
// a store whose numbers are scattered, take a place each.
std::vector<FileIdentity> StoreIdentities(std::uint64_t per_device,
                                          std::uint64_t stride = 1) {
  std::vector<FileIdentity> identities;
  for (std::uint64_t device : {2049u, 2050u}) {
    for (std::uint64_t index = 1; index <= per_device; ++index) {
      identities.push_back({device, 1 + (index - 1) * stride, 0});
    }
  }
  for (std::uint64_t index = 1; index <= per_device; index += 7) {
    identities.push_back({2049, 1 + (index - 1) * stride, 1});
  }
  return identities;
}

// Numbers that share places, numbers that never do, and numbers a few to a
// place.
constexpr std::uint64_t kStrides[] = {1, 64, 1000003, 23};

TEST(FolderIdentitiesTest, TellsEachIdentityFromEveryOtherAsTheTableGrows) {
  for (const std::uint64_t stride : kStrides) {
    FolderIdentities entered;
    const std::vector<FileIdentity> identities = StoreIdentities(5000, stride);
    for (const FileIdentity& identity : identities) {
      ASSERT_TRUE(entered.Insert(identity))
          << "stride " << stride << ": " << identity.device << ":"
          << identity.index << ":" << identity.index_high;
    }
    for (const FileIdentity& identity : identities) {
      ASSERT_FALSE(entered.Insert(identity))
          << "stride " << stride << ": " << identity.device << ":"
          << identity.index << ":" << identity.index_high;
    }
  }
}

// A device and an index of zero, and the last index there is, are
// identities like any other, among many others.
TEST(FolderIdentitiesTest, HoldsTheIdentitiesAtTheEndsOfTheirRange) {
  std::vector<FileIdentity> identities = {
      {0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, UINT64_MAX, 0}, {UINT64_MAX, 0, 0}};
  for (const FileIdentity& identity : StoreIdentities(3000, 64)) {
    identities.push_back(identity);
  }
  FolderIdentities entered;
  for (const FileIdentity& identity : identities) {
    ASSERT_TRUE(entered.Insert(identity))
        << identity.device << ":" << identity.index << ":"
        << identity.index_high;
  }
  entered.Erase({0, 0, 0});
  EXPECT_TRUE(entered.Insert({0, 0, 0}));
  for (const FileIdentity& identity : identities) {
    ASSERT_FALSE(entered.Insert(identity))
        << identity.device << ":" << identity.index << ":"
        << identity.index_high;
  }
}

// Removing an identity must leave every other one where a lookup finds
// it, those whose probes passed over its place included, and those whose
// probes ran past the end of the table to its start: sets of many sizes
// put runs of probes at every place of tables of every size.
TEST(FolderIdentitiesTest, ErasedIdentitiesAreGoneAndTheOthersStay) {
  for (const std::uint64_t stride : kStrides) {
    for (std::uint64_t per_device = 1; per_device <= 3000;
         per_device += per_device / 8 + 1) {
      FolderIdentities entered;
      const std::vector<FileIdentity> identities =
          StoreIdentities(per_device, stride);
      for (const FileIdentity& identity : identities) entered.Insert(identity);
      for (std::size_t i = 0; i < identities.size(); i += 3) {
        entered.Erase(identities[i]);
      }
      entered.Erase({9999, 1, 0});  // Never inserted: nothing changes.
      // Next to one that was: nothing changes either.
      const FileIdentity absent{2049, stride == 1 ? per_device + 1 : 2, 0};
      entered.Erase(absent);

      for (std::size_t i = 0; i < identities.size(); ++i) {
        const FileIdentity& identity = identities[i];
        ASSERT_EQ(entered.Insert(identity), i % 3 == 0)
            << "stride " << stride << ", " << per_device << " a device; "
            << identity.device << ":" << identity.index << ":"
            << identity.index_high;
      }
      ASSERT_TRUE(entered.Insert(absent)) << "stride " << stride;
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
