#ifndef BRACKENWOLD_TESTS_AUTOMATION_REGISTRY_FILES_H_
#define BRACKENWOLD_TESTS_AUTOMATION_REGISTRY_FILES_H_

#include <sys/types.h>

#include <string>

namespace brackenwold::testing_support {

// The paths of one test's registry below `root`: the folder, its
// registration for "OnvarCOM.ApiObject" and the copy of the fixture server
// it names.
struct RegistryFiles {
  explicit RegistryFiles(std::string root_folder);

  std::string root;
  std::string registry;
  std::string registration;
  std::string library;
};

// Writes `text` to `path` and gives the file `mode`.
void WriteFile(const std::string& path, const std::string& text,
               mode_t mode = 0644);

// Creates `path` and the folders above it, and gives it `mode`.
void MakeFolder(const std::string& path, mode_t mode = 0755);

// Replaces the placeholders {root}, {registry}, {registration} and
// {library} with the test's paths.
std::string Expand(std::string text, const RegistryFiles& files);

}  // namespace brackenwold::testing_support

#endif  // BRACKENWOLD_TESTS_AUTOMATION_REGISTRY_FILES_H_
