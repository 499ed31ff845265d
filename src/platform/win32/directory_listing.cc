#include "platform/win32/directory_listing.h"

#include <windows.h>

#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/win32/directory_lookup.h"
#include "platform/win32/error_mode.h"
#include "platform/win32/narrow_name.h"
#include "platform/win32/system_message.h"

namespace brackenwold::platform {

namespace {

// The attribute old search services give a volume label; mingw's headers
// have no name for it.
constexpr DWORD kVolumeLabelAttribute = 0x8;

// A listed entry before its place in the listing is known.
struct ListedName {
  std::string name;
  ListedType type;
};

// Which entries of a wildcard search one group of the listing takes, and as
// what it lists them.
struct ListingGroup {
  const wchar_t* pattern;
  bool (*keep)(const WIN32_FIND_DATAW&);
  ListedType reachable;
  ListedType unreachable;
};

bool IsListedDirectory(const WIN32_FIND_DATAW& data) {
  const std::wstring_view name = data.cFileName;
  return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (data.dwFileAttributes &
          (FILE_ATTRIBUTE_HIDDEN | kVolumeLabelAttribute)) == 0 &&
         name != L"." && name != L"..";
}

bool IsListedFile(const WIN32_FIND_DATAW& data) {
  return (data.dwFileAttributes &
          (FILE_ATTRIBUTE_HIDDEN | kVolumeLabelAttribute |
           FILE_ATTRIBUTE_DIRECTORY)) == 0;
}

constexpr ListingGroup kDirectories{L"*", IsListedDirectory,
                                    ListedType::kDirectory,
                                    ListedType::kUnreachableDirectory};
// Every file gets the full directory test when it is processed, since the
// search's attributes may be stale by then.
constexpr ListingGroup kFiles{L"*.*", IsListedFile, ListedType::kUnsettled,
                              ListedType::kUnreachableFile};

// Collects the entries of `group` that a wildcard search in the directory
// at the system path `directory` reports. A search that finds nothing, or
// whose directory is gone, is an empty result.
Result<std::vector<ListedName>> Search(const std::wstring& directory,
                                       const ListingGroup& group) {
  std::vector<ListedName> entries;
  WIN32_FIND_DATAW data;
  std::wstring pattern = directory;
  if (!pattern.ends_with(L'\\')) pattern += L'\\';
  pattern += group.pattern;
  const HANDLE search = ::FindFirstFileW(pattern.c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    if (IsGone(code)) return entries;
    return SystemErrorFrom(code);
  }
  do {
    if (!group.keep(data)) continue;
    NarrowName name = Narrowed(data.cFileName);
    entries.push_back({std::move(name.text),
                       name.exact ? group.reachable : group.unreachable});
  } while (::FindNextFileW(search, &data));
  const DWORD code = ::GetLastError();
  ::FindClose(search);
  if (code != ERROR_NO_MORE_FILES) return SystemErrorFrom(code);
  return entries;
}

class Win32Listing final : public Listing {
 public:
  explicit Win32Listing(std::vector<ListedName> names)
      : names_(std::move(names)) {}

  std::size_t size() const override { return names_.size(); }
  ListedEntry entry(std::size_t index) const override {
    return {names_[index].name, names_[index].type};
  }

 private:
  std::vector<ListedName> names_;
};

// Sorts names into listing order, making each name's key once.
void Sort(const UserLocaleNameOrder& order, std::vector<ListedName>& names) {
  std::vector<std::pair<std::string, ListedName>> keyed;  // key, name
  keyed.reserve(names.size());
  for (ListedName& name : names) {
    std::string key = order.Key(name.name);
    keyed.emplace_back(std::move(key), std::move(name));
  }
  // A merge sort stays within bounds even if the locale's comparison were
  // not a strict order, which a quicksort cannot promise.
  std::stable_sort(
      keyed.begin(), keyed.end(), [&order](const auto& a, const auto& b) {
        return order.Compare(a.first, a.second.name, b.first, b.second.name) <
               0;
      });
  for (std::size_t i = 0; i < names.size(); ++i) {
    names[i] = std::move(keyed[i].second);
  }
}

}  // namespace

Result<std::unique_ptr<Listing>> ListPath(const UserLocaleNameOrder& order,
                                          const std::wstring& path) {
  const QuietErrorMode quiet;
  Result<std::vector<ListedName>> directories = Search(path, kDirectories);
  if (!directories.ok()) return directories.error();
  Result<std::vector<ListedName>> files = Search(path, kFiles);
  if (!files.ok()) return files.error();
  Sort(order, directories.value());
  Sort(order, files.value());
  std::vector<ListedName>& names = directories.value();
  names.insert(names.end(), std::make_move_iterator(files.value().begin()),
               std::make_move_iterator(files.value().end()));
  return std::unique_ptr<Listing>(
      std::make_unique<Win32Listing>(std::move(names)));
}

bool HiddenByName(std::string_view name) {
  // Being hidden is an attribute here, which goes with the file.
  static_cast<void>(name);
  return false;
}

}  // namespace brackenwold::platform
