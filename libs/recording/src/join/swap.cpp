// Putting new channel files and a new metadata.json in place of a
// recording's, all or nothing.
//
// Layout of a swap in progress, inside the recording folder:
//   .swap/metadata.json  the new document; renaming it over metadata.json is the commit
//   .swap/plan.json      what moves: "aside" (old names), "in" ([name, identity]),
//                        "copies" ([folder, name, identity]), "folders" (created folders)
//   .swap/new/           the staged files (the working folder, renamed here)
//   .swap/copies/<n>     the files to copy in, staged under their index
//   .swap/old/           the old files moved aside
// Without plan.json nothing has changed yet. With it, the swap is undone while
// .swap/metadata.json is still there and finished once it is gone.
//
// A recording folder may come from anyone (an opened package), so its plan is
// outside input: a plan names only plain entries of the recording folder,
// never its documents or work folders, and every entry is reached through the
// folder's own descriptor without following a link. An undo takes out of the
// recording only what the swap itself put there, known by the identity (device
// and inode) the plan recorded for each staged file; a file that is not the
// one staged stays.

#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "cw/core/file_trace.hpp"
#include "cw/core/files.hpp"
#include "join/ffmpeg_job.hpp"
#include "join/join.hpp"

namespace cw::recording {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view swap_folder = ".swap";

RecordingError io_of(const SysError& e, const fs::path& fallback) {
  return RecordingError::io(e.path.empty() ? fallback : e.path, e.errno_value() ? e.errno_value() : EIO);
}

// Names a plan may never move: the recording's documents and the work folders.
bool plan_may_name(std::string_view name) {
  for (std::string_view own : {"metadata.json", "metadata-raw.json", ".swap", ".join", ".append", ".trim"}) {
    if (name == own) return false;
  }
  return is_plain_file_name(name);
}

// Device and inode of an entry of the folder (not followed), or empty.
std::string identity_of(const Folder& folder, std::string_view name) {
  if (!is_plain_file_name(name)) return {};
  struct stat st {};
  std::string n(name);
  if (::fstatat(folder.fd(), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
  return fmt::format("{}:{}", static_cast<unsigned long long>(st.st_dev),
                     static_cast<unsigned long long>(st.st_ino));
}

// Renames `name` of one folder to `to` of another, never replacing.
FileResult<void> move_entry(const Folder& from, std::string_view name, const Folder& into,
                            std::string_view to) {
  std::string f(name), t(to);
  fs::path shown = into.path() / to;
  if (::renameat2(from.fd(), f.c_str(), into.fd(), t.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno != EINVAL && errno != ENOSYS) return std::unexpected(sys_error("rename", shown));
    // A file system without RENAME_NOREPLACE: the check and the rename are
    // two steps, which only this job's own work folder sits between.
    if (into.entry_kind(to) != EntryKind::None) return std::unexpected(sys_error("rename", shown, EEXIST));
    if (::renameat(from.fd(), f.c_str(), into.fd(), t.c_str()) != 0)
      return std::unexpected(sys_error("rename", shown));
  }
  if (file_trace::recording()) file_trace::record(file_trace::Op::Rename, from.path() / name, shown);
  return {};
}

// Removes an entry of the folder with everything in it, never following a link.
FileResult<void> remove_entry(const Folder& folder, std::string_view name) {
  auto kind = folder.entry_kind(name);
  if (kind == EntryKind::None) return {};
  if (kind != EntryKind::Folder) return folder.remove(name);
  auto sub = folder.subfolder(name);
  if (!sub) return std::unexpected(std::move(sub.error()));
  auto entries = sub->list();
  if (!entries) return std::unexpected(std::move(entries.error()));
  for (const auto& e : *entries) {
    if (auto r = remove_entry(*sub, e.name); !r) return r;
  }
  std::string n(name);
  if (::unlinkat(folder.fd(), n.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
    return std::unexpected(sys_error("remove", folder.path() / name));
  if (file_trace::recording()) file_trace::record(file_trace::Op::Remove, folder.path() / name);
  return {};
}

struct Staged {
  std::string name;
  std::string identity;
};

struct StagedCopy {
  std::string folder;
  std::string name;
  std::string identity;
};

struct Plan {
  std::vector<std::string> aside;
  std::vector<Staged> in;
  std::vector<StagedCopy> copies;
  std::vector<std::string> folders;
};

json::Value plan_json(const Plan& plan) {
  auto names = [](const std::vector<std::string>& list) {
    json::Array a;
    for (const auto& n : list) a.emplace_back(n);
    return a;
  };
  json::Array in;
  for (const auto& s : plan.in) in.emplace_back(json::Array{s.name, s.identity});
  json::Array copies;
  for (const auto& c : plan.copies) copies.emplace_back(json::Array{c.folder, c.name, c.identity});
  return json::Object{{"aside", names(plan.aside)},
                      {"in", std::move(in)},
                      {"copies", std::move(copies)},
                      {"folders", names(plan.folders)}};
}

RecordingError damaged(std::string_view why) {
  return RecordingError::invalid_config(fmt::format("the recording's unfinished change is damaged: {}", why));
}

// A plan read back, or the refusal of one that names anything but plain
// entries of the recording folder (or is not in the written shape).
Result<Plan> read_plan(const json::Value& v) {
  Plan plan;
  auto texts = [&](const json::Value& row, std::size_t n) -> std::optional<std::vector<std::string>> {
    if (!row.is_array() || row.as_array().size() != n) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& t : row.as_array()) {
      if (!t.is_string()) return std::nullopt;
      out.push_back(t.as_string());
    }
    return out;
  };
  auto list = [&](std::string_view key) -> const json::Array* {
    auto* a = v.get(key);
    return a && a->is_array() ? &a->as_array() : nullptr;
  };
  const json::Array* aside = list("aside");
  const json::Array* in = list("in");
  const json::Array* copies = list("copies");
  const json::Array* folders = list("folders");
  if (!aside || !in || !copies || !folders) return std::unexpected(damaged("its plan is not readable"));
  auto refuse = [](std::string_view name) {
    return std::unexpected(damaged(fmt::format("its plan names {}", json::to_compact(json::Value(name)))));
  };
  for (const auto* names : {aside, folders}) {
    for (const auto& n : *names) {
      if (!n.is_string()) return std::unexpected(damaged("its plan is not readable"));
      if (!plan_may_name(n.as_string())) return refuse(n.as_string());
      (names == aside ? plan.aside : plan.folders).push_back(n.as_string());
    }
  }
  for (const auto& row : *in) {
    auto t = texts(row, 2);
    if (!t) return std::unexpected(damaged("its plan is not readable"));
    if (!plan_may_name((*t)[0])) return refuse((*t)[0]);
    plan.in.push_back({(*t)[0], (*t)[1]});
  }
  for (const auto& row : *copies) {
    auto t = texts(row, 3);
    if (!t) return std::unexpected(damaged("its plan is not readable"));
    if (!plan_may_name((*t)[0])) return refuse((*t)[0]);
    if (!plan_may_name((*t)[1])) return refuse((*t)[1]);
    plan.copies.push_back({(*t)[0], (*t)[1], (*t)[2]});
  }
  return plan;
}

// The subfolder `name` when it is a folder (never a link), else none.
std::optional<Folder> folder_in(const Folder& parent, std::string_view name) {
  if (parent.entry_kind(name) != EntryKind::Folder) return std::nullopt;
  auto sub = parent.subfolder(name);
  if (!sub) return std::nullopt;
  return std::move(*sub);
}

// Puts the folder back as the plan found it. Goes on past failures; after a
// failure .swap stays for a later attempt.
Result<void> undo(const Folder& dir, const Plan& plan) {
  std::optional<RecordingError> first;
  auto note = [&](const fs::path& p, int err) {
    if (!first) first = RecordingError::io(p, err);
  };
  auto swap = folder_in(dir, swap_folder);
  if (!swap) return std::unexpected(damaged(".swap is not a folder"));
  // Only the copies and staged files the swap made, known by their identity.
  for (const auto& c : plan.copies) {
    auto sub = folder_in(dir, c.folder);
    if (!sub || c.identity.empty() || identity_of(*sub, c.name) != c.identity) continue;
    if (auto r = sub->remove(c.name); !r) note(sub->path() / c.name, r.error().errno_value());
  }
  for (const auto& folder : plan.folders) {
    std::string n(folder);
    if (dir.entry_kind(folder) == EntryKind::Folder) (void)::unlinkat(dir.fd(), n.c_str(), AT_REMOVEDIR);
  }
  if (auto staged = folder_in(*swap, "new")) {
    for (const auto& s : plan.in) {
      if (s.identity.empty() || identity_of(dir, s.name) != s.identity) continue;
      if (staged->entry_kind(s.name) != EntryKind::None) continue;
      if (auto r = move_entry(dir, s.name, *staged, s.name); !r)
        note(dir.path() / s.name, r.error().errno_value());
    }
  }
  if (swap->entry_kind("old") != EntryKind::None) {
    auto old = folder_in(*swap, "old");
    if (!old) return std::unexpected(damaged(".swap/old is not a folder"));
    for (const auto& name : plan.aside) {
      if (old->entry_kind(name) == EntryKind::None) continue;
      if (dir.entry_kind(name) != EntryKind::None) {
        // Something else holds the name: both stay for the user to see.
        note(dir.path() / name, EEXIST);
        continue;
      }
      if (auto r = move_entry(*old, name, dir, name); !r) note(dir.path() / name, r.error().errno_value());
    }
  }
  (void)dir.sync();
  if (first) return std::unexpected(*first);
  if (auto r = remove_entry(dir, swap_folder); !r) return std::unexpected(io_of(r.error(), swap->path()));
  return {};
}

Result<void> settle(const fs::path& recording_dir) {
  auto opened = Folder::open(recording_dir, Links::NoFollow);
  if (!opened) return std::unexpected(io_of(opened.error(), recording_dir));
  const Folder& dir = *opened;
  for (std::string_view work : {".join", ".append", ".trim"}) (void)remove_entry(dir, work);
  auto kind = dir.entry_kind(swap_folder);
  if (kind == EntryKind::None) return {};
  const fs::path swap_path = recording_dir / swap_folder;
  if (kind != EntryKind::Folder) {
    if (auto r = remove_entry(dir, swap_folder); !r) return std::unexpected(io_of(r.error(), swap_path));
    return {};
  }
  auto swap = dir.subfolder(swap_folder);
  if (!swap) return std::unexpected(io_of(swap.error(), swap_path));
  auto plan_text = swap->read_file("plan.json");
  if (!plan_text) {
    if (plan_text.error().errno_value() != ENOENT || swap->entry_kind("plan.json") != EntryKind::None)
      return std::unexpected(damaged("its plan is not a readable file"));
    // Nothing moved yet.
    if (auto r = remove_entry(dir, swap_folder); !r) return std::unexpected(io_of(r.error(), swap_path));
    return {};
  }
  auto parsed = json::parse(*plan_text);
  if (!parsed) return std::unexpected(damaged("its plan is not readable"));
  auto plan = read_plan(*parsed);
  if (!plan) return std::unexpected(plan.error());
  if (swap->entry_kind("metadata.json") == EntryKind::None) {
    // Committed before the old files were cleared away.
    if (auto r = remove_entry(dir, swap_folder); !r) return std::unexpected(io_of(r.error(), swap_path));
    return {};
  }
  return undo(dir, *plan);
}

}  // namespace

Result<void> replace_channel_files(const fs::path& recording_dir, const fs::path& staging_dir,
                                   const std::vector<std::string>& replaced, const json::Value& metadata,
                                   const std::vector<FileCopy>& copies, const SwapFault& fault) {
  const fs::path swap_path = recording_dir / swap_folder;
  int step = 0;
  auto faulted = [&](const fs::path& p) -> std::optional<RecordingError> {
    ++step;
    if (fault && fault(step)) return RecordingError::io(p, EIO);
    return std::nullopt;
  };
  auto drop_staging = [&] { (void)remove_tree(staging_dir); };

  auto opened = Folder::open(recording_dir, Links::NoFollow);
  if (!opened) {
    drop_staging();
    return std::unexpected(io_of(opened.error(), recording_dir));
  }
  const Folder& dir = *opened;
  auto listed = dir.list();
  if (!listed) {
    drop_staging();
    return std::unexpected(io_of(listed.error(), recording_dir));
  }
  auto staging_parent = Folder::open(staging_dir.parent_path(), Links::NoFollow);
  const std::string staging_name = staging_dir.filename().string();
  std::optional<Folder> staging;
  if (staging_parent) staging = folder_in(*staging_parent, staging_name);
  if (!staging) {
    drop_staging();
    return std::unexpected(RecordingError::io(staging_dir, ENOTDIR));
  }
  auto staged = staging->list();
  if (!staged) {
    drop_staging();
    return std::unexpected(io_of(staged.error(), staging_dir));
  }

  Plan plan;
  for (const auto& e : *staged) {
    if (!plan_may_name(e.name)) {
      drop_staging();
      return std::unexpected(RecordingError::invalid_config("the staged files name " + e.name));
    }
    plan.in.push_back({e.name, identity_of(*staging, e.name)});
  }
  auto staged_as = [&](const std::string& name) {
    return std::any_of(plan.in.begin(), plan.in.end(), [&](const Staged& s) { return s.name == name; });
  };
  for (const auto& e : *listed) {
    if (!plan_may_name(e.name) || e.name == staging_name) continue;
    bool goes = staged_as(e.name);
    for (const auto& r : replaced) goes = goes || is_playlist_file(e.name, r);
    if (goes) plan.aside.push_back(e.name);
  }
  std::vector<const FileCopy*> to_copy;
  for (const auto& c : copies) {
    if (!plan_may_name(c.folder) || !plan_may_name(c.name)) continue;
    auto kind = dir.entry_kind(c.folder);
    if (kind == EntryKind::None) {
      if (std::find(plan.folders.begin(), plan.folders.end(), c.folder) == plan.folders.end()) {
        plan.folders.push_back(c.folder);
      }
    } else if (kind != EntryKind::Folder) {
      continue;
    } else if (auto sub = folder_in(dir, c.folder); !sub || sub->entry_kind(c.name) != EntryKind::None) {
      continue;
    }
    auto same = [&](const FileCopy* o) { return o->folder == c.folder && o->name == c.name; };
    if (std::none_of(to_copy.begin(), to_copy.end(), same)) to_copy.push_back(&c);
  }

  auto fail_before_plan = [&](RecordingError e) -> Result<void> {
    (void)remove_entry(dir, swap_folder);
    drop_staging();
    return std::unexpected(std::move(e));
  };
  if (dir.entry_kind(swap_folder) != EntryKind::None) {
    // recover_recording_folder runs before every operation; one left now is not ours to touch.
    drop_staging();
    return std::unexpected(RecordingError::io(swap_path, EEXIST));
  }
  if (auto f = faulted(swap_path)) return fail_before_plan(*f);
  if (std::string n(swap_folder); ::mkdirat(dir.fd(), n.c_str(), 0777) != 0) {
    int err = errno;
    drop_staging();
    return std::unexpected(RecordingError::io(swap_path, err));
  }
  if (file_trace::recording()) file_trace::record(file_trace::Op::MakeFolder, swap_path);
  auto swap = dir.subfolder(swap_folder);
  if (!swap) return fail_before_plan(io_of(swap.error(), swap_path));

  std::string text = json::to_pretty(normalize_json_numbers(metadata));
  if (auto f = faulted(swap_path / "metadata.json")) return fail_before_plan(*f);
  if (auto r = swap->write_file_atomic("metadata.json", text); !r) {
    return fail_before_plan(io_of(r.error(), swap_path / "metadata.json"));
  }
  std::optional<Folder> copy_stage;
  if (!to_copy.empty()) {
    if (auto f = faulted(swap_path / "copies")) return fail_before_plan(*f);
    auto made = swap->subfolder("copies", true);
    if (!made) return fail_before_plan(io_of(made.error(), swap_path / "copies"));
    copy_stage = std::move(*made);
  }
  for (std::size_t i = 0; i < to_copy.size(); ++i) {
    const FileCopy& c = *to_copy[i];
    const std::string staged_name = std::to_string(i);
    if (auto f = faulted(recording_dir / c.folder / c.name)) return fail_before_plan(*f);
    if (auto r = copy_stage->copy_file_atomic(c.source, Links::NoFollow, staged_name); !r)
      return fail_before_plan(io_of(r.error(), recording_dir / c.folder / c.name));
    plan.copies.push_back({c.folder, c.name, identity_of(*copy_stage, staged_name)});
  }
  if (auto f = faulted(swap_path / "plan.json")) return fail_before_plan(*f);
  if (auto r = swap->write_file_atomic("plan.json", json::to_pretty(plan_json(plan))); !r) {
    return fail_before_plan(io_of(r.error(), swap_path / "plan.json"));
  }
  (void)swap->sync();

  // From here on the plan tells how to undo.
  auto fail = [&](RecordingError e) -> Result<void> {
    (void)undo(dir, plan);
    drop_staging();
    return std::unexpected(std::move(e));
  };
  if (auto f = faulted(swap_path / "new")) return fail(*f);
  if (auto r = move_entry(*staging_parent, staging_name, *swap, "new"); !r)
    return fail(io_of(r.error(), swap_path / "new"));
  auto staged_folder = swap->subfolder("new");
  if (!staged_folder) return fail(io_of(staged_folder.error(), swap_path / "new"));
  if (auto f = faulted(swap_path / "old")) return fail(*f);
  auto old = swap->subfolder("old", true);
  if (!old) return fail(io_of(old.error(), swap_path / "old"));
  for (const auto& name : plan.aside) {
    if (auto f = faulted(recording_dir / name)) return fail(*f);
    if (auto r = move_entry(dir, name, *old, name); !r) return fail(io_of(r.error(), recording_dir / name));
  }
  for (const auto& s : plan.in) {
    if (auto f = faulted(recording_dir / s.name)) return fail(*f);
    if (auto r = move_entry(*staged_folder, s.name, dir, s.name); !r)
      return fail(io_of(r.error(), recording_dir / s.name));
  }
  for (const auto& folder : plan.folders) {
    if (auto f = faulted(recording_dir / folder)) return fail(*f);
    if (auto r = dir.subfolder(folder, true); !r) return fail(io_of(r.error(), recording_dir / folder));
  }
  for (std::size_t i = 0; i < plan.copies.size(); ++i) {
    const auto& c = plan.copies[i];
    fs::path dest = recording_dir / c.folder / c.name;
    if (auto f = faulted(dest)) return fail(*f);
    auto into = folder_in(dir, c.folder);
    if (!into) return fail(RecordingError::io(recording_dir / c.folder, ENOTDIR));
    if (auto r = move_entry(*copy_stage, std::to_string(i), *into, c.name); !r)
      return fail(io_of(r.error(), dest));
    (void)into->sync();
  }
  (void)old->sync();
  (void)dir.sync();

  // The commit.
  if (auto f = faulted(recording_dir / "metadata.json")) return fail(*f);
  if (::renameat(swap->fd(), "metadata.json", dir.fd(), "metadata.json") != 0) {
    return fail(RecordingError::io(recording_dir / "metadata.json", errno));
  }
  if (file_trace::recording())
    file_trace::record(file_trace::Op::Rename, swap_path / "metadata.json", recording_dir / "metadata.json");
  (void)dir.sync();
  // Committed: what is left is only the old files.
  (void)remove_entry(dir, swap_folder);
  return {};
}

Result<void> recover_recording_folder(const fs::path& recording_dir) {
  auto settled = settle(recording_dir);
  if (!settled) {
    spdlog::error("could not settle the unfinished change in {}: {}", recording_dir.string(),
                  settled.error().to_string());
  }
  return settled;
}

}  // namespace cw::recording
