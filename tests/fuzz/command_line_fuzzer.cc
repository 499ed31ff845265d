// Checks the command-line splitter on arbitrary lines: each two input bytes
// are one UTF-16 unit of the line, the low byte first.
//
// The splitter reads the line as a machine that opens and closes quoted
// stretches argument by argument. The model here reads it differently, as
// one pass that counts quote characters over the whole line: a separator
// splits only where the count so far is even. Both must agree.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "property.h"

namespace {

using brackenwold::app::SplitCommandLine;
using brackenwold::fuzz::Require;

bool IsSeparator(char16_t unit) { return unit <= u' '; }

// A stretch of the line between separators that stand outside quotes.
struct Segment {
  std::u16string content;  // Without its quote characters.
  std::size_t quotes = 0;
};

std::vector<std::u16string> ModelSplit(std::u16string_view line) {
  line = line.substr(0, line.find(u'\0'));
  std::vector<Segment> segments;
  bool in_segment = false;
  std::size_t quotes_so_far = 0;
  for (const char16_t unit : line) {
    if (IsSeparator(unit) && quotes_so_far % 2 == 0) {
      in_segment = false;
      continue;
    }
    if (!in_segment) segments.emplace_back();
    in_segment = true;
    if (unit == u'"') {
      ++quotes_so_far;
      ++segments.back().quotes;
    } else {
      segments.back().content.push_back(unit);
    }
  }
  // A segment of quote pairs alone is an empty quoted argument, which never
  // counts; any other empty segment (an odd quote that runs to the end of
  // the line) ends the reading.
  std::vector<std::u16string> arguments;
  for (const Segment& segment : segments) {
    if (segment.content.empty() && segment.quotes % 2 == 0) continue;
    if (segment.content.empty()) break;
    arguments.push_back(segment.content);
  }
  // The program always takes the first place, even when it is empty.
  if (arguments.empty()) arguments.emplace_back();
  return arguments;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::u16string line;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    line.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
  }
  const std::vector<std::u16string> arguments = SplitCommandLine(line);

  Require(!arguments.empty(), "the program's place is missing");
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    Require(!arguments[i].empty(), "an empty argument was counted");
  }
  // Without quotes every separator splits, so none can be inside an
  // argument; with them, the model says which ones split.
  const bool line_has_quotes = line.find(u'"') != std::u16string::npos;
  for (const std::u16string& argument : arguments) {
    for (const char16_t unit : argument) {
      Require(unit != u'"', "a quote survived");
      Require(line_has_quotes || !IsSeparator(unit),
              "a separator outside quotes is inside an argument");
    }
  }
  Require(arguments == ModelSplit(line),
          "the split differs from the quote-count model");
  return 0;
}
