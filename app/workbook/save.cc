// Saving a session back into its workbook file and polling the file, with the two-stage test for
// outside changes (modification time, then content hash) and the conflict staging.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <system_error>
#include <thread>

#include "app/workbook/internal.h"
#include "app/workbook/workbook.h"
#include "fmt/format.h"

namespace vorn::workbook {

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t elapsed_ms(Clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

std::int64_t file_mtime_ms(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) return -1;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

std::string id_list(const std::vector<std::string>& ids) {
  std::string out = "[";
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i) out += ", ";
    out += "\"" + ids[i] + "\"";
  }
  return out + "]";
}

bool same_content(const LibraryItem& disk, const LibraryItem& session) {
  if (disk.kind == ItemKind::kNote) return disk.document.markdown == session.document.markdown;
  // Lists: the same rows at the same positions, compared as JSON objects.
  return disk.document.rows == session.document.rows;
}

}  // namespace

std::string file_mtime_text(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && st.st_mtim.tv_sec >= 0) {
    return std::to_string(st.st_mtim.tv_sec);
  }
  return unix_time_secs_string();
}

OrderedJson workbook_save_result_json(const WorkbookSaveResult& result) {
  OrderedJson out = OrderedJson::object();
  if (result.status == WorkbookSaveResult::Status::kSaved) {
    out["status"] = "saved";
  } else {
    out["status"] = "conflictStaged";
    out["conflictedDocIds"] = result.conflicted_doc_ids;
  }
  out["newMtime"] = result.new_mtime;
  if (!result.message.empty()) out["message"] = result.message;
  if (!result.taken_doc_ids.empty()) out["takenDocIds"] = result.taken_doc_ids;
  return out;
}

OrderedJson workbook_poll_result_json(const WorkbookPollResult& result) {
  OrderedJson out = OrderedJson::object();
  out["changed"] = result.changed;
  out["newMtime"] = result.new_mtime ? OrderedJson(*result.new_mtime) : OrderedJson(nullptr);
  out["conflictedDocIds"] = result.conflicted_doc_ids;
  if (!result.message.empty()) out["message"] = result.message;
  if (!result.taken_doc_ids.empty()) out["takenDocIds"] = result.taken_doc_ids;
  return out;
}

OrderedJson remote_workbook_save_result_json(const RemoteWorkbookSaveResult& result) {
  OrderedJson out = OrderedJson::object();
  out["status"] = result.conflict_staged ? "conflictStaged" : "saved";
  if (result.conflict_staged) out["conflictedDocIds"] = result.conflicted_doc_ids;
  if (!result.message.empty()) out["message"] = result.message;
  return out;
}

Result<std::vector<std::string>> stage_workbook_conflicts(const WorkbookEnv& env,
                                                          const std::string& session_key,
                                                          std::string_view disk_bytes) {
  return stage_workbook_conflicts(env, session_key, disk_bytes, {});
}

Result<std::vector<std::string>> stage_workbook_conflicts(const WorkbookEnv& env,
                                                          const std::string& session_key,
                                                          std::string_view disk_bytes,
                                                          const DocFilterFn& consider) {
  auto disk = extract_to_temp_dir(disk_bytes, session_password(session_key));
  if (!disk) return std::move(disk).error();
  auto session_docs = vorn_list_workbook_documents(env, session_key);
  if (!session_docs) return std::move(session_docs).error();
  auto disk_docs = vorn_list_workbook_documents(env, disk->path().string());
  if (!disk_docs) return std::move(disk_docs).error();

  std::vector<std::string> filed;
  for (const LibraryItem& d : *disk_docs) {
    const LibraryItem* s = nullptr;
    for (const auto& candidate : *session_docs) {
      if (candidate.id == d.id) {
        s = &candidate;
        break;
      }
    }
    if (!s || d.kind == ItemKind::kForm || (consider && !consider(d.id)) || same_content(d, *s))
      continue;
    if (!env.submit_update) return make_error("The review queue is unavailable");
    VORN_TRY(env.submit_update(session_key, d.id, d.document, "remote"));
    if (env.emit) {
      OrderedJson payload = OrderedJson::object();
      payload["docId"] = d.id;
      payload["contentDir"] = session_key;
      env.emit(kRemoteChangeEvent, payload);
    }
    filed.push_back(d.id);
  }
  return filed;
}

