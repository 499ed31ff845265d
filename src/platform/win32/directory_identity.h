#ifndef BRACKENWOLD_PLATFORM_WIN32_DIRECTORY_IDENTITY_H_
#define BRACKENWOLD_PLATFORM_WIN32_DIRECTORY_IDENTITY_H_

#include <windows.h>

#include <optional>

#include "platform/file_system.h"
#include "platform/status.h"

namespace brackenwold::platform {

// What Windows 8 and later tell of a file through
// GetFileInformationByHandleEx with FileIdInfo: the volume's 64-bit serial
// number and the file's 128-bit id (FILE_ID_INFO, which the headers declare
// only for programs that need Windows 8).
struct FileIdInformation {
  ULONGLONG volume_serial_number;
  BYTE file_id[16];
};

// The identity that tells a directory apart from every other one, made of
// what the system says of it: the 128-bit file id where `file_id` holds
// one, else the 64-bit file index of `information`. None where neither is
// meaningful: some file systems and network shares report zero (or all
// ones) for every file, and taking one directory for another would skip a
// whole subtree as a loop.
std::optional<FileIdentity> IdentityFrom(
    const BY_HANDLE_FILE_INFORMATION& information,
    const FileIdInformation* file_id);

// Reads the identity of the directory open as `handle`, asking for the
// 128-bit file id where the system offers it.
Result<std::optional<FileIdentity>> ReadIdentity(HANDLE handle);

}  // namespace brackenwold::platform

#endif  // BRACKENWOLD_PLATFORM_WIN32_DIRECTORY_IDENTITY_H_
