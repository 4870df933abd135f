// What the fuzz targets share: a check that ends the run with the failing input's context (so
// that libFuzzer keeps the input as a crash), and a scratch folder of the run's own.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace vorn::fuzz {

[[noreturn]] inline void check_failed(const char* what, const char* file, int line,
                                      std::string_view context) {
  // Long contexts are cut: libFuzzer saves the input itself.
  const std::string_view shown = context.substr(0, 2000);
  std::fprintf(stderr, "%s:%d: check failed: %s\n%.*s\n", file, line, what,
               static_cast<int>(shown.size()), shown.data());
  std::abort();
}

// A new folder under the system's temp folder, removed when the run ends normally; TMPDIR is
// pointed at it so that the code under test keeps its temporary files there too.
inline const std::filesystem::path& scratch_folder() {
  struct Folder {
    std::filesystem::path path;
    Folder() {
      std::string templ = (std::filesystem::temp_directory_path() / "vorn-fuzz-XXXXXX").string();
      if (::mkdtemp(templ.data()) == nullptr) {
        std::perror("vorn-fuzz: mkdtemp");
        std::abort();
      }
      path = templ;
      ::setenv("TMPDIR", templ.c_str(), 1);
    }
    ~Folder() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  };
  static const Folder folder;
  return folder.path;
}

}  // namespace vorn::fuzz

#define VORN_FUZZ_CHECK(cond, context)                                             \
  do {                                                                             \
    if (!(cond)) ::vorn::fuzz::check_failed(#cond, __FILE__, __LINE__, (context)); \
  } while (0)
