#ifndef BRACKENWOLD_PLATFORM_WIN32_ERROR_MODE_H_
#define BRACKENWOLD_PLATFORM_WIN32_ERROR_MODE_H_

namespace brackenwold::platform {

// Suppresses the system's critical-error dialogs, such as the one for a
// drive without media, for as long as it lives, so that a listing fails
// with an error instead of waiting for someone to dismiss a dialog. The
// mode belongs to the process, and folders may be listed on several threads
// at once, so the first holder sets it and the last puts the previous mode
// back. Safe to make and destroy on any thread.
class QuietErrorMode {
 public:
  QuietErrorMode();
  ~QuietErrorMode();
  QuietErrorMode(const QuietErrorMode&) = delete;
  QuietErrorMode& operator=(const QuietErrorMode&) = delete;
};

}  // namespace brackenwold::platform

#endif  // BRACKENWOLD_PLATFORM_WIN32_ERROR_MODE_H_
