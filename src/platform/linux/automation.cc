/*
 * Answers the automation interface on Linux from a folder of registration files and the server
 * libraries they name. An identifier is first resolved by finding its registration file; an object
 * is then made by reading that file, loading the library it names and calling the library's create
 * function. The folder, the file and the library each go through CheckTrustedPath before use, with
 * one shared record of mount owners. Failures travel back as result codes, most of those about
 * files with a reason that names the one at fault.
 */
#include "platform/automation.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/automation_registry.h"
#include "platform/linux/automation_result.h"
#include "platform/linux/mount_owners.h"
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
    // Only end of file ends the loop well; a short read just goes round again.
    if (count == 0) return true;
    if (count < 0) {
      // A signal arrived before any byte was read, so nothing is lost by asking again.
      if (errno == EINTR) continue;
      *error_number = errno;
      return false;
    }
    text->append(buffer, static_cast<std::size_t>(count));
    // Tested after each chunk, so the text outgrows the limit by one buffer at most: 65536 bytes
    // pass, 65537 fail with EFBIG.
    if (text->size() > kMaxRegistrationSize) {
      *error_number = EFBIG;
      return false;
    }
  }
}

// The object services over the automation registry. Where a failure has to
// do with the registry's files, its reason names the file at fault.
class RegistryAutomation final : public Automation {
 public:
  RegistryAutomation() : folder_(RegistryFolder()) {}

  Result<std::string> ClassIdFromProgId(std::string_view prog_id) override {
    // Turned down before a path is built: an accepted identifier holds no slash, so the path made
    // from it stays inside the registry folder.
    if (!IsProgId(prog_id)) return AutomationError(kResultInvalidClassString);
    // The folder is judged first, so that a refused or unreadable one is reported with its own
    // reason instead of looking like an unknown identifier.
    if (const Status folder = CheckFolder(); !folder.ok()) {
      return folder.error();
    }
    const std::string registration = RegistrationPath(folder_, prog_id);
    struct stat status;
    // Whatever makes stat fail, the identifier counts as unknown. The file's trust and content are
    // judged later, in LoadRegistration.
    if (::stat(registration.c_str(), &status) != 0) {
      return AutomationError(kResultInvalidClassString);
    }
    // The registry keys classes by their identifier; there is no separate
    // class identifier to look up.
    return std::string(prog_id);
  }

  Result<std::unique_ptr<AutomationObject>> CreateInstance(
      const std::string& class_id) override {
    Result<Registration> registration = LoadRegistration(class_id);
    if (!registration.ok()) return registration.error();
    Result<std::shared_ptr<ServerLibrary>> library =
        LoadLibrary(registration.value(), RegistrationPath(folder_, class_id));
    if (!library.ok()) return library.error();
    brackenwold_object* created = nullptr;
    const ResultCode code =
        library.value()->server().create(class_id.c_str(), &created);
    if (Failed(code)) return AutomationError(code);
    // A server may report success and still leave the pointer null; that must not reach
    // MakeServerObject.
    if (created == nullptr) return AutomationError(kResultInvalidPointer);
    // The object's code lives in the library, so this share in its ownership is passed on with the
    // object rather than dropped here.
    return MakeServerObject(std::move(library.value()), created);
  }

  std::string SystemMessage(ResultCode code) override {
    return KnownResultText(code);
  }

 private:
  static SystemError Unreadable(const std::string& subject, int error_number) {
    return AutomationError(
        kResultRegistryUnreadable,
        subject + " cannot be read: " + std::strerror(error_number));
  }

  // The registry folder must exist to hold registrations, and be trusted.
  Status CheckFolder() {
    const std::string subject = "Automation registry folder " + folder_;
    if (!folder_.starts_with('/')) {
      return AutomationError(
          kResultAccessDenied,
          subject + " is a relative path; refusing to use it");
    }
    const TrustCheck check = CheckTrustedPath(
        folder_, EntryKind::kFolder, "Automation registry folder", owners_);
    switch (check.outcome) {
      case TrustCheck::Outcome::kTrusted:
        return Status();
      case TrustCheck::Outcome::kRefused:
        return AutomationError(kResultAccessDenied, check.message);
      case TrustCheck::Outcome::kUnreachable:
        // Without a folder nothing is registered, so the answer is the one for an unknown
        // identifier. Other errors, such as EACCES, keep their own reason.
        if (check.error_number == ENOENT || check.error_number == ENOTDIR) {
          return AutomationError(kResultInvalidClassString);
        }
        return Unreadable(subject, check.error_number);
    }
    // Reached only if the outcome holds none of the three values above.
    return AutomationError(kResultUnspecified);
  }

  Result<Registration> LoadRegistration(const std::string& prog_id) {
    const std::string path = RegistrationPath(folder_, prog_id);
    const std::string subject = "Automation registration " + path;
    const TrustCheck check = CheckTrustedPath(
        path, EntryKind::kFile, "Automation registration", owners_);
    if (check.outcome == TrustCheck::Outcome::kRefused) {
      return AutomationError(kResultAccessDenied, check.message);
    }
    if (check.outcome == TrustCheck::Outcome::kUnreachable) {
      // A registration that went away since the identifier was resolved.
      if (check.error_number == ENOENT) {
        return AutomationError(kResultClassNotRegistered);
      }
      // ENOTDIR ends up here too, unlike in CheckFolder, where it counts as nothing being
      // registered.
      return Unreadable(subject, check.error_number);
    }
    std::string text;
    int error_number = 0;
    // Reads through the descriptor the check handed back instead of opening the path again, so a
    // file that takes the name meanwhile is not the one parsed.
    if (!ReadSmallFile(check.file.get(), &text, &error_number)) {
      return Unreadable(subject, error_number);
    }
    Registration registration;
    const std::string problem = ParseRegistration(text, &registration);
    if (!problem.empty()) {
      return AutomationError(kResultRegistryInvalidValue,
                             subject + " " + problem);
    }
    // LoadLibrary does not test this itself: it relies on getting only registrations that passed
    // here.
    if (!registration.library.starts_with('/')) {
      return AutomationError(
          kResultAccessDenied,
          subject + " names the library " + registration.library +
              " by a relative path; only absolute paths are loaded");
    }
    return registration;
  }

  // `named_in` is the path of the registration and serves only the message for a library that
  // cannot be opened, so that the reader learns which file names it.
  Result<std::shared_ptr<ServerLibrary>> LoadLibrary(
      const Registration& registration, const std::string& named_in) {
    const std::string subject =
        "Automation server library " + registration.library;
    const TrustCheck check =
        CheckTrustedPath(registration.library, EntryKind::kFile,
                         "Automation server library", owners_);
    switch (check.outcome) {
      case TrustCheck::Outcome::kTrusted:
        // Load is given the file the check returned, not the path, for the same reason as in
        // LoadRegistration.
        return ServerLibrary::Load(check.file, subject);
      case TrustCheck::Outcome::kRefused:
        return AutomationError(kResultAccessDenied, check.message);
      case TrustCheck::Outcome::kUnreachable:
        return AutomationError(
            kResultModuleNotFound,
            subject + ", named in " + named_in +
                ", cannot be opened: " + std::strerror(check.error_number));
    }
    return AutomationError(kResultUnspecified);
  }

  // Set once at construction, so a later change to the environment does not move the registry
  // under a live object.
  const std::string folder_;
  // Who to take as the owners of the registry's files and the libraries.
  MountOwners owners_;
};

}  // namespace

std::unique_ptr<Automation> MakeAutomation() {
  return std::make_unique<RegistryAutomation>();
}

}  // namespace brackenwold::platform
