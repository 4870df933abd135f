// Remote open and save of a 20 MB workbook of 200 documents through the fake Graph server on
// loopback, against the local open and save of the same workbook in the same run, and against
// the bare transfer of its bytes through the same storage operator (the floor a remote open or
// save cannot go below). Goal: remote minus local at most 1.1x the transfer.
//
//   remote_workbook_bench [--reps=7]
//
// The fakes run in this process (no added latency); the sign-in goes through the fake identity
// platform once, so the measured calls find a warm access token, as they do in the program.
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>

#include "app/remote/remote.h"
#include "app/workbook/workbook.h"
#include "bench/bench_timing.h"
#include "services/sharepoint/sharepoint.h"
#include "tests/fakes/graph/fake_graph.h"
#include "tests/fakes/identity/fake_identity.h"

namespace {

namespace fs = std::filesystem;
namespace wb = vorn::workbook;
using vorn::bench::median;
using vorn::bench::time_secs;

constexpr int kDocuments = 200;
constexpr std::size_t kNoteBytes = 135'000;  // 200 x 135 kB: a container of about 20 MB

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

wb::WorkbookEnv make_env() {
  wb::WorkbookEnv env;
  env.submit_update = [](const fs::path&, const std::string&, const vorn::DocumentPayload&,
                         const std::string&) { return vorn::Status{}; };
  return env;
}

// Text that does not compress: letters drawn at random, in lines.
std::string note_text(std::mt19937_64& rng, int n) {
  std::string out = "# Note " + std::to_string(n) + "\n\n";
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  while (out.size() < kNoteBytes) {
    for (int i = 0; i < 79; ++i) out += kLetters[rng() % 62];
    out += '\n';
  }
  return out;
}

// Plays the browser of the sign-in: the authorize URL, then its redirect.
vorn::Status follow_authorize(const std::string& url) {
  std::thread([url] {
    vorn::net::Client client;
    vorn::net::Request first;
    first.url = url;
    auto answer = client.send(std::move(first));
    if (!answer || answer->status != 302) return;
    vorn::net::Request second;
    second.url = std::string(*answer->headers.get("Location"));
    (void)client.send(std::move(second));
  }).detach();
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  const int reps = vorn::bench::reps_arg(argc, argv, 7);
  vorn::fakes::FakeGraph graph;
  vorn::fakes::FakeIdentity::Options identity_options;
  identity_options.on_access_token = [&](const std::string& token, std::chrono::seconds life) {
    graph.accept_token(token, life);
  };
  vorn::fakes::FakeIdentity identity(identity_options);
  setenv(vorn::sharepoint::kGraphRootVariable, graph.graph_root().c_str(), 1);
  setenv(vorn::sharepoint::kIdentityBaseVariable, identity.base().c_str(), 1);

  const fs::path work = fs::temp_directory_path() / ("vorn-remote-bench-" + std::to_string(getpid()));
  fs::create_directories(work);
  const std::string app = (work / "app").string();
  const std::string local = (work / "Big.vorn").string();
  const wb::WorkbookEnv env = make_env();

  vorn::remote::RemoteEnv remote_env;
  remote_env.credentials = std::make_shared<vorn::platform::MemoryCredentialStore>();
  remote_env.open_browser = follow_authorize;
  vorn::remote::RemoteContext ctx(remote_env);
  must(vorn::remote::vorn_sharepoint_set_config(app, identity.client_id(), std::string("contoso")),
       "configuration");
  must(vorn::remote::vorn_sharepoint_sign_in(ctx, app), "sign-in");
  const vorn::RemoteLibraryInfo library{"", "sharepoint", {{"folder_url", graph.folder_url()}}};

  // The workbook: 200 notes of 100 kB, made once, saved locally and put on the fake.
  must(wb::vorn_create_workbook(local, "Big"), "create workbook");
  {
    const std::string session = must(wb::vorn_open_workbook(env, local, std::nullopt), "open");
    std::mt19937_64 rng(7);
    for (int n = 0; n < kDocuments; ++n) {
      auto item = must(wb::vorn_create_workbook_document(env, session, "note",
                                                         "Note " + std::to_string(n)),
                       "create note");
      vorn::DocumentPayload p;
      p.markdown = note_text(rng, n);
      must(wb::vorn_update_workbook_document(env, session, item.id, p), "update note");
    }
    must(wb::vorn_save_workbook(env, session, local, std::nullopt), "save");
    wb::vorn_close_workbook(env, session);
  }
  const std::string bytes = must(vorn::read_file(local), "read workbook");
  graph.put_file("Big.vorn", bytes);
  auto op = must(vorn::remote::open_remote_operator(ctx, app, library), "operator");

  std::vector<double> local_open, local_save, remote_open, remote_save, download, upload;
  for (int r = 0; r < reps; ++r) {
    // Local: open, change one note, save over the file.
    std::string session;
    local_open.push_back(time_secs([&] { session = must(wb::vorn_open_workbook(env, local, std::nullopt), "local open"); }));
    auto docs = must(wb::vorn_list_workbook_documents(env, session), "list");
    vorn::DocumentPayload p = docs[r % docs.size()].document;
    p.markdown += "\nlocal edit " + std::to_string(r) + "\n";
    must(wb::vorn_update_workbook_document(env, session, docs[r % docs.size()].id, p), "edit");
    const std::string mtime = wb::file_mtime_text(local);
    local_save.push_back(time_secs([&] { must(wb::vorn_save_workbook(env, session, local, mtime), "local save"); }));
    wb::vorn_close_workbook(env, session);

    // Remote: the same steps through the remote commands.
    remote_open.push_back(time_secs([&] {
      session = must(vorn::remote::vorn_remote_open_workbook(ctx, app, library, "Big.vorn", std::nullopt),
                     "remote open");
    }));
    docs = must(wb::vorn_list_workbook_documents(env, session), "list");
    p = docs[r % docs.size()].document;
    p.markdown += "\nremote edit " + std::to_string(r) + "\n";
    must(wb::vorn_update_workbook_document(env, session, docs[r % docs.size()].id, p), "edit");
    remote_save.push_back(time_secs([&] {
      auto saved = must(vorn::remote::vorn_remote_save_workbook(ctx, env, session), "remote save");
      if (saved.conflict_staged) {
        std::fprintf(stderr, "remote save staged a conflict\n");
        std::exit(1);
      }
    }));
    wb::vorn_close_workbook(env, session);

    // The floor: the bytes alone through the same operator.
    std::string got;
    download.push_back(time_secs([&] { got = op.read("Big.vorn").value().to_string(); }));
    upload.push_back(time_secs([&] { (void)op.write("Transfer.vorn", vorn::storage::Buffer(got)).value(); }));
  }

  const double mb = static_cast<double>(bytes.size()) / 1e6;
  std::printf("remote_workbook_bench: %d documents, %.1f MB container, medians of %d runs\n",
              kDocuments, mb, reps);
  auto line = [](const char* what, double local_s, double remote_s, double transfer_s) {
    const double overhead = remote_s - local_s;
    std::printf("%-5s local %7.1f ms  remote %7.1f ms  remote - local %7.1f ms  transfer %6.1f ms  "
                "(remote - local) / transfer %5.2fx  %s\n",
                what, local_s * 1e3, remote_s * 1e3, overhead * 1e3, transfer_s * 1e3,
                overhead / transfer_s, overhead <= 1.1 * transfer_s ? "met" : "MISSED");
  };
  line("open", median(local_open), median(remote_open), median(download));
  line("save", median(local_save), median(remote_save), median(upload));
  std::printf("goal: overhead/transfer at most 1.10x\n");
  fs::remove_all(work);
  return 0;
}
