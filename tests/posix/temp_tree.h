#ifndef BRACKENWOLD_TESTS_POSIX_TEMP_TREE_H_
#define BRACKENWOLD_TESTS_POSIX_TEMP_TREE_H_

#include <map>
#include <string>

namespace brackenwold::testing_support {

// A temporary folder that is removed with everything in it when the object
// goes away.
class TempTree {
 public:
  TempTree();
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& root() const { return root_; }
  std::string Path(const std::string& relative) const;

  // Creates a file with the given content (its own name by default), and
  // every folder above it.
  void AddFile(const std::string& relative);
  void AddFile(const std::string& relative, const std::string& content);
  void AddDirectory(const std::string& relative);
  void AddSymlink(const std::string& relative, const std::string& target);

  // Every entry below `relative`, hidden ones included, as relative path ->
  // content for files, "<dir>" for folders and "-> target" for links.
  std::map<std::string, std::string> Snapshot(
      const std::string& relative = "") const;

 private:
  std::string root_;
};

}  // namespace brackenwold::testing_support

#endif  // BRACKENWOLD_TESTS_POSIX_TEMP_TREE_H_
