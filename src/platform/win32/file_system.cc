#include "platform/file_system.h"

#include <windows.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/threads.h"
#include "platform/win32/directory_identity.h"
#include "platform/win32/name_order.h"
#include "platform/win32/system_message.h"
#include "platform/win32/wide_text.h"

namespace brackenwold::platform {

namespace {

constexpr char kPathSeparator = '\\';

// The attribute old search services give a volume label; mingw's headers
// have no name for it.
constexpr DWORD kVolumeLabelAttribute = 0x8;

bool IsBareDriveRoot(std::string_view path) {
  const bool letter_colon = path.size() >= 2 && path[1] == ':' &&
                            ((path[0] >= 'A' && path[0] <= 'Z') ||
                             (path[0] >= 'a' && path[0] <= 'z'));
  return letter_colon &&
         (path.size() == 2 || (path.size() == 3 && path[2] == '\\'));
}

bool IsDirectoryAttributes(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsDirectoryPath(const std::string& path) {
  return IsDirectoryAttributes(::GetFileAttributesA(path.c_str()));
}

bool IsGone(DWORD code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

// What the directory test calls a file: the walk rewrites it instead.
SystemError NotADirectory(DWORD code) {
  return SystemError{ErrorKind::kNotDirectory, static_cast<int>(code),
                     "not a directory"};
}

// Reads the identity of the directory at `path`. A bare drive root names the
// drive's root directory, as it does for the listing.
Result<std::optional<DirectoryIdentity>> ReadIdentityOf(
    const std::string& path) {
  const std::string target =
      path.size() == 2 && IsBareDriveRoot(path) ? path + kPathSeparator : path;
  const HANDLE handle = ::CreateFileA(
      target.c_str(), FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    // A directory removed since the directory test is simply gone.
    if (IsGone(code)) return NotADirectory(code);
    return SystemErrorFrom(code);
  }
  Result<std::optional<DirectoryIdentity>> identity = ReadIdentity(handle);
  ::CloseHandle(handle);
  return identity;
}

// Suppresses the system's critical-error dialogs, such as the one for a
// drive without media, for as long as it lives. The mode belongs to the
// process, and folders may be listed on several threads at once, so the
// first of them sets it and the last puts the previous mode back.
class QuietErrorMode {
 public:
  QuietErrorMode() {
    MutexLock lock(Guard());
    if (holders_++ == 0) previous_ = ::SetErrorMode(SEM_FAILCRITICALERRORS);
  }
  ~QuietErrorMode() {
    MutexLock lock(Guard());
    if (--holders_ == 0) ::SetErrorMode(previous_);
  }
  QuietErrorMode(const QuietErrorMode&) = delete;
  QuietErrorMode& operator=(const QuietErrorMode&) = delete;

 private:
  static Mutex& Guard() {
    static Mutex guard;
    return guard;
  }

  static inline std::size_t holders_ = 0;
  static inline UINT previous_ = 0;
};

// `name` converted to `code_page` with `flags`, or nothing where the
// conversion refuses it.
std::optional<std::string> Converted(std::wstring_view name, UINT code_page,
                                     DWORD flags, BOOL* used_default) {
  const int size = static_cast<int>(name.size());
  const int length = ::WideCharToMultiByte(code_page, flags, name.data(), size,
                                           nullptr, 0, nullptr, used_default);
  if (length == 0) return std::nullopt;
  std::string text(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(code_page, flags, name.data(), size, text.data(),
                        length, nullptr, used_default);
  return text;
}

// True for a character that Windows allows in no file name. A healthy
// volume never lists one, but a name that held one would, joined into a
// path, reach another entry than the one listed, or leave the folder.
bool IsForbiddenInNames(wchar_t c) {
  return c < 32 ||
         std::wstring_view(L"\\/:*?\"<>|").find(c) != std::wstring_view::npos;
}

// WC_ERR_INVALID_CHARS, which the headers declare only for Windows Vista and
// later. Only a UTF-8 ANSI code page is converted with it, and only Windows
// 10 has one.
constexpr DWORD kRefuseInvalidCharacters = 0x80;

// A listed name in the ANSI code page, and whether the narrow services
// reach the entry by it.
struct NarrowName {
  std::string text;
  bool exact;
};

// Converts a listed name without best-fit mapping, which would put a
// look-alike in place of a character the code page lacks (O for an omega, a
// backslash for a full-width one) and so name another entry. A missing
// character becomes the code page's default character, '?', and leaves the
// name inexact.
NarrowName Narrowed(std::wstring_view name) {
  static const UINT code_page = ::GetACP();
  std::optional<std::string> text;
  bool exact = false;
  if (code_page == CP_UTF8) {
    // UTF-8 takes neither the best-fit flag nor the default-character
    // report: it spells every character but an unpaired surrogate, which
    // only the strict conversion refuses.
    text = Converted(name, code_page, kRefuseInvalidCharacters, nullptr);
    exact = text.has_value();
    if (!exact) text = Converted(name, code_page, 0, nullptr);
  } else {
    BOOL used_default = FALSE;
    text = Converted(name, code_page, WC_NO_BEST_FIT_CHARS, &used_default);
    exact = text.has_value() && !used_default;
  }
  exact = exact && std::none_of(name.begin(), name.end(), IsForbiddenInNames);
  return NarrowName{text.value_or(std::string()), exact};
}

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

// Collects the entries of `group` that a wildcard search in `directory`
// (which ends in a backslash) reports. A search that finds nothing, or
// whose directory is gone, is an empty result.
Result<std::vector<ListedName>> Search(const std::wstring& directory,
                                       const ListingGroup& group) {
  std::vector<ListedName> entries;
  WIN32_FIND_DATAW data;
  const HANDLE search =
      ::FindFirstFileW((directory + group.pattern).c_str(), &data);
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

// The directory a listing searches: the walk's path made absolute, except a
// bare drive root, which stands for the root of its drive as written. The
// result ends in a backslash, ready for a search pattern; converted to wide
// characters, the path ends in one only where its last character is one,
// never where the second byte of a double-byte character is 0x5C.
Result<std::wstring> SearchDirectory(const std::string& path) {
  const std::wstring written = ToWide(path);
  std::wstring directory;
  if (IsBareDriveRoot(path)) {
    directory = written;
  } else {
    directory.resize(MAX_PATH);
    for (;;) {
      const DWORD length = ::GetFullPathNameW(
          written.c_str(), static_cast<DWORD>(directory.size()),
          directory.data(), nullptr);
      if (length == 0) return SystemErrorFrom(::GetLastError());
      const bool fits = length < directory.size();
      directory.resize(length);
      if (fits) break;
    }
  }
  if (!directory.ends_with(L'\\')) directory += L'\\';
  return directory;
}

class Win32Listing final : public Listing {
 public:
  explicit Win32Listing(std::vector<ListedName> names)
      : names_(std::move(names)) {
    entries_.reserve(names_.size());
    for (const ListedName& name : names_) {
      entries_.push_back({name.name, name.type});
    }
  }

  const std::vector<ListedEntry>& entries() const override { return entries_; }

 private:
  std::vector<ListedName> names_;
  std::vector<ListedEntry> entries_;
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

// The listing of the directory at `path`, as the walk built the path.
Result<std::unique_ptr<Listing>> ListPath(const UserLocaleNameOrder& order,
                                          const std::string& path) {
  const QuietErrorMode quiet;
  Result<std::wstring> location = SearchDirectory(path);
  if (!location.ok()) return location.error();
  Result<std::vector<ListedName>> directories =
      Search(location.value(), kDirectories);
  if (!directories.ok()) return directories.error();
  Result<std::vector<ListedName>> files = Search(location.value(), kFiles);
  if (!files.ok()) return files.error();
  Sort(order, directories.value());
  Sort(order, files.value());
  std::vector<ListedName>& names = directories.value();
  names.insert(names.end(), std::make_move_iterator(files.value().begin()),
               std::make_move_iterator(files.value().end()));
  return std::unique_ptr<Listing>(
      std::make_unique<Win32Listing>(std::move(names)));
}

// The path of the entry `name` of the directory at `directory`; the working
// directory has the empty path, so that a root is reached by its path as
// written.
std::string EntryPath(const std::string& directory, std::string_view name) {
  if (directory.empty()) return std::string(name);
  std::string path = directory;
  path += kPathSeparator;
  path += name;
  return path;
}

// What opening the entry at `path` as a directory finds: its identity, and
// whether a junction or directory link (a reparse point) leads to it.
struct FoundDirectory {
  std::optional<DirectoryIdentity> identity;
  bool through_link;
};

Result<FoundDirectory> FindDirectory(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    // Nothing by that name, or no such folder above it: the walk tells a
    // missing root from a file by it.
    const DWORD code = ::GetLastError();
    if (IsGone(code)) return SystemErrorFrom(code);
  }
  if (!IsDirectoryAttributes(attributes)) {
    return NotADirectory(ERROR_DIRECTORY);
  }
  Result<std::optional<DirectoryIdentity>> identity = ReadIdentityOf(path);
  if (!identity.ok()) return identity.error();
  return FoundDirectory{identity.value(),
                        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0};
}

// A directory reached by its path: the parent's path as the walk built it, a
// backslash and the name.
class Win32Directory final : public Directory {
 public:
  Win32Directory(const UserLocaleNameOrder& order, std::string path,
                 std::optional<DirectoryIdentity> identity,
                 bool reached_through_link)
      : order_(order),
        path_(std::move(path)),
        identity_(identity),
        reached_through_link_(reached_through_link) {}

  std::optional<DirectoryIdentity> identity() const override {
    return identity_;
  }
  bool reached_through_link() const override { return reached_through_link_; }

  // Everything it calls may run on several threads at once: the directory
  // is reached by its path, which never changes.
  Result<std::unique_ptr<Directory>> OpenDirectory(std::string_view name,
                                                   Opening opening) override {
    std::string path = EntryPath(path_, name);
    Result<FoundDirectory> found = FindDirectory(path);
    if (!found.ok()) return found.error();
    // Junctions and directory links are left to the walk.
    if (opening == Opening::kAhead && found.value().through_link) {
      return SystemErrorFrom(ERROR_CANT_ACCESS_FILE);
    }
    return std::unique_ptr<Directory>(std::make_unique<Win32Directory>(
        order_, std::move(path), found.value().identity,
        found.value().through_link));
  }

  // A directory holds no handle between calls: there is nothing to keep
  // open.
  bool Pin() override { return !path_.empty(); }
  void Unpin() override {}

  bool IsDirectory(std::string_view name) override {
    return IsDirectoryPath(EntryPath(path_, name));
  }

  bool EntryExists(std::string_view name) override {
    return ::GetFileAttributesA(EntryPath(path_, name).c_str()) !=
           INVALID_FILE_ATTRIBUTES;
  }

  Result<std::unique_ptr<Listing>> List() override {
    return ListPath(order_, path_);
  }

  Status Rename(std::string_view old_name, std::string_view new_name) override {
    // MoveFileA never replaces an existing file.
    if (!::MoveFileA(EntryPath(path_, old_name).c_str(),
                     EntryPath(path_, new_name).c_str())) {
      return SystemErrorFrom(::GetLastError());
    }
    return Status();
  }

 private:
  const UserLocaleNameOrder& order_;
  std::string path_;
  std::optional<DirectoryIdentity> identity_;
  bool reached_through_link_;
};

class Win32FileSystem final : public FileSystem {
 public:
  char separator() const override { return kPathSeparator; }

  Directory& WorkingDirectory() override { return working_directory_; }

  Result<std::string> ReadFile(std::string_view path) override {
    const HANDLE file =
        ::CreateFileA(std::string(path).c_str(), GENERIC_READ,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return SystemErrorFrom(::GetLastError());
    std::string content;
    char buffer[64 * 1024];
    for (;;) {
      DWORD count = 0;
      if (!::ReadFile(file, buffer, sizeof(buffer), &count, nullptr)) {
        const DWORD code = ::GetLastError();
        ::CloseHandle(file);
        return SystemErrorFrom(code);
      }
      if (count == 0) break;
      content.append(buffer, count);
    }
    ::CloseHandle(file);
    return content;
  }

  int CompareNames(std::string_view a, std::string_view b) override {
    return order_.Compare(order_.Key(a), a, order_.Key(b), b);
  }

  // Directories hold no handle: they are reached by path.
  std::size_t RoomForOpeningsAhead() override { return 64; }

  SystemError RenameError(ErrorKind kind) const override {
    // What MoveFileA answers for a taken new name and a missing old one.
    return SystemErrorFrom(kind == ErrorKind::kExists ? ERROR_ALREADY_EXISTS
                                                      : ERROR_FILE_NOT_FOUND);
  }

  std::string RootLocation(std::string_view /*written_root*/,
                           std::string_view trimmed_root) const override {
    // "C:\" is trimmed to "C:", which the listing still takes for the root
    // of the drive, so the trimmed root is always the place to open.
    return std::string(trimmed_root);
  }

 private:
  UserLocaleNameOrder order_;
  Win32Directory working_directory_{order_, "", std::nullopt, false};
};

}  // namespace

std::unique_ptr<FileSystem> MakeFileSystem() {
  return std::make_unique<Win32FileSystem>();
}

bool IsNetworkStore(std::string_view path) {
  // A UNC path names a share on another machine; a drive letter may be
  // mapped to one.
  if (path.starts_with("\\\\?\\UNC\\")) return true;
  if (path.starts_with("\\\\") && !path.starts_with("\\\\?\\")) return true;
  if (path.size() < 2 || path[1] != ':') return false;
  const std::string drive_root{path[0], ':', '\\'};
  return ::GetDriveTypeA(drive_root.c_str()) == DRIVE_REMOTE;
}

}  // namespace brackenwold::platform
