/*
 * Builds a security descriptor whose access list has a single entry, granting full access to the
 * user in the process token; the attributes point to the descriptor and it to the list's buffer,
 * all held by the object, which must therefore stay in place while they are used.
 */
#include "platform/win32/owner_only.h"

#include "platform/win32/system_message.h"

namespace brackenwold::platform {
namespace {

Status LastError() { return SystemErrorFrom(::GetLastError()); }

}  // namespace

Status OwnerOnlySecurity::Build() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
    return LastError();
  }
  // Called without a buffer, this only reports the size needed.
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  user_.resize(size);
  const BOOL read =
      ::GetTokenInformation(token, TokenUser, user_.data(), size, &size);
  // Read before CloseHandle, which may overwrite the thread's last error.
  const DWORD read_error = ::GetLastError();
  ::CloseHandle(token);
  if (!read) return SystemErrorFrom(read_error);
  PSID user = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;
  // ACCESS_ALLOWED_ACE already counts the SID's first four bytes, so this is slightly more than
  // enough.
  list_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + ::GetLengthSid(user));
  auto* list = reinterpret_cast<ACL*>(list_.data());
  if (!::InitializeAcl(list, static_cast<DWORD>(list_.size()), ACL_REVISION) ||
      !::AddAccessAllowedAce(list, ACL_REVISION, GENERIC_ALL, user) ||
      !::InitializeSecurityDescriptor(&descriptor_,
                                      SECURITY_DESCRIPTOR_REVISION) ||
      !::SetSecurityDescriptorDacl(&descriptor_, TRUE, list, FALSE)) {
    return LastError();
  }
  attributes_.nLength = sizeof(attributes_);
  attributes_.lpSecurityDescriptor = &descriptor_;
  attributes_.bInheritHandle = FALSE;
  return Status();
}

}  // namespace brackenwold::platform
