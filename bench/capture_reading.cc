// How the reading of a captured standard output grows with what a name may
// hold: a megabyte line made of " => " and qualifying names, whose every
// arrow the old reading tried the repair at, and the same megabyte as
// lines of a run over plain names. Each is read several times and the
// fastest taken; the ratio is what to watch, being near 1 where the
// reading is linear whatever the line holds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "app/captured_output.h"

namespace {

constexpr std::size_t kSize = 1000000;

double FastestSeconds(const std::string& capture, std::size_t* renames) {
  double fastest = 1e9;
  for (int run = 0; run < 5; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const brackenwold::app::CapturedReading reading =
        brackenwold::app::ReadCapturedOutput(
            capture, '/', brackenwold::platform::LeadBytes());
    const std::chrono::duration<double> took =
        std::chrono::steady_clock::now() - start;
    fastest = std::min(fastest, took.count());
    *renames = reading.renames.size();
  }
  return fastest;
}

}  // namespace

int main() {
  std::string arrows;
  while (arrows.size() < kSize) arrows += "e.tmp => ";
  arrows += "e.tmp\r\n";
  std::string lines;
  for (int i = 0; lines.size() < kSize; ++i) {
    const std::string name = "m/d" + std::to_string(i) + "/msg";
    lines += name + "e.tmp => " + name + "0.tmp\r\n";
  }
  std::size_t arrow_renames = 0;
  std::size_t line_renames = 0;
  const double arrow_seconds = FastestSeconds(arrows, &arrow_renames);
  const double line_seconds = FastestSeconds(lines, &line_renames);
  std::printf("one line of %zu bytes full of \" => \": %.4f s (%zu renames)\n",
              arrows.size(), arrow_seconds, arrow_renames);
  std::printf("%zu bytes of report lines: %.4f s (%zu renames)\n", lines.size(),
              line_seconds, line_renames);
  std::printf("ratio: %.2f\n", arrow_seconds / line_seconds);
  return 0;
}
