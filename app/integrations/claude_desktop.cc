// The connector bundle for the AI desktop client: packs `vorn_mcp`, its manifest and icon into
// vorn.mcpb, opens the client's link, reports whether the client holds the connector, and shows
// the bundle in the file manager. The client's own files are only read.
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fstream>
#include <system_error>

#include "app/integrations/internal.h"
#include "app/platform/known_folders.h"
#include "app/platform/opener.h"
#include "core/files.h"
#include "core/text.h"

// The icon image, compiled into the program (connector_icon.cc).
extern "C" const unsigned char vorn_connector_icon[];
// Marks the position just past the image's last byte. Only its address is used: the install
// command subtracts the start from it to get the size.
extern "C" const unsigned char vorn_connector_icon_end[];

namespace vorn::integrations {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBundleFolder = "Claude Desktop";
constexpr std::string_view kBundleFile = "vorn.mcpb";
// Lies in the same folder as the finished bundle, so the final rename stays within one file system
// and can replace the old file in one step.
constexpr std::string_view kBundleTempFile = "vorn.mcpb.tmp";
constexpr std::string_view kClientFolder = "Claude";
constexpr std::string_view kInstallationRecords = "extensions-installations.json";
constexpr std::string_view kExtensionsFolder = "Claude Extensions";
// The external interface's port: the connector always talks to this one.
constexpr int kInterfacePort = 39847;
// Only links of the client's own scheme are opened.
constexpr std::string_view kClientLink = "claude://";

// For text shown to the user. Bytes that are not valid UTF-8 are replaced, so the result must not
// be used to open the file.
std::string path_text(const fs::path& path) { return utf8_lossy(path.native()); }

// The error_code overload keeps this from throwing; a path that cannot be examined counts as not
// being a file.
bool regular_file_at(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool directory_at(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// A missing, unreadable or malformed file all give nullopt, so a damaged file of the client is
// skipped and does not make the status fail.
std::optional<Json> read_json_file(const fs::path& path) {
  auto text = read_file(path);
  if (!text) return std::nullopt;
  auto value = parse_json(*text);
  if (!value) return std::nullopt;
  return std::move(value).value();
}

// A JSON value's objects in depth-first order (an object before its members, members in key
// order); the first one `test` accepts.
template <class Test>
const Json* first_object(const Json& value, const Test& test) {
  // The returned pointer points into `value`, which must outlive it. An outer object wins over
  // those nested in it, and nullptr means that no object passed the test.
  if (value.is_object()) {
    if (test(value)) return &value;
    for (const auto& [key, member] : value.items()) {
      if (const Json* found = first_object(member, test)) return found;
    }
  } else if (value.is_array()) {
    for (const Json& element : value) {
      if (const Json* found = first_object(element, test)) return found;
    }
  }
  return nullptr;
}

std::string os_text(int code) { return os_error_text(code); }

// The archive's bytes: manifest, icon and connector program, each deflated at level 6.
Result<std::string> pack_bundle(const std::string& manifest, std::string_view icon,
                                const std::string& server) {
  // Builds the archive in memory through libzip. Each early return has to release exactly what is
  // held at that point, and ownership changes several times along the way.
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (buffer == nullptr) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return make_error(text);
  }
  // On success the archive takes over the buffer source. On failure it still belongs to this
  // function, which is why the branch below frees it.
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (archive == nullptr) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    zip_source_free(buffer);
    return make_error(text);
  }
  zip_error_fini(&error);
  // The archive is read back from the buffer once it is closed.
  zip_source_keep(buffer);
  // The message is copied first because its memory belongs to the archive and goes away with
  // zip_discard. The last call then drops the extra reference taken by zip_source_keep. Usable
  // only while the archive is still open.
  auto archive_error = [&] {
    std::string text = zip_strerror(archive);
    zip_discard(archive);
    zip_source_free(buffer);
    return make_error(text);
  };
  const std::time_t now = std::time(nullptr);
  struct Entry {
    const char* name;
    // A view that libzip reads later, without a copy of its own, so the manifest, icon and program
    // must stay alive until zip_close has finished.
    std::string_view data;
    zip_uint32_t mode;
  };
  // The names must agree with the manifest, which points to "icon.png" and to the program below
  // "server/". The modes are those of regular files; only the program gets the execute bits,
  // without which the client could not start it after unpacking.
  const Entry entries[] = {
      {"manifest.json", manifest, 0100644},
      {"icon.png", icon, 0100644},
      {"server/vorn_mcp", server, 0100755},
  };
  for (const Entry& e : entries) {
    zip_source_t* data = zip_source_buffer(archive, e.data.data(), e.data.size(), 0);
    if (data == nullptr) return archive_error();
    // From here the archive owns `data` if the call succeeds. If it fails, the source is still
    // ours and must be freed.
    const zip_int64_t index = zip_file_add(archive, e.name, data, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(data);
      return archive_error();
    }
    const auto i = static_cast<zip_uint64_t>(index);
    // The Unix mode belongs in the upper 16 bits of the external attributes: 0100755 is 0x81ED, so
    // the stored value is 0x81ED0000.
    if (zip_set_file_compression(archive, i, ZIP_CM_DEFLATE, 6) < 0 ||
        zip_file_set_external_attributes(archive, i, 0, ZIP_OPSYS_UNIX, e.mode << 16) < 0 ||
        zip_file_set_mtime(archive, i, now, 0) < 0) {
      return archive_error();
    }
  }
  // The entries are read and compressed here, not when they were added. Success also frees the
  // archive, so from now on only the buffer is left to release; after a failure the archive still
  // exists and has to be discarded.
  if (zip_close(archive) < 0) return archive_error();

  std::string bytes;
  zip_stat_t st;
  if (zip_source_stat(buffer, &st) < 0 || zip_source_open(buffer) < 0) {
    std::string text = zip_error_strerror(zip_source_error(buffer));
    zip_source_free(buffer);
    return make_error(text);
  }
  bytes.resize(static_cast<std::size_t>(st.size));
  const zip_int64_t got = zip_source_read(buffer, bytes.data(), bytes.size());
  zip_source_close(buffer);
  zip_source_free(buffer);
  // A short read counts as a failure, so a truncated archive is never returned.
  if (got < 0 || static_cast<std::size_t>(got) != bytes.size())
    return make_error("Could not read the packed bundle");
  return bytes;
}

// A file descriptor that closes itself.
class FileHandle {
 public:
  explicit FileHandle(int fd) : fd_(fd) {}
  ~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Copying is ruled out because two handles with the same descriptor would close it twice.
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  int get() const { return fd_; }
  // Hands the descriptor to the caller and leaves -1 behind, so the destructor does nothing.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

Status write_all(int fd, std::string_view bytes) {
  // A write may take fewer bytes than offered: if 4 of 10 are accepted, the next round offers the
  // remaining 6. An interruption by a signal is simply tried again.
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error(os_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

ClaudeDesktopEnv ClaudeDesktopEnv::from_system() {
  ClaudeDesktopEnv env;
  env.paths = SettingsPaths::from_system();
  env.config_dir = platform::config_dir();
  // Both actions are replaceable functions and may be left empty; the commands below check for
  // that before calling them.
  env.open_link = [](const std::string& url) { return platform::open_with_xdg_open(url); };
  env.reveal = [](const fs::path& file) { return platform::reveal_in_file_manager(file); };
  return env;
}

std::string bundle_manifest_text(std::string_view library_id) {
  const std::string entry_point = fmt::format("server/{}", kConnectorProgram);
  // Two values here are read back by the status: the name "vorn" identifies the connector in
  // find_named_object, and VORN_LIBRARY_ID below "env" is what find_library_id_env looks up.
  // Renaming either here alone would make an installed connector go unrecognised. The doubled
  // braces in the command are fmt escapes, so the text starts with a literal ${__dirname}, which
  // the client fills in.
  const Json manifest = {
      {"author", {{"name", "Tramwell"}}},
      {"compatibility", {{"claude_desktop", ">=1.0.0"}, {"platforms", Json::array({"linux"})}}},
      {"description",
       "Read the notes and lists in one Vorn library and propose changes for review in Vorn."},
      {"display_name", "Vorn"},
      {"icon", "icon.png"},
      {"long_description",
       "Gives Claude tools over one Vorn library: list and read documents, read a list's schema "
       "and views, propose row and document changes (staged for your review in Vorn, never "
       "applied directly), and add row comments. Vorn must be running."},
      {"manifest_version", "0.3"},
      {"name", "vorn"},
      {"server",
       {{"entry_point", entry_point},
        {"mcp_config",
         {{"args", Json::array()},
          {"command", fmt::format("${{__dirname}}/{}", entry_point)},
          {"env",
           {{"VORN_BASE_URL", fmt::format("http://127.0.0.1:{}", kInterfacePort)},
            {"VORN_LIBRARY_ID", std::string(library_id)}}}}},
        {"type", "binary"}}},
      {"version", "0.5.0"},
  };
  return to_pretty(manifest);
}

fs::path claude_bundle_path(const ClaudeDesktopEnv& env) {
  auto app_dir = vorn_get_app_dir(env.paths);
  fs::path folder;
  // Falls back to the temporary folder when the app directory cannot be read, is not set or is
  // empty, so a path can always be given. The install command rules out these cases itself before
  // it writes.
  if (app_dir && *app_dir && !(*app_dir)->empty()) {
    folder = fs::path(**app_dir);
  } else {
    std::error_code ec;
    folder = fs::temp_directory_path(ec);
    if (ec) folder = "/tmp";
  }
  return folder / kBundleFolder / kBundleFile;
}

Result<fs::path> connector_server_path(const ClaudeDesktopEnv& env) {
  fs::path folder;
  if (env.program_dir) {
    folder = *env.program_dir;
  } else {
    std::error_code ec;
    // On Linux this link leads to the running executable, so the connector is expected beside it.
    // The path is only put together here; whether a file exists there is for the caller to check.
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return make_error(fs_error_text(ec));
    folder = program.parent_path();
  }
  if (folder.empty()) return make_error("Could not locate the Vorn executable's folder");
  return folder / kConnectorProgram;
}

const Json* find_named_object(const Json& value) {
  return first_object(value, [](const Json& object) {
    // The type is tested before get_ref, which throws on a value that is not a string.
    auto name = object.find("name");
    return name != object.end() && name->is_string() &&
           name->get_ref<const std::string&>() == "vorn";
  });
}

std::optional<std::string> find_library_id_env(const Json& value) {
  // Searches at any depth, so it does not matter how far down the client keeps the "env" object.
  const Json* found = first_object(value, [](const Json& object) {
    auto env = object.find("env");
    if (env == object.end() || !env->is_object()) return false;
    auto id = env->find("VORN_LIBRARY_ID");
    return id != env->end() && id->is_string();
  });
  if (found == nullptr) return std::nullopt;
  // These lookups rely on the test above having found both keys; indexing a const JSON object with
  // a missing key is undefined.
  return (*found)["env"]["VORN_LIBRARY_ID"].get<std::string>();
}

// Fails only when the connector's own path cannot be worked out. Everything about the client is
// best effort: whatever cannot be read leaves its field at the default.
Result<ClaudeDesktopStatus> vorn_claude_desktop_status(const ClaudeDesktopEnv& env) {
  auto server = connector_server_path(env);
  if (!server) return std::move(server).error();
  ClaudeDesktopStatus status;
  status.serverPath = path_text(*server);
  const fs::path bundle = claude_bundle_path(env);
  status.bundlePath = path_text(bundle);

  if (env.config_dir) {
    const fs::path client = *env.config_dir / kClientFolder;
    std::vector<Json> candidates;
    // The installation records go in first, so they take precedence over the manifests in the
    // extension folders.
    if (auto records = read_json_file(client / kInstallationRecords))
      candidates.push_back(*records);
    std::error_code ec;
    std::vector<fs::path> extensions;
    // A missing folder sets `ec`, and the loop then does not run at all.
    for (fs::directory_iterator it(client / kExtensionsFolder, ec), end; !ec && it != end;
         it.increment(ec)) {
      extensions.push_back(it->path());
    }
    // Directory order is unspecified; sorting makes the same connector win each time if several
    // match.
    std::sort(extensions.begin(), extensions.end());
    for (const fs::path& extension : extensions)
      if (auto manifest = read_json_file(extension / "manifest.json"))
        candidates.push_back(*manifest);
    for (const Json& candidate : candidates) {
      if (const Json* connector = find_named_object(candidate)) {
        status.installed = true;
        // Searched only within the matching connector, so another extension's settings are not
        // picked up. It can be empty although the connector is installed.
        status.installedLibraryId = find_library_id_env(*connector);
        break;
      }
    }
    status.claudeDetected = directory_at(client);
  }
  status.bundlePresent = regular_file_at(bundle);
  status.serverPresent = regular_file_at(*server);
  return status;
}

// Checks everything it can before touching the disk: the library id, the app directory, the
// library itself and the connector program. Only then is the bundle written to a temporary file
// and moved into place.
Result<ClaudeDesktopStatus> vorn_claude_desktop_install(const std::string& libraryId,
                                                        const ClaudeDesktopEnv& env) {
  const std::string id(trim_white_space(libraryId));
  if (id.empty()) return make_error("Choose a library to share with Claude Desktop");
  auto app_dir = vorn_get_app_dir(env.paths);
  if (!app_dir) return std::move(app_dir).error();
  if (!*app_dir || (*app_dir)->empty()) return make_error("Vorn app directory not configured");
  if (auto library = local_library_path(**app_dir, id); !library) return std::move(library).error();
  auto server = connector_server_path(env);
  if (!server) return std::move(server).error();
  if (!regular_file_at(*server)) {
    return make_error(fmt::format(
        "This build of Vorn does not include the MCP server ({} is missing)", path_text(*server)));
  }
  const fs::path bundle = claude_bundle_path(env);
  // Read before the temporary file is opened, so a failure here leaves nothing behind.
  auto program = read_file(*server);
  if (!program) {
    return make_error(fmt::format("Could not read the MCP server at {}: {}", path_text(*server),
                                  program.message()));
  }
  std::error_code ec;
  fs::create_directories(bundle.parent_path(), ec);
  if (ec) return make_error(fs_error_text(ec));
  const fs::path temp = bundle.parent_path() / kBundleTempFile;
  // O_TRUNC clears whatever an interrupted run left, O_NOFOLLOW refuses a symbolic link at this
  // name instead of writing to its target, and O_CLOEXEC keeps the descriptor out of programs
  // started meanwhile.
  FileHandle file(
      ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (file.get() < 0) return make_error(os_text(errno));

  const std::string_view icon(
      reinterpret_cast<const char*>(vorn_connector_icon),
      static_cast<std::size_t>(vorn_connector_icon_end - vorn_connector_icon));
  auto bytes = pack_bundle(bundle_manifest_text(id), icon, *program);
  if (!bytes) return std::move(bytes).error();
  VORN_TRY(write_all(file.get(), *bytes));
  // The data must reach the disk before the rename; otherwise a crash could leave the final name
  // pointing at an incomplete bundle.
  if (::fsync(file.get()) != 0) return make_error(os_text(errno));
  // Closed by hand because close can still report a write error, which the destructor would
  // ignore. release() comes first so that the descriptor is not closed a second time.
  if (::close(file.release()) != 0) return make_error(os_text(errno));
  VORN_TRY(rename_with_retry(temp, bundle));

  // The client offers the installation itself; not reaching it does not undo the bundle.
  if (env.open_link) (void)env.open_link(std::string(kClientLink));
  // Reads the state afresh. Packing the bundle does not mark the connector as installed; that
  // depends on the client's own files at this moment.
  return vorn_claude_desktop_status(env);
}

Status vorn_claude_desktop_reveal_bundle(const ClaudeDesktopEnv& env) {
  if (!env.reveal) return make_error("No file manager is available");
  // The path is passed on without checking that the bundle has been built.
  return env.reveal(claude_bundle_path(env));
}

}  // namespace vorn::integrations
