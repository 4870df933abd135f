// Wall-clock helpers for the plain-main benchmarks: repetitions, medians and timed shell
// commands, so that each program measures its peer in the same run.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace vorn::bench {

inline double now_secs() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

template <typename F>
double time_secs(F&& f) {
  const double start = now_secs();
  f();
  return now_secs() - start;
}

// Runs a command through /bin/sh; a failing command ends the benchmark (its figure would lie).
inline double time_command(const std::string& command) {
  const double start = now_secs();
  const int rc = std::system(command.c_str());
  const double took = now_secs() - start;
  if (rc != 0) {
    std::fprintf(stderr, "command failed (%d): %s\n", rc, command.c_str());
    std::exit(1);
  }
  return took;
}

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The repetition count from argv ("--reps=N"), else the default.
inline int reps_arg(int argc, char** argv, int fallback) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--reps=", 0) == 0) return std::max(1, std::atoi(a.c_str() + 7));
  }
  return fallback;
}

// The value of "--name=VALUE" from argv, else the default.
inline std::string string_arg(int argc, char** argv, const std::string& name,
                              const std::string& fallback) {
  const std::string prefix = "--" + name + "=";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind(prefix, 0) == 0) return a.substr(prefix.size());
  }
  return fallback;
}

inline std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

inline void print_row(const char* what, double ours, double floor) {
  std::printf("%-44s %10.1f ms %10.1f ms %8.2fx\n", what, ours * 1e3, floor * 1e3,
              floor > 0 ? ours / floor : 0.0);
}

}  // namespace vorn::bench
