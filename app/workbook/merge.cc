// The three-way merge of another writer's version of a workbook file (disk, or the server's copy)
// into a session: each entry compared across the session's base, the session and that version.
// Note text and list rows changed by the other writer are filed for review, made against the
// session's version; comments are merged by id; every other entry is taken into the session when
// only the other writer changed it, and kept as the session has it when both did.
#include <algorithm>
#include <cstdio>

#include "app/review/review.h"
#include "app/workbook/internal.h"
#include "app/workbook/workbook.h"
#include "fmt/format.h"

namespace vorn::workbook {

namespace {

constexpr const char* kManifestEntry = ".vorn/manifest.json";

// One entry in one of the three versions.
struct Version {
  bool present = false;
  bool known = true;  // false: present, but its bytes cannot be had (a base without its copy)
  std::string bytes;
  bool operator==(const Version& o) const {
    return present == o.present && known && o.known && (!present || bytes == o.bytes);
  }
};

Version read_version(const fs::path& path) {
  auto bytes = read_file(path);
  if (!bytes) return Version{};
  return Version{true, true, std::move(*bytes)};
}

Result<std::optional<WorkbookManifest>> manifest_of(const Version& v) {
  if (!v.present || !v.known) return std::optional<WorkbookManifest>();
  auto m = parse_record<WorkbookManifest>(v.bytes);
  if (!m) return std::move(m).error();
  return std::optional<WorkbookManifest>(std::move(*m));
}

const DocumentEntry* find_doc(const WorkbookManifest& m, const std::string& id) {
  for (const auto& e : m.documents) {
    if (e.id == id) return &e;
  }
  return nullptr;
}

const DocumentEntry* find_doc(const std::optional<WorkbookManifest>& m, const std::string& id) {
  return m ? find_doc(*m, id) : nullptr;
}

// The session's manifest with the other writer's changes of the document list: documents it
// added, removed (unless the user changed them) or renamed (unless the user renamed them too).
WorkbookManifest merge_manifests(const std::optional<WorkbookManifest>& base,
                                 const WorkbookManifest& ours, const WorkbookManifest& theirs,
                                 const std::set<std::string>& docs_changed_here) {
  WorkbookManifest out = ours;
  std::vector<DocumentEntry> docs;
  for (const DocumentEntry& mine : ours.documents) {
    const DocumentEntry* was = find_doc(base, mine.id);
    const DocumentEntry* now = nullptr;
    for (const auto& t : theirs.documents) {
      if (t.id == mine.id) now = &t;
    }
    if (was && !now && !docs_changed_here.count(mine.id) && mine == *was) continue;  // removed
    DocumentEntry kept = mine;
    if (was && now && mine.name == was->name && now->name != was->name) kept.name = now->name;
    docs.push_back(std::move(kept));
  }
  for (const DocumentEntry& t : theirs.documents) {
    if (find_doc(base, t.id) || find_doc(ours, t.id)) continue;
    docs.push_back(t);  // added by the other writer
  }
  out.documents = std::move(docs);
  return out;
}

std::optional<std::string> comment_id(const Json& c) {
  if (!c.is_object() || !c.contains("id") || !c["id"].is_string()) return std::nullopt;
  return c["id"].get<std::string>();
}

const Json* find_comment(const Json& list, const std::string& id) {
  if (!list.is_array()) return nullptr;
  for (const Json& c : list) {
    if (comment_id(c) == id) return &c;
  }
  return nullptr;
}

// Comments (or replies) merged by id: the user's list in its order with the other writer's new
// ones after it; one the other writer removed goes when the user left it unchanged, one it
// changed takes its version when the user left it unchanged; replies are merged the same way.
Json merge_comment_list(const Json& base, const Json& ours, const Json& theirs) {
  Json out = Json::array();
  const Json empty = Json::array();
  const Json& b = base.is_array() ? base : empty;
  const Json& t = theirs.is_array() ? theirs : empty;
  for (const Json& mine : ours.is_array() ? ours : empty) {
    const auto id = comment_id(mine);
    if (!id) {
      out.push_back(mine);
      continue;
    }
    const Json* was = find_comment(b, *id);
    const Json* now = find_comment(t, *id);
    if (was && !now) {
      if (mine != *was) out.push_back(mine);
      continue;
    }
    if (!now || *now == mine) {
      out.push_back(mine);
      continue;
    }
    if (was && mine == *was) {
      out.push_back(*now);
      continue;
    }
    Json merged = mine;
    if (mine.is_object() && now->is_object()) {
      merged["replies"] =
          merge_comment_list(was && was->is_object() ? was->value("replies", empty) : empty,
                             mine.value("replies", empty), now->value("replies", empty));
    }
    out.push_back(std::move(merged));
  }
  for (const Json& c : t) {
    const auto id = comment_id(c);
    if (!id) {
      if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
      continue;
    }
    if (find_comment(b, *id) || find_comment(ours, *id)) continue;
    out.push_back(c);
  }
  return out;
}

Json parse_json_or_null(const Version& v) {
  if (!v.present || !v.known) return Json(nullptr);
  try {
    return Json::parse(v.bytes);
  } catch (const Json::exception&) {
    return Json(nullptr);
  }
}

Json merge_comments(const Version& base, const Version& ours, const Version& theirs,
                    const std::string& doc_id) {
  Json b = parse_json_or_null(base), o = parse_json_or_null(ours), t = parse_json_or_null(theirs);
  Json out = o.is_object() ? o : t.is_object() ? t : new_comments_document(doc_id);
  auto list = [](const Json& doc) {
    return doc.is_object() ? doc.value("comments", Json()) : Json();
  };
  out["comments"] = merge_comment_list(list(b), list(o), list(t));
  return out;
}

// A list's content without its rows: what is taken or kept as a whole.
Json list_frame(const DocumentPayload& p) {
  DocumentPayload frame = p;
  frame.rows.clear();
  return Json::parse(serialize_list_table(frame));
}

std::string stamp_now_text() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H%M%S", &tm);
  return buf;
}

// Puts the other writer's version of a file into the session (none: removes it), through a
// temporary name so that a reader never sees half of it.
Status take_into_session(const fs::path& session_file, const Version& theirs) {
  std::error_code ec;
  if (!theirs.present) {
    fs::remove(session_file, ec);
    return {};
  }
  fs::create_directories(session_file.parent_path(), ec);
  return write_file_atomic(session_file, theirs.bytes);
}

}  // namespace

