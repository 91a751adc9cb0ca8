// The finish flow and the screenshot delivery end to end below the windows: real ffmpeg encoding
// frames of a fake screen, the GIF conversion, the poster and the repository's upload service.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>
#include <fstream>

#include "capture/mp4_boxes.h"
#include "capture/screenshot.h"
#include "capture/stopping.h"
#include "main/capture_flow.h"
#include "support/capture_desk.h"
#include "test_service.h"

namespace tovalin {
namespace {

namespace fs = std::filesystem;
using Notice = std::pair<std::string, std::string>;
using testing::count;

// Each test gets a desk with one 1920x1080 monitor and a fake screen making 320x240 images.
// Alongside run a test upload service started with --admin and a stderr file whose text holds the
// flow's log lines.
class FinishFlow : public ::testing::Test {
 protected:
  FinishFlow() {
    desk_.app.monitors = std::vector<shell::Monitor>{testing::monitor_at(0, 0, 1920, 1080)};
    desk_.screen->state->image_width = 320;
    desk_.screen->state->image_height = 240;
    desk_.screen->state->stamp_images = true;
  }

  // Points the settings at the test service, with the API key of a newly created account.
  void sign_in(Settings& settings) {
    settings.server_url = service_.url();
    settings.api_key = service_.create_account("flow@example.com", "secret1").api_key;
  }

  // Records for `length`, stops by the command and waits for the flow's end; the lines it wrote.
  std::string record_and_stop(std::chrono::milliseconds length) {
    // Both commands must succeed with an empty Status; the sleep decides how many frames get
    // encoded.
    EXPECT_EQ(start_capture(desk_.app, desk_.services, 100, 100, 320, 240, 1.0), Status{});
    std::this_thread::sleep_for(length);
    EXPECT_EQ(stop_capture(desk_.app, desk_.services), Status{});
    // Waits until exactly one of the flow's two ending lines appears. Callers clear the log
    // between recordings, or an earlier run's line would end the wait at once.
    EXPECT_TRUE(testing::eventually([&] {
      auto log = log_.text();
      return count(log, "[finish_capture] Done") + count(log, "[finish_capture] MP4 too small") ==
             1;
    }));
    return log_.text();
  }

  // Payloads of every "upload-progress" event, in the order they were emitted.
  std::vector<nlohmann::json> phases() {
    std::vector<nlohmann::json> found;
    for (const auto& [event, payload] : desk_.events("upload-progress")) found.push_back(payload);
    return found;
  }

  // Extensions of the capture files still in the temporary folder, used to see what the flow
  // deleted or kept.
  std::vector<std::string> captures_left() {
    std::vector<std::string> left;
    for (const auto& name : desk_.temp_files()) {
      if (name.starts_with("quessel-capture-")) left.push_back(fs::path(name).extension());
    }
    return left;
  }

