// Checks the command-line splitter on arbitrary lines. The first input byte
// picks which bytes lead double-byte characters (none, or the ranges of two
// common far-eastern code pages); the rest is the line.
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

using brackenwold::app::LeadByteTest;
using brackenwold::app::SplitCommandLine;
using brackenwold::fuzz::Require;

LeadByteTest LeadBytesFor(std::uint8_t choice) {
  switch (choice % 3) {
    case 0:
      return [](unsigned char) { return false; };
    case 1:
      return [](unsigned char byte) {
        return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
      };
    default:
      return [](unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; };
  }
}

bool IsSeparator(std::string_view character) {
  return character.size() == 1 &&
         static_cast<unsigned char>(character[0]) <= ' ';
}

// The line cut into characters: a lead byte and the byte after it form one.
std::vector<std::string_view> Characters(std::string_view text,
                                         const LeadByteTest& is_lead_byte) {
  std::vector<std::string_view> characters;
  for (std::size_t i = 0; i < text.size();) {
    const bool pair = is_lead_byte(static_cast<unsigned char>(text[i])) &&
                      i + 1 < text.size();
    characters.push_back(text.substr(i, pair ? 2 : 1));
    i += pair ? 2 : 1;
  }
  return characters;
}

// A stretch of the line between separators that stand outside quotes.
struct Segment {
  std::string content;  // Without its quote characters.
  std::size_t quotes = 0;
};

std::vector<std::string> ModelSplit(std::string_view line,
                                    const LeadByteTest& is_lead_byte) {
  line = line.substr(0, line.find('\0'));
  std::vector<Segment> segments;
  bool in_segment = false;
  std::size_t quotes_so_far = 0;
  for (std::string_view character : Characters(line, is_lead_byte)) {
    if (IsSeparator(character) && quotes_so_far % 2 == 0) {
      in_segment = false;
      continue;
    }
    if (!in_segment) segments.emplace_back();
    in_segment = true;
    if (character == "\"") {
      ++quotes_so_far;
      ++segments.back().quotes;
    } else {
      segments.back().content.append(character);
    }
  }
  // A segment of quote pairs alone is an empty quoted argument, which never
  // counts; any other empty segment (an odd quote that runs to the end of
  // the line) ends the reading.
  std::vector<std::string> arguments;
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
  if (size == 0) return 0;
  const LeadByteTest is_lead_byte = LeadBytesFor(data[0]);
  const std::string_view line(reinterpret_cast<const char*>(data + 1),
                              size - 1);
  const std::vector<std::string> arguments =
      SplitCommandLine(line, is_lead_byte);

  Require(!arguments.empty(), "the program's place is missing");
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    Require(!arguments[i].empty(), "an empty argument was counted");
  }
  // Without quotes every separator splits, so none can be inside an
  // argument; with them, the model says which ones split.
  bool line_has_quotes = false;
  for (std::string_view character : Characters(line, is_lead_byte)) {
    line_has_quotes = line_has_quotes || character == "\"";
  }
  for (const std::string& argument : arguments) {
    for (std::string_view character : Characters(argument, is_lead_byte)) {
      Require(character != "\"", "a quote survived outside a double-byte pair");
      Require(line_has_quotes || !IsSeparator(character),
              "a separator outside quotes is inside an argument");
    }
  }
  Require(arguments == ModelSplit(line, is_lead_byte),
          "the split differs from the quote-count model");
  return 0;
}
