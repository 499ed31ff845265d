#include "platform/linux/mount_owners.h"

#include <sys/sysmacros.h>
#include <sys/vfs.h>

#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace brackenwold::platform {
namespace {

// What statfs reports as the type of every file system in user space.
constexpr long kUserSpaceFileSystem = 0x65735546;

// The value of the option `key` ("user_id=") in the comma-separated
// `options`, when it is there and a number.
std::optional<uid_t> NumericOption(std::string_view options,
                                   std::string_view key) {
  for (std::size_t start = 0; start <= options.size();) {
    std::size_t end = options.find(',', start);
    if (end == std::string_view::npos) end = options.size();
    const std::string_view option = options.substr(start, end - start);
    if (option.starts_with(key)) {
      const std::string_view digits = option.substr(key.size());
      uid_t value = 0;
      const auto [past, error] =
          std::from_chars(digits.data(), digits.data() + digits.size(), value);
      if (error != std::errc() || past != digits.data() + digits.size() ||
          digits.empty()) {
        return std::nullopt;
      }
      return value;
    }
    start = end + 1;
  }
  return std::nullopt;
}

// The user who mounted the file system in user space numbered `device`, as
// this process's mount table says: each line names the device as
// "major:minor" in its third field, and the options of the file system
// itself last, after a lone "-", its type and its source.
std::optional<uid_t> MountedBy(dev_t device) {
  const std::string wanted =
      std::to_string(major(device)) + ":" + std::to_string(minor(device));
  std::ifstream table("/proc/self/mountinfo");
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string mount_id, parent_id, numbers;
    if (!(fields >> mount_id >> parent_id >> numbers) || numbers != wanted) {
      continue;
    }
    std::string field;
    while (fields >> field && field != "-") {
    }
    std::string type, source, options;
    if (field != "-" || !(fields >> type >> source >> options)) {
      return std::nullopt;
    }
    return NumericOption(options, "user_id=");
  }
  return std::nullopt;
}

}  // namespace

std::optional<uid_t> MountOwners::OwnerOf(int held, const struct stat& status) {
  auto known = reporters_.find(status.st_dev);
  if (known == reporters_.end()) {
    known = reporters_.emplace(status.st_dev, ReporterOf(held, status.st_dev))
                .first;
  }
  const Reporter& reporter = known->second;
  if (reporter.believed) return status.st_uid;
  return reporter.taken_as;
}

MountOwners::Reporter MountOwners::ReporterOf(int held, dev_t device) {
  struct statfs file_system;
  if (::fstatfs(held, &file_system) != 0) return Reporter{false, std::nullopt};
  if (file_system.f_type != kUserSpaceFileSystem) {
    return Reporter{true, std::nullopt};
  }
  const std::optional<uid_t> mounter = MountedBy(device);
  // Root's own daemon reports owners root chose to believe.
  if (mounter == 0u) return Reporter{true, std::nullopt};
  return Reporter{false, mounter};
}

}  // namespace brackenwold::platform