  testing::CaptureDesk desk_;
  testing::TestService service_{{"--admin"}};
  testing::StderrFile log_{desk_.dir.path() / "stderr.txt"};
};

// Builds the payload shape that "upload-progress" events carry, for comparing with phases().
nlohmann::json phase(const char* text, double percent) {
  return {{"phase", text}, {"percent", percent}};
}

TEST_F(FinishFlow, EachFormatIsUploadedLinkedAndCleanedUp) {
  struct Case {
    const char* format;
    const char* second_phase;
    std::vector<std::string> parts;  // of the upload form
    const char* link_extension;      // of the link that lands on the clipboard
  };
  // The link's extension is .gif whenever a GIF was made, so "both" links the GIF even though it
  // also uploads the MP4.
  const Case cases[] = {
      {"mp4", "Preparing upload...", {"mp4", "thumb"}, ".mp4"},
      {"gif", "Converting to GIF...", {"gif", "thumb"}, ".gif"},
      {"both", "Converting to GIF...", {"mp4", "gif", "thumb"}, ".gif"},
  };
  Settings settings;
  sign_in(settings);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    settings.output_format = c.format;
    desk_.save(settings);
    // Events, notices and the log are cleared before each format, so each loop's checks see only
    // that format's recording.
    desk_.app.emitted.clear();
    desk_.notifier->shown.clear();
    ::ftruncate(2, 0);
    auto log = record_and_stop(std::chrono::milliseconds(1500));

    // Only the formats that make a GIF report a conversion phase at 20 percent.
    EXPECT_EQ(phases(), (std::vector<nlohmann::json>{
                            phase("Preparing capture...", 5), phase(c.second_phase, 20),
                            phase("Uploading...", 50), phase("Upload complete!", 100)}));
    auto upload = service_.last_request("/api/upload");
    std::vector<std::string> parts;
    for (const auto& part : upload["parts"]) parts.push_back(part["name"]);
    EXPECT_EQ(parts, c.parts);
    ASSERT_FALSE(desk_.clipboard->texts.empty());
    const std::string link = desk_.clipboard->texts.back();
    EXPECT_TRUE(link.starts_with(service_.url())) << link;
    EXPECT_EQ(fs::path(link).extension(), c.link_extension);
    EXPECT_EQ(desk_.notifier->shown.back(), (Notice{"Capture uploaded!", "Link copied: " + link}));
    EXPECT_EQ(desk_.events("upload-complete").size(), 1u);
    // Each file made under a "quessel-capture-" name must be gone once the upload succeeds.
    EXPECT_TRUE(captures_left().empty()) << "every capture file is deleted after the upload";
    EXPECT_FALSE(desk_.window("progress")->visible.value());
    EXPECT_EQ(count(log, "[finish_capture] Upload succeeded: UploadUrls { mp4_url: \""), 1) << log;
  }
}

// First, without an API key, the upload is skipped and both files stay. Then, signed in against a
// service that answers 507, the MP4 stays and the failure notice names its path.
TEST_F(FinishFlow, WithoutAnAccountOrWithAFailingServiceTheCaptureIsKept) {
  Settings settings;
  settings.output_format = "both";
  settings.api_key = "";
  settings.server_url = service_.url();
  desk_.save(settings);
  auto log = record_and_stop(std::chrono::milliseconds(800));
  EXPECT_EQ(count(log, "[finish_capture] No server configured, skipping upload\n"), 1);
  EXPECT_EQ(count(log, "[finish_capture] Upload did not succeed, keeping local capture at "), 1);
  // The single notice is the one shown when recording started; skipping the upload adds none.
  EXPECT_TRUE(desk_.notifier->shown.size() == 1u) << "only the start's notice";
  EXPECT_EQ(captures_left(), (std::vector<std::string>{".gif", ".mp4"}));
  EXPECT_TRUE(desk_.clipboard->texts.empty());

  // The first stage's files are removed so the second stage's captures_left sees only its own
  // file.
  for (const auto& name : desk_.temp_files()) {
    if (name.starts_with("quessel-capture-")) fs::remove(desk_.dir.path() / "tmp" / name);
  }
  ::ftruncate(2, 0);
  desk_.notifier->shown.clear();
  sign_in(settings);
  settings.output_format = "mp4";
  desk_.save(settings);
  // This rule makes the service answer every upload with status 507 and a JSON error body.
  service_.add_rule({{"mode", "reply"},
                     {"path", "/api/upload"},
                     {"status", 507},
                     {"body", R"({"error":"disk full"})"}});
  log = record_and_stop(std::chrono::milliseconds(800));
  ASSERT_EQ(captures_left(), (std::vector<std::string>{".mp4"}));
  std::string kept;
  // The kept MP4's full path, used to check the end of the failure notice's body.
  for (const auto& name : desk_.temp_files()) {
    if (name.ends_with(".mp4")) kept = (desk_.dir.path() / "tmp" / name).string();
  }
  ASSERT_FALSE(desk_.notifier->shown.empty());
  auto [title, body] = desk_.notifier->shown.back();
  EXPECT_EQ(title, "Upload failed");
  EXPECT_TRUE(body.starts_with("Error: ")) << body;
  EXPECT_TRUE(body.ends_with("\nRecording kept at " + kept)) << body;
  EXPECT_EQ(count(log, "[finish_capture] Upload failed: "), 1);
  EXPECT_TRUE(desk_.clipboard->texts.empty());
  EXPECT_FALSE(desk_.window("progress")->visible.value());
}

// The fake encoder takes its last argument as the output path and writes 8 bytes there. It then
// reads stdin to the end, taking frames until the flow closes the pipe. 8 bytes is under the
// 1024-byte limit.
TEST_F(FinishFlow, AResultUnder1024BytesIsReportedAndRemoved) {
  // An encoder that ends cleanly with a few bytes in its file: no video came out of it.
  testing::write_script(
      desk_.dir.path() / "ffmpeg",
      "for last; do :; done; printf 'no video' > \"$last\"; /bin/cat > /dev/null");
  Settings settings;
  sign_in(settings);
  settings.output_format = "mp4";
  desk_.save(settings);
  auto log = record_and_stop(std::chrono::milliseconds(300));
  EXPECT_EQ(count(log, "[finish_capture] MP4 file size: 8 bytes\n"), 1) << log;
  EXPECT_EQ(count(log,
                  "[finish_capture] MP4 too small - FFmpeg likely failed to capture. Check "
                  "Screen Recording permission.\n"),
            1);
  EXPECT_EQ(count(log, "[finish_capture] Done"), 0);
  EXPECT_EQ(desk_.notifier->shown.back(),
            (Notice{"Recording failed",
                    "No video data captured. Check Screen Recording permission in System "
                    "Preferences \u2192 Privacy & Security."}));
  // Only the first phase is emitted, since the flow stops before preparing any upload.
  EXPECT_EQ(phases(), (std::vector<nlohmann::json>{phase("Preparing capture...", 5)}));
  EXPECT_TRUE(captures_left().empty());
  EXPECT_TRUE(service_.last_request("/api/upload").is_null()) << "nothing was sent";
  EXPECT_FALSE(desk_.window("progress")->visible.value());
}

// Three seconds in fragments of a second, as the encoder writes them, to be cut where an encoder
// that died may have left the file.
class VideoFrameCheck : public ::testing::Test {
 protected:
  // Real ffmpeg encodes three seconds of test pattern as a fragmented MP4: an empty movie box,
  // then a fragment starting at each keyframe and lasting 1000000 microseconds (one second). The
  // test needs ffmpeg on PATH.
  void SetUp() override {
    ASSERT_EQ(
        std::system(fmt::format("ffmpeg -v error -f lavfi -i testsrc2=size=300x200:rate=30 -t 3 "
                                "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -movflags "
                                "frag_keyframe+empty_moov -frag_duration 1000000 -y '{}'",
                                whole_.string())
                        .c_str()),
        0);
    std::ifstream file(whole_, std::ios::binary);
    // The whole file's bytes are kept so cut() can copy any prefix of them.
    bytes_.assign(std::istreambuf_iterator<char>(file), {});
  }

