// Times the ordering of one folder's names both ways the Windows listing
// has ordered them: comparing the lowered names with CompareStringA inside
// every comparison of the sort (before), and comparing sort keys made once
// per name (now, UserLocaleNameOrder). Prints the median of each and their
// ratio, and checks that both give the same order.
//
// Usage: windows_name_order FOLDER RUNS

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/name_order.h"

namespace {

using brackenwold::platform::UserLocaleNameOrder;

std::vector<std::string> FileNames(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  const HANDLE search = ::FindFirstFileA((folder + "\\*.*").c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      names.emplace_back(data.cFileName);
    }
  } while (::FindNextFileA(search, &data));
  ::FindClose(search);
  return names;
}

// The lowering of a single-byte code page; the bench's names are ASCII.
std::string Lowered(std::string name) {
  ::CharLowerBuffA(name.data(), static_cast<DWORD>(name.size()));
  return name;
}

// The order before sort keys: each name lowered once, the locale's
// comparison called inside every comparison.
std::vector<std::string> SortedByComparison(std::vector<std::string> names) {
  std::vector<std::pair<std::string, std::string>> keyed;  // lowered, name
  for (std::string& name : names) {
    std::string lowered = Lowered(name);
    keyed.emplace_back(std::move(lowered), std::move(name));
  }
  std::stable_sort(
      keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        const int order =
            ::CompareStringA(LOCALE_USER_DEFAULT, 0, a.first.data(),
                             static_cast<int>(a.first.size()), b.first.data(),
                             static_cast<int>(b.first.size()));
        if (order == CSTR_LESS_THAN) return true;
        if (order == CSTR_GREATER_THAN) return false;
        return a.second < b.second;
      });
  for (std::size_t i = 0; i < names.size(); ++i) {
    names[i] = std::move(keyed[i].second);
  }
  return names;
}

// The order now: one sort key per name, keys compared byte by byte.
std::vector<std::string> SortedByKeys(std::vector<std::string> names) {
  const UserLocaleNameOrder order;
  std::vector<std::pair<std::string, std::string>> keyed;  // key, name
  for (std::string& name : names) {
    std::string key = order.Key(name);
    keyed.emplace_back(std::move(key), std::move(name));
  }
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) {
                     return UserLocaleNameOrder::Compare(a.first, a.second,
                                                         b.first, b.second) < 0;
                   });
  for (std::size_t i = 0; i < names.size(); ++i) {
    names[i] = std::move(keyed[i].second);
  }
  return names;
}

double Seconds() {
  LARGE_INTEGER frequency;
  LARGE_INTEGER now;
  ::QueryPerformanceFrequency(&frequency);
  ::QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) /
         static_cast<double>(frequency.QuadPart);
}

// The median time of `runs` calls of `sort` on `names`, and its last result.
template <typename Sort>
std::pair<double, std::vector<std::string>> Timed(
    Sort sort, const std::vector<std::string>& names, int runs) {
  std::vector<double> times;
  std::vector<std::string> sorted;
  for (int run = 0; run < runs; ++run) {
    const double start = Seconds();
    sorted = sort(names);
    times.push_back(Seconds() - start);
  }
  std::sort(times.begin(), times.end());
  return {times[times.size() / 2], std::move(sorted)};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: windows_name_order FOLDER RUNS\n");
    return 2;
  }
  const std::vector<std::string> names = FileNames(argv[1]);
  const int runs = std::max(1, std::atoi(argv[2]));
  const auto [before, by_comparison] = Timed(SortedByComparison, names, runs);
  const auto [now, by_keys] = Timed(SortedByKeys, names, runs);
  std::printf("names %zu, code page %u, runs %d\n", names.size(), ::GetACP(),
              runs);
  std::printf("ordering before (comparison per pair): %.3f s\n", before);
  std::printf("ordering now (sort keys):              %.3f s\n", now);
  std::printf("ratio before / now:                    %.1f\n", before / now);
  if (by_comparison != by_keys) {
    std::printf("the two orders differ\n");
    return 1;
  }
  std::printf("both orders are identical\n");
  return 0;
}
