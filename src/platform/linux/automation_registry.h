#ifndef BRACKENWOLD_PLATFORM_LINUX_AUTOMATION_REGISTRY_H_
#define BRACKENWOLD_PLATFORM_LINUX_AUTOMATION_REGISTRY_H_

#include <string>
#include <string_view>

namespace brackenwold::platform {

// The automation registry, the POSIX counterpart of the Windows class
// registry: a folder holding one registration file per programmatic
// identifier, "<identifier>.conf", which names the in-process server
// library that creates the identifier's objects. The file format and the
// library's interface are described in
// include/brackenwold/automation_server.h.
inline constexpr char kDefaultRegistryFolder[] =
    "/etc/brackenwold/automation.d";

// Names another registry folder, for tests and installs without root. Like
// the class registry on Windows, it is a setting of the platform's object
// services, not of the program.
inline constexpr char kRegistryFolderVariable[] =
    "BRACKENWOLD_AUTOMATION_REGISTRY";

// The registry folder in effect for this process. The variable is ignored
// when the program runs with raised privileges (setuid), so that it cannot
// lead such a run to another user's libraries.
std::string RegistryFolder();

// Whether `prog_id` has the form of a programmatic identifier: letters,
// digits and single periods between them, starting with a letter, at most
// 39 characters. Nothing else can name a file inside the registry folder.
bool IsProgId(std::string_view prog_id);

// The registration file for an identifier.
std::string RegistrationPath(std::string_view folder, std::string_view prog_id);

// A parsed registration.
struct Registration {
  // The server library, as written; only an absolute path is loaded.
  std::string library;
};

// Parses a registration file's text: lines of "key = value", blank lines and
// lines starting with '#'. The one key is "library"; no line may hold a NUL
// byte. Returns an empty string on success, otherwise what is wrong, as the
// end of a sentence that starts with the file's name.
std::string ParseRegistration(std::string_view text,
                              Registration* registration);

}  // namespace brackenwold::platform

#endif  // BRACKENWOLD_PLATFORM_LINUX_AUTOMATION_REGISTRY_H_
