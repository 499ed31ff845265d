#include "tests/win32/scratch_tree.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>

namespace brackenwold::testing_support {
namespace {

// A code page character never gives more UTF-16 units than it has bytes, so one unit per byte is
// room enough. Empty or unconvertible text makes the call return 0 and gives an empty string.
std::wstring Widen(std::string_view text) {
  std::wstring wide(text.size(), L'\0');
  const int length = ::MultiByteToWideChar(
      CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(),
      static_cast<int>(wide.size()));
  wide.resize(static_cast<std::size_t>(std::max(length, 0)));
  return wide;
}

// Declared ahead because it and RemoveContents call each other, one level deeper each time.
void RemoveTree(const std::wstring& path);

// Removes what a directory holds with the wide services, so that names
// outside the ANSI code page go too, clearing the attributes that stand in
// the way.
void RemoveContents(const std::wstring& path) {
  WIN32_FIND_DATAW data;
  const HANDLE search = ::FindFirstFileW((path + L"\\*").c_str(), &data);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = data.cFileName;
      // `continue` in a do-while goes to the condition, so the search still advances. Following
      // "." or ".." would loop or leave the tree.
      if (name == L"." || name == L"..") continue;
      const std::wstring child = path + L"\\" + name;
      ::SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
      // A junction or directory link is not entered, which keeps its target's contents.
      // DeleteFileW fails on it and RemoveDirectoryW then removes the link alone.
      if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
          (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        RemoveTree(child);
      } else if (!::DeleteFileW(child.c_str())) {
        ::RemoveDirectoryW(child.c_str());
      }
    } while (::FindNextFileW(search, &data));
    ::FindClose(search);
  }
}

// RemoveDirectoryW takes only an empty directory, so the contents go first.
void RemoveTree(const std::wstring& path) {
  RemoveContents(path);
  ::RemoveDirectoryW(path.c_str());
}

// Characters the ANSI code page lacks show as '?', never as a look-alike.
std::string Narrow(const std::wstring& text) {
  // Two bytes per unit hold any single-byte or double-byte code page. A result that does not fit
  // returns 0 and becomes an empty string.
  std::string narrow(text.size() * 2, '\0');
  const int length = ::WideCharToMultiByte(
      CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()),
      narrow.data(), static_cast<int>(narrow.size()), nullptr, nullptr);
  narrow.resize(static_cast<std::size_t>(std::max(length, 0)));
  return narrow;
}

// Lists with the wide services, so that directories whose names the narrow
// services cannot reach are listed too; names show as the narrow services
// show them.
void CollectEntries(const std::wstring& directory, const std::string& prefix,
                    std::vector<std::string>* entries) {
  WIN32_FIND_DATAW data;
  const HANDLE search = ::FindFirstFileW((directory + L"\\*").c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::string child = prefix + Narrow(name);
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      entries->push_back(child + "\\");
      // The descent uses the wide name, since a '?' in the narrowed one would act as a wildcard.
      // Only the shown prefix is narrowed.
      CollectEntries(directory + L"\\" + name, child + "\\", entries);
    } else {
      entries->push_back(child);
    }
  } while (::FindNextFileW(search, &data));
  ::FindClose(search);
}

// The process id separates test programs running at once, the atomic counter the trees within one:
// process 812 makes bw-812-1, then bw-812-2.
std::string FreshName(const std::string& parent) {
  static std::atomic<int> counter{0};
  std::string directory = parent;
  if (directory.empty()) {
    char temporary[MAX_PATH];
    ::GetTempPathA(MAX_PATH, temporary);
    directory = temporary;
  }
  if (directory.back() != '\\') directory += '\\';
  return directory + "bw-" + std::to_string(::GetCurrentProcessId()) + "-" +
         std::to_string(++counter);
}

}  // namespace

// ASSERT_ macros return from the function and cannot stand in a constructor, so a failure is
// recorded and the test runs on.
ScratchTree::ScratchTree(const std::string& parent) : root_(FreshName(parent)) {
  EXPECT_TRUE(::CreateDirectoryA(root_.c_str(), nullptr))
      << "cannot create " << root_ << ": " << ::GetLastError();
}

ScratchTree ScratchTree::At(const std::string& root) {
  RemoveContents(Widen(root));
  return ScratchTree(Adopt{}, root);
}

// The cleared root tells the destructor of `other` to do nothing. Otherwise it could delete the
// directory that the new object now owns.
ScratchTree::ScratchTree(ScratchTree&& other) noexcept
    : root_(std::move(other.root_)), adopted_(other.adopted_) {
  other.root_.clear();
}

ScratchTree::~ScratchTree() {
  if (root_.empty()) return;
  if (adopted_) {
    RemoveContents(Widen(root_));
  } else {
    RemoveTree(Widen(root_));
  }
}

std::string ScratchTree::Path(std::string_view relative) const {
  return root_ + "\\" + std::string(relative);
}

void ScratchTree::MakeDirectory(std::string_view relative) const {
  MakeWideDirectory(Widen(relative));
}

void ScratchTree::MakeFile(std::string_view relative) const {
  MakeWideFile(Widen(relative));
}

void ScratchTree::MakeWideDirectory(std::wstring_view relative) const {
  const std::wstring path = Widen(root_) + L"\\" + std::wstring(relative);
  EXPECT_TRUE(::CreateDirectoryW(path.c_str(), nullptr))
      << "cannot create a directory: " << ::GetLastError();
}

// CREATE_NEW fails on a name already present, so a repeated name fails the test and does not
// overwrite the first file.
void ScratchTree::MakeWideFile(std::wstring_view relative) const {
  const std::wstring path = Widen(root_) + L"\\" + std::wstring(relative);
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE)
      << "cannot create a file: " << ::GetLastError();
  // The contents name the file in UTF-16, whatever its characters.
  DWORD written = 0;
  ::WriteFile(file, relative.data(),
              static_cast<DWORD>(relative.size() * sizeof(wchar_t)), &written,
              nullptr);
  ::CloseHandle(file);
}

// An empty `relative` gives the root with a trailing backslash, which sets the attributes of the
// root itself.
void ScratchTree::SetAttributes(std::string_view relative,
                                unsigned long attributes) const {
  EXPECT_TRUE(::SetFileAttributesA(Path(relative).c_str(), attributes))
      << "cannot set the attributes of " << relative;
}

std::vector<std::string> ScratchTree::Entries() const {
  std::vector<std::string> entries;
  CollectEntries(Widen(root_), "", &entries);
  // Searches return names in an order set by the file system; sorting lets tests compare against a
  // fixed list.
  std::sort(entries.begin(), entries.end());
  return entries;
}

std::string ScratchTree::Contents(std::string_view relative) const {
  const HANDLE file =
      ::CreateFileA(Path(relative).c_str(), GENERIC_READ, FILE_SHARE_READ,
                    nullptr, OPEN_EXISTING, 0, nullptr);
  // No Windows file name can hold '<' or '>', so this never equals the contents MakeFile writes.
  if (file == INVALID_HANDLE_VALUE) return "<missing>";
  std::wstring contents(4096, L'\0');
  DWORD read = 0;
  ::ReadFile(file, contents.data(),
             static_cast<DWORD>(contents.size() * sizeof(wchar_t)), &read,
             nullptr);
  ::CloseHandle(file);
  // `read` counts bytes: "b-ce.tmp" reads as 16 and leaves 8 units. Contents past 4096 units are
  // cut off.
  contents.resize(read / sizeof(wchar_t));
  return Narrow(contents);
}

}  // namespace brackenwold::testing_support
