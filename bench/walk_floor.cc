// The system-call floor of a walk that changes nothing: lists every folder
// below ROOT and descends into the subfolders, making only the calls no
// correct walk can avoid. Each folder is opened relative to its parent and
// read with getdents64 in large batches; an entry is examined with fstatat
// only where its record does not give its type, or where it is a link,
// since the walk follows links to folders. Hidden entries (a leading dot)
// are skipped, as the walk skips them. Nothing is ordered or printed, so
// whatever a real walk spends above this program is its own overhead.
//
// Usage: walk_floor ROOT
// Exit status: 0 when every folder could be listed, 1 otherwise.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The layout the kernel uses for the records getdents64 returns.
struct KernelDirent64 {
  std::uint64_t inode;
  std::int64_t offset;
  unsigned short record_length;
  unsigned char type;
  char name[1];
};

bool IsDirectory(int folder, const char* name, unsigned char type) {
  if (type == DT_DIR) return true;
  if (type != DT_UNKNOWN && type != DT_LNK) return false;
  struct stat status;
  return ::fstatat(folder, name, &status, 0) == 0 && S_ISDIR(status.st_mode);
}

class Walk {
 public:
  // Lists the folder open at `folder`, closes it, then walks each of its
  // subfolders; the names of the subfolders are kept until then so that
  // only one folder is open per level at a time.
  bool Folder(int folder) {
    std::string subfolders;  // Each name followed by a NUL byte.
    bool complete = true;
    for (;;) {
      const long bytes =
          ::syscall(SYS_getdents64, folder, records_.data(), records_.size());
      if (bytes == 0) break;
      if (bytes < 0) {
        complete = false;
        break;
      }
      for (long offset = 0; offset < bytes;) {
        const auto* record =
            reinterpret_cast<const KernelDirent64*>(records_.data() + offset);
        offset += record->record_length;
        if (record->name[0] == '.') continue;
        if (IsDirectory(folder, record->name, record->type)) {
          subfolders.append(record->name);
          subfolders.push_back('\0');
        }
      }
    }
    for (std::size_t at = 0; at < subfolders.size();) {
      const char* name = subfolders.c_str() + at;
      at += std::char_traits<char>::length(name) + 1;
      const int subfolder =
          ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (subfolder < 0 || !Folder(subfolder)) complete = false;
    }
    ::close(folder);
    return complete;
  }

 private:
  std::vector<char> records_ = std::vector<char>(64 * 1024);
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: walk_floor ROOT\n");
    return 2;
  }
  const int root = ::open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) {
    std::perror(argv[1]);
    return 1;
  }
  Walk walk;
  return walk.Folder(root) ? 0 : 1;
}
