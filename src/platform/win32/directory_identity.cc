#include "platform/win32/directory_identity.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/win32/system_message.h"

namespace brackenwold::platform {

namespace {

// FileIdInfo of FILE_INFO_BY_HANDLE_CLASS.
constexpr int kFileIdInfo = 18;

using GetFileInformationByHandleExFunction = BOOL(WINAPI*)(HANDLE, int, LPVOID,
                                                           DWORD);

// GetFileInformationByHandleEx where the system has it (Windows Vista and
// later); null on older systems, which the program runs on as well.
GetFileInformationByHandleExFunction FileInformationByHandleEx() {
  static const auto function =
      reinterpret_cast<GetFileInformationByHandleExFunction>(
          reinterpret_cast<void (*)()>(
              ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"),
                               "GetFileInformationByHandleEx")));
  return function;
}

// An index or id that names no particular file: file systems without file
// numbers report zero, and all ones is the documented invalid id.
bool IsMeaningful(const BYTE* bytes, std::size_t size) {
  const auto zero = [](BYTE byte) { return byte == 0x00; };
  const auto ones = [](BYTE byte) { return byte == 0xff; };
  return !std::all_of(bytes, bytes + size, zero) &&
         !std::all_of(bytes, bytes + size, ones);
}

}  // namespace

std::optional<FileIdentity> IdentityFrom(
    const BY_HANDLE_FILE_INFORMATION& information,
    const FileIdInformation* file_id) {
  if (file_id != nullptr &&
      IsMeaningful(file_id->file_id, sizeof(file_id->file_id))) {
    FileIdentity identity{file_id->volume_serial_number, 0, 0};
    std::memcpy(&identity.index, file_id->file_id, sizeof(identity.index));
    std::memcpy(&identity.index_high, file_id->file_id + sizeof(identity.index),
                sizeof(identity.index_high));
    return identity;
  }
  const std::uint64_t index =
      (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) |
      information.nFileIndexLow;
  BYTE index_bytes[sizeof(index)];
  std::memcpy(index_bytes, &index, sizeof(index));
  if (!IsMeaningful(index_bytes, sizeof(index_bytes))) return std::nullopt;
  return FileIdentity{information.dwVolumeSerialNumber, index, 0};
}

Result<std::optional<FileIdentity>> ReadIdentity(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!::GetFileInformationByHandle(handle, &information)) {
    return SystemErrorFrom(::GetLastError());
  }
  // Systems before Windows 8 and volumes without 128-bit ids refuse the
  // request; the file index then has to do.
  FileIdInformation file_id;
  const GetFileInformationByHandleExFunction read_file_id =
      FileInformationByHandleEx();
  const bool has_file_id =
      read_file_id != nullptr &&
      read_file_id(handle, kFileIdInfo, &file_id, sizeof(file_id));
  return IdentityFrom(information, has_file_id ? &file_id : nullptr);
}

}  // namespace brackenwold::platform
