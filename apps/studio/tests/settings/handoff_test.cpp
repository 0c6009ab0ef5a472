#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "cw/core/files.hpp"
#include "cw/core/process.hpp"
#include "cw/testing/env.hpp"
#include "cw/testing/files.hpp"
#include "settings/update/self_update.hpp"
#include "update_support.hpp"

namespace cw::studio {
namespace {

namespace fs = std::filesystem;
namespace us = update_state;
using namespace cw::studio::testing;

// The first value is a loopback address, so a request would stay on this machine. The second is
// the page that a Failed status carries, which a test below compares.
const UpdateEndpoints kEndpoints{"https://127.0.0.1:9", "https://example.invalid/download.html"};

// Waits (bounded) for a file that another process writes.
bool wait_for_file(const fs::path& path) {
  // 3000 rounds of 10 ms give the other process about 30 seconds before the test fails.
  for (int i = 0; i < 3000; ++i) {
    if (fs::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

void write_script(const fs::path& path, const std::string& text) {
  // The unnamed stream closes at the end of this statement, so the script is complete and no
  // longer open for writing before it can be run.
  std::ofstream(path) << text;
  fs::permissions(path, fs::perms::owner_all);
}

// The globals are reset on both sides of a test, so a leftover package, status or quit flag cannot
// leak into the next one.
class Handoff : public ::testing::Test {
 protected:
  Handoff() { reset_update_globals(); }
  ~Handoff() override { reset_update_globals(); }
  // A verified package in the work folder, pending, with the state Ready.
  fs::path arm_package(std::string bytes = pattern_bytes(5000)) {
    const fs::path package = temp / "clipwright_amd64.deb";
    std::ofstream(package, std::ios::binary) << bytes;
    // The digest comes from the bytes in memory, not from the file, so a later change to the file
    // makes the two disagree.
    set_pending_install(pending_install::DebianPackage{package, expected_sha256(bytes)});
    set_update_status(us::Ready{"0.2.0"});
    return package;
  }
  cw::testing::TempFolder temp;
};

TEST_F(Handoff, NothingPendingDoesNothing) {
  // Ready alone is not enough to start a hand-off: without a pending install the status stays as
  // it was and no quit is asked for.
  set_update_status(us::Ready{"0.2.0"});
  install_update(debian_probe(), kEndpoints);
  EXPECT_TRUE(std::holds_alternative<us::Ready>(update_status()));
  EXPECT_FALSE(take_quit_for_update());
}

TEST_F(Handoff, DebianScriptWaitsForTheProgramThenInstalls) {
  const fs::path package = arm_package();
  // The program stands in as a sleeper; pkexec as a recorder first on PATH.
  auto sleeper = Process::start(Command("/bin/sleep", {"600"}));
  // The sleeper is started by its absolute path and before PATH changes, so the recording sleep
  // below is not what runs here.
  ASSERT_TRUE(sleeper);
  const pid_t pid = sleeper->pid();
  fs::create_directory(temp / "bin");
  const fs::path record = temp / "pkexec.txt";
  // The script calls pkexec with "apt-get install -y <package>", so the package path is the stub's
  // $4. The report is written to a .tmp name and then moved, so wait_for_file cannot see a
  // half-written record.
  write_script(temp / "bin" / "pkexec",
               fmt::format("#!/bin/sh\n"
                           "{{ echo \"$*\"; sha256sum \"$4\" | cut -d' ' -f1;\n"
                           "  if kill -0 {} 2>/dev/null; then echo alive; else echo gone; fi; }} > '{}.tmp'\n"
                           "mv '{}.tmp' '{}'\n",
                           pid, record.string(), record.string(), record.string()));
  // The script's own sleep marks that it has seen the program running.
  const fs::path polled = temp / "polled";
  // The stub must name /bin/sleep in full: a plain sleep would find the stub itself first on PATH
  // and loop.
  write_script(temp / "bin" / "sleep",
               fmt::format("#!/bin/sh\ntouch '{}'\nexec /bin/sleep \"$@\"\n", polled.string()));
  // PATH has to be in place before install_update, because the script inherits it when it starts.
  cw::testing::ScopedEnv path("PATH", (temp / "bin").string() + ":/usr/bin:/bin");
  InstallProbe probe = debian_probe();
  probe.pid = pid;
  install_update(probe, kEndpoints);
  EXPECT_TRUE(take_quit_for_update());
  EXPECT_TRUE(std::holds_alternative<us::Ready>(update_status()));
  // While the program runs the script only waits.
  ASSERT_TRUE(wait_for_file(polled));
  // The polled marker proves that the script has already found the program alive once, so a
  // missing record means it is waiting and not merely slow to start.
  EXPECT_FALSE(fs::exists(record));
  // A killed child that nobody has waited for still answers kill -0, so the wait that follows is
  // needed for the script's loop to end.
  sleeper->kill();
  (void)sleeper->wait();
  ASSERT_TRUE(wait_for_file(record));
  std::ifstream in(record);
  std::string args, digest, alive;
  std::getline(in, args);
  std::getline(in, digest);
  std::getline(in, alive);
  EXPECT_EQ(args, "apt-get install -y " + package.string());
  // The stub hashed the file it was handed, so this ties the installed bytes to the verified
  // digest. The pending install is still set after the hand-off.
  EXPECT_EQ(digest, std::get<pending_install::DebianPackage>(*pending_install_copy()).digest);
  EXPECT_EQ(alive, "gone");
}

TEST_F(Handoff, AHandOffThatCannotStartFails) {
  InstallProbe probe = debian_probe();
  // The package is intact here, so the missing shell is what makes the hand-off fail.
  probe.shell = temp / "no-such-shell";
  arm_package();
  install_update(probe, kEndpoints);
  auto state = update_status();
  auto* failed = std::get_if<us::Failed>(&state);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->version, "0.2.0");
  EXPECT_EQ(failed->page, "https://example.invalid/download.html");
  EXPECT_NE(failed->error.find("No such file"), std::string::npos) << failed->error;
  EXPECT_FALSE(take_quit_for_update());
  // Not Ready when asked: the version is empty.
  install_update(probe, kEndpoints);
  state = update_status();
  failed = std::get_if<us::Failed>(&state);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->version, "");
}

TEST_F(Handoff, AFileChangedAfterItWasVerifiedIsRefused) {
  const fs::path package = arm_package();
  std::ofstream(package, std::ios::app) << "tampered";
  InstallProbe probe = debian_probe();
  // A shell that starts without trouble leaves the changed bytes as the reason for the failure,
  // not a failed start as in the test above.
  probe.shell = "/bin/true";
  install_update(probe, kEndpoints);
  const auto state = update_status();
  const auto* failed = std::get_if<us::Failed>(&state);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->error, "the download does not match the release's SHA-256");
  EXPECT_FALSE(take_quit_for_update());
  // A link put in the file's place is not followed either.
  const std::string bytes = "real";
  fs::remove(package);
  std::ofstream(temp / "other") << bytes;
  fs::create_symlink(temp / "other", package);
  // The digest matches what the link points to, so comparing contents alone would let this
  // through.
  set_pending_install(pending_install::DebianPackage{package, expected_sha256(bytes)});
  install_update(probe, kEndpoints);
  EXPECT_FALSE(take_quit_for_update());
}

// The application-folder script on fixture folders, run to its end.
TEST_F(Handoff, AppFolderScriptSwapsOrPutsTheOldFolderBack) {
  // With a new folder the swap succeeds; without one the second mv fails and the script has to
  // restore the old folder.
  struct Case {
    bool new_folder_exists;
    bool swapped;
  };
  for (const Case c : {Case{true, true}, Case{false, false}}) {
    const fs::path root = temp / (c.swapped ? "ok" : "fails");
    fs::create_directories(root / "installed");
    fs::create_directories(root / "work");
    std::ofstream(root / "installed" / "marker") << "old";
    write_script(root / "installed" / "clipwright", "#!/bin/sh\necho old > ../ran\n");
    if (c.new_folder_exists) {
      fs::create_directories(root / "new");
      std::ofstream(root / "new" / "marker") << "new";
      write_script(root / "new" / "clipwright", "#!/bin/sh\necho new > ../ran\n");
    }
    const PendingInstall form =
        pending_install::AppFolder{root / "installed", root / "new", root / "work", false};
    // No process has this id, so the wait ends at once.
    auto args = handoff_arguments(form, InstallProbe{}, "999999999");
    // Four fixed leading arguments, then the script's $1 to $4: process id, installed folder, new
    // folder and work folder. The "clipwright-update" at index 3 becomes $0.
    ASSERT_EQ(args.size(), 8u);
    EXPECT_EQ(args[0], "/bin/sh");
    EXPECT_EQ(args[3], "clipwright-update");
    Command cmd(args[0], std::vector<std::string>(args.begin() + 1, args.end()));
    auto status = run_status(cmd);
    ASSERT_TRUE(status);
    EXPECT_EQ(*cw::read_file(root / "installed" / "marker"), c.swapped ? "new" : "old");
    // Success deletes the work folder along with the old copy kept in it as "previous". Failure
    // moves "previous" back and leaves the work folder, so "previous" is gone in both cases.
    EXPECT_EQ(fs::exists(root / "work"), !c.swapped);
    EXPECT_FALSE(fs::exists(root / "work" / "previous"));
    // The script ends by replacing itself with the installed program, so once run_status returns
    // the program has finished and "ran" names the copy that was started.
    EXPECT_EQ(*cw::read_file(root / "ran"), c.swapped ? "new\n" : "old\n");
  }
}

TEST(HandoffForms, ScriptsAndCommandsAsData) {
  EXPECT_EQ(debian_handoff_script(),
            "while kill -0 \"$1\" 2>/dev/null; do sleep 0.2; done\n"
            "pkexec apt-get install -y \"$2\"\n"
            "exec /opt/clipwright/clipwright");
  EXPECT_EQ(app_folder_handoff_script(true),
            "while kill -0 \"$1\" 2>/dev/null; do sleep 0.2; done\n"
            "if mv \"$2\" \"$4/previous\"; then\n"
            "  if mv \"$3\" \"$2\"; then rm -rf \"$4\"; else mv \"$4/previous\" \"$2\"; fi\n"
            "fi\n"
            "open \"$2\"");
  EXPECT_TRUE(app_folder_handoff_script(false).ends_with("\nfi\ncd \"$2\" && exec ./clipwright"));
  // Inside PowerShell single quotes a quote is written twice, so O'Brien becomes O''Brien.
  EXPECT_EQ(powershell_quote("C:\\Users\\O'Brien\\setup.exe"), "'C:\\Users\\O''Brien\\setup.exe'");
  EXPECT_EQ(windows_setup_command("4242", "C:\\T\\it's.exe", "C:\\P\\clipwright.exe", "/ALLUSERS"),
            "Wait-Process -Id 4242 -ErrorAction SilentlyContinue; Start-Process -FilePath 'C:\\T\\it''s.exe' "
            "-ArgumentList '/VERYSILENT','/SUPPRESSMSGBOXES','/NORESTART','/ALLUSERS' -Wait; Start-Process "
            "-FilePath 'C:\\P\\clipwright.exe'");
  struct Scope {
    fs::path program;
    std::optional<fs::path> local;
    std::string_view expected;
  };
  // The folder is compared by whole path parts after ".." and a trailing slash are resolved:
  // AppData/LocalOther begins with the same text as AppData/Local but lies outside it. With no
  // local folder known, the switch is /ALLUSERS.
  const Scope scopes[] = {
      {"/home/u/AppData/Local/Programs/Clipwright/clipwright.exe", fs::path("/home/u/AppData/Local"),
       "/CURRENTUSER"},
      {"/home/u/AppData/Local/Programs/../Programs/Clipwright/clipwright.exe",
       fs::path("/home/u/AppData/Local/"), "/CURRENTUSER"},
      {"/home/u/AppData/LocalOther/clipwright.exe", fs::path("/home/u/AppData/Local"), "/ALLUSERS"},
      {"/opt/Clipwright/clipwright.exe", fs::path("/home/u/AppData/Local"), "/ALLUSERS"},
      {"/home/u/AppData/Local/clipwright.exe", std::nullopt, "/ALLUSERS"},
  };
  for (const auto& s : scopes) EXPECT_EQ(windows_scope_switch(s.program, s.local), s.expected) << s.program;
  // The hand-off gets its values as arguments, never in the script's text.
  const PendingInstall deb = pending_install::DebianPackage{"/c/it's $(x).deb", ""};
  // The space, quote and $(x) in the path must reach the script unchanged as $2, with no quoting
  // added.
  const auto args = handoff_arguments(deb, InstallProbe{}, "77");
  const std::vector<std::string> expected{"/bin/sh",           "-c", debian_handoff_script(),
                                          "clipwright-update", "77", "/c/it's $(x).deb"};
  EXPECT_EQ(args, expected);
}

}  // namespace
}  // namespace cw::studio