std::string conflicted_copy_name(const std::string& workbook_file_name) {
  std::string stem = workbook_file_name;
  std::string ext;
  if (auto dot = stem.rfind('.'); dot != std::string::npos && dot > 0) {
    ext = stem.substr(dot);
    stem.resize(dot);
  }
  if (ext.empty()) ext = ".vorn";
  return fmt::format("{} (conflicted copy {}){}", stem, stamp_now_text(), ext);
}

Result<MergeOutcome> merge_into_session(const WorkbookEnv& env, const std::string& session_key,
                                        std::string_view other_bytes,
                                        const std::optional<FileStamp>& other_file) {
  const auto base = session_base(session_key);
  if (!base) return make_error(kSessionNotOpen);
  const fs::path session(session_key);
  const std::optional<std::string> password = session_password(session_key);
  auto stored = read_stored_entries(other_bytes);
  if (!stored) return std::move(stored).error();

  // What changed on the other side, as the directories tell: no entry is inflated for this.
  std::map<std::string, const StoredEntry*> theirs_index;
  std::set<std::string> changed;
  for (const StoredEntry& e : *stored) {
    auto rel = safe_entry_path(e.name);
    if (e.folder() || !rel || rel->empty()) continue;
    if (e.encrypted && !password) return make_error(kPasswordRequired);  // never written plain
    theirs_index.emplace(e.name, &e);
    auto b = base->files.find(e.name);
    if (b == base->files.end() || b->second.stored.identity() != e.identity())
      changed.insert(e.name);
  }
  for (const auto& [name, file] : base->files) {
    if (!theirs_index.count(name)) changed.insert(name);
  }
  MergeOutcome out;
  if (changed.empty()) return out;

  EntrySelection only = std::set<std::string>{};
  for (const std::string& name : changed) {
    if (theirs_index.count(name)) only->insert(safe_entry_path(name)->generic_string());
  }
  auto unpacked = platform::make_temp_dir();
  if (!unpacked) return std::move(unpacked).error();
  VORN_TRY(extract_zip_entries(other_bytes, password, unpacked->path(), only));

  auto base_version = [&](const std::string& name) {
    if (!base->files.count(name)) return Version{};
    auto bytes = base->content(name);
    if (!bytes) return Version{true, false, {}};
    return Version{true, true, std::move(*bytes)};
  };
  auto theirs_version = [&](const std::string& name) {
    if (!theirs_index.count(name)) return Version{};
    return read_version(unpacked->path() / *safe_entry_path(name));
  };
  auto session_file = [&](const std::string& name) { return session / *safe_entry_path(name); };
  // Whether the user changed the entry since the base.
  auto changed_here = [&](const std::string& name, const Version& b) {
    const fs::path file = session_file(name);
    if (base->session_file_untouched(name, file_stamp(file))) return false;
    return !(read_version(file) == b);
  };

  // Entries whose other version equals the base (sealed anew with the same content) are no
  // change at all.
  std::map<std::string, std::pair<Version, Version>> work;  // name -> (base, theirs)
  for (const std::string& name : changed) {
    Version b = base_version(name), t = theirs_version(name);
    if (b == t) continue;
    work.emplace(name, std::make_pair(std::move(b), std::move(t)));
  }

  // Documents the user changed, by id: their removal by the other writer is not taken.
  std::set<std::string> docs_changed_here;
  for (const auto& [name, bt] : work) {
    const auto slash = name.find('/');
    if (slash == std::string::npos || name.starts_with(".vorn/")) continue;
    if (changed_here(name, bt.first)) docs_changed_here.insert(name.substr(0, slash));
  }

  // The document list first: the other entries are read by the kinds it gives.
  auto ours_manifest = vorn_read_manifest(session_key);
  if (!ours_manifest) return std::move(ours_manifest).error();
  if (!*ours_manifest) return make_error(kManifestNotFound);
  std::optional<WorkbookManifest> base_manifest;
  if (auto b = base->content(kManifestEntry)) {
    if (auto m = parse_record<WorkbookManifest>(*b)) base_manifest = std::move(*m);
  }
  WorkbookManifest merged = **ours_manifest;
  if (auto it = work.find(kManifestEntry); it != work.end() && it->second.second.present) {
    auto theirs_manifest = manifest_of(it->second.second);
    if (!theirs_manifest) return std::move(theirs_manifest).error();
    if (*theirs_manifest) {
      merged =
          merge_manifests(base_manifest, **ours_manifest, **theirs_manifest, docs_changed_here);
    }
    if (!(merged == **ours_manifest)) {
      VORN_TRY(vorn_write_manifest(session_key, merged));
      out.taken.push_back(kManifestEntry);
    }
    work.erase(it);
  }
  std::set<std::string> removed_docs;
  for (const auto& e : (**ours_manifest).documents) {
    if (!find_doc(merged, e.id)) removed_docs.insert(e.id);
  }

  std::vector<std::pair<std::string, DocumentPayload>> to_file;
  for (const auto& [name, bt] : work) {
    const Version& b = bt.first;
    const Version& t = bt.second;
    const fs::path file = session_file(name);
    const auto slash = name.find('/');
    const std::string doc_id = slash == std::string::npos ? std::string() : name.substr(0, slash);
    const std::string leaf = slash == std::string::npos ? name : name.substr(slash + 1);
    const DocumentEntry* entry = name.starts_with(".vorn/") ? nullptr : find_doc(merged, doc_id);
    if (removed_docs.count(doc_id)) continue;  // the whole folder goes below
    const bool mine_changed = changed_here(name, b);
    const Version mine = read_version(file);
    if (mine == t) continue;
    const bool reviewed = entry && t.present && mine.present &&
                          ((entry->kind == "note" && leaf == "content.md") ||
                           (entry->kind == "list" && leaf == "content.json"));
    if (reviewed && entry->kind == "note") {
      // Only the other writer's changes, made against the user's text.
      // A proposal still waiting for review already carries earlier changes of the other
      // writer: the new ones are added to it, so that none of them is dropped from the queue.
      std::string ours_text = mine.bytes;
      if (auto waiting = review::read_pending_update(session, doc_id); waiting && *waiting) {
        ours_text = (*waiting)->content.markdown;
      }
      DocumentPayload proposal;
      proposal.markdown = b.present && b.known
                              ? review::merge_text_three_way(b.bytes, ours_text, t.bytes)
                              : t.bytes;
      if (proposal.markdown != mine.bytes) to_file.emplace_back(doc_id, std::move(proposal));
      continue;
    }
    if (reviewed) {
      auto ours_list = parse_list_table(mine.bytes);
      auto theirs_list = parse_list_table(t.bytes);
      if (!ours_list) return std::move(ours_list).error();
      if (!theirs_list) return std::move(theirs_list).error();
      std::optional<DocumentPayload> base_list;
      if (b.present && b.known) {
        if (auto parsed = parse_list_table(b.bytes)) base_list = std::move(*parsed);
      }
      // Rows: filed. The rest of the list (its text, tags, metadata): taken or kept.
      DocumentPayload next = *ours_list;
      const Json frame_base = base_list ? list_frame(*base_list) : Json();
      const Json frame_mine = list_frame(*ours_list), frame_theirs = list_frame(*theirs_list);
      if (frame_theirs != frame_base && frame_theirs != frame_mine) {
        if (base_list && frame_mine == frame_base) {
          next.markdown = theirs_list->markdown;
          next.tags = theirs_list->tags;
          next.metadata = theirs_list->metadata;
          VORN_TRY(write_workbook_document_payload(session, doc_id, ItemKind::kList, next));
          out.taken.push_back(name);
          out.taken_docs.insert(doc_id);
        } else {
          out.conflicts.push_back(name);
        }
      }
      const std::vector<Json> proposed =
          base_list
              ? review::merge_rows_three_way(base_list->rows, ours_list->rows, theirs_list->rows)
              : theirs_list->rows;
      if (proposed != ours_list->rows) {
        DocumentPayload proposal = next;
        proposal.rows = proposed;
        to_file.emplace_back(doc_id, std::move(proposal));
      }
      continue;
    }
    if (entry && leaf == "comments.json") {
      // The row comment lock keeps an HTTP comment from landing between the read and the write.
      std::lock_guard lock(workbook_comment_lock());
      const Version now = read_version(file);
      const Json comments = now == b ? parse_json_or_null(t) : merge_comments(b, now, t, doc_id);
      if (comments.is_null()) {
        VORN_TRY(take_into_session(file, t));
      } else {
        VORN_TRY(write_workbook_comments_unlocked(env, session_key, doc_id, comments));
      }
      out.taken.push_back(name);
      out.taken_docs.insert(doc_id);
      continue;
    }
    if (!mine_changed) {
      VORN_TRY(take_into_session(file, t));
      out.taken.push_back(name);
      if (entry) out.taken_docs.insert(doc_id);
      continue;
    }
    out.conflicts.push_back(name);
  }
  for (const std::string& id : removed_docs) {
    std::error_code ec;
    if (auto dir = workbook_document_dir(session, id)) fs::remove_all(*dir, ec);
    out.taken_docs.insert(id);
  }

  // Filed in the order of the other version's document list.
  auto position = [&](const std::string& id) {
    for (std::size_t i = 0; i < merged.documents.size(); ++i) {
      if (merged.documents[i].id == id) return i;
    }
    return merged.documents.size();
  };
  std::optional<WorkbookManifest> theirs_order;
  if (auto v = theirs_version(kManifestEntry); v.present) {
    if (auto m = parse_record<WorkbookManifest>(v.bytes)) theirs_order = std::move(*m);
  }
  std::stable_sort(to_file.begin(), to_file.end(), [&](const auto& x, const auto& y) {
    if (theirs_order) {
      auto at = [&](const std::string& id) {
        for (std::size_t i = 0; i < theirs_order->documents.size(); ++i) {
          if (theirs_order->documents[i].id == id) return i;
        }
        return theirs_order->documents.size();
      };
      return at(x.first) < at(y.first);
    }
    return position(x.first) < position(y.first);
  });
  for (auto& [doc_id, proposal] : to_file) {
    if (!env.submit_update) return make_error("The review queue is unavailable");
    VORN_TRY(env.submit_update(session_key, doc_id, proposal, "remote"));
    if (env.emit) {
      OrderedJson payload = OrderedJson::object();
      payload["docId"] = doc_id;
      payload["contentDir"] = session_key;
      env.emit(kRemoteChangeEvent, payload);
    }
    out.filed.push_back(doc_id);
  }

  // The session now holds or has filed everything of the other version: it becomes the base,
  // its entries found where that archive stores them.
  auto next = std::make_shared<SessionBase>(*base);
  next->archive = other_file;
  for (const auto& [name, entry] : theirs_index) {
    auto it = next->files.find(name);
    if (it != next->files.end() && !changed.count(name)) it->second.stored = *entry;
  }
  for (const std::string& name : changed) {
    std::error_code ec;
    const fs::path copy = base->copy_path(name);
    auto t = theirs_index.find(name);
    if (t == theirs_index.end()) {
      fs::remove(copy, ec);
      next->files.erase(name);
      continue;
    }
    fs::create_directories(copy.parent_path(), ec);
    const fs::path from = unpacked->path() / *safe_entry_path(name);
    BaseFile file{*t->second, std::nullopt};
    if (::rename(from.c_str(), copy.c_str()) == 0) file.copy = file_stamp(copy);
    next->files.insert_or_assign(name, std::move(file));
  }
  set_session_base(session_key, std::move(next));
  return out;
}

std::string merge_message(const MergeOutcome& outcome,
                          const std::optional<std::string>& conflicted_copy) {
  std::string text;
  if (!outcome.taken_docs.empty() || !outcome.taken.empty()) {
    text =
        "Changes another program made to this workbook (comments, columns, views or other "
        "parts) were taken into it.";
  }
  if (conflicted_copy) {
    if (!text.empty()) text += " ";
    text += fmt::format(
        "Some parts were changed both here and by another program: your version was kept, and "
        "the other program's whole file was kept beside it as \"{}\".",
        *conflicted_copy);
  }
  return text;
}

}  // namespace vorn::workbook
