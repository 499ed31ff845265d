#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/automation.h"
#include "platform/linux/automation_registry.h"
#include "platform/linux/automation_result.h"
#include "platform/linux/server_library.h"
#include "platform/linux/server_object.h"
#include "platform/linux/trusted_path.h"

namespace brackenwold::platform {
namespace {

constexpr std::size_t kMaxRegistrationSize = 64 * 1024;

// Reads a whole registration file, which is small; false when it cannot be
// read or is too large to be one.
bool ReadSmallFile(int descriptor, std::string* text, int* error_number) {
  char buffer[4096];
  for (;;) {
    const ssize_t count = ::read(descriptor, buffer, sizeof(buffer));
    if (count == 0) return true;
    if (count < 0) {
      if (errno == EINTR) continue;
      *error_number = errno;
      return false;
    }
    text->append(buffer, static_cast<std::size_t>(count));
    if (text->size() > kMaxRegistrationSize) {
      *error_number = EFBIG;
      return false;
    }
  }
}

// The object services over the automation registry. Like the error
// information that the Windows object services keep beside a failing call,
// it remembers what went wrong in its own last failure, so that the
// system's text for that code can name the file at fault.
class RegistryAutomation final : public Automation {
 public:
  RegistryAutomation() : folder_(RegistryFolder()) {}

  ResultCode ClassIdFromProgId(std::string_view prog_id,
                               std::string* class_id) override {
    last_failure_ = {};
    if (!IsProgId(prog_id)) return kResultInvalidClassString;
    if (const ResultCode code = CheckFolder(); Failed(code)) return code;
    const std::string registration = RegistrationPath(folder_, prog_id);
    struct stat status;
    if (::stat(registration.c_str(), &status) != 0) {
      return kResultInvalidClassString;
    }
    // The registry keys classes by their identifier; there is no separate
    // class identifier to look up.
    *class_id = prog_id;
    return kResultOk;
  }

  ResultCode CreateInstance(
      const std::string& class_id,
      std::unique_ptr<AutomationObject>* object) override {
    last_failure_ = {};
    Registration registration;
    if (const ResultCode code = LoadRegistration(class_id, &registration);
        Failed(code)) {
      return code;
    }
    std::shared_ptr<ServerLibrary> library =
        LoadLibrary(registration, RegistrationPath(folder_, class_id));
    if (library == nullptr) return last_failure_.code;
    brackenwold_object* created = nullptr;
    const ResultCode code =
        library->server().create(class_id.c_str(), &created);
    if (Failed(code)) return code;
    if (created == nullptr) return kResultInvalidPointer;
    *object = MakeServerObject(std::move(library), created);
    return kResultOk;
  }

  std::string SystemMessage(ResultCode code) override {
    if (code == last_failure_.code && !last_failure_.message.empty()) {
      return last_failure_.message;
    }
    return KnownResultText(code);
  }

 private:
  ResultCode Fail(ResultCode code, std::string message) {
    last_failure_ = {code, std::move(message)};
    return code;
  }

  ResultCode FailUnreachable(ResultCode code, const std::string& subject,
                             const TrustCheck& check) {
    return Fail(code, subject + " cannot be read: " +
                          std::strerror(check.error_number));
  }

  // The registry folder must exist to hold registrations, and be trusted.
  ResultCode CheckFolder() {
    const std::string subject = "Automation registry folder " + folder_;
    if (!folder_.starts_with('/')) {
      return Fail(kResultAccessDenied,
                  subject + " is a relative path; refusing to use it");
    }
    const TrustCheck check = CheckTrustedPath(folder_, EntryKind::kFolder,
                                              "Automation registry folder");
    switch (check.outcome) {
      case TrustCheck::Outcome::kTrusted:
        return kResultOk;
      case TrustCheck::Outcome::kRefused:
        return Fail(kResultAccessDenied, check.message);
      case TrustCheck::Outcome::kUnreachable:
        if (check.error_number == ENOENT || check.error_number == ENOTDIR) {
          return kResultInvalidClassString;
        }
        return FailUnreachable(kResultRegistryUnreadable, subject, check);
    }
    return kResultUnspecified;
  }

  ResultCode LoadRegistration(const std::string& prog_id,
                              Registration* registration) {
    const std::string path = RegistrationPath(folder_, prog_id);
    const std::string subject = "Automation registration " + path;
    const TrustCheck check =
        CheckTrustedPath(path, EntryKind::kFile, "Automation registration");
    if (check.outcome == TrustCheck::Outcome::kRefused) {
      return Fail(kResultAccessDenied, check.message);
    }
    if (check.outcome == TrustCheck::Outcome::kUnreachable) {
      // A registration that went away since the identifier was resolved.
      if (check.error_number == ENOENT) return kResultClassNotRegistered;
      return FailUnreachable(kResultRegistryUnreadable, subject, check);
    }
    std::string text;
    int error_number = 0;
    if (!ReadSmallFile(check.file.get(), &text, &error_number)) {
      return Fail(kResultRegistryUnreadable,
                  subject + " cannot be read: " + std::strerror(error_number));
    }
    const std::string problem = ParseRegistration(text, registration);
    if (!problem.empty()) {
      return Fail(kResultRegistryInvalidValue, subject + " " + problem);
    }
    if (!registration->library.starts_with('/')) {
      return Fail(kResultAccessDenied,
                  subject + " names the library " + registration->library +
                      " by a relative path; only absolute paths are loaded");
    }
    return kResultOk;
  }

  std::shared_ptr<ServerLibrary> LoadLibrary(const Registration& registration,
                                             const std::string& named_in) {
    const std::string subject =
        "Automation server library " + registration.library;
    const TrustCheck check = CheckTrustedPath(
        registration.library, EntryKind::kFile, "Automation server library");
    switch (check.outcome) {
      case TrustCheck::Outcome::kTrusted:
        return ServerLibrary::Load(check.real_path, subject, &last_failure_);
      case TrustCheck::Outcome::kRefused:
        Fail(kResultAccessDenied, check.message);
        return nullptr;
      case TrustCheck::Outcome::kUnreachable:
        Fail(kResultModuleNotFound,
             subject + ", named in " + named_in +
                 ", cannot be opened: " + std::strerror(check.error_number));
        return nullptr;
    }
    return nullptr;
  }

  const std::string folder_;
  AutomationFailure last_failure_;
};

}  // namespace

std::unique_ptr<Automation> MakeAutomation() {
  return std::make_unique<RegistryAutomation>();
}

}  // namespace brackenwold::platform