namespace {

// The file on disk against what the session last accounted for.
enum class DiskState {
  kUnchanged,  // the version the session knows
  kTouched,    // a new time over the bytes the session holds
  kChanged,    // another writer's content
};

struct DiskCheck {
  DiskState state = DiskState::kUnchanged;
  std::string disk_mtime;
  std::optional<FileBytes> bytes;     // read when the stamp alone could not tell
  std::optional<std::uint64_t> hash;  // of the bytes read
  std::optional<FileStamp> stamp;     // of the bytes read
};

// The two-stage test. Different whole-second times: the file is read and its content decides
// between touched and changed. Equal ones are no proof, since another writer may have saved
// within the same second: the file's size, nanosecond time and identity are compared with the
// version last accounted for, and only when they differ or cannot be had is the file read. Its
// content is known by the hash read at open, or, for a version this session wrote (a save does
// not hash what it writes), by its entries, which the base describes.
Result<DiskCheck> check_disk(const std::string& session, const fs::path& path,
                             const std::string& known_mtime) {
  DiskCheck check;
  check.disk_mtime = file_mtime_text(path);
  const auto state = session_file_state(session);
  const bool same_second = check.disk_mtime == known_mtime;
  if (same_second) {
    if (!state) return check;  // nothing to compare with but the time
    if (state->seen && state->seen == file_stamp(path)) return check;
  }
  ConcurrentHash hashing;
  auto file = FileBytes::read(path, &hashing);
  if (!file) return std::move(file).error();
  check.hash = hashing.get();
  check.stamp = file->stamp();
  check.bytes.emplace(std::move(*file));
  bool known_bytes =
      state && (state->hash == check.hash || (same_second && state->seen_hash == check.hash));
  if (!known_bytes && state && !state->hash) {
    // Written here last, so never hashed: the base describes the version last written or taken
    // in, entry by entry.
    const auto base = session_base(session);
    known_bytes = base && same_entries_as(*base, check.bytes->view());
  }
  check.state = !known_bytes  ? DiskState::kChanged
                : same_second ? DiskState::kUnchanged
                              : DiskState::kTouched;
  return check;
}

// Closes the file on a thread of its own (here when none can be had).
void release_in_background(FileDescriptor file) {
  if (!file.valid()) return;
  try {
    std::thread([held = std::move(file)]() mutable { held.close(); }).detach();
  } catch (const std::system_error&) {
    // Closed here by the caller's copy going out of scope.
  }
}

std::string hash_text(const std::optional<std::uint64_t>& hash) {
  return hash ? hash_hex(*hash) : "none";
}

}  // namespace

namespace {

// Merges the other writer's version read by `check` into the session, keeps that version beside
// the workbook when both changed one part, and makes it the session's base.
Result<MergeOutcome> take_in_disk_version(const WorkbookEnv& env, const std::string& session,
                                          const fs::path& dest, const DiskCheck& check,
                                          std::string& message) {
  if (!session_base(session)) {
    auto filed = stage_workbook_conflicts(env, session, check.bytes->view());
    if (!filed) return std::move(filed).error();
    MergeOutcome legacy;
    legacy.filed = std::move(*filed);
    return legacy;
  }
  auto merged = merge_into_session(env, session, check.bytes->view(), check.stamp);
  if (!merged) return merged;
  std::optional<std::string> copy;
  if (!merged->conflicts.empty()) {
    const std::string name = conflicted_copy_name(dest.filename().string());
    VORN_TRY(write_file_atomic(dest.parent_path() / name, check.bytes->view()));
    copy = name;
    env.log("workbook.save.conflicted-copy",
            fmt::format("path=\"{}\" entries={}", (dest.parent_path() / name).string(),
                        merged->conflicts.size()));
  }
  message = merge_message(*merged, copy);
  return merged;
}

}  // namespace

