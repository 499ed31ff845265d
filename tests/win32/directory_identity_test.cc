/*
 * Checks which of two Windows ids becomes a directory's identity. Each case is packed into the
 * system's structures and handed to IdentityFrom. A usable 128-bit id wins, with its own volume
 * number; one of all zeros or all ones gives way to the 64-bit index. An index of zero or all
 * ones, without a usable id, yields no identity.
 */
#include "platform/win32/directory_identity.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>

namespace brackenwold::platform {
namespace {

constexpr DWORD kVolume = 0x1234;
// Its low 32 bits equal kVolume, so an identity whose volume was cut to 32 bits fails to match.
constexpr ULONGLONG kWideVolume = 0xabcd00001234;

struct IdentityCase {
  const char* what;
  std::uint64_t index;  // The 64-bit file index, on kVolume.
  // The 128-bit file id (low, high half), on kWideVolume, where the system
  // gives one.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> file_id;
  std::optional<FileIdentity> expected;
};

void PrintTo(const IdentityCase& c, std::ostream* out) { *out << c.what; }

class DirectoryIdentityTest : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(DirectoryIdentityTest, UsesOnlyWhatTellsDirectoriesApart) {
  const IdentityCase& c = GetParam();
  BY_HANDLE_FILE_INFORMATION information{};
  information.dwVolumeSerialNumber = kVolume;
  // 0x100000002 splits into high 1 and low 2; swapped halves would come back as 0x200000001.
  information.nFileIndexHigh = static_cast<DWORD>(c.index >> 32);
  information.nFileIndexLow = static_cast<DWORD>(c.index);
  FileIdInformation file_id{kWideVolume, {}};
  if (c.file_id) {
    std::memcpy(file_id.file_id, &c.file_id->first, 8);
    std::memcpy(file_id.file_id + 8, &c.file_id->second, 8);
  }
  // Null means the system gave no 128-bit id, which is distinct from giving one of all zeros.
  EXPECT_EQ(IdentityFrom(information, c.file_id ? &file_id : nullptr),
            c.expected);
}

constexpr std::uint64_t kAllOnes = ~std::uint64_t{0};

INSTANTIATE_TEST_SUITE_P(
    Cases, DirectoryIdentityTest,
    ::testing::Values(
        IdentityCase{"a file index", 0x100000002, std::nullopt,
                     FileIdentity{kVolume, 0x100000002, 0}},
        IdentityCase{"a zero index", 0, std::nullopt, std::nullopt},
        IdentityCase{"the invalid index", kAllOnes, std::nullopt, std::nullopt},
        IdentityCase{"a 128-bit id, whatever the index says", 0,
                     std::make_pair(5, 7), FileIdentity{kWideVolume, 5, 7}},
        IdentityCase{"a 128-bit id that fits 64 bits", 9, std::make_pair(9, 0),
                     FileIdentity{kWideVolume, 9, 0}},
        IdentityCase{"a zero id leaves the index", 9, std::make_pair(0, 0),
                     FileIdentity{kVolume, 9, 0}},
        IdentityCase{"the invalid id leaves the index", 9,
                     std::make_pair(kAllOnes, kAllOnes),
                     FileIdentity{kVolume, 9, 0}},
        IdentityCase{"neither tells anything", 0, std::make_pair(0, 0),
                     std::nullopt}),
    [](const ::testing::TestParamInfo<IdentityCase>& info) {
      // Test names allow no blanks or commas, so the position serves instead of the description:
      // Case0, Case1.
      return "Case" + std::to_string(info.index);
    });

}  // namespace
}  // namespace brackenwold::platform
