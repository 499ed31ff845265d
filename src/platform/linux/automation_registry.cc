/*
 * Finds the registry folder, maps an identifier to its registration file and parses that file's
 * text. Parsing touches no files; it works on text the caller has read.
 */
#include "platform/linux/automation_registry.h"

#include <cctype>
#include <cstdlib>

namespace brackenwold::platform {

std::string RegistryFolder() {
  // secure_getenv gives null when the program runs with raised privileges, as in set-user-ID
  // execution, so the default folder applies there.
  const char* folder = ::secure_getenv(kRegistryFolderVariable);
  if (folder == nullptr || folder[0] == '\0') return kDefaultRegistryFolder;
  return folder;
}

// Accepts 1 to 39 ASCII letters, digits and dots, starting with a letter: "Mail.Box.1" passes,
// while "1Mail", "Mail." and "Mail..Box" fail.
bool IsProgId(std::string_view prog_id) {
  constexpr std::size_t kMaxLength = 39;
  if (prog_id.empty() || prog_id.size() > kMaxLength ||
      !std::isalpha(static_cast<unsigned char>(prog_id.front())) ||
      prog_id.back() == '.' || prog_id.find("..") != std::string_view::npos) {
    return false;
  }
  for (const char c : prog_id) {
    // The range test comes first because isalnum depends on the locale and may accept bytes above
    // 0x7F.
    const bool ascii_alnum = static_cast<unsigned char>(c) < 0x80 &&
                             std::isalnum(static_cast<unsigned char>(c));
    if (!ascii_alnum && c != '.') return false;
  }
  return true;
}

std::string RegistrationPath(std::string_view folder,
                             std::string_view prog_id) {
  std::string path(folder);
  path += '/';
  path += prog_id;
  path += ".conf";
  return path;
}

namespace {

std::string_view Trimmed(std::string_view text) {
  // Includes the carriage return, so files with CR LF line ends parse alike.
  constexpr std::string_view kBlanks = " \t\r\f\v";
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

}  // namespace

// Returns an empty string on success, otherwise a phrase starting with a verb, which the caller
// puts after the file's name.
std::string ParseRegistration(std::string_view text,
                              Registration* registration) {
  bool has_library = false;
  int line_number = 0;
  while (!text.empty()) {
    ++line_number;
    const std::size_t end = text.find('\n');
    const std::string_view line = Trimmed(text.substr(0, end));
    // A last line without a line end is still parsed; the text then becomes empty and the loop
    // stops.
    text = end == std::string_view::npos ? std::string_view()
                                         : text.substr(end + 1);
    const std::string where = " on line " + std::to_string(line_number);
    // The system reads a name only up to a NUL byte, so a file holding one
    // does not mean what it shows; it is refused wherever the byte stands.
    if (line.find('\0') != std::string_view::npos) {
      return "holds a NUL byte" + where;
    }
    if (line.empty() || line.front() == '#') continue;

    // Splits at the first equals sign, so "library = /opt/a=b.so" keeps "/opt/a=b.so" as its
    // value.
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      return "holds no \"key = value\" setting" + where;
    }
    const std::string_view key = Trimmed(line.substr(0, equals));
    const std::string_view value = Trimmed(line.substr(equals + 1));
    if (key != "library") {
      return "holds the unknown setting \"" + std::string(key) + "\"" + where;
    }
    // A repeated setting is refused even when both lines name the same library.
    if (has_library) return "names a second library" + where;
    if (value.empty()) return "names an empty library" + where;
    registration->library = value;
    has_library = true;
  }
  // Reached with no library by an empty file or one holding only blank lines and comments.
  if (!has_library) return "names no library";
  return "";
}

}  // namespace brackenwold::platform