  // The file's first `size` bytes, as a file of their own.
  fs::path cut(std::size_t size) {
    // Each cut is named by its size, so cuts of different lengths never overwrite one another.
    auto part = dir_.path() / fmt::format("cut-{}.mp4", size);
    std::ofstream(part, std::ios::binary) << bytes_.substr(0, size);
    return part;
  }

  testing::TempDir dir_;
  testing::FakeApp app_;
  fs::path whole_ = dir_.path() / "whole.mp4";
  std::string bytes_;
};

TEST_F(VideoFrameCheck, OnlyAFileWithAWholeFirstPictureHoldsAFrame) {
  // The header (file type and movie boxes) alone, and with the first fragment begun.
  auto header = bytes_.find("moof") - 4;
  // A box starts with its 4-byte size before its type, so find("moof") - 4 is where the first
  // fragment begins. Cut there, only the file type and movie boxes remain, and no frame.
  EXPECT_FALSE(capture::holds_video_frame(app_, cut(header)));
  EXPECT_FALSE(capture::holds_video_frame(app_, cut(header + 400)));
  // Three quarters of a three-second file in one-second fragments holds at least the first
  // fragment whole.
  EXPECT_TRUE(capture::holds_video_frame(app_, cut(bytes_.size() * 3 / 4)));
  EXPECT_TRUE(capture::holds_video_frame(app_, whole_));
  EXPECT_FALSE(capture::holds_video_frame(app_, dir_.path() / "missing.mp4"));
}

TEST_F(VideoFrameCheck, AFileCutInsideALaterFragmentIsCutBackToItsWholeFragmentsAndPlays) {
  // Each search starts 8 bytes past the previous box's start, so the previous "moof" is not found
  // again.
  auto first = bytes_.find("moof") - 4;
  auto second = bytes_.find("moof", first + 8) - 4;
  auto third = bytes_.find("moof", second + 8) - 4;
  ASSERT_NE(third, std::string::npos);
  // Where an encoder that died may have left the file, and how long it is once cut back: inside the
  // second fragment's header (which keeps ffmpeg from opening the file at all), after its whole
  // header, inside its media data, and at the end of a whole fragment (nothing to cut).
  const std::pair<std::size_t, std::size_t> cases[] = {{second + 40, second},
                                                       {second + 8, second},
                                                       {bytes_.find("mdat", second) + 4, second},
                                                       {(second + third) / 2, second},
                                                       {third, third},
                                                       {bytes_.size(), bytes_.size()}};
  // Each cut is trimmed back to its last whole box, must match the expected length, and must still
  // hold a frame.
  for (auto [cut_at, kept] : cases) {
    auto part = cut(cut_at);
    ASSERT_TRUE(capture::cut_to_whole_boxes(part)) << cut_at;
    EXPECT_EQ(fs::file_size(part), kept) << cut_at;
    EXPECT_TRUE(capture::holds_video_frame(app_, part)) << cut_at;
  }
  // Within the first fragment nothing playable is left; a missing file is an error.
  auto header_only = cut(first + 100);
  // Trimming inside the first fragment succeeds but leaves only the header, which holds no frame.
  ASSERT_TRUE(capture::cut_to_whole_boxes(header_only));
  EXPECT_EQ(fs::file_size(header_only), first);
  EXPECT_FALSE(capture::holds_video_frame(app_, header_only));
  EXPECT_FALSE(capture::cut_to_whole_boxes(dir_.path() / "missing.mp4"));
  // What is not an MP4 from its first byte is not cut.
  auto other = dir_.path() / "other.mp4";
  // 5000 'x' bytes do not begin with an MP4 box, so trimming succeeds and leaves the file
  // unchanged.
  std::ofstream(other, std::ios::binary) << std::string(5000, 'x');
  ASSERT_TRUE(capture::cut_to_whole_boxes(other));
  EXPECT_EQ(fs::file_size(other), 5000u);
}

// Screen indices are matched against the given monitors. The point (3000,100) lies on the monitor
// at x=2560 and is grabbed from index 2 at 440 = 3000 - 2560. A point on no monitor, a monitor
// without its own index, or no monitor list keeps the first index with the coordinates unchanged.
TEST(ScreenshotRules, TheFallbacksDeviceAndCrop) {
  std::vector<shell::Monitor> two{testing::monitor_at(2560, 0, 1920, 1080),
                                  testing::monitor_at(0, 0, 2560, 1440)};
  const std::uint32_t indices[] = {1, 2};
  EXPECT_EQ(capture::choose_grab_source(indices, two, 3000, 100),
            (capture::GrabSource{2, 440, 100}));
  EXPECT_EQ(capture::choose_grab_source(indices, two, 3000, 1200),
            (capture::GrabSource{1, 3000, 1200}));
  const std::uint32_t one[] = {1};
  EXPECT_EQ(capture::choose_grab_source(one, two, 3000, 100), (capture::GrabSource{1, 3000, 100}))
      << "a monitor without an index of its own takes the first";
  EXPECT_EQ(capture::choose_grab_source(indices, std::nullopt, 30, 40),
            (capture::GrabSource{1, 30, 40}));
  // The size is divided by the scale 2: 801 and 601 become 401 and 301, so 400.5 and 300.5 are
  // taken upward. The result is the "-R x,y,w,h" region, followed by "-x" and the output path.
  EXPECT_EQ(capture::screenshot_tool_arguments(0, 0, 801, 601, 2, "/t/s.png"),
            (std::vector<std::string>{"-R", "0,0,401,301", "-x", "/t/s.png"}));
}

class Screenshot : public ::testing::Test {
 protected:
  // The fake capture tool writes SHOT_BYTES zero bytes to its last argument, the output path.
  Screenshot() {
    testing::write_script(tool_,
                          "for last; do :; done; head -c \"$SHOT_BYTES\" /dev/zero > \"$last\"");
    // The fallback: writes what it was asked into the file.
    testing::write_script(desk_.dir.path() / "ffmpeg",
                          "for last; do :; done; echo \"$*\" > \"$last\"; exit ${GRAB_STATUS:-0}");
  }
  // PNG files named "tovalin-shot-" in the temporary folder, to count the shots kept.
  std::vector<std::string> shots() {
    std::vector<std::string> found;
    for (const auto& name : desk_.temp_files()) {
      if (name.starts_with("tovalin-shot-") && name.ends_with(".png")) found.push_back(name);
    }
    return found;
  }

