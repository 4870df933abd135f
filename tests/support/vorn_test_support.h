// Test support shared by the GoogleTest suites: temporary folders, whole-file reads and running
// a program as a child process in a private environment.
#pragma once

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace vorn::test_support {

// A fresh folder under the system temporary folder, removed with everything in it (write
// permission restored first, for tests that take it away).
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "vorn-test") {
    std::string templ =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed: " + templ);
    path_ = templ;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The whole content of a file; empty when it cannot be read.
inline std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The environment of a child program: the variables it gets and the ones taken away; the
// rest is inherited. Tests point HOME, the XDG folders and TMPDIR into a temporary folder so
// that the program under test never touches the real ones.
struct ChildEnv {
  std::vector<std::pair<std::string, std::string>> set;
  std::vector<std::string> unset;

  // For a forked child before it executes the program.
  void apply() const {
    for (const auto& [name, value] : set) ::setenv(name.c_str(), value.c_str(), 1);
    for (const auto& name : unset) ::unsetenv(name.c_str());
  }
};

struct RunResult {
  int status = -1;  // the exit code; -1 when the program did not exit normally
  std::string out, err;
};

// Runs `program` with the shell-quoted `args` in `dir` and environment `env`, `input` on its
// standard input. Its input and outputs go through the files "stdin", "stdout" and "stderr" in
// `dir`.
inline RunResult run_program(const std::filesystem::path& dir, const std::string& program,
                             const std::string& args, const std::string& input,
                             const ChildEnv& env) {
  const auto quoted = [](const std::string& text) { return "'" + text + "'"; };
  std::ofstream(dir / "stdin", std::ios::binary | std::ios::trunc) << input;
  std::string cmd = "cd " + quoted(dir.string()) + " && env";
  for (const auto& name : env.unset) cmd += " -u " + name;
  for (const auto& [name, value] : env.set) cmd += " " + name + "=" + quoted(value);
  cmd += " " + quoted(program);
  if (!args.empty()) cmd += " " + args;
  cmd += " < stdin > stdout 2> stderr";
  RunResult r;
  const int raw = std::system(cmd.c_str());
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = slurp(dir / "stdout");
  r.err = slurp(dir / "stderr");
  return r;
}

}  // namespace vorn::test_support
