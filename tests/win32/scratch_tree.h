#ifndef BRACKENWOLD_TESTS_WIN32_SCRATCH_TREE_H_
#define BRACKENWOLD_TESTS_WIN32_SCRATCH_TREE_H_

#include <string>
#include <string_view>
#include <vector>

namespace brackenwold::testing_support {

// A directory of its own for one test, removed with everything in it when
// the test ends. Entries are named relative to it, with backslashes.
class ScratchTree {
 public:
  // Creates a fresh directory in `parent`, or in the temporary folder.
  explicit ScratchTree(const std::string& parent = "");
  // Takes over the existing directory `root`, such as a drive root, and
  // empties it; the directory itself stays when the tree ends.
  static ScratchTree At(const std::string& root);
  ~ScratchTree();
  ScratchTree(ScratchTree&& other) noexcept;
  ScratchTree(const ScratchTree&) = delete;
  ScratchTree& operator=(const ScratchTree&) = delete;

  const std::string& root() const { return root_; }
  std::string Path(std::string_view relative) const;

  void MakeDirectory(std::string_view relative) const;
  // Every file holds its own relative name, so that a test can tell which
  // file ended up under which name.
  void MakeFile(std::string_view relative) const;
  // Names outside the ANSI code page need the wide services.
  void MakeWideDirectory(std::wstring_view relative) const;
  void MakeWideFile(std::wstring_view relative) const;
  void SetAttributes(std::string_view relative, unsigned long attributes) const;

  // Every entry below the root in the ANSI code page, a character it lacks
  // shown as '?', in byte order; directories end in a backslash.
  std::vector<std::string> Entries() const;
  std::string Contents(std::string_view relative) const;

 private:
  struct Adopt {};
  ScratchTree(Adopt, std::string root)
      : root_(std::move(root)), adopted_(true) {}

  std::string root_;
  bool adopted_ = false;
};

}  // namespace brackenwold::testing_support

#endif  // BRACKENWOLD_TESTS_WIN32_SCRATCH_TREE_H_
