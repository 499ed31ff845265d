/*
 * Builds a uniquely named folder under the system's temporary directory, fills it on request and
 * reads it back as a map that can be compared whole. Every relative name is resolved against the
 * root fixed at construction, and destruction unlocks and deletes what lies below it.
 */
#include "posix/temp_tree.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace brackenwold::testing_support {

namespace fs = std::filesystem;

TempTree::TempTree() {
  std::string pattern = (fs::temp_directory_path() / "brackenwold-XXXXXX");
  // mkdtemp replaces the six X's in place, so the buffer must be writable and holds the real path
  // only after success.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  root_ = pattern;
}

TempTree::~TempTree() {
  // Restore access to anything a test locked, then remove it all.
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(
           root_, fs::directory_options::skip_permission_denied, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    // Permissions are added before the increment that descends into the folder, so a locked one
    // can be opened. Links are excluded because is_directory and permissions both follow them and
    // would change the target.
    if (it->is_directory(error) && !it->is_symlink(error)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add,
                      error);
    }
  }
  fs::remove_all(root_, error);
}

std::string TempTree::Path(const std::string& relative) const {
  return relative.empty() ? root_ : root_ + "/" + relative;
}

void TempTree::AddFile(const std::string& relative) {
  AddFile(relative, relative);
}

void TempTree::AddFile(const std::string& relative,
                       const std::string& content) {
  const fs::path path = Path(relative);
  fs::create_directories(path.parent_path());
  // The temporary stream closes at the end of this statement, so the content is flushed before
  // returning.
  std::ofstream(path, std::ios::binary) << content;
}

void TempTree::AddDirectory(const std::string& relative) {
  fs::create_directories(Path(relative));
}

void TempTree::AddSymlink(const std::string& relative,
                          const std::string& target) {
  const fs::path path = Path(relative);
  fs::create_directories(path.parent_path());
  fs::create_symlink(target, path);
}

std::map<std::string, std::string> TempTree::Snapshot(
    const std::string& relative) const {
  std::map<std::string, std::string> entries;
  const fs::path base = Path(relative);
  for (const fs::directory_entry& entry :
       fs::recursive_directory_iterator(base)) {
    const std::string name = entry.path().lexically_relative(base).string();
    // Links are tested first because is_directory follows them: a link to a folder would otherwise
    // be recorded as "<dir>".
    if (entry.is_symlink()) {
      entries[name] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      entries[name] = "<dir>";
    } else {
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream content;
      content << in.rdbuf();
      entries[name] = content.str();
    }
  }
  return entries;
}

}  // namespace brackenwold::testing_support
