/*
 * Lays out a test's registry as paths derived from one root, creates its files and folders with
 * modes the umask cannot trim, and puts those paths into texts that name them by placeholder.
 */
#include "automation/registry_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string_view>
#include <utility>

namespace brackenwold::testing_support {

// The other paths read the member root, which is declared and so initialised first; root_folder
// has been moved from by then.
RegistryFiles::RegistryFiles(std::string root_folder)
    : root(std::move(root_folder)),
      registry(root + "/registry"),
      registration(registry + "/OnvarCOM.ApiObject.conf"),
      library(root + "/lib/server.so") {}

void WriteFile(const std::string& path, const std::string& text, mode_t mode) {
  std::ofstream(path, std::ios::binary) << text;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

void MakeFolder(const std::string& path, mode_t mode) {
  std::filesystem::create_directories(path);
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

std::string Expand(std::string text, const RegistryFiles& files) {
  const std::pair<std::string_view, const std::string*> names[] = {
      {"{root}", &files.root},
      {"{registry}", &files.registry},
      {"{registration}", &files.registration},
      {"{library}", &files.library}};
  for (const auto& [name, value] : names) {
    // Searching resumes behind the inserted path, so a path containing the placeholder cannot
    // cause an endless loop.
    for (std::size_t at = text.find(name); at != std::string::npos;
         at = text.find(name, at + value->size())) {
      text.replace(at, name.size(), *value);
    }
  }
  return text;
}

}  // namespace brackenwold::testing_support
