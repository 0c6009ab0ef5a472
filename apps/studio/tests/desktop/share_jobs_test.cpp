// Share-link jobs with bodies of the test's own: the hand-off from the
// export dialog, the progress the editor shows and the ends reported.
#include "shell/share_jobs.hpp"

#include <gtest/gtest.h>

#include <latch>

namespace cw::studio {
namespace {

namespace fs = std::filesystem;

// What the jobs reported: notifications as title and body, and texts sent to the clipboard. The
// callbacks hold it by reference, so it has to be declared before the jobs that use it.
struct Notes {
  std::vector<std::pair<std::string, std::string>> shown;
  std::vector<std::string> copied;
};

// Polls until no job runs (bounded so a hang fails).
ShareReport until_done(ShareJobs& jobs, Notes& notes, const std::optional<fs::path>& open) {
  ShareReport last;
  for (int i = 0; i < 200000 && !jobs.empty(); ++i) {
    auto r = jobs.poll(open, [&](std::string t) { notes.copied.push_back(std::move(t)); });
    // Polls that end no job carry no status, so only a report with one replaces the last.
    if (r.status) last = r;
    std::this_thread::yield();
  }
  EXPECT_TRUE(jobs.empty());
  return last;
}

ShareJobs make(Notes& notes, ShareJobBody body) {
  return ShareJobs(
      std::move(body), [&](std::string s, std::string b) { notes.shown.emplace_back(s, b); }, [] {});
}

// Puts a share request into the dialog. An empty output means the video must be rendered first; a
// path means it is ready to upload. The same dialog is returned so that the call can be nested.
ExportDialog& asking(ExportDialog& d, std::string output) {
  d.share_request = ShareRequest{std::move(output), {}, std::nullopt};
  return d;
}

TEST(ShareJobs, ProgressFollowsTheStages) {
  // The body waits at each step until the test has looked.
  std::latch started{1}, rendered_half{1}, go_on{1}, finish{1};
  Notes notes;
  auto jobs = make(notes, [&](ShareJobInputs in) {
    started.count_down();
    if (in.request.output_path.empty()) {
      in.sender.send(share_msg::Progress{0, 0.5f});
      // Counted down after the send, so the message is already waiting when the test polls.
      rendered_half.count_down();
      go_on.wait();
      in.sender.send(share_msg::Progress{1, 1.0f});
    }
    finish.wait();
    in.sender.send(share_msg::Done{ShareLink{"https://s/p", std::nullopt, std::nullopt}});
  });
  const fs::path demo = "/p/Demo.clipwright";
  ExportDialog d;
  asking(d, "");  // render first
  int saved = 0;
  // Taking the request saves the project once through the callback and clears the request, so the
  // next frame does not start the job again.
  ASSERT_TRUE(jobs.take_from_editor(d, demo, [&] { ++saved; }));
  EXPECT_EQ(saved, 1);
  EXPECT_FALSE(d.share_request);
  EXPECT_EQ(jobs.jobs().front().title, "Demo");
  auto p = jobs.progress_for(demo);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->stage, "Rendering the video…");
  EXPECT_EQ(p->fraction, 0);
  rendered_half.wait();
  jobs.poll(demo, {});
  // Rendering fills the first 0.6 of the bar, so half of it gives 0.5 × 0.6 = 0.3. The trailing
  // slash must still find the same project.
  EXPECT_DOUBLE_EQ(jobs.progress_for(fs::path("/p/Demo.clipwright/"))->fraction, 0.3);
  go_on.count_down();
  // No latch marks the second message, so the test polls until the stage changes. The body waits
  // on finish, which keeps the job listed and progress_for() non-empty.
  for (int i = 0; i < 200000 && jobs.progress_for(demo)->stage != "Uploading…"; ++i) jobs.poll(demo, {});
  EXPECT_DOUBLE_EQ(jobs.progress_for(demo)->fraction, 1.0);
  finish.count_down();
  const auto r = until_done(jobs, notes, demo);
  EXPECT_EQ(r.status, "Share link copied: https://s/p");
  EXPECT_EQ(notes.copied, std::vector<std::string>{"https://s/p"});
  ASSERT_EQ(notes.shown.size(), 1u);
  EXPECT_EQ(notes.shown[0].first, "Your share link is ready");
  EXPECT_EQ(notes.shown[0].second, "“Demo” is uploaded. The link is on your clipboard: https://s/p");
  EXPECT_FALSE(jobs.progress_for(demo));
  (void)started;
}

TEST(ShareJobs, EndsOfJobs) {
  // Each body: what it sends once asked, by the project's name.
  auto body = [](ShareJobInputs in) {
    // The stem of "/p/Stop.clipwright" is "Stop", which picks the behaviour.
    const std::string name = in.folder.stem().string();
    if (name == "Stop") {
      while (!in.cancel.stop_requested()) std::this_thread::yield();
      // A cancelled job ends without a status or a notification, unlike any other error text.
      in.sender.send(share_msg::Done{std::unexpected(std::string("cancelled"))});
    } else if (name == "Fail") {
      in.sender.send(share_msg::Done{std::unexpected(std::string("upload refused"))});
    } else if (name == "Quiet") {
      // The poll has to notice that the body returned without a Done and report it as a failure,
      // or the job would stay listed.
      return;  // no Done
    } else {
      in.sender.send(share_msg::Done{ShareLink{"https://s/" + name, std::nullopt, std::nullopt}});
    }
  };
  struct Case {
    std::string project;
    bool open;  // the editor shows it
    std::optional<std::string> status;
    std::size_t notifications;
  };
  const Case cases[] = {
      {"Stop", true, std::nullopt, 0},
      {"Fail", true, "Share link failed: upload refused", 1},
      {"Quiet", true, "Share link failed: the share job stopped unexpectedly", 1},
      {"Closed", false, std::nullopt, 1},  // clipboard and notification only
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.project);
    Notes notes;
    auto jobs = make(notes, body);
    const fs::path folder = "/p/" + c.project + ".clipwright";
    ExportDialog d;
    asking(d, "/out/x.mp4");
    ASSERT_TRUE(jobs.take_from_editor(d, folder, {}));
    auto p = jobs.progress_for(folder);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->stage, "Uploading…");
    // With a finished file the rendering share counts as done, so uploading begins at 0.6.
    EXPECT_DOUBLE_EQ(p->fraction, 0.6);
    if (c.project == "Stop") {
      // The stop goes through the same call as a request, which asks the running job to end and
      // resets the flag.
      d.stop_upload = true;
      ASSERT_TRUE(jobs.take_from_editor(d, folder, {}));
      EXPECT_FALSE(d.stop_upload);
    }
    // With no project open there is no editor to show a status, but the link is still copied and
    // announced.
    const auto r = until_done(jobs, notes, c.open ? std::optional(folder) : std::nullopt);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(notes.shown.size(), c.notifications);
    if (c.project == "Closed") {
      EXPECT_EQ(notes.copied, std::vector<std::string>{"https://s/Closed"});
    }
  }
}

