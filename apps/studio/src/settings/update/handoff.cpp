// The hand-off to the installer: the pending install, the quit flag and the
// detached process that waits for the program to end, installs and starts
// it again. The scripts take every value as an argument; nothing is spliced
// into their text.
#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <spawn.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <system_error>

#include "settings/update/locked_slot.hpp"
#include "settings/update/self_update.hpp"

extern char** environ;

namespace cw::studio {

namespace fs = std::filesystem;
namespace us = update_state;

namespace {

LockedSlot<std::optional<PendingInstall>>& pending_slot() {
  static LockedSlot<std::optional<PendingInstall>> slot;
  return slot;
}

std::atomic<bool>& quit_flag() {
  static std::atomic<bool> flag{false};
  return flag;
}

// kill -0 sends no signal, it only tests whether process $1 can still be reached. The loop looks
// again every 0.2 seconds and ends once the program is gone.
constexpr std::string_view kWaitLine = R"(while kill -0 "$1" 2>/dev/null; do sleep 0.2; done)";

// The path's components after resolving what exists of it.
std::vector<std::string> resolved_components(const fs::path& path) {
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(path, ec);
  // When the file system cannot resolve the path, dots are still removed by text alone, so the
  // components remain comparable.
  if (ec) resolved = path.lexically_normal();
  std::vector<std::string> parts;
  for (const auto& part : resolved)
    if (!part.empty() && part != "/") parts.push_back(part.string());
  return parts;
}

}  // namespace

void set_pending_install(std::optional<PendingInstall> install) {
  pending_slot().replace(std::move(install));
}

std::optional<PendingInstall> pending_install_copy() {
  return pending_slot().copy();
}

// Reads and clears the flag in one atomic step, so a raised flag is reported to one caller, once.
bool take_quit_for_update() {
  return quit_flag().exchange(false);
}

void raise_quit_for_update() {
  quit_flag().store(true);
}

// PowerShell expands nothing inside single quotes; a quote in the path is doubled, so it's becomes
// 'it''s'.
std::string powershell_quote(const fs::path& path) {
  std::string out = "'";
  for (char c : path.string()) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
  return out;
}

std::string_view windows_scope_switch(const fs::path& program,
                                      const std::optional<fs::path>& local_app_data) {
  if (!local_app_data || local_app_data->empty()) return "/ALLUSERS";
  const auto inside = resolved_components(*local_app_data);
  const auto prog = resolved_components(program);
  // A program path of the same length could at best be the folder itself, and an empty folder
  // would match every path.
  if (inside.empty() || prog.size() <= inside.size()) return "/ALLUSERS";
  for (std::size_t i = 0; i < inside.size(); ++i)
    if (inside[i] != prog[i]) return "/ALLUSERS";
  return "/CURRENTUSER";
}

std::string windows_setup_command(std::string_view pid, const fs::path& installer, const fs::path& program,
                                  std::string_view scope) {
  // The steps run in order: wait for the program to end, run the installer to its end (-Wait),
  // start the program again. The paths become part of the command text here, so they must go
  // through powershell_quote.
  return fmt::format(
      "Wait-Process -Id {} -ErrorAction SilentlyContinue; Start-Process -FilePath {} -ArgumentList "
      "'/VERYSILENT','/SUPPRESSMSGBOXES','/NORESTART','{}' -Wait; Start-Process -FilePath {}",
      pid, powershell_quote(installer), scope, powershell_quote(program));
}

std::string debian_handoff_script() {
  // $1 is the pid and $2 the package. The last line runs whatever the install returned, so a
  // declined or failed install still goes on to start the program.
  return fmt::format("{}\npkexec apt-get install -y \"$2\"\nexec {}", kWaitLine, kDebianProgram);
}

std::string app_folder_handoff_script(bool open_with_system) {
  // $2 is the installed folder, $3 the new one and $4 the work folder. The old folder is moved
  // aside first and moved back if the new one cannot take its place. $4, with the old copy in it,
  // is removed only after the swap has succeeded.
  return fmt::format(
      "{}\nif mv \"$2\" \"$4/previous\"; then\n  if mv \"$3\" \"$2\"; then rm -rf \"$4\"; else mv "
      "\"$4/previous\" "
      "\"$2\"; fi\nfi\n{}",
      kWaitLine, open_with_system ? R"(open "$2")" : R"(cd "$2" && exec ./clipwright)");
}

std::vector<std::string> handoff_arguments(const PendingInstall& install, const InstallProbe& probe,
                                           std::string_view pid) {
  const std::string shell = probe.shell.string();
  return std::visit(
      [&](const auto& form) -> std::vector<std::string> {
        using T = std::decay_t<decltype(form)>;
        if constexpr (std::is_same_v<T, pending_install::DebianPackage>) {
          // The shell takes the argument after the script text as $0, so the pid becomes $1 and
          // the package $2. This order must match the script's.
          return {shell,
                  "-c",
                  debian_handoff_script(),
                  "clipwright-update",
                  std::string(pid),
                  form.package.string()};
        } else if constexpr (std::is_same_v<T, pending_install::WindowsSetup>) {
          const char* local = std::getenv("LOCALAPPDATA");
          const auto scope =
              windows_scope_switch(form.program, local ? std::optional<fs::path>(local) : std::nullopt);
          return {"powershell.exe",
                  "-NoProfile",
                  "-NonInteractive",
                  "-ExecutionPolicy",
                  "Bypass",
                  "-Command",
                  windows_setup_command(pid, form.installer, form.program, scope)};
        } else {
          // Numbered the same way: pid $1, installed folder $2, new folder $3, work folder $4.
          // Swapping two would make the script move the wrong folder.
          return {shell,
                  "-c",
                  app_folder_handoff_script(form.open_with_system),
                  "clipwright-update",
                  std::string(pid),
                  form.installed.string(),
                  form.new_folder.string(),
                  form.work.string()};
        }
      },
      install);
}

std::expected<pid_t, std::string> spawn_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return std::unexpected(std::string("nothing to start"));
  std::vector<char*> args;
  // The pointers borrow argv's strings, which must stay alive and unchanged until the spawn call
  // returns.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  for (int fd = 0; fd < 3; ++fd)
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  // A session of its own: the hand-off outlives the program and its terminal.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // A started process inherits blocked and ignored signals. The empty mask and the default action
  // for every signal clear what this program has set.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigdefault(&attr, &all);
  pid_t pid = 0;
  // A program without a "/" is looked up on PATH (powershell.exe).
  const bool search = argv[0].find('/') == std::string::npos;
  const int rc = search ? posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ)
                        : posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The spawn calls return the error number itself, so the message is made from rc and not from
  // errno.
  if (rc != 0)
    return std::unexpected(fmt::format("start {}: {}", argv[0], std::generic_category().message(rc)));
  return pid;
}

