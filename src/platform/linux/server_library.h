#ifndef BRACKENWOLD_PLATFORM_LINUX_SERVER_LIBRARY_H_
#define BRACKENWOLD_PLATFORM_LINUX_SERVER_LIBRARY_H_

#include <memory>
#include <string>

#include "brackenwold/automation_server.h"
#include "platform/linux/automation_result.h"
#include "platform/linux/trusted_path.h"

namespace brackenwold::platform {

// An in-process automation server library, loaded and checked for the
// interface this program speaks. It stays loaded while any object it
// created is alive.
class ServerLibrary {
 public:
  // Loads the library open as `file`, which the caller has checked,
  // through that descriptor, so that what is loaded is what was checked.
  // `subject` names the library in the reason of a failure.
  static Result<std::shared_ptr<ServerLibrary>> Load(
      const FileHandle& file, const std::string& subject);

  ServerLibrary(const ServerLibrary&) = delete;
  ServerLibrary& operator=(const ServerLibrary&) = delete;
  ~ServerLibrary();

  const brackenwold_automation_server& server() const { return *server_; }

 private:
  ServerLibrary(void* handle, const brackenwold_automation_server* server)
      : handle_(handle), server_(server) {}

  void* handle_;
  const brackenwold_automation_server* server_;
};

}  // namespace brackenwold::platform

#endif  // BRACKENWOLD_PLATFORM_LINUX_SERVER_LIBRARY_H_