  testing::CaptureDesk desk_;
  fs::path tool_ = desk_.dir.path() / "screencapture";
  // TOVALIN_SCREENCAPTURE points take_screenshot at the fake tool instead of any real one.
  testing::ScopedEnv tool_env_{"TOVALIN_SCREENCAPTURE", tool_.string()};
};

TEST_F(Screenshot, TheToolsShotIsKeptOnlyWhenOver1024Bytes) {
  // 1025 bytes is kept as the tool's shot. At 1024 the ffmpeg fallback runs instead, and its file
  // holds the x11grab arguments, with the crop given as width:height:x:y.
  for (auto [bytes, from_tool] : {std::pair{"1025", true}, std::pair{"1024", false}}) {
    testing::ScopedEnv size("SHOT_BYTES", bytes);
    auto png =
        capture::take_screenshot(desk_.app, *desk_.devices, *desk_.launcher, 10, 20, 300, 200);
    ASSERT_TRUE(png) << png.error();
    EXPECT_TRUE(fs::path(*png).filename().string().starts_with("tovalin-shot-"));
    EXPECT_EQ(fs::path(*png).parent_path(), desk_.dir.path() / "tmp");
    std::ifstream file(*png);
    std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (from_tool) {
      EXPECT_EQ(content.size(), 1025u);
    } else {
      EXPECT_TRUE(content.starts_with("-f x11grab -i ")) << content;
      EXPECT_NE(content.find(" -frames:v 1 -vf crop=300:200:10:20 -y "), std::string::npos)
          << content;
    }
    fs::remove(*png);
  }
  // With a 10-byte shot the fallback runs and exits 1, and that status comes back in the error.
  testing::ScopedEnv size("SHOT_BYTES", "10");
  testing::ScopedEnv failing("GRAB_STATUS", "1");
  auto failed =
      capture::take_screenshot(desk_.app, *desk_.devices, *desk_.launcher, 10, 20, 300, 200);
  EXPECT_EQ(failed, fail("ffmpeg screenshot failed: exit status: 1"));
}

TEST_F(Screenshot, TheCommandUploadsThePngAndReportsEveryOutcome) {
  testing::ScopedEnv size("SHOT_BYTES", "5000");
  testing::TestService service({"--admin"});
  Settings settings;
  settings.server_url = service.url();
  desk_.save(settings);
  // A selection 0.4 wide is refused before anything is grabbed, while a single pixel goes through.
  EXPECT_EQ(take_screenshot(desk_.app, desk_.services, 0, 0, 0.4, 50, 1.0),
            fail("Selection too small"));
  EXPECT_EQ(take_screenshot(desk_.app, desk_.services, 0, 0, 1, 1, 1.0), Status{})
      << "one pixel is enough";
  // Signed out, the PNG stays with no notice. One progress event is emitted, and the progress
  // window ends up hidden.
  EXPECT_EQ(shots().size(), 1u) << "signed out: the PNG stays";
  EXPECT_TRUE(desk_.notifier->shown.empty());
  EXPECT_EQ(desk_.events("upload-progress").size(), 1u);
  EXPECT_FALSE(desk_.window("progress")->visible.value());

  settings.api_key = service.create_account("shot@example.com", "secret1").api_key;
  desk_.save(settings);
  EXPECT_EQ(take_screenshot(desk_.app, desk_.services, 5, 5, 100, 80, 1.0), Status{});
  auto parts = service.last_request("/api/upload")["parts"];
  ASSERT_EQ(parts.size(), 1u) << parts.dump();
  // Signed in, the single upload part named "mp4" carries the whole 5000-byte PNG.
  EXPECT_EQ(parts[0]["name"], "mp4") << "the PNG travels in the video part";
  EXPECT_EQ(parts[0]["size"], 5000);
  ASSERT_FALSE(desk_.clipboard->texts.empty());
  auto link = desk_.clipboard->texts.back();
  EXPECT_EQ(desk_.notifier->shown.back(), (Notice{"Screenshot uploaded!", "Link copied: " + link}));
  EXPECT_EQ(desk_.events("upload-complete").size(), 1u);
  EXPECT_EQ(shots().size(), 1u) << "the uploaded PNG is deleted, the signed-out one stays";

  // With uploads answered by status 500, the command still succeeds but keeps a second PNG. Its
  // notice body gives the temporary folder as the place it was kept.
  service.add_rule({{"mode", "reply"}, {"path", "/api/upload"}, {"status", 500}, {"body", "no"}});
  EXPECT_EQ(take_screenshot(desk_.app, desk_.services, 5, 5, 100, 80, 1.0), Status{});
  EXPECT_EQ(shots().size(), 2u);
  auto [title, body] = desk_.notifier->shown.back();
  EXPECT_EQ(title, "Upload failed");
  EXPECT_NE(body.find("\nScreenshot kept at " + (desk_.dir.path() / "tmp").string()),
            std::string::npos)
      << body;

  // Both the tool's empty shot and the fallback's exit status 3 fail. The command still returns an
  // empty Status and reports the failure as a notice, with the main and overlay windows hidden.
  testing::ScopedEnv broken("GRAB_STATUS", "3");
  testing::ScopedEnv small("SHOT_BYTES", "0");
  EXPECT_EQ(take_screenshot(desk_.app, desk_.services, 5, 5, 100, 80, 1.0), Status{});
  EXPECT_EQ(desk_.notifier->shown.back(),
            (Notice{"Screenshot failed", "ffmpeg screenshot failed: exit status: 3"}));
  EXPECT_FALSE(desk_.window("main")->visible.value());
  EXPECT_FALSE(desk_.window("overlay")->visible.value());
}

}  // namespace
}  // namespace tovalin
