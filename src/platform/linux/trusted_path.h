#ifndef BRACKENWOLD_PLATFORM_LINUX_TRUSTED_PATH_H_
#define BRACKENWOLD_PLATFORM_LINUX_TRUSTED_PATH_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace brackenwold::platform {

class MountOwners;

// Administrators run the program as root, and it runs code from the library
// a registration names. So, as privileged programs do before they load a
// plugin, it uses a registry folder, registration or library only when no
// user but root and the user running it could have put it there or changed
// it, nor changed where its name leads: the entry, every folder on its path
// as written and on the path of every link met while resolving it (the
// folders that hold the links included), and the links themselves must be
// owned by one of those two, and the folders and the entry writable by
// nobody else. A folder with the sticky bit set (such as /tmp) may be
// writable by all, because there nobody can rename or remove another user's
// entry.

// A link is judged by its owner alone: nobody can change where a link
// leads, only replace it, which the folder that holds it governs.
enum class EntryKind { kFolder, kFile, kLink };

// What is wrong with an entry, as the end of a sentence that starts with its
// name ("is writable by ..."), or empty when it may be trusted. `status`
// describes the entry (not what a link leads to), `owner` is who to take as
// its owner (nothing where that cannot be told), `user` is the effective
// user.
std::string TrustProblem(const struct stat& status, std::optional<uid_t> owner,
                         EntryKind kind, uid_t user);

// An open file descriptor, closed when it goes.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int descriptor) : descriptor_(descriptor) {}
  FileHandle(FileHandle&& other) noexcept;
  FileHandle& operator=(FileHandle&& other) noexcept;
  ~FileHandle();

  int get() const { return descriptor_; }

 private:
  int descriptor_ = -1;
};

// The outcome of a trust check on a path.
struct TrustCheck {
  enum class Outcome {
    kTrusted,
    // The entry, a folder on its way or a link's target could not be
    // reached; `error_number` says why (ENOENT when it does not exist).
    kUnreachable,
    // Something may not be trusted; `message` is a full sentence naming it.
    kRefused,
  };
  Outcome outcome = Outcome::kTrusted;
  int error_number = 0;
  std::string message;
  // kTrusted: the very entry checked last, open: a file for reading, a
  // folder only to name its entries relative to (O_PATH). This is what the
  // caller acts on, so that nothing can be swapped between the check and
  // the use.
  FileHandle file;
};

// Resolves `path` (absolute) one name at a time from open descriptors, as
// the walk resolves links, and checks every folder and link met on the way,
// then the entry itself, judging owners as `owners` tells them. `role`
// names the entry in messages, starting with a capital ("Automation
// registration").
TrustCheck CheckTrustedPath(const std::string& path, EntryKind kind,
                            std::string_view role, MountOwners& owners);

// The path that opens again, or loads, the entry open as `descriptor`
// itself, whatever has become of its names since.
std::string DescriptorPath(int descriptor);

}  // namespace brackenwold::platform

#endif  // BRACKENWOLD_PLATFORM_LINUX_TRUSTED_PATH_H_
