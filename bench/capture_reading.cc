// How the reading of a captured standard output grows with what names may
// hold: captures shaped to make the reading try many ways of joining lines
// into renames, each against as many bytes of lines of a run over plain
// names. Each is read several times and the fastest taken; the ratio is
// what to watch, being near 1 where the reading is linear whatever the
// lines hold.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "app/captured_output.h"

namespace {

constexpr std::size_t kSize = 1000000;

// Nothing there: every rename of a stretch read more than one way drops
// out, which asks the most of the reading.
bool NothingThere(std::string_view) { return false; }

double FastestSeconds(const std::string& capture, std::size_t* renames,
                      const brackenwold::app::EntryIsThere& there) {
  double fastest = 1e9;
  for (int run = 0; run < 5; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const brackenwold::app::CapturedReading reading =
        brackenwold::app::ReadCapturedOutput(
            capture, '/', brackenwold::text::LeadBytes(), there);
    const std::chrono::duration<double> took =
        std::chrono::steady_clock::now() - start;
    fastest = std::min(fastest, took.count());
    *renames = reading.renames.size();
  }
  return fastest;
}

// `piece` repeated up to kSize bytes, then `end`.
std::string Filled(const std::string& piece, const std::string& end = "") {
  std::string text;
  while (text.size() < kSize) text += piece;
  return text + end;
}

struct Shape {
  const char* what;
  std::string capture;
  brackenwold::app::EntryIsThere there = NothingThere;
};

}  // namespace

int main() {
  std::string lines;
  for (int i = 0; lines.size() < kSize; ++i) {
    const std::string name = "m/d" + std::to_string(i) + "/msg";
    lines += name + "e.tmp => " + name + "0.tmp\r\n";
  }
  // A name of a folder holding CR LF with files of many names below it.
  std::string folder_files;
  for (int i = 0; folder_files.size() < kSize; ++i) {
    const std::string name = "f" + std::to_string(i);
    folder_files +=
        "m/a\r\nb/" + name + "e.tmp => m/a\r\nb/" + name + "0.tmp\r\n";
  }
  // Lines the program wrote to standard error, each two of them joined
  // with the line between them into a rename whose folders hold CR LF, so
  // that the whole capture is one stretch read more than one way.
  std::string problem_lines = "brackenwold: a/b";
  for (int i = 0; problem_lines.size() < kSize; ++i) {
    const std::string folder = "brackenwold: c" + std::to_string(i);
    const std::string previous =
        problem_lines.substr(problem_lines.rfind('\n') + 1);
    problem_lines +=
        "\r\n" + folder + "/e.tmp => " + previous + "\r\n" + folder + "/0.tmp";
  }
  problem_lines += "\r\n";
  // Renames in m, which are there, inside one rename that is not, whose
  // folder's name holds them all, CR LF between them, and whose first
  // entry missing is missing from m as well: each of them is read against
  // that one.
  std::string spanned;
  for (int i = 0; spanned.size() < kSize / 2; ++i) {
    const std::string name = "m/f" + std::to_string(i);
    spanned += name + "e.tmp => " + name + "0.tmp\r\n";
  }
  spanned = "m/ae.tmp => m/a0.tmp\r\n" + spanned +
            "brackenwold: b/e.tmp => m/ae.tmp => m/a0.tmp\r\n" + spanned +
            "brackenwold: b/0.tmp\r\n";
  const auto plain_names_there = [](std::string_view path) {
    return path.find_first_of("\r\n") == std::string_view::npos &&
           path.find(" => ") == std::string_view::npos;
  };
  const Shape shapes[] = {
      {"one line full of \" => \"", Filled("e.tmp => ", "e.tmp\r\n")},
      {"one line full of \" => \" and separators",
       Filled("m/e.tmp => ", "m/0.tmp\r\n")},
      {"one line repeated, arrows in it", Filled("m/e.tmp => m/e.tmp\r\n")},
      {"lines without separators, each a rename", Filled("e.tmp => 0.tmp\r\n")},
      {"lines without separators, full of \" => \"",
       Filled("e.tmp => e.tmp => e.tmp => e.tmp\r\n")},
      {"a folder holding CR LF, its files all named alike",
       Filled("m/u/x\r\ny/e.tmp => m/u/x\r\ny/0.tmp\r\n")},
      {"a folder holding CR LF, its files named apart", folder_files},
      {"short lines that follow arrows, before long names",
       Filled("Z\r\n", "m/" + Filled("e.tmp => Z\r\n"))},
      {"lines written to standard error, joined into renames", problem_lines},
      {"a folder holding CR LF, its files all named alike, all there",
       Filled("m/u/x\r\ny/e.tmp => m/u/x\r\ny/0.tmp\r\n"),
       [](std::string_view) { return true; }},
      {"renames that are there inside one long rename that is not", spanned,
       plain_names_there},
  };
  std::size_t line_renames = 0;
  const double line_seconds =
      FastestSeconds(lines, &line_renames, NothingThere);
  std::printf("%zu bytes of report lines: %.4f s (%zu renames)\n", lines.size(),
              line_seconds, line_renames);
  for (const Shape& shape : shapes) {
    std::size_t renames = 0;
    const double seconds = FastestSeconds(shape.capture, &renames, shape.there);
    std::printf("%s, %zu bytes: %.4f s (%zu renames), ratio %.2f\n", shape.what,
                shape.capture.size(), seconds, renames, seconds / line_seconds);
  }
  return 0;
}
