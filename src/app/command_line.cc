/*
 * Turns what the platform knows of the command line into the arguments the run acts on. Where
 * there is a wide line, a reader walks it once from left to right, and each argument after the
 * program is then spelled in the encoding of names; one without an exact spelling is kept for
 * messages and marked inexact. Without a wide line the platform's own arguments pass through and
 * count as exact.
 */
#include "app/command_line.h"

namespace brackenwold::app {
namespace {

class ArgumentReader {
 public:
  explicit ArgumentReader(std::u16string_view line)
      : line_(line.substr(0, line.find(u'\0'))) {}

  std::u16string Next() {
    SkipSeparators();
    std::u16string argument;
    // Quoted and plain stretches that touch make one argument: a"b c"d comes out as ab cd.
    while (!AtEnd() && !IsSeparator(line_[position_])) {
      if (line_[position_] == u'"') {
        ++position_;
        while (!AtEnd() && line_[position_] != u'"') {
          argument.push_back(line_[position_++]);
        }
        if (!AtEnd()) ++position_;
      } else {
        argument.push_back(line_[position_++]);
      }
    }
    return argument;
  }

 private:
  static bool IsSeparator(char16_t unit) { return unit <= u' '; }

  bool AtEnd() const { return position_ >= line_.size(); }

  void SkipSeparators() {
    for (;;) {
      while (!AtEnd() && IsSeparator(line_[position_])) ++position_;
      // Only a pair where an argument would start is skipped; in a""b Next drops the quotes and
      // reads on, giving ab.
      if (line_.substr(position_, 2) != u"\"\"") return;
      position_ += 2;
    }
  }

  std::u16string_view line_;
  std::size_t position_ = 0;
};

bool StartsSurrogatePair(std::u16string_view text, std::size_t position) {
  return position + 1 < text.size() && text[position] >= 0xD800 &&
         text[position] <= 0xDBFF && text[position + 1] >= 0xDC00 &&
         text[position + 1] <= 0xDFFF;
}

// `argument` as a message names it: each character the encoding of names
// lacks shown as '?'.
std::string ShownWithMarks(std::u16string_view argument,
                           const platform::NameSpelling& spelling) {
  std::string shown;
  for (std::size_t position = 0; position < argument.size();) {
    // A surrogate pair is spelled as a whole, so that a character it lacks gives one '?' and not
    // two.
    const std::size_t length = StartsSurrogatePair(argument, position) ? 2 : 1;
    shown += spelling(argument.substr(position, length)).value_or("?");
    position += length;
  }
  return shown;
}

Argument Spelled(std::u16string_view argument,
                 const platform::NameSpelling& spelling) {
  std::optional<std::string> exact = spelling(argument);
  if (exact) return Argument{std::move(*exact), true};
  return Argument{ShownWithMarks(argument, spelling), false};
}

}  // namespace

std::vector<std::u16string> SplitCommandLine(std::u16string_view line) {
  ArgumentReader reader(line);
  // The program itself always takes the first place, even when empty.
  std::vector<std::u16string> arguments{reader.Next()};
  // Empty pairs are skipped before each argument, so one comes out empty only at the end of the
  // line, at most after a lone last quote.
  for (std::u16string argument = reader.Next(); !argument.empty();
       argument = reader.Next()) {
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

std::vector<Argument> RunArguments(const platform::CommandLine& command_line) {
  std::vector<Argument> arguments;
  if (!command_line.wide_line) {
    for (const std::string& argument : command_line.arguments) {
      arguments.push_back(Argument{argument, true});
    }
    return arguments;
  }
  const std::vector<std::u16string> split =
      SplitCommandLine(command_line.wide_line->text);
  for (auto argument = split.begin() + 1; argument != split.end(); ++argument) {
    arguments.push_back(Spelled(*argument, command_line.wide_line->spelling));
  }
  return arguments;
}

}  // namespace brackenwold::app
