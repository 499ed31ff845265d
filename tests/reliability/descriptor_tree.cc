/*
 * Builds, reads and removes directory trees through open descriptors, using the *at system calls
 * with single names instead of long paths. Each DirectoryAt owns one descriptor, and a new one is
 * opened relative to an existing one. FolderChain walks by replacing its current DirectoryAt with
 * the next, so a walk needs at most two of them open at a time, however deep the chain is.
 */
#include "reliability/descriptor_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace brackenwold::testing_support {
namespace {

// Reads errno, so it must be called before anything else can change it.
[[noreturn]] void Fail(const std::string& what, const std::string& name) {
  throw std::runtime_error(what + " " + name.substr(0, 64) + ": " +
                           std::strerror(errno));
}

}  // namespace

DirectoryAt::DirectoryAt(const DirectoryAt* parent, const std::string& name)
    : descriptor_(::openat(parent == nullptr ? AT_FDCWD : parent->descriptor_,
                           name.c_str(),
                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) {
  // A throw here skips the destructor, so close is not called on a negative descriptor.
  if (descriptor_ < 0) Fail("cannot open", name);
}

DirectoryAt::~DirectoryAt() { ::close(descriptor_); }

void DirectoryAt::MakeDirectory(const std::string& name) const {
  if (::mkdirat(descriptor_, name.c_str(), 0755) != 0) Fail("mkdirat", name);
}

void DirectoryAt::WriteFile(const std::string& name,
                            const std::string& content) const {
  // O_EXCL makes an existing name, even a symbolic link, an error instead of overwriting it.
  const int file = ::openat(descriptor_, name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (file < 0) Fail("cannot create", name);
  const bool written = ::write(file, content.data(), content.size()) ==
                       static_cast<ssize_t>(content.size());
  ::close(file);
  if (!written) Fail("cannot write", name);
}

std::optional<std::string> DirectoryAt::ReadFile(
    const std::string& name) const {
  const int file =
      ::openat(descriptor_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (file < 0) return std::nullopt;
  std::string content;
  char buffer[4096];
  ssize_t count;
  while ((count = ::read(file, buffer, sizeof(buffer))) > 0) {
    content.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(file);
  // A read error discards what was gathered, while an empty file gives an empty string.
  if (count < 0) return std::nullopt;
  return content;
}

void DirectoryAt::RemoveContents() const {
  // closedir also closes the descriptor its stream was made from, so the stream gets a duplicate
  // and descriptor_ stays usable below.
  const int listed = ::dup(descriptor_);
  DIR* stream = listed < 0 ? nullptr : ::fdopendir(listed);
  if (stream == nullptr) Fail("cannot list", "a folder");
  // Names are gathered first, so that nothing is removed during the listing and the stream is
  // closed before any recursion.
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(stream)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(stream);
  for (const std::string& name : names) {
    struct stat status;
    // Without following links, a link to a folder is unlinked itself and its target is left alone.
    if (::fstatat(descriptor_, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) ==
            0 &&
        S_ISDIR(status.st_mode)) {
      DirectoryAt(this, name).RemoveContents();
      ::unlinkat(descriptor_, name.c_str(), AT_REMOVEDIR);
    } else {
      ::unlinkat(descriptor_, name.c_str(), 0);
    }
  }
}

std::unique_ptr<DirectoryAt> FolderChain::MakeBelow(
    const DirectoryAt& top) const {
  top.MakeDirectory("d");
  auto level = std::make_unique<DirectoryAt>(&top, "d");
  for (int k = 1; k < levels_; ++k) {
    level->MakeDirectory("d");
    // The new level is opened before the assignment closes its parent.
    level = std::make_unique<DirectoryAt>(level.get(), "d");
  }
  return level;
}

std::unique_ptr<DirectoryAt> FolderChain::OpenBottom(
    const std::string& top) const {
  auto level = std::make_unique<DirectoryAt>(nullptr, top);
  for (int k = 0; k < levels_; ++k) {
    level = std::make_unique<DirectoryAt>(level.get(), "d");
  }
  return level;
}

void FolderChain::RemoveWith(const std::string& root,
                             const std::string& top) const {
  std::unique_ptr<DirectoryAt> level = OpenBottom(top);
  level->RemoveContents();
  // With levels_ at 2, the three steps up from top/d/d reach top/d, top and then root, each
  // emptying the folder it reaches.
  for (int k = 0; k <= levels_; ++k) {
    level = std::make_unique<DirectoryAt>(level.get(), "..");
    level->RemoveContents();
  }
  ::rmdir(root.c_str());
}

}  // namespace brackenwold::testing_support
