#include "platform/file_system.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "files/journal_reading.h"
#include "platform/preview_support.h"
#include "platform/win32/directory_identity.h"
#include "platform/win32/directory_listing.h"
#include "platform/win32/directory_lookup.h"
#include "platform/win32/file_stream.h"
#include "platform/win32/name_order.h"
#include "platform/win32/narrow_name.h"
#include "platform/win32/owner_only.h"
#include "platform/win32/system_message.h"
#include "platform/win32/wide_text.h"

namespace brackenwold::platform {

namespace {

// A directory reached by its system path (see directory_lookup.h); the
// working directory has none, and names entries by whole paths as written.
// Being a path, it is whatever folder has the path at the time (see
// Directory in platform/file_system.h).
class Win32Directory final : public Directory {
 public:
  Win32Directory(const UserLocaleNameOrder& order, std::wstring path,
                 std::optional<FileIdentity> identity,
                 bool reached_through_link)
      : order_(order),
        path_(std::move(path)),
        identity_(identity),
        reached_through_link_(reached_through_link) {}

  std::optional<FileIdentity> identity() const override { return identity_; }
  bool reached_through_link() const override { return reached_through_link_; }

  // Everything it calls may run on several threads at once: the directory
  // is reached by its path, which never changes.
  Result<std::unique_ptr<Directory>> OpenDirectory(std::string_view name,
                                                   Opening opening) override {
    Result<std::wstring> path = PathOf(name);
    if (!path.ok()) return path.error();
    Result<FoundDirectory> found = FindDirectory(path.value());
    if (!found.ok()) return found.error();
    // Junctions and directory links are left to the walk.
    if (opening == Opening::kAhead && found.value().through_link) {
      return SystemErrorFrom(ERROR_CANT_ACCESS_FILE);
    }
    return std::unique_ptr<Directory>(std::make_unique<Win32Directory>(
        order_, std::move(path.value()), found.value().identity,
        found.value().through_link));
  }

  // A directory holds no handle between calls: there is nothing to keep
  // open.
  bool Pin() override { return !path_.empty(); }
  void Unpin() override {}

  bool IsDirectory(std::string_view name) override {
    Result<std::wstring> path = PathOf(name);
    return path.ok() && IsDirectoryPath(path.value());
  }

  bool EntryExists(std::string_view name) override {
    Result<std::wstring> path = PathOf(name);
    return path.ok() && ::GetFileAttributesW(path.value().c_str()) !=
                            INVALID_FILE_ATTRIBUTES;
  }

  // What EntryExists and IsDirectory would say of `name`, from the one
  // look at its attributes that each of them takes.
  PreviewSupport::EntryFacts FactsOf(std::string_view name) {
    PreviewSupport::EntryFacts facts;
    Result<std::wstring> path = PathOf(name);
    if (!path.ok()) return facts;
    const DWORD attributes = ::GetFileAttributesW(path.value().c_str());
    facts.exists = attributes != INVALID_FILE_ATTRIBUTES;
    facts.directory =
        facts.exists && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return facts;
  }

  Result<FileIdentity> EntryIdentity(std::string_view name) override {
    Result<std::wstring> path = PathOf(name);
    if (!path.ok()) return path.error();
    // The entry itself, a reparse point too, opened for its attributes only
    // and shared with everyone, so that nothing else is kept from it.
    const HANDLE entry = ::CreateFileW(
        path.value().c_str(), FILE_READ_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (entry == INVALID_HANDLE_VALUE) return SystemErrorFrom(::GetLastError());
    Result<std::optional<FileIdentity>> identity = ReadIdentity(entry);
    ::CloseHandle(entry);
    if (!identity.ok()) return identity.error();
    if (!identity.value()) {
      return SystemError{ErrorKind::kOther, ERROR_NOT_SUPPORTED,
                         "its volume tells files apart by nothing"};
    }
    return *identity.value();
  }

  // Every file is listed as unsettled, to get the directory test when the
  // walk reaches it, so none is passed over.
  Result<std::unique_ptr<Listing>> List(const PassOverFile&) override {
    return ListPath(order_, path_);
  }

  Status Rename(std::string_view old_name, std::string_view new_name) override {
    Result<std::wstring> old_path = PathOf(old_name);
    if (!old_path.ok()) return old_path.error();
    Result<std::wstring> new_path = PathOf(new_name);
    if (!new_path.ok()) return new_path.error();
    // MoveFileW never replaces an existing file.
    if (!::MoveFileW(old_path.value().c_str(), new_path.value().c_str())) {
      return SystemErrorFrom(::GetLastError());
    }
    return Status();
  }

 private:
  // The system path of the entry `name`: in the working directory, the
  // whole path it is, resolved as the system resolves it.
  Result<std::wstring> PathOf(std::string_view name) const {
    if (path_.empty()) return SystemPathOf(name);
    return EntrySystemPath(path_, name);
  }

  const UserLocaleNameOrder& order_;
  std::wstring path_;
  std::optional<FileIdentity> identity_;
  bool reached_through_link_;
};

// A journal opened by its handle. Only a file on a disk tells its size; a
// pipe, a console or a device is refused before anything is read from it.
class HandleJournalFile final : public files::OpenJournalFile {
 public:
  explicit HandleJournalFile(HANDLE file) : file_(file) {}