// Does nothing when no install is pending. An error leaves the program running and shows as the
// Failed state, which carries the release page as the way out.
void install_update(const InstallProbe& probe, const UpdateEndpoints& endpoints) {
  const auto install = pending_install_copy();
  if (!install) return;
  auto fail = [&](const std::string& error) {
    spdlog::warn("could not start the update: {}", error);
    const auto state = update_status();
    const auto* ready = std::get_if<us::Ready>(&state);
    set_update_status(us::Failed{ready ? ready->version : std::string(), endpoints.download_page, error});
  };
  // The file is hashed again just before it goes to the installer.
  auto verify = [&](const fs::path& file, const std::string& digest) -> bool {
    auto actual = file_sha256(file);
    if (!actual) {
      fail(actual.error());
      return false;
    }
    if (*actual != digest) {
      fail(std::string(kDownloadMismatch));
      return false;
    }
    return true;
  };
  if (const auto* deb = std::get_if<pending_install::DebianPackage>(&*install)) {
    if (!verify(deb->package, deb->digest)) return;
  } else if (const auto* win = std::get_if<pending_install::WindowsSetup>(&*install)) {
    if (!verify(win->installer, win->digest)) return;
  }
  const pid_t pid = probe.pid != 0 ? probe.pid : ::getpid();
  auto started = spawn_detached(handoff_arguments(*install, probe, std::to_string(pid)));
  if (!started) return fail(started.error());
  // Raised only once the helper runs: it waits for the program to end before it installs, and
  // quitting without a helper would leave nothing to start the program again.
  raise_quit_for_update();
}

}  // namespace cw::studio
