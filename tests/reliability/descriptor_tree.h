#ifndef BRACKENWOLD_TESTS_RELIABILITY_DESCRIPTOR_TREE_H_
#define BRACKENWOLD_TESTS_RELIABILITY_DESCRIPTOR_TREE_H_

#include <memory>
#include <optional>
#include <string>

namespace brackenwold::testing_support {

// An open directory descriptor that is closed when the object goes away.
// Everything below it is reached relative to it, so that paths longer than
// the system's limit for a whole path work as well as short ones.
class DirectoryAt {
 public:
  // Opens `name` relative to `parent`, or as a path of its own when
  // `parent` is null. Throws when it cannot be opened.
  DirectoryAt(const DirectoryAt* parent, const std::string& name);
  ~DirectoryAt();
  DirectoryAt(const DirectoryAt&) = delete;
  DirectoryAt& operator=(const DirectoryAt&) = delete;

  int descriptor() const { return descriptor_; }

  // Creates the folder `name` in this one. Throws when it cannot.
  void MakeDirectory(const std::string& name) const;
  // Creates the file `name` in this one with `content`. Throws when it
  // cannot.
  void WriteFile(const std::string& name, const std::string& content) const;
  // The content of the file `name`, or nothing when it cannot be read.
  std::optional<std::string> ReadFile(const std::string& name) const;
  // Removes everything in this folder, however deep.
  void RemoveContents() const;

 private:
  int descriptor_;
};

// A chain of `levels` folders named "d", one inside the other, below a
// folder: far deeper than a path or a descriptor per level could reach.
// Made one level at a time and reached the same way, it is emptied from the
// bottom up, so that nothing holds one descriptor per level.
class FolderChain {
 public:
  explicit FolderChain(int levels) : levels_(levels) {}

  // Makes the chain below `top` and returns its bottom folder.
  std::unique_ptr<DirectoryAt> MakeBelow(const DirectoryAt& top) const;
  // Opens the bottom of the chain below the folder at the path `top`.
  std::unique_ptr<DirectoryAt> OpenBottom(const std::string& top) const;
  // Removes the chain below `top`, which lies directly in the folder at the
  // path `root`, then everything else in `root`, and `root` itself.
  void RemoveWith(const std::string& root, const std::string& top) const;

 private:
  int levels_;
};

}  // namespace brackenwold::testing_support

#endif  // BRACKENWOLD_TESTS_RELIABILITY_DESCRIPTOR_TREE_H_