TEST(ShareJobs, ASecondRequestReplacesTheFirstAndTwoEndsInOneFrame) {
  std::latch release{1};
  Notes notes;
  auto jobs = make(notes, [&](ShareJobInputs in) {
    // Told apart by their folders: the threads may start in any order.
    if (in.folder == fs::path("/p/A.clipwright")) {  // the replaced one: never shown
      while (!in.cancel.stop_requested()) std::this_thread::yield();
      // The replaced job sends a valid link even after its stop, which shows that its result is
      // dropped and not merely absent.
      in.sender.send(share_msg::Done{ShareLink{"https://s/old", std::nullopt, std::nullopt}});
      return;
    }
    release.wait();
    in.sender.send(share_msg::Done{ShareLink{"https://s/" + in.title, std::nullopt, std::nullopt}});
  });
  ExportDialog d;
  ASSERT_TRUE(jobs.take_from_editor(asking(d, "/out/a.mp4"), "/p/A.clipwright", {}));
  // The trailing slash names the same project, so this replaces the first job instead of adding
  // one.
  ASSERT_TRUE(jobs.take_from_editor(asking(d, "/out/a.mp4"), "/p/A.clipwright/", {}));
  asking(d, "/out/b.mp4");
  ASSERT_TRUE(jobs.take_from_editor(d, "/p/B.clipwright", {}));
  // One job each for A and B; the replaced one no longer counts.
  EXPECT_EQ(jobs.jobs().size(), 2u);
  // Both bodies send before the next poll: one frame takes both ends.
  release.count_down();
  // After the joins both results are surely queued, so the single poll below must handle two ends
  // at once.
  for (auto& job : jobs.jobs()) job.job.join();
  const auto r = jobs.poll(fs::path("/p/B.clipwright"), [&](std::string t) { notes.copied.push_back(t); });
  EXPECT_TRUE(jobs.empty());
  // Only the open project's end becomes the status, though both links are copied, in the order of
  // the jobs.
  EXPECT_EQ(r.status, "Share link copied: https://s/B");
  EXPECT_EQ(notes.shown.size(), 2u);
  EXPECT_EQ(notes.copied, (std::vector<std::string>{"https://s/A", "https://s/B"}));
}

TEST(ShareJobs, UntilTheBackendARequestEndsAtOnce) {
  Notes notes;
  // With an empty body there is nothing to run, so the job itself must supply the failure instead
  // of calling an empty function.
  ShareJobs jobs(
      {}, [&](std::string s, std::string b) { notes.shown.emplace_back(s, b); }, [] {});
  ExportDialog d;
  ASSERT_TRUE(jobs.take_from_editor(asking(d, ""), "/p/Demo.clipwright", {}));
  const auto r = until_done(jobs, notes, fs::path("/p/Demo.clipwright"));
  EXPECT_EQ(r.status, "Share link failed: Share links are not available yet");
}

}  // namespace
}  // namespace cw::studio
