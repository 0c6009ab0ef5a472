// Putting new channel files and a new metadata.json in place of a
// recording's, all or nothing.
//
// Layout of a swap in progress, inside the recording folder:
//   .swap/metadata.json  the new document; renaming it over metadata.json is the commit
//   .swap/plan.json      what moves: "aside" (old names), "in" (new names),
//                        "copies" ([folder, name]), "folders" (created folders)
//   .swap/new/           the staged files (the working folder, renamed here)
//   .swap/old/           the old files moved aside
// Without plan.json nothing has changed yet. With it, the swap is undone while
// .swap/metadata.json is still there and finished once it is gone.

#include <cerrno>

#include "cw/core/files.hpp"
#include "cw/recording/merge.hpp"
#include "merge_internal.hpp"

namespace cw::recording {

namespace {

namespace fs = std::filesystem;

// The swap and the recovery find each other through this name alone.
constexpr std::string_view swap_folder = ".swap";

// Prefers the path the file layer reports and falls back to the caller's. An errno of 0 is turned
// into EIO, so the error does not read as success.
RecordingError io_of(const SysError& e, const fs::path& fallback) {
  return RecordingError::io(e.path.empty() ? fallback : e.path, e.errno_value() ? e.errno_value() : EIO);
}

// Names are relative to the recording folder. The plan is on disk before the first file moves, so
// undo can work from it after a failure and after a restart alike.
struct Plan {
  std::vector<std::string> aside;
  std::vector<std::string> in;
  std::vector<std::pair<std::string, std::string>> copies;
  std::vector<std::string> folders;
};

// The keys and the [folder, name] pairs must match what read_plan looks up, since a key it does
// not find is read as an empty list.
json::Value plan_json(const Plan& plan) {
  auto names = [](const std::vector<std::string>& list) {
    json::Array a;
    for (const auto& n : list) a.emplace_back(n);
    return a;
  };
  json::Array copies;
  for (const auto& [folder, name] : plan.copies) copies.emplace_back(json::Array{folder, name});
  return json::Object{{"aside", names(plan.aside)},
                      {"in", names(plan.in)},
                      {"copies", std::move(copies)},
                      {"folders", names(plan.folders)}};
}

// A plan read back; names that are not plain are dropped, so a damaged plan
// can never reach outside the folder.
Plan read_plan(const json::Value& v) {
  Plan plan;
  auto names = [&](std::string_view key, std::vector<std::string>& out) {
    if (auto* a = v.get(key); a && a->is_array()) {
      for (const auto& n : a->as_array()) {
        if (n.is_string() && is_plain_file_name(n.as_string())) out.push_back(n.as_string());
      }
    }
  };
  names("aside", plan.aside);
  names("in", plan.in);
  names("folders", plan.folders);
  if (auto* a = v.get("copies"); a && a->is_array()) {
    for (const auto& c : a->as_array()) {
      if (!c.is_array() || c.as_array().size() != 2) continue;
      const auto& f = c.as_array()[0];
      const auto& n = c.as_array()[1];
      if (f.is_string() && n.is_string() && is_plain_file_name(f.as_string()) &&
          is_plain_file_name(n.as_string())) {
        plan.copies.emplace_back(f.as_string(), n.as_string());
      }
    }
  }
  return plan;
}

// Puts the folder back as the plan found it. Goes on past failures.
Result<void> undo(const fs::path& dir, const Plan& plan) {
  fs::path swap = dir / swap_folder;
  std::optional<RecordingError> first;
  auto note = [&](const fs::path& p, int err) {
    if (!first) first = RecordingError::io(p, err);
  };
  // Copies go first, so that the folders made for them are empty when their turn comes. No planned
  // copy had anything at its destination when the plan was made.
  for (const auto& [folder, name] : plan.copies) {
    if (auto r = remove_tree(dir / folder / name); !r) note(dir / folder / name, r.error().errno_value());
  }
  for (const auto& folder : plan.folders) {
    std::error_code ec;
    fs::remove(dir / folder, ec);  // only when empty
  }
  // Without .swap/new the staging folder was not yet renamed, so no new file has moved in, and a
  // file with a name from `in` is still the old one.
  bool staged = entry_kind(swap / "new", Links::NoFollow) == EntryKind::Folder;
  if (staged) {
    for (const auto& name : plan.in) {
      // Still in .swap/new means it was not moved in, so a file of that name in the recording is
      // not the new one and has to stay.
      if (entry_kind(swap / "new" / name, Links::NoFollow) != EntryKind::None) continue;
      if (entry_kind(dir / name, Links::NoFollow) == EntryKind::None) continue;
      if (auto r = rename_no_replace(dir / name, swap / "new" / name); !r)
        note(dir / name, r.error().errno_value());
    }
  }
  // Runs after the new files have left: a name can be in both lists, and rename_no_replace will
  // not put the old file back while the new one holds its name.
  for (const auto& name : plan.aside) {
    // Either it was not moved aside yet or an earlier undo has brought it back. Such tests let
    // undo run again after being cut short.
    if (entry_kind(swap / "old" / name, Links::NoFollow) == EntryKind::None) continue;
    if (auto r = rename_no_replace(swap / "old" / name, dir / name); !r)
      note(dir / name, r.error().errno_value());
  }
  (void)sync_folder(dir);
  // Returns before .swap is removed, because old files may still be in it; the plan stays there
  // too, so a later recovery can try again.
  if (first) return std::unexpected(*first);
  if (auto r = remove_tree(swap); !r) return std::unexpected(io_of(r.error(), swap));
  return {};
}

}  // namespace

Result<void> replace_channel_files(const fs::path& recording_dir, const fs::path& staging_dir,
                                   const std::vector<std::string>& replaced, const json::Value& metadata,
                                   const std::vector<FileCopy>& copies, const SwapFault& fault) {
  const fs::path swap = recording_dir / swap_folder;
  int step = 0;
  // Counts the steps and lets `fault` make one of them fail. Steps 1 to 5 are .swap,
  // metadata.json, plan.json, new and old; then comes one for each file aside, file in, folder and
  // copy. With two files aside, two in and no copies, the commit is step 10.
  auto faulted = [&](const fs::path& p) -> std::optional<RecordingError> {
    ++step;
    if (fault && fault(step)) return RecordingError::io(p, EIO);
    return std::nullopt;
  };
  // Called on each error return, so a caller cannot try again with the same staged files.
  auto drop_staging = [&] { (void)remove_tree(staging_dir); };

  auto listed = list_folder(recording_dir, Links::NoFollow);
  if (!listed) {
    drop_staging();
    return std::unexpected(RecordingError::io(recording_dir, listed.error().errno_value()));
  }
  auto staged = list_folder(staging_dir, Links::NoFollow);
  if (!staged) {
    drop_staging();
    return std::unexpected(RecordingError::io(staging_dir, staged.error().errno_value()));
  }

  Plan plan;
  for (const auto& e : *staged) plan.in.push_back(e.name);
  for (const auto& e : *listed) {
    // The staging folder may lie inside the recording folder; neither it nor .swap may be moved
    // aside.
    if (e.name == swap_folder || e.name == staging_dir.filename().string()) continue;
    // An old file goes aside if a staged file needs its name, or if is_playlist_file ties it to
    // one of the replaced names.
    bool goes = std::find(plan.in.begin(), plan.in.end(), e.name) != plan.in.end();
    for (const auto& r : replaced) goes = goes || is_playlist_file(e.name, r);
    if (goes) plan.aside.push_back(e.name);
  }
  // A copy whose destination exists is dropped, not written over. undo deletes the planned copies,
  // so planning one over an existing file would lose that file.
  for (const auto& c : copies) {
    if (!is_plain_file_name(c.folder) || !is_plain_file_name(c.name)) continue;
    auto kind = entry_kind(recording_dir / c.folder, Links::NoFollow);
    if (kind == EntryKind::None) {
      // Several copies can need the same missing folder, which is listed once. Folders that were
      // there before are not listed, so undo leaves them alone.
      if (std::find(plan.folders.begin(), plan.folders.end(), c.folder) == plan.folders.end()) {
        plan.folders.push_back(c.folder);
      }
    } else if (kind != EntryKind::Folder) {
      continue;
    } else if (entry_kind(recording_dir / c.folder / c.name, Links::NoFollow) != EntryKind::None) {
      continue;
    }
    plan.copies.emplace_back(c.folder, c.name);
  }

  auto fail_before_plan = [&](RecordingError e) -> Result<void> {
    (void)remove_tree(swap);
    drop_staging();
    return std::unexpected(std::move(e));
  };
  if (entry_kind(swap, Links::NoFollow) != EntryKind::None) {
    // recover_recording_folder runs before every operation; one left now is not ours to touch.
    drop_staging();
    return std::unexpected(RecordingError::io(swap, EEXIST));
  }
  if (auto f = faulted(swap)) return fail_before_plan(*f);
  std::error_code ec;
  // create_directory gives false without an error when the folder is already there, so that case
  // gets file_exists by hand.
  if (!fs::create_directory(swap, ec))
    return fail_before_plan(RecordingError::io(swap, ec ? ec : std::make_error_code(std::errc::file_exists)));

  std::string text = json::to_pretty(normalize_json_numbers(metadata));
  if (auto f = faulted(swap / "metadata.json")) return fail_before_plan(*f);
  if (auto r = write_file_atomic(swap / "metadata.json", text); !r) {
    return fail_before_plan(io_of(r.error(), swap / "metadata.json"));
  }
  if (auto f = faulted(swap / "plan.json")) return fail_before_plan(*f);
  // Has to come after metadata.json: recovery takes a plan without .swap/metadata.json for a
  // committed swap and would delete .swap instead of undoing it.
  if (auto r = write_file_atomic(swap / "plan.json", json::to_pretty(plan_json(plan))); !r) {
    return fail_before_plan(io_of(r.error(), swap / "plan.json"));
  }

  // From here on the plan tells how to undo.
  auto fail = [&](RecordingError e) -> Result<void> {
    (void)undo(recording_dir, plan);
    drop_staging();
    return std::unexpected(std::move(e));
  };
  if (auto f = faulted(swap / "new")) return fail(*f);
  if (auto r = rename_no_replace(staging_dir, swap / "new"); !r) return fail(io_of(r.error(), swap / "new"));
  if (auto f = faulted(swap / "old")) return fail(*f);
  if (!fs::create_directory(swap / "old", ec)) return fail(RecordingError::io(swap / "old", ec));
  // The old files leave before the new ones come in, since the renames do not replace and a name
  // may be in both lists.
  for (const auto& name : plan.aside) {
    if (auto f = faulted(recording_dir / name)) return fail(*f);
    if (auto r = rename_no_replace(recording_dir / name, swap / "old" / name); !r) {
      return fail(RecordingError::io(recording_dir / name, r.error().errno_value()));
    }
  }
  for (const auto& name : plan.in) {
    if (auto f = faulted(recording_dir / name)) return fail(*f);
    if (auto r = rename_no_replace(swap / "new" / name, recording_dir / name); !r) {
      return fail(RecordingError::io(recording_dir / name, r.error().errno_value()));
    }
  }
  for (const auto& folder : plan.folders) {
    if (auto f = faulted(recording_dir / folder)) return fail(*f);
    // A folder that is already there by now is accepted; only a reported error fails the swap.
    if (!fs::create_directory(recording_dir / folder, ec) && ec)
      return fail(RecordingError::io(recording_dir / folder, ec));
  }
  // Goes over the caller's list because the plan does not hold the sources; a copy left out of the
  // plan is skipped.
  for (const auto& c : copies) {
    auto planned = std::find(plan.copies.begin(), plan.copies.end(), std::pair{c.folder, c.name});
    if (planned == plan.copies.end()) continue;
    fs::path dest = recording_dir / c.folder / c.name;
    if (auto f = faulted(dest)) return fail(*f);
    if (auto r = copy_file_atomic(c.source, dest, Links::NoFollow); !r) {
      return fail(RecordingError::io(dest, r.error().errno_value() ? r.error().errno_value() : EIO));
    }
  }
  (void)sync_folder(swap / "old");
  (void)sync_folder(recording_dir);

  // The commit.
  if (auto f = faulted(recording_dir / "metadata.json")) return fail(*f);
  // Unlike the renames above, this one replaces the file that is there. It comes after all moves
  // and copies, because once it succeeds nothing is undone any more.
  if (std::error_code rc; fs::rename(swap / "metadata.json", recording_dir / "metadata.json", rc), rc) {
    return fail(RecordingError::io(recording_dir / "metadata.json", rc));
  }
  (void)sync_folder(recording_dir);
  // Committed: what is left is only the old files.
  (void)remove_tree(swap);
  return {};
}

Result<void> recover_recording_folder(const fs::path& recording_dir) {
  // Work folders can go before the plan is read, because undo looks for staged files only in
  // .swap/new. A failure here is ignored.
  for (std::string_view work : {".join", ".append", ".trim"}) (void)remove_tree(recording_dir / work);
  const fs::path swap = recording_dir / swap_folder;
  auto kind = entry_kind(swap, Links::NoFollow);
  if (kind == EntryKind::None) return {};
  if (kind != EntryKind::Folder) {
    if (auto r = remove_tree(swap); !r) return std::unexpected(io_of(r.error(), swap));
    return {};
  }
  auto plan_text = read_file(swap / "plan.json", Links::NoFollow);
  if (!plan_text) {
    // Only a missing plan shows that nothing has moved. After another read error old files may lie
    // in .swap/old, so .swap is left alone.
    if (plan_text.error().errno_value() != ENOENT)
      return std::unexpected(io_of(plan_text.error(), swap / "plan.json"));
    // Nothing moved yet.
    if (auto r = remove_tree(swap); !r) return std::unexpected(io_of(r.error(), swap));
    return {};
  }
  auto parsed = json::parse(*plan_text);
  // A plan that cannot be parsed also ends the recovery with .swap untouched, as it may hold the
  // only copies of the old files.
  if (!parsed) return std::unexpected(RecordingError::json(parsed.error()));
  Plan plan = read_plan(*parsed);
  if (entry_kind(swap / "metadata.json", Links::NoFollow) == EntryKind::None) {
    // Committed before the old files were cleared away.
    if (auto r = remove_tree(swap); !r) return std::unexpected(io_of(r.error(), swap));
    return {};
  }
  return undo(recording_dir, plan);
}

}  // namespace cw::recording
