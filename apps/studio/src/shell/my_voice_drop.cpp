/*
 * Takes dropped sound files through a check, a copy and a decode on a job thread, then puts the
 * outcomes into the form. copy_dropped_takes gives each file it reaches one entry, so one bad file
 * doesn't end the batch. MyVoiceDropJob sends the whole list as a single message, which take()
 * polls for. Only add_dropped_takes touches the form, so it belongs on the form's own thread.
 */
#include "shell/my_voice_drop.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>

#include "cw/core/files.hpp"
#include "cw/core/threads.hpp"
#include "cw/core/unicode.hpp"
#include "cw/media/audio.hpp"
#include "cw/session/media_check.hpp"

namespace cw::studio {

namespace fs = std::filesystem;

// 09:05:07 and 42 ms with "a.wav" give "dropped-090507042-a.wav". The part before the name is 18
// characters wide, which claim_target relies on.
std::string dropped_take_name(std::string_view name, const std::tm& local, int milliseconds) {
  char stamp[16];
  std::strftime(stamp, sizeof stamp, "%H%M%S", &local);
  char ms[8];
  std::snprintf(ms, sizeof ms, "%03d", milliseconds % 1000);
  return "dropped-" + std::string(stamp) + ms + "-" + std::string(name);
}

LocalClock LocalClock::system() {
  return {[](std::tm& local, int& milliseconds) {
    // One reading feeds both the time and the milliseconds, so they can't come from different
    // seconds.
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    ::localtime_r(&t, &local);
    milliseconds = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  }};
}

namespace {

// Claims a new file name in `folder` for the copy (an empty file of ours).
std::expected<fs::path, std::string> claim_target(const fs::path& folder, const std::string& name,
                                                  const LocalClock& clock) {
  std::tm local{};
  int ms = 0;
  clock.now(local, ms);
  const std::string base = dropped_take_name(name, local, ms);
  // The first try uses the plain name; later ones put a number before it, as in
  // "dropped-090507042-2-a.wav". After 999 taken names it gives up.
  for (int n = 1; n < 1000; ++n) {
    const std::string file =
        n == 1 ? base : base.substr(0, 18) + std::to_string(n) + "-" + name;  // "dropped-HHMMSSmmm-"
    const fs::path target = folder / file;
    // O_EXCL makes the check and the creation one step, so two claims can't get the same name. The
    // descriptor closes on return, but the empty file stays and holds the name.
    UniqueFd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd) return target;
    // Only a taken name is worth another try; any other error would come back for each number.
    if (errno != EEXIST) return std::unexpected(sys_error("create", target).to_string());
  }
  return std::unexpected("no free name in " + folder.string());
}

}  // namespace

std::vector<DroppedTake> copy_dropped_takes(const std::vector<fs::path>& files, const fs::path& folder,
                                            const LocalClock& clock, const Progress& progress) {
  std::error_code ec;
  // The error is not read here: without the folder, claim_target fails and each file reports that
  // itself.
  fs::create_directories(folder, ec);
  std::vector<DroppedTake> out;
  for (const auto& file : files) {
    // Files not reached before a cancel get no entry at all, neither take nor error.
    if (progress.cancelled()) break;
    DroppedTake dropped;
    dropped.name = file.has_filename() ? unicode::to_valid_utf8(file.filename().native()) : "recording";
    // Nothing is copied of a file that is no sound.
    if (auto fit = session::check_media_file(file, session::MediaUse::Sound); !fit) {
      dropped.take = std::unexpected(std::move(fit.error()));
      out.push_back(std::move(dropped));
      continue;
    }
    auto target = claim_target(folder, dropped.name, clock);
    if (!target) {
      dropped.take = std::unexpected(target.error());
      out.push_back(std::move(dropped));
      continue;
    }
    // For failures after the claim: it removes the claimed file, so neither an empty nor an
    // undecodable copy stays behind. Earlier failures have nothing to remove.
    auto fail = [&](std::string why) {
      std::error_code rm;
      fs::remove(*target, rm);
      dropped.take = std::unexpected(std::move(why));
    };
    // The copy is decoded, not the dropped file, so the length belongs to the file the form will
    // use. The rate of 16000 and the one channel must match take_length_ms: 48,000 samples make
    // 3000 ms.
    if (auto copied = copy_file_atomic(file, *target, Links::Follow); !copied) {
      fail(copied.error().to_string());
    } else if (auto pcm =
                   media::extract_pcm(*target, media::Origin::Imported, 16000, 1, std::nullopt, progress);
               !pcm) {
      fail(pcm.error().to_string());
    } else {
      dropped.take = TakeInfo{*target, dropped.name, take_length_ms(pcm->sample_count), false, false};
    }
    out.push_back(std::move(dropped));
  }
  return out;
}

void add_dropped_takes(MyVoiceRecorder& form, const std::vector<DroppedTake>& dropped) {
  for (const auto& d : dropped) {
    if (d.take) {
      // Both lists grow together, so the entries added here stay in the same order in each.
      form.chosen_takes.push_back(d.take->path);
      form.takes.push_back(*d.take);
      form.message.reset();
    } else {
      form.message = "Could not use " + d.name + ": " + d.take.error();
    }
  }
}

std::expected<MyVoiceDropJob, SysError> MyVoiceDropJob::start(fs::path editor_folder,
                                                              std::vector<fs::path> files, fs::path folder,
                                                              std::function<void()> repaint) {
  auto job = Job<std::vector<DroppedTake>>::start(
      "my-voice-drop", [files = std::move(files), folder = std::move(folder), repaint = std::move(repaint)](
                           Sender<std::vector<DroppedTake>> tx, const Progress& progress) {
        // The result is sent before the repaint is asked for, so the frame it wakes can find it.
        tx.send(copy_dropped_takes(files, folder, LocalClock::system(), progress));
        if (repaint) repaint();
      });
  if (!job) return std::unexpected(std::move(job.error()));
  return MyVoiceDropJob{std::move(editor_folder), std::move(*job)};
}

std::optional<std::vector<DroppedTake>> MyVoiceDropJob::take() {
  // The result is tried before the loss, so a job that has sent and ended still delivers. An empty
  // optional means the job is still running.
  if (auto out = job.try_take()) return out;
  if (!job.lost()) return std::nullopt;
  return std::vector<DroppedTake>{
      {"the dropped sounds", std::unexpected(job.lost_cause("the copy ended without a result"))}};
}

}  // namespace cw::studio
