#ifndef BRACKENWOLD_PLATFORM_PREVIEW_FILE_SYSTEM_H_
#define BRACKENWOLD_PLATFORM_PREVIEW_FILE_SYSTEM_H_

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>

#include "platform/file_system.h"

namespace brackenwold::platform {

// A file system that reads the real one but only pretends to rename. Each
// rename is checked as the real one would check it, and the renames it
// predicted before count: a name an earlier rename took is taken, a name
// it freed is free. Listings and tests of names in a folder show the
// predicted renames, as they would after real ones. Nothing is changed.
class PreviewFileSystem final : public FileSystem {
 public:
  explicit PreviewFileSystem(FileSystem& real);
  ~PreviewFileSystem() override;

  char separator() const override { return real_.separator(); }
  Directory& WorkingDirectory() override;
  Result<std::string> ReadFile(std::string_view path) override {
    return real_.ReadFile(path);
  }
  int CompareNames(std::string_view a, std::string_view b) override {
    return real_.CompareNames(a, b);
  }
  std::size_t ReserveForReadingAhead(std::size_t window) override {
    return real_.ReserveForReadingAhead(window);
  }
  SystemError RenameError(ErrorKind kind) const override {
    return real_.RenameError(kind);
  }
  std::string RootLocation(std::string_view written_root,
                           std::string_view trimmed_root) const override {
    return real_.RootLocation(written_root, trimmed_root);
  }

 private:
  class PreviewDirectory;

  // The renames predicted in one folder.
  struct Predictions {
    // Each new name, with the name of the real entry it stands for.
    std::map<std::string, std::string, std::less<>> taken;
    // The real entries' names that renames moved away.
    std::set<std::string, std::less<>> freed;
  };

  FileSystem& real_;
  std::unordered_map<DirectoryIdentity, Predictions, DirectoryIdentityHash>
      predictions_;
  std::unique_ptr<PreviewDirectory> working_directory_;
};

}  // namespace brackenwold::platform

#endif  // BRACKENWOLD_PLATFORM_PREVIEW_FILE_SYSTEM_H_
