/*
 * Turns a raw command line into arguments in one left-to-right pass. SplitCommandLine calls one
 * reader repeatedly, its position carrying over between calls, until an empty argument comes back.
 * RunArguments then drops the program's entry, or returns the platform's list unchanged without a
 * raw line.
 */
#include "app/command_line.h"

namespace brackenwold::app {
namespace {

class ArgumentReader {
 public:
  ArgumentReader(std::string_view line, const LeadByteTest& is_lead_byte)
      : line_(line.substr(0, line.find('\0'))), is_lead_byte_(is_lead_byte) {}

  std::string Next() {
    SkipSeparators();
    std::string argument;
    while (!AtEnd() && !IsSeparator(line_[position_])) {
      // A quote may open mid-argument: a"b c"d yields the one argument ab cd.
      if (line_[position_] == '"') {
        ++position_;
        while (!AtEnd() && line_[position_] != '"') CopyCharacter(argument);
        if (!AtEnd()) ++position_;
      } else {
        CopyCharacter(argument);
      }
    }
    return argument;
  }

 private:
  // Without the cast, bytes from 0x80 up would count as separators where char is signed.
  static bool IsSeparator(char c) {
    return static_cast<unsigned char>(c) <= ' ';
  }

  bool AtEnd() const { return position_ >= line_.size(); }

  void SkipSeparators() {
    for (;;) {
      while (!AtEnd() && IsSeparator(line_[position_])) ++position_;
      // At the end of the line substr gives an empty view; a position beyond it would throw.
      if (line_.substr(position_, 2) != "\"\"") return;
      position_ += 2;
    }
  }

  void CopyCharacter(std::string& argument) {
    // A lead byte that ends the line is copied alone, so position_ never passes the end.
    const bool whole_pair =
        is_lead_byte_(static_cast<unsigned char>(line_[position_])) &&
        position_ + 1 < line_.size();
    const std::size_t length = whole_pair ? 2 : 1;
    argument.append(line_.substr(position_, length));
    position_ += length;
  }

  std::string_view line_;
  const LeadByteTest& is_lead_byte_;
  std::size_t position_ = 0;
};

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view line,
                                          const LeadByteTest& is_lead_byte) {
  ArgumentReader reader(line, is_lead_byte);
  // The program itself always takes the first place, even when empty.
  std::vector<std::string> arguments{reader.Next()};
  for (std::string argument = reader.Next(); !argument.empty();
       argument = reader.Next()) {
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

std::vector<std::string> RunArguments(const platform::CommandLine& command_line,
                                      const LeadByteTest& is_lead_byte) {
  if (!command_line.raw_line) return command_line.arguments;
  std::vector<std::string> arguments =
      SplitCommandLine(*command_line.raw_line, is_lead_byte);
  // Even an empty line yields the program's entry, so there is an element to erase.
  arguments.erase(arguments.begin());
  return arguments;
}

}  // namespace brackenwold::app
