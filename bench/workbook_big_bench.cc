// Saving big workbooks after one note changed: the save against `cp` of the same file in the same
// run (the floor of writing the file anew) and `cp` with `sync` of the copy (the floor of a
// durable write), plain and encrypted, at three sizes, and the save as it was before unchanged
// entries were copied as stored (every entry compressed again). The load average is printed
// before each size.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/workbook/workbook.h"
#include "bench/bench_timing.h"

namespace {

namespace fs = std::filesystem;
using vorn::bench::median;
using vorn::bench::shell_quote;
using vorn::bench::time_command;
using vorn::bench::time_secs;
namespace wb = vorn::workbook;

constexpr const char* kPassword = "bench-Pass-1234";
constexpr std::size_t kImageBytes = 1'000'000;

template <typename T>
T must(vorn::Result<T> r, const char* what) {
  if (!r) {
    std::fprintf(stderr, "%s failed: %s\n", what, r.error().message.c_str());
    std::exit(1);
  }
  return std::move(*r);
}

void must(const vorn::Status& s, const char* what) {
  if (!s) {
    std::fprintf(stderr, "%s failed: %s\n", what, s.error().message.c_str());
    std::exit(1);
  }
}

// A workbook of about `megabytes` MB: notes with 1 MB attachments (incompressible, as photos
// are) and one list per ten notes.
fs::path make_book(const wb::WorkbookEnv& env, const fs::path& work, int megabytes) {
  const fs::path path = work / ("book-" + std::to_string(megabytes) + ".vorn");
  must(wb::vorn_create_workbook(path.string(), "Bench"), "create");
  const std::string session = must(wb::vorn_open_workbook(env, path.string(), {}), "open");
  std::mt19937_64 rng(megabytes);
  std::string image(kImageBytes, '\0');
  for (int n = 0; n < megabytes; ++n) {
    auto item =
        must(wb::vorn_create_workbook_document(env, session, "note", "Note " + std::to_string(n)),
             "note");
    for (std::size_t i = 0; i < image.size(); i += 8) {
      const std::uint64_t v = rng();
      std::memcpy(image.data() + i, &v, std::min<std::size_t>(8, image.size() - i));
    }
    fs::create_directories(fs::path(session) / item.id / "assets");
    std::ofstream(fs::path(session) / item.id / "assets" / "photo.jpg", std::ios::binary) << image;
    vorn::DocumentPayload p;
    p.markdown = "# Note " + std::to_string(n) + "\n\n![photo](assets/photo.jpg)\n";
    must(wb::vorn_update_workbook_document(env, session, item.id, p), "update");
    if (n % 10 == 0) {
      auto list = must(wb::vorn_create_workbook_document(env, session, "list", "List"), "list");
      vorn::DocumentPayload rows;
      for (int i = 0; i < 200; ++i) {
        rows.rows.push_back(vorn::Json{{"id", "r" + std::to_string(i)}, {"title", "Row"}});
      }
      must(wb::vorn_update_workbook_document(env, session, list.id, rows), "rows");
    }
  }
  must(wb::vorn_save_workbook(env, session, path.string(), std::nullopt), "first save");
  wb::vorn_close_workbook(env, session);
  return path;
}

struct Figures {
  std::vector<double> save, repack, cp, cp_sync;
};

// Open, then per repetition: change one note, save (timed), `cp` the file (timed), and the whole
// session compressed again and written (timed: the save before raw copies).
Figures run(const wb::WorkbookEnv& env, const fs::path& book,
            const std::optional<std::string>& password, int reps) {
  Figures f;
  const std::string session = must(wb::vorn_open_workbook(env, book.string(), password), "open");
  auto docs = must(wb::vorn_list_workbook_documents(env, session), "list");
  std::optional<std::string> mtime = wb::file_mtime_text(book);
  const fs::path copy = book.parent_path() / "copy.vorn";
  const fs::path repacked = book.parent_path() / "repacked.vorn";
  for (int r = 0; r < reps; ++r) {
    vorn::DocumentPayload p;
    p.markdown = "# Changed " + std::to_string(r) + "\n";
    must(wb::vorn_update_workbook_document(env, session, docs[0].id, p), "edit");
    f.save.push_back(time_secs([&] {
      auto saved = must(wb::vorn_save_workbook(env, session, book.string(), mtime), "save");
      mtime = saved.new_mtime;
    }));
    fs::remove(copy);
    f.cp.push_back(
        time_command("cp " + shell_quote(book.string()) + " " + shell_quote(copy.string())));
    fs::remove(copy);
    // The floor of a durable write: the copy flushed to the disk, as the save's atomic write is.
    f.cp_sync.push_back(time_command("cp " + shell_quote(book.string()) + " " +
                                     shell_quote(copy.string()) + " && sync " +
                                     shell_quote(copy.string())));
    f.repack.push_back(time_secs([&] {
      auto bytes = must(wb::pack_session_folder(session, password), "pack");
      must(vorn::write_file_atomic(repacked, bytes), "write");
    }));
  }
  fs::remove(copy);
  fs::remove(repacked);
  wb::vorn_close_workbook(env, session);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const int reps = vorn::bench::reps_arg(argc, argv, 3);
  const fs::path work = vorn::bench::string_arg(
      argc, argv, "dir", (fs::temp_directory_path() / "vorn-bench-big").string());
  const std::string sizes_text = vorn::bench::string_arg(argc, argv, "sizes", "13,128,1024");
  fs::remove_all(work);
  fs::create_directories(work);
  wb::WorkbookEnv env;
  env.submit_update = [](const fs::path&, const std::string&, const vorn::DocumentPayload&,
                         const std::string&) { return vorn::Status{}; };
  std::vector<int> sizes;
  for (std::size_t at = 0; at < sizes_text.size();) {
    std::size_t end = sizes_text.find(',', at);
    if (end == std::string::npos) end = sizes_text.size();
    sizes.push_back(std::stoi(sizes_text.substr(at, end - at)));
    at = end + 1;
  }
  std::printf("save after one note changed; medians of %d repetitions\n\n", reps);
  std::printf("%-10s %-10s %11s %11s %8s %11s %10s %14s %9s\n", "size", "file", "save", "cp",
              "save/cp", "cp+sync", "save/that", "all compressed", "enc/plain");
  for (int mb : sizes) {
    const auto load = vorn::read_file("/proc/loadavg");
    std::printf("load average %s", load ? load->c_str() : "?\n");
    const fs::path plain = make_book(env, work, mb);
    const fs::path encrypted = work / ("enc-" + std::to_string(mb) + ".vorn");
    fs::copy_file(plain, encrypted);
    must(wb::vorn_encrypt_workbook(encrypted.string(), kPassword), "encrypt");
    // Plain and encrypted take turns, so that a change of the machine's load between them does
    // not pass for the cost of encryption.
    Figures p, e;
    for (int r = 0; r < reps; ++r) {
      auto a = run(env, plain, std::nullopt, 1);
      auto b = run(env, encrypted, std::string(kPassword), 1);
      for (auto [to, from] : {std::pair{&p, &a}, {&e, &b}}) {
        to->save.insert(to->save.end(), from->save.begin(), from->save.end());
        to->cp.insert(to->cp.end(), from->cp.begin(), from->cp.end());
        to->repack.insert(to->repack.end(), from->repack.begin(), from->repack.end());
        to->cp_sync.insert(to->cp_sync.end(), from->cp_sync.begin(), from->cp_sync.end());
      }
    }
    const double file_mb = fs::file_size(plain) / 1e6;
    for (auto [label, f] : {std::pair{"plain", &p}, {"encrypted", &e}}) {
      std::printf(
          "%-10s %-10s %8.0f ms %8.0f ms %7.2fx %8.0f ms %9.2fx %11.0f ms %8s\n",
          (std::to_string(static_cast<int>(file_mb)) + " MB").c_str(), label, median(f->save) * 1e3,
          median(f->cp) * 1e3, median(f->save) / median(f->cp), median(f->cp_sync) * 1e3,
          median(f->save) / median(f->cp_sync), median(f->repack) * 1e3,
          f == &e ? (std::to_string(static_cast<int>((median(e.save) / median(p.save) - 1) * 100)) +
                     "%")
                        .c_str()
                  : "");
    }
    fs::remove(plain);
    fs::remove(encrypted);
  }
  std::printf(
      "\ngoals: save within 2x cp at 1 GB; encryption adds at most 15%% at 13 and 128 MB\n");
  fs::remove_all(work);
  return 0;
}
