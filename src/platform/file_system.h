#ifndef BRACKENWOLD_PLATFORM_FILE_SYSTEM_H_
#define BRACKENWOLD_PLATFORM_FILE_SYSTEM_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system_error.h"

namespace brackenwold::platform {

// The character that joins a directory and an entry name in the paths the
// walk builds and prints.
extern const char kPathSeparator;

// What a listing knows about an entry's type when it is listed. The walk
// uses it to pick the cheapest exact directory test for the entry.
enum class ListedType {
  // A directory (after following links) when it was listed; it is opened
  // as a directory to find out whether it still is one.
  kDirectory,
  // A file that is known not to be a directory, not through a link either.
  kFile,
  // Anything whose type the listing did not settle (a link that did not lead
  // to a directory, or an entry of unknown type); it gets a full directory
  // test when it is processed.
  kUnsettled,
};

struct ListedEntry {
  std::string_view name;
  ListedType type;
};

// A snapshot of one directory's entries in walk order: every non-hidden
// directory first, then every other non-hidden entry, each group in the
// platform's case-insensitive locale order with ties broken by raw bytes.
// "." and ".." are never listed. The names stay valid as long as the
// listing lives.
class Listing {
 public:
  virtual ~Listing() = default;
  virtual const std::vector<ListedEntry>& entries() const = 0;
};

// Identifies a directory object on its device (device and inode on POSIX,
// volume serial number and file index on Windows), so that a link leading
// back to an ancestor can be recognised.
struct DirectoryIdentity {
  std::uint64_t device = 0;
  std::uint64_t index = 0;
  bool operator==(const DirectoryIdentity&) const = default;
};

// An open directory. Entries inside it are named relative to it; it stays
// valid for as long as the walk holds it.
class Directory {
 public:
  virtual ~Directory() = default;
  virtual DirectoryIdentity identity() const = 0;
};

enum class OpenOutcome {
  kOpened,
  // Missing, not a directory, a broken link, too long for the platform or
  // not reachable: everything the directory test treats as "a file".
  kNotDirectory,
  // A directory that exists but cannot be opened; the error says why.
  kFailed,
};

enum class RenameOutcome {
  kRenamed,
  kFailed,
};

// The file services the walk runs on. Every entry is named by the directory
// that holds it and its name in there; a null parent means that `name` is a
// whole path, as the root of the walk is. No method throws: each returns its
// outcome and fills `error` when it fails.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens `name` as a directory, following links. On kOpened `*directory` is
  // set; on kFailed `*error` says why a directory could not be opened.
  virtual OpenOutcome OpenDirectory(const Directory* parent,
                                    std::string_view name,
                                    std::unique_ptr<Directory>* directory,
                                    SystemError* error) = 0;

  // The directory test: true when `name` exists and is a directory after
  // following links. Anything that cannot be examined is not a directory.
  virtual bool IsDirectory(const Directory* parent, std::string_view name) = 0;

  // Takes the snapshot of `directory`'s entries. Returns null and fills
  // `*error` when the directory cannot be read; a directory that vanished
  // meanwhile gives an empty listing, not an error.
  virtual std::unique_ptr<Listing> List(Directory& directory,
                                        SystemError* error) = 0;

  // Renames `old_name` to `new_name` inside the same directory without ever
  // replacing an existing entry. Renaming to the identical name succeeds
  // without changing anything as long as the entry exists.
  virtual RenameOutcome Rename(const Directory* parent,
                               std::string_view old_name,
                               std::string_view new_name,
                               SystemError* error) = 0;
};

// The real file system of the platform this program was built for.
std::unique_ptr<FileSystem> MakeFileSystem();

// The directory to open for the root of a run, given the root as the user
// wrote it and as it is after trimming its one trailing separator. The two
// differ only where trimming leaves an empty string that still names the
// file system's root (POSIX "/").
std::string RootLocation(std::string_view written_root,
                         std::string_view trimmed_root);

}  // namespace brackenwold::platform

#endif  // BRACKENWOLD_PLATFORM_FILE_SYSTEM_H_
