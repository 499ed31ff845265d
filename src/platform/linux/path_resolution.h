#ifndef BRACKENWOLD_PLATFORM_LINUX_PATH_RESOLUTION_H_
#define BRACKENWOLD_PLATFORM_LINUX_PATH_RESOLUTION_H_

#include <sys/stat.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/trusted_path.h"
#include "platform/preview_support.h"

namespace brackenwold::platform {

class DescriptorBudget;
class MountOwners;

// A link followed in resolving a path, and the folder that holds the name
// it was met by: a link whose owner did not put it there, by hard-linking
// it, keeps that owner.
struct LinkMet {
  // The status of the link itself.
  struct stat status {};
  // The status of the folder that holds the name.
  struct stat folder {};
  // Who to take as the owners of the link and of the folder (see
  // MountOwners); as reported where the resolution was given none to ask.
  std::optional<uid_t> owner;
  std::optional<uid_t> folder_owner;
};

// Whether `link` lies where its owner, or root, put it: in a folder that
// nobody else may write to. Whoever may write a folder may place there a
// link of another's, by hard-linking it or by moving it in from a folder
// he may also write, and the link's owner vouches for what it leads to
// only where he made it.
bool PlacedByItsOwner(const LinkMet& link);

// Where a path led when it was resolved one name at a time from open
// descriptors, and every link met on the way.
struct Resolution {
  // What the path leads to, held open with O_PATH: whatever happens to the
  // names on the way afterwards, this is the entry that was judged.
  FileHandle entry;
  // The status of `entry` itself.
  struct stat status {};
  // Each link followed, in the order met.
  std::vector<LinkMet> links;
  // Zero, or the error that ended the resolution: ENOENT where a name or
  // a link's target does not exist, ENOTDIR where a name on the way is not
  // a folder, ELOOP after too many links.
  int error_number = 0;
};

// An entry met while resolving a path: a folder a name was looked up in, or
// a link that was followed. `status` describes the entry itself, read from
// the descriptor held while it was met.
struct PathStep {
  std::string path;
  struct stat status {};
  // Who to take as its owner (see MountOwners); as reported where the
  // resolution was given none to ask.
  std::optional<uid_t> owner;
  // For a link, where it stands in the resolution's links.
  std::optional<std::size_t> link;
};

// What was met on the way to the entry an absolute path leads to, in order,
// each folder once, and the path of the entry with every link resolved.
// The folders met are named by their paths with every link resolved, the
// links by the path of their folder and their name; ".." leads to the
// folder above the one it is looked up in.
struct PathTrail {
  std::vector<PathStep> steps;
  std::string real_path;
};

// Adds the names of `path` to the names still to be resolved, kept last
// first, so that the first of them comes next. Empty names, from doubled
// slashes, are left out.
void PushNames(std::string_view path, std::vector<std::string>* pending);

// Resolves `path` below the directory descriptor `at` (AT_FDCWD, or
// anything for an absolute path) as the kernel would, except that every
// link is opened itself, read from the descriptor held and followed by
// hand, so that the caller can judge each link met and then act on the very
// entry the resolution ended at: nothing is looked up by name twice. Where a
// `budget` is given, it makes room when the process runs out of
// descriptors. The last name's own link is followed too, unless
// `follow_last` is false. A link that `gone` (where given) says is gone
// is taken as missing, as a dry run's predicted renames have it. Where a
// `trail` is given, for an absolute path only, it receives what the
// resolution met, so that a caller can judge the very folders and links
// it passed. Where `owners` is given, the owners of each link and of the
// folder that holds it, and of each step of the trail, are the ones it
// tells.
Resolution ResolveHeld(int at, std::string_view path, DescriptorBudget* budget,
                       bool follow_last = true,
                       const PreviewSupport::GoneEntry& gone = nullptr,
                       PathTrail* trail = nullptr,
                       MountOwners* owners = nullptr);

}  // namespace brackenwold::platform

#endif  // BRACKENWOLD_PLATFORM_LINUX_PATH_RESOLUTION_H_