  Result<Facts> Examine() override {
    Facts facts;
    BY_HANDLE_FILE_INFORMATION information;
    facts.regular =
        ::GetFileInformationByHandle(file_, &information) &&
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    if (facts.regular) {
      facts.size =
          (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) |
          information.nFileSizeLow;
    }
    // Holes are not looked for: a sparse file reads as long as its size.
    return facts;
  }

  Result<std::size_t> ReadNext(char* buffer, std::size_t count) override {
    // One call reads at most what a DWORD counts.
    const auto wanted =
        static_cast<DWORD>(std::min<std::size_t>(count, 64 * 1024 * 1024));
    DWORD read = 0;
    if (!::ReadFile(file_, buffer, wanted, &read, nullptr)) {
      return SystemErrorFrom(::GetLastError());
    }
    return std::size_t{read};
  }

 private:
  HANDLE file_;
};

// What the journal reader refuses, in the system's own error numbers.
constexpr files::JournalRefusalCodes kJournalRefusals{
    ERROR_INVALID_FUNCTION, ERROR_NOT_ENOUGH_MEMORY, ERROR_INVALID_FUNCTION};

// The name the folder of the file at `path` lists it by, which the path
// may spell otherwise (in another case, or with the trailing dots and
// spaces the system drops); empty where it cannot be found or spelled in
// the code page.
std::string ListedName(std::string_view path) {
  Result<std::wstring> system_path = SystemPathOf(path);
  if (!system_path.ok()) return "";
  WIN32_FIND_DATAW found;
  const HANDLE search = ::FindFirstFileW(system_path.value().c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return "";
  ::FindClose(search);
  NarrowName name = Narrowed(found.cFileName);
  return name.exact ? std::move(name.text) : "";
}

// The new journal at `path`, which only its owner may read or write.
Result<CreatedJournal> CreateJournalAt(std::string_view path) {
  OwnerOnlySecurity security;
  if (Status built = security.Build(); !built.ok()) return built.error();
  // CREATE_NEW fails on any entry by the name, a link included.
  const HANDLE file = ::CreateFileA(std::string(path).c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ, security.attributes(),
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return SystemErrorFrom(::GetLastError());
  CreatedJournal created{MakeFileStream(file), ListedName(path),
                         std::string(path), std::nullopt};
  Result<std::optional<FileIdentity>> identity = ReadIdentity(file);
  if (!identity.ok()) return identity.error();
  created.identity = identity.value();
  return created;
}

// The folder `path` names, held open so that it can be neither renamed nor
// removed while a journal is created in it; INVALID_HANDLE_VALUE where it
// names no folder: a journal's own path, then.
Result<HANDLE> OpenJournalFolder(std::string_view path) {
  Result<std::wstring> system_path = SystemPathOf(path);
  if (!system_path.ok()) return HANDLE(INVALID_HANDLE_VALUE);
  const DWORD attributes = ::GetFileAttributesW(system_path.value().c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return HANDLE(INVALID_HANDLE_VALUE);
  }
  const HANDLE folder =
      ::CreateFileW(system_path.value().c_str(), FILE_LIST_DIRECTORY,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return SystemErrorFrom(::GetLastError());
  return folder;
}

// How many taken names a journal created in a folder passes over before it
// gives up: more runs than that in one second are no schedule.
constexpr unsigned kJournalNameAttempts = 1000;

// The new journal in the folder `path`, held open, under the first of
// `names` no entry has.
Result<CreatedJournal> CreateJournalIn(std::string_view path,
                                       const JournalNames& names) {
  std::string folder(path);
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/' &&
      folder.back() != ':') {
    folder += '\\';
  }
  for (unsigned attempt = 1;; ++attempt) {
    Result<CreatedJournal> created = CreateJournalAt(folder + names(attempt));
    if (created.ok() || created.error().kind != ErrorKind::kExists ||
        attempt == kJournalNameAttempts) {
      return created;
    }
  }
}

// What a dry run over a Win32FileSystem needs of it. The system resolves
// every link itself, so none is resolved by hand.
class Win32PreviewSupport final : public PreviewSupport {
 public:
  explicit Win32PreviewSupport(UserLocaleNameOrder& order) : order_(order) {}

  std::string NameKey(std::string_view name) const override {
    // The file systems match names without regard to case by a fixed
    // table of upper-case letters, which the invariant locale's upper-casing
    // follows; the key is the wide name so upper-cased, as bytes.
    const std::wstring wide = ToWide(name);
    std::wstring upper(wide.size(), L'\0');
    if (!wide.empty()) {
      ::LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, wide.c_str(),
                     static_cast<int>(wide.size()), upper.data(),
                     static_cast<int>(upper.size()));
    }
    return std::string(reinterpret_cast<const char*>(upper.data()),
                       upper.size() * sizeof(wchar_t));
  }

  int CompareNames(std::string_view a, std::string_view b) override {
    return order_.Compare(order_.Key(a), a, order_.Key(b), b);
  }

  EntryFacts Examine(Directory& folder, std::string_view name) override {
    auto* const win32 = dynamic_cast<Win32Directory*>(&folder);
    if (win32 == nullptr) return PreviewSupport::Examine(folder, name);
    return win32->FactsOf(name);
  }

  SystemError RenameError(ErrorKind kind) const override {
    // What MoveFileW answers for a taken new name and a missing old one.
    return SystemErrorFrom(kind == ErrorKind::kExists ? ERROR_ALREADY_EXISTS
                                                      : ERROR_FILE_NOT_FOUND);
  }

 private:
  UserLocaleNameOrder& order_;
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
    HandleJournalFile journal(file);
    // The size alone is held to memory: an allocation that fails refuses
    // the file as well.
    Result<std::string> content =
        files::ReadJournal(journal, UINT64_MAX, kJournalRefusals);
    ::CloseHandle(file);
    return content;
  }

  Result<CreatedJournal> CreateJournal(std::string_view path,
                                       const JournalNames& names) override {
    Result<HANDLE> folder = OpenJournalFolder(path);
    if (!folder.ok()) return folder.error();
    if (folder.value() == INVALID_HANDLE_VALUE) return CreateJournalAt(path);
    Result<CreatedJournal> created = CreateJournalIn(path, names);
    ::CloseHandle(folder.value());
    return created;
  }

  // Directories hold no handle: they are reached by path.
  std::size_t RoomForOpeningsAhead() override { return 64; }

  std::string RootLocation(std::string_view /*written_root*/,
                           std::string_view trimmed_root) const override {
    // "C:\" is trimmed to "C:", and "\\?\C:\" to "\\?\C:", each still
    // the root of the drive to SystemPathOf, so the trimmed root is always
    // the place to open.
    return std::string(trimmed_root);
  }

  // The system reads a path as a whole, ".." taken back against the names
  // before it however they were reached, and either slash as a separator.
  bool ResolvesWholePaths() const override { return true; }

  std::unique_ptr<PreviewSupport> MakePreviewSupport() {
    return std::make_unique<Win32PreviewSupport>(order_);
  }

 private:
  UserLocaleNameOrder order_;
  Win32Directory working_directory_{order_, L"", std::nullopt, false};
};

}  // namespace

std::unique_ptr<FileSystem> MakeFileSystem() {
  return std::make_unique<Win32FileSystem>();
}

PlatformFiles MakePlatformFiles() {
  auto file_system = std::make_unique<Win32FileSystem>();
  std::unique_ptr<PreviewSupport> preview_support =
      file_system->MakePreviewSupport();
  return {std::move(file_system), std::move(preview_support)};
}

bool IsNetworkStore(std::string_view path) {
  // A share is on another machine; a drive letter may be mapped to one.
  // Where the path leads is told by its system path, whichever way it was
  // spelled.
  Result<std::wstring> system_path = SystemPathOf(path);
  if (!system_path.ok()) return false;
  const std::wstring& reached = system_path.value();
  if (reached.starts_with(L"\\\\?\\UNC\\")) return true;
  // A drive is named by an ASCII letter; no other character names one.
  constexpr std::size_t kDriveAt = 4;
  if (reached.size() < kDriveAt + 2 || reached[kDriveAt + 1] != L':' ||
      reached[kDriveAt] > 0x7f) {
    return false;
  }
  const char drive_root[] = {static_cast<char>(reached[kDriveAt]), ':', '\\',
                             '\0'};
  return ::GetDriveTypeA(drive_root) == DRIVE_REMOTE;
}

}  // namespace brackenwold::platform
