// Saving and opening a large workbook (300 documents, 100 MB of attachments), plain and
// encrypted, against 7-Zip packing and unpacking the same session folder in the same run;
// prints medians and ratios.
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "app/workbook/internal.h"  // FileBytes: the read that open does
#include "app/workbook/workbook.h"
#include "bench/bench_timing.h"
#include "core/files.h"
#include "core/records.h"

namespace {

namespace fs = std::filesystem;
using vorn::bench::median;
using vorn::bench::shell_quote;
using vorn::bench::time_command;
using vorn::bench::time_secs;
namespace wb = vorn::workbook;

constexpr int kNotes = 200;
constexpr int kLists = 100;
// The three counts and the image size fix the workload: 200 x 2 = 400 image files, plus 100 lists
// whose rows compress well, so the images make up nearly the whole file.
constexpr int kImagesPerNote = 2;
constexpr std::size_t kImageBytes = 250'000;  // 200 x 2 x 250 kB = 100 MB
constexpr const char* kPassword = "bench-Pass-1234";

// Unwraps a result, or prints which step failed and ends the process with code 1. std::exit skips
// the destructors of main's locals and the final cleanup, so a failed run leaves its work folder
// behind until the next run with the same folder deletes it.
template <typename T>
T must(vorn::Result<T> r, const char* what) {
  if (!r) {
    std::fprintf(stderr, "%s failed: %s\n", what, r.error().message.c_str());
    std::exit(1);
  }
  return std::move(*r);
}

// The same for calls that return no value, only success or an error.
void must(const vorn::Status& s, const char* what) {
  if (!s) {
    std::fprintf(stderr, "%s failed: %s\n", what, s.error().message.c_str());
    std::exit(1);
  }
}

// An environment whose callbacks do next to nothing, so the timings cover the workbook code and
// not an application behind it. New documents start with a heading made from their title, and
// submit_update reports success at once.
wb::WorkbookEnv make_env() {
  wb::WorkbookEnv env;
  env.diag = [](std::string_view, std::string_view) {};
  env.default_payload = [](vorn::ItemKind, const std::string& title) {
    vorn::DocumentPayload p;
    p.markdown = "# " + title + "\n";
    return p;
  };
  env.sweep_note_assets = [](const fs::path&, std::string_view) {};
  env.submit_update = [](const fs::path&, const std::string&, const vorn::DocumentPayload&,
                         const std::string&) { return vorn::Status{}; };
  env.emit = [](std::string_view, const vorn::OrderedJson&) {};
  return env;
}

// Fills a new session with the documents and their attachments (random, incompressible bytes).
void fill_session(const wb::WorkbookEnv& env, const std::string& session) {
  // A fixed seed gives the same image bytes on each run, so runs can be compared.
  std::mt19937_64 rng(42);
  std::string image(kImageBytes, '\0');
  for (int n = 0; n < kNotes; ++n) {
    auto item =
        must(wb::vorn_create_workbook_document(env, session, "note", "Note " + std::to_string(n)),
             "create note");
    vorn::DocumentPayload p;
    p.markdown = "# Note " + std::to_string(n) + "\n\nSome text.\n";
    const fs::path assets = fs::path(session) / item.id / "assets";
    // The folder has to exist first, since an ofstream creates the file but no folders.
    fs::create_directories(assets);
    for (int k = 0; k < kImagesPerNote; ++k) {
      // Each draw fills 8 bytes: 250,000 bytes take 31,250 draws, the last at offset 249,992. The
      // min matters once kImageBytes is no multiple of 8, where it keeps the last copy inside the
      // buffer.
      for (std::size_t i = 0; i < image.size(); i += 8) {
        const std::uint64_t v = rng();
        std::memcpy(image.data() + i, &v, std::min<std::size_t>(8, image.size() - i));
      }
      const std::string name = "image-" + std::to_string(k) + ".png";
      // The temporary stream closes at the end of this statement, so the image is fully handed to
      // the system before the note that links to it is updated.
      std::ofstream(assets / name, std::ios::binary) << image;
      p.markdown += "![image](assets/" + name + ")\n";
    }
    must(wb::vorn_update_workbook_document(env, session, item.id, p), "update note");
  }
  for (int n = 0; n < kLists; ++n) {
    auto item =
        must(wb::vorn_create_workbook_document(env, session, "list", "List " + std::to_string(n)),
             "create list");
    vorn::DocumentPayload p;
    p.markdown = "# List " + std::to_string(n) + "\n";
    // Rows r0 to r99; every third is done, counting from r0, which makes 34 of the 100.
    for (int i = 0; i < 100; ++i) {
      p.rows.push_back(vorn::Json{{"id", "r" + std::to_string(i)},
                                  {"title", "Row " + std::to_string(i)},
                                  {"done", i % 3 == 0}});
    }
    must(wb::vorn_update_workbook_document(env, session, item.id, p), "update list");
  }
}

// Timings in seconds, one element per repetition in each vector.
struct Figures {
  std::vector<double> open, save, zip_a, zip_x;
  // Where the time goes: reading the file, hashing it, unpacking it, packing the session, and
  // 7-Zip packing on one thread.
  std::vector<double> read, hash, extract, pack, zip_a_one_thread;
};

// Adds the timings of one run to the collected ones. The loop variables are copies of pointers, so
// the insert reaches the vectors of `to` itself. A vector added to Figures needs a pair here too,
// or main would take the median of an empty one.
void append(Figures& to, const Figures& from) {
  for (auto [a, b] : {std::pair{&to.open, &from.open},
                      {&to.save, &from.save},
                      {&to.zip_a, &from.zip_a},
                      {&to.zip_x, &from.zip_x},
                      {&to.read, &from.read},
                      {&to.hash, &from.hash},
                      {&to.extract, &from.extract},
                      {&to.pack, &from.pack},
                      {&to.zip_a_one_thread, &from.zip_a_one_thread}}) {
    a->insert(a->end(), b->begin(), b->end());
  }
}

// One cycle per repetition: open (timed), save (timed), 7z a and 7z x of the session folder
// (timed), close.
Figures run_cycles(const wb::WorkbookEnv& env, const fs::path& work, const fs::path& book,
                   const std::optional<std::string>& password, int reps) {
  Figures f;
  // Packing has to name the cipher, while unpacking needs only the password. Both stay empty for
  // the plain workbook.
  const std::string pass_opt = password ? " -mem=AES256 -p" + shell_quote(*password) : "";
  const std::string xpass_opt = password ? " -p" + shell_quote(*password) : "";
  const fs::path peer_zip = work / "peer.zip";
  const fs::path peer_out = work / "peer-out";
  // Handed to each save and then renewed from its result, so the next repetition passes the time
  // of the file that the last save wrote.
  std::optional<std::string> mtime = wb::file_mtime_text(book);
  for (int r = 0; r < reps; ++r) {
    std::string session;
    f.open.push_back(time_secs(
        [&] { session = must(wb::vorn_open_workbook(env, book.string(), password), "open"); }));
    // The optional lets the read be built inside the timed lambda yet outlive it: hashing and
    // unpacking both use these bytes, and must come before the reset below.
    std::optional<wb::FileBytes> file;
    f.read.push_back(time_secs([&] { file.emplace(must(wb::FileBytes::read(book), "read")); }));
    const std::string_view bytes = file->view();
    f.hash.push_back(time_secs([&] {
      // volatile keeps the compiler from dropping a hash that nothing reads.
      volatile auto hash = wb::workbook_content_hash(bytes);
      (void)hash;
    }));
    {
      // The folder is removed after the timing: its removal is no part of opening.
      std::optional<vorn::platform::TempDir> unpacked;
      f.extract.push_back(time_secs(
          [&] { unpacked.emplace(must(wb::extract_to_temp_dir(bytes, password), "extract")); }));
    }
    file.reset();
    // The packed bytes are a temporary inside the lambda, so the figure includes freeing them.
    f.pack.push_back(time_secs([&] {
      volatile auto packed = must(wb::pack_session_folder(session, password), "pack").size();
      (void)packed;
    }));
    // Writes back over the opened workbook, with the session unedited since it was opened; the
    // next cycle opens this result.
    f.save.push_back(time_secs([&] {
      auto saved = must(wb::vorn_save_workbook(env, session, book.string(), mtime), "save");
      if (saved.status != wb::WorkbookSaveResult::Status::kSaved) {
        std::fprintf(stderr, "save staged a conflict\n");
        std::exit(1);
      }
      mtime = saved.new_mtime;
    }));
    // 7z a updates an archive that already exists, so the old one has to go, or an update would be
    // timed instead of a fresh pack.
    fs::remove(peer_zip);
    f.zip_a.push_back(time_command("cd " + shell_quote(session) + " && 7z a -tzip -mx=6" +
                                   pass_opt + " " + shell_quote(peer_zip.string()) +
                                   " . > /dev/null"));
    // Emptied outside the timing, so that 7-Zip writes new files each time instead of overwriting
    // old ones.
    fs::remove_all(peer_out);
    f.zip_x.push_back(time_command("7z x -y" + xpass_opt + " -o" + shell_quote(peer_out.string()) +
                                   " " + shell_quote(peer_zip.string()) + " > /dev/null"));
    fs::remove(peer_zip);
    f.zip_a_one_thread.push_back(time_command("cd " + shell_quote(session) +
                                              " && 7z a -tzip -mx=6 -mmt=1" + pass_opt + " " +
                                              shell_quote(peer_zip.string()) + " . > /dev/null"));
    // Comes last because both packing commands read the session folder.
    wb::vorn_close_workbook(env, session);
  }
  fs::remove(peer_zip);
  fs::remove_all(peer_out);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const int reps = vorn::bench::reps_arg(argc, argv, 3);
  const fs::path work = vorn::bench::string_arg(
      argc, argv, "dir", (fs::temp_directory_path() / "vorn-bench-workbook").string());
  // Whatever --dir names is deleted here with all its contents, and again at the end, so it must
  // be a folder kept for this bench.
  fs::remove_all(work);
  fs::create_directories(work);
  const wb::WorkbookEnv env = make_env();

  const fs::path plain = work / "plain.vorn";
  const fs::path encrypted = work / "encrypted.vorn";
  must(wb::vorn_create_workbook(plain.string(), "Bench"), "create workbook");
  {
    const std::string session = must(wb::vorn_open_workbook(env, plain.string(), {}), "open");
    fill_session(env, session);
    must(wb::vorn_save_workbook(env, session, plain.string(), std::nullopt), "first save");
    wb::vorn_close_workbook(env, session);
  }
  // Both workbooks come from the same save, so they differ only by the encryption applied next.
  fs::copy_file(plain, encrypted);
  must(wb::vorn_encrypt_workbook(encrypted.string(), kPassword), "encrypt");
  std::printf(
      "workbook: %d notes with %d x %zu-byte images each, %d lists; file %.1f MB; "
      "repetitions: %d\n",
      kNotes, kImagesPerNote, kImageBytes, kLists, fs::file_size(plain) / 1e6, reps);

  // Plain and encrypted cycles take turns, so that a change in the machine's load between them
  // does not pass for the cost of encryption.
  Figures p, e;
  // Each call runs a single cycle, so with 3 repetitions the order is plain, encrypted, three
  // times over, and each vector ends up with 3 values.
  for (int r = 0; r < reps; ++r) {
    append(p, run_cycles(env, work, plain, std::nullopt, 1));
    append(e, run_cycles(env, work, encrypted, std::string(kPassword), 1));
  }

  std::printf("\n%-44s %13s %13s %9s\n", "path (medians)", "ours", "7-Zip", "ratio");
  vorn::bench::print_row("open, plain (7z x)", median(p.open), median(p.zip_x));
  vorn::bench::print_row("save, plain (7z a -tzip -mx=6)", median(p.save), median(p.zip_a));
  vorn::bench::print_row("open, encrypted (7z x -p)", median(e.open), median(e.zip_x));
  vorn::bench::print_row("save, encrypted (7z a -mem=AES256)", median(e.save), median(e.zip_a));
  std::printf("\n%-44s %10s %13s\n", "encryption overhead", "ours", "7-Zip");
  // Each tool is compared with itself: medians of 1.15 s encrypted and 1.00 s plain print as
  // 15.0%. A negative figure means that the encrypted run was faster.
  std::printf("%-44s %9.1f%% %12.1f%%\n", "open: encrypted / plain - 1",
              (median(e.open) / median(p.open) - 1) * 100,
              (median(e.zip_x) / median(p.zip_x) - 1) * 100);
  std::printf("%-44s %9.1f%% %12.1f%%\n", "save: encrypted / plain - 1",
              (median(e.save) / median(p.save) - 1) * 100,
              (median(e.zip_a) / median(p.zip_a) - 1) * 100);
  std::printf("\n%-44s %13s %13s\n", "breakdown (medians)", "plain", "encrypted");
  auto row = [](const char* what, const std::vector<double>& a, const std::vector<double>& b) {
    std::printf("%-44s %10.1f ms %10.1f ms\n", what, median(a) * 1e3, median(b) * 1e3);
  };
  row("open: FileBytes::read of the workbook", p.read, e.read);
  row("open: workbook_content_hash (FNV-1a)", p.hash, e.hash);
  row("open: extract_to_temp_dir", p.extract, e.extract);
  row("save: pack_session_folder (in memory)", p.pack, e.pack);
  row("peer: 7z a -tzip -mx=6 -mmt=1", p.zip_a_one_thread, e.zip_a_one_thread);
  // The goals are printed for the reader only; missing them does not change the exit code.
  std::printf(
      "\ngoals: open at most 1.20x, save at most 1.50x 7-Zip; encryption adds at most 15%%\n");
  fs::remove_all(work);
  return 0;
}