Result<WorkbookSaveResult> vorn_save_workbook(const WorkbookEnv& env, const std::string& temp_path,
                                              const std::string& dest_path,
                                              const std::optional<std::string>& known_mtime) {
  const auto started = Clock::now();
  env.log("workbook.save.begin",
          fmt::format("dest=\"{}\" session=\"{}\" known_mtime={} disk_mtime={} disk_mtime_ms={} "
                      "exists={}",
                      dest_path, temp_path, known_mtime ? *known_mtime : "none",
                      file_mtime_text(dest_path), file_mtime_ms(dest_path),
                      metadata_readable(dest_path) ? "true" : "false"));

  // Only an open session is saved, and only with its manifest: a folder that is neither would
  // turn the workbook into an archive that can no longer be opened.
  std::optional<std::string> refused;
  if (!session_folder_registered(temp_path)) {
    refused = kSessionNotOpen;
  } else if (!metadata_readable(fs::path(temp_path) / ".vorn" / "manifest.json")) {
    refused = kManifestNotFound;
  }
  if (refused) {
    env.log("workbook.save.error", fmt::format("stage=session error=\"{}\"", *refused));
    return make_error(*refused);
  }

  WorkbookFileLock file_lock(dest_path);
  std::string message;
  std::set<std::string> taken;
  for (int attempt = 0; attempt < kReplaceAttempts; ++attempt) {
    // The version this attempt writes over; the rename happens only while the file is still it.
    std::optional<FileStamp> expected = file_stamp(dest_path);
    if (known_mtime && expected) {
      auto check = check_disk(temp_path, dest_path, *known_mtime);
      if (!check) return std::move(check).error();
      if (check->bytes) expected = check->stamp;
      const std::string& disk_mtime = check->disk_mtime;
      if (check->state == DiskState::kTouched) {
        env.log("workbook.save.mtime-only-change",
                fmt::format("known_mtime={} disk_mtime={} hash={}", *known_mtime, disk_mtime,
                            hash_text(check->hash)));
      } else if (check->state == DiskState::kChanged) {
        const auto stored = session_content_hash(temp_path);
        env.log("workbook.save.external-change",
                fmt::format("known_mtime={} disk_mtime={} disk_hash={} session_hash={} disk_len={}",
                            *known_mtime, disk_mtime, hash_text(check->hash),
                            stored ? hash_hex(*stored) : "none", check->bytes->view().size()));
        auto merged = take_in_disk_version(env, temp_path, dest_path, *check, message);
        if (!merged) return std::move(merged).error();
        taken.insert(merged->taken_docs.begin(), merged->taken_docs.end());
        env.log("workbook.save.conflict-check",
                fmt::format("conflicted={}", id_list(merged->filed)));
        if (!merged->filed.empty()) {
          env.log("workbook.save.NOT-WRITTEN", "reason=conflict-staged");
          // The session stays open: the user reviews the filed changes and saves again, over
          // this version of the file.
          store_session_seen_file(temp_path, check->stamp, *check->hash);
          WorkbookSaveResult result{WorkbookSaveResult::Status::kConflictStaged,
                                    std::move(merged->filed),
                                    disk_mtime,
                                    message,
                                    {}};
          result.taken_doc_ids.assign(taken.begin(), taken.end());
          return result;
        }
      }
    }

    const auto stamps = session_file_stamps(temp_path);  // before packing: see rebase_after_save
    // Entries unchanged since the base are copied by range out of the file, while it is still
    // the archive the base describes.
    // The file replaced is held open until the new one is in place (see release_in_background).
    const auto base = session_base(temp_path);
    FileDescriptor source;
    if (expected)
      source = FileDescriptor(::open(dest_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    std::optional<RawReuse> reuse;
    if (base && base->archive && source.valid() && file_stamp_of(source.get()) == base->archive) {
      reuse = raw_reuse_of(*base, {}, source.get());
    }
    auto file = AtomicFile::create(dest_path);
    if (!file) {
      env.log("workbook.save.error", fmt::format("stage=write-temp error=\"{}\"", file.message()));
      return std::move(file).error();
    }
    PackOptions pack_options;
    pack_options.password = session_password(temp_path);
    pack_options.reuse = reuse ? &*reuse : nullptr;
    bool write_failed = false;
    auto entries = pack_folder_to_file(temp_path, pack_options, file->fd(), &write_failed);
    if (entries && std::none_of(entries->begin(), entries->end(), [](const StoredEntry& e) {
          return e.name == ".vorn/manifest.json";
        })) {
      entries = Error{kManifestNotFound};
    }
    if (!entries) {
      env.log("workbook.save.error",
              fmt::format("stage={} error=\"{}\"", write_failed ? "write-temp" : "zip",
                          entries.message()));
      return std::move(entries).error();
    }
    if (auto done = file->finish(); !done) {
      env.log("workbook.save.error", fmt::format("stage=write-temp error=\"{}\"", done.message()));
      return std::move(done).error();
    }
    const auto rename_started = Clock::now();
    // Another process may have replaced the file since it was compared: renaming now would drop
    // its version, so the save starts again from it.
    auto committed = commit_if_unchanged(*file, expected);
    if (!committed) {
      env.log("workbook.save.error", fmt::format("stage=rename error=\"{}\" waited_ms={}",
                                                 committed.message(), elapsed_ms(rename_started)));
      return std::move(committed).error();
    }
    if (!*committed) {
      env.log("workbook.save.retry", fmt::format("attempt={} reason=file-changed", attempt + 1));
      continue;
    }
    // The old file's blocks are freed when its last reference goes: not while the user waits.
    release_in_background(std::move(source));
    const std::optional<FileStamp> written_stamp = file->stamp();
    const std::uint64_t written_bytes = written_stamp ? written_stamp->size : 0;
    const std::int64_t rename_ms = elapsed_ms(rename_started);
    store_session_written_file(temp_path, written_stamp);
    if (base) {
      set_session_base(temp_path, rebase_after_save(*base, temp_path, std::move(*entries), stamps,
                                                    written_stamp));
    }
    const std::string new_mtime = file_mtime_text(dest_path);
    env.log("workbook.save.done",
            fmt::format("dest=\"{}\" bytes={} hash=none new_mtime={} rename_ms={} total_ms={}",
                        dest_path, written_bytes, new_mtime, rename_ms, elapsed_ms(started)));
    WorkbookSaveResult result;
    result.new_mtime = new_mtime;
    result.message = message;
    result.taken_doc_ids.assign(taken.begin(), taken.end());
    return result;
  }
  env.log("workbook.save.error", "stage=rename error=\"kept changing\"");
  return make_error(kWorkbookKeptChanging);
}

Result<WorkbookPollResult> vorn_check_workbook_for_external_changes(
    const WorkbookEnv& env, const std::string& workbook_path, const std::string& content_dir,
    const std::string& known_mtime) {
  WorkbookFileLock file_lock(workbook_path);
  auto check = check_disk(content_dir, workbook_path, known_mtime);
  if (!check) return std::move(check).error();
  const std::string& disk_mtime = check->disk_mtime;
  if (check->state == DiskState::kUnchanged) {
    // Read for an equal time and found known: later polls of this version stay cheap.
    if (check->bytes) store_session_seen_file(content_dir, check->stamp, *check->hash);
    return WorkbookPollResult{false, std::nullopt, {}, {}, {}};
  }
  if (check->state == DiskState::kTouched) {
    if (check->bytes) store_session_seen_file(content_dir, check->stamp, *check->hash);
    env.log("workbook.poll.mtime-only-change",
            fmt::format("path=\"{}\" known_mtime={} disk_mtime={} hash={}", workbook_path,
                        known_mtime, disk_mtime, hash_text(check->hash)));
    return WorkbookPollResult{true, disk_mtime, {}, {}, {}};
  }
  env.log("workbook.poll.external-change",
          fmt::format("path=\"{}\" known_mtime={} disk_mtime={} disk_hash={}", workbook_path,
                      known_mtime, disk_mtime, hash_text(check->hash)));
  std::string message;
  auto merged = take_in_disk_version(env, content_dir, workbook_path, *check, message);
  if (!merged) return std::move(merged).error();
  store_session_seen_file(content_dir, check->stamp, *check->hash);
  env.log("workbook.poll.conflict-check", fmt::format("conflicted={}", id_list(merged->filed)));
  WorkbookPollResult result{true, disk_mtime, std::move(merged->filed), message, {}};
  result.taken_doc_ids.assign(merged->taken_docs.begin(), merged->taken_docs.end());
  return result;
}

Result<PackedSession> pack_session_for_upload(const std::string& session_key) {
  PackedSession out;
  out.stamps = session_file_stamps(session_key);
  auto packed = pack_session_folder(session_key, session_password(session_key));
  if (!packed) return std::move(packed).error();
  VORN_TRY(check_archive_has_manifest(*packed));
  out.bytes = std::move(*packed);
  return out;
}

void record_session_uploaded(const std::string& session_key, const PackedSession& packed) {
  if (auto base = session_base(session_key)) {
    auto entries = read_stored_entries(packed.bytes);
    // Unreadable: nothing known, so every entry counts as changed next time.
    set_session_base(session_key,
                     rebase_after_save(*base, session_key,
                                       entries ? std::move(*entries) : std::vector<StoredEntry>{},
                                       packed.stamps, std::nullopt));
  }
}

}  // namespace vorn::workbook
