#include "platform/linux/server_library.h"

#include <dlfcn.h>

#include <string_view>

namespace brackenwold::platform {
namespace {

// The loader's reason, without the file name it puts in front.
std::string LoaderReason(const std::string& loaded_path) {
  const char* error = ::dlerror();
  std::string_view reason = error != nullptr ? error : "unknown loader error";
  const std::string prefix = loaded_path + ": ";
  if (reason.starts_with(prefix)) reason.remove_prefix(prefix.size());
  return std::string(reason);
}

// What keeps a function table from being used, or empty when it is sound.
std::string TableProblem(const brackenwold_automation_server* server) {
  if (server == nullptr) return "returns no function table";
  if (server->abi_version != BRACKENWOLD_AUTOMATION_ABI_VERSION) {
    return "speaks interface version " + std::to_string(server->abi_version) +
           ", this program version " +
           std::to_string(BRACKENWOLD_AUTOMATION_ABI_VERSION);
  }
  if (server->size < sizeof(brackenwold_automation_server)) {
    return "returns a function table of " + std::to_string(server->size) +
           " bytes, fewer than version " +
           std::to_string(BRACKENWOLD_AUTOMATION_ABI_VERSION) + " has";
  }
  if (server->create == nullptr || server->get_id_of_name == nullptr ||
      server->invoke == nullptr || server->release == nullptr ||
      server->free_string == nullptr) {
    return "leaves functions out of its table";
  }
  return "";
}

}  // namespace

Result<std::shared_ptr<ServerLibrary>> ServerLibrary::Load(
    const FileHandle& file, const std::string& subject) {
  // Every symbol is bound now, so that a library that cannot work fails
  // here rather than in the middle of a call. The loader opens the file
  // the descriptor holds, while it is held.
  const std::string loaded_path = DescriptorPath(file.get());
  void* handle = ::dlopen(loaded_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    return AutomationError(
        kResultErrorInLibrary,
        subject + " cannot be loaded: " + LoaderReason(loaded_path));
  }
  const auto entry = reinterpret_cast<brackenwold_automation_server_entry>(
      ::dlsym(handle, BRACKENWOLD_AUTOMATION_ENTRY_POINT));
  if (entry == nullptr) {
    ::dlclose(handle);
    return AutomationError(
        kResultErrorInLibrary,
        subject + " does not export " + BRACKENWOLD_AUTOMATION_ENTRY_POINT);
  }
  const brackenwold_automation_server* server = entry();
  const std::string problem = TableProblem(server);
  if (!problem.empty()) {
    ::dlclose(handle);
    return AutomationError(kResultErrorInLibrary, subject + " " + problem);
  }
  return std::shared_ptr<ServerLibrary>(new ServerLibrary(handle, server));
}

ServerLibrary::~ServerLibrary() { ::dlclose(handle_); }

}  // namespace brackenwold::platform
