// A standard handle that is a file or a pipe gets the very bytes written to
// its stream, whatever characters they make; only a console is handed
// characters.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>

#include "platform/win32/file_stream.h"
#include "tests/win32/scratch_tree.h"

namespace brackenwold::platform {
namespace {

// Bytes that a conversion would change: é in code page 1252, which the
// OEM code page 437 spells 0x82, a lead byte with a trail byte 0x5C, and a
// lone lead byte at the end.
const std::string kBytes = "caf\xe9 \x95\x5c\x1b[2J\r\n\x95";

// A place that a standard handle may lead to: the handle, and what reached
// the place once the handle is closed.
struct Place {
  HANDLE handle;
  std::function<std::string()> close_and_read;
};

// Everything `handle` reads until its end.
std::string ReadAll(HANDLE handle) {
  std::string read;
  char buffer[256];
  DWORD count = 0;
  while (::ReadFile(handle, buffer, sizeof(buffer), &count, nullptr) &&
         count > 0) {
    read.append(buffer, count);
  }
  return read;
}

Place FileIn(const testing_support::ScratchTree& tree) {
  const std::string path = tree.Path("out.txt");
  const HANDLE handle =
      ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
  return {handle, [handle, path] {
            ::CloseHandle(handle);
            const HANDLE file =
                ::CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            std::string read = ReadAll(file);
            ::CloseHandle(file);
            return read;
          }};
}

Place Pipe(const testing_support::ScratchTree&) {
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!::CreatePipe(&read_end, &write_end, nullptr, 0)) {
    return {INVALID_HANDLE_VALUE, [] { return std::string(); }};
  }
  return {write_end, [read_end, write_end] {
            ::CloseHandle(write_end);
            std::string read = ReadAll(read_end);
            ::CloseHandle(read_end);
            return read;
          }};
}

struct PlaceCase {
  const char* name;
  Place (*open)(const testing_support::ScratchTree&);
};

class StandardStreamTest : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(StandardStreamTest, GetsTheBytesAsTheyAre) {
  const testing_support::ScratchTree tree;
  const Place place = GetParam().open(tree);
  ASSERT_NE(place.handle, INVALID_HANDLE_VALUE);
  {
    const std::unique_ptr<OutputStream> stream =
        MakeStandardStream(place.handle);
    EXPECT_TRUE(stream->Write(kBytes).ok());
    EXPECT_TRUE(stream->Flush().ok());
  }
  EXPECT_EQ(place.close_and_read(), kBytes);
}

INSTANTIATE_TEST_SUITE_P(Places, StandardStreamTest,
                         ::testing::Values(PlaceCase{"File", FileIn},
                                           PlaceCase{"Pipe", Pipe}),
                         [](const ::testing::TestParamInfo<PlaceCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace brackenwold::platform
