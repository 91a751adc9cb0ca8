/*
 * Drives `upload_files` end to end against a local `TestService`, using real ffmpeg-made captures,
 * and checks what the service receives and what the upload returns. `media()` builds the shared
 * captures once per program. Each test then gets a fresh account, a private `TMPDIR` and a
 * `FakeApp` whose emitted events stand for progress. The helpers read back the recorded upload
 * forms, the progress payloads, any poster files left in `TMPDIR`, and the bytes served at
 * returned links. Service rules inject refusals, odd replies and closed connections so that the
 * retry and error paths can be checked.
 */
#include <fstream>
#include <iterator>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/timed_run.h"
#include "capture/ffmpeg.h"
#include "support/fake_app.h"
#include "support/test_env.h"
#include "test_service.h"
#include "upload/http_client.h"
#include "upload/library.h"
#include "upload/poster.h"
#include "upload/upload_files.h"

namespace tovalin::upload {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::TestService;
namespace fs = std::filesystem;

// Only a failure reported by `output_to_end` throws. The returned output carries the exit status,
// which callers such as the short-capture test check themselves.
CommandOutput run(const std::string& program, std::vector<std::string> args) {
  auto output = output_to_end({.program = program,
                               .args = std::move(args),
                               .stdin_mode = Stdio::Null,
                               .stdout_mode = Stdio::Piped,
                               .stderr_mode = Stdio::Piped});
  if (!output) throw std::runtime_error(program + ": " + output.error());
  return std::move(*output);
}

// Real captures made once per test program: a one-second recording, its GIF, a recording of a
// single frame (too short for a still at 0.15 s) and a screenshot.
struct Media {
  // Declared first because the paths below are built from `dir.path()`, and members are
  // initialised in declaration order.
  testing::TempDir dir;
  fs::path mp4 = dir.path() / "quessel-capture-5d0c.mp4";
  fs::path gif = dir.path() / "quessel-capture-5d0c.gif";
  fs::path one_frame = dir.path() / "quessel-capture-short.mp4";
  fs::path png = dir.path() / "tovalin-shot-77aa.png";

  // The 1 s source at 10 fps gives ten frames. `one_frame` holds a single frame lasting 0.1 s, so
  // there is no frame at 0.15 s.
  Media() {
    run("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=10", "-t", "1",
                   "-pix_fmt", "yuv420p", mp4.string()});
    run("ffmpeg", {"-v", "error", "-i", mp4.string(), gif.string()});
    run("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=10", "-frames:v",
                   "1", "-pix_fmt", "yuv420p", one_frame.string()});
    run("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=160x120", "-frames:v", "1",
                   png.string()});
  }
};

const Media& media() {
  // A function-local static, so the ffmpeg runs happen once, on first call, for the whole test
  // program.
  static const Media made;
  return made;
}

// Compared with `==` in `EXPECT_EQ` and printed by the `operator<<` below, so a mismatched form
// shows field name, file name and type.
struct Part {
  std::string name, file_name, content_type;
  bool operator==(const Part&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Part& part) {
  return out << part.name << "/" << part.file_name << "/" << part.content_type;
}

class UploadFiles : public ::testing::Test {
 protected:
  // Made before any test moves the temporary directory.
  static void SetUpTestSuite() { media(); }

  // `temp_` is declared before `temp_env_`, so its path exists when `TMPDIR` is pointed at it.
  // Posters made during a test land where `posters_left` looks.
  UploadFiles() : temp_env_("TMPDIR", temp_.path().string()) {
    // The trailing slash here, and its absence in `TooLargeForTheService`, show that both forms of
    // the server address reach `/api/upload`.
    settings.server_url = service.url() + "/";
    settings.api_key = service.create_account("up@example.com", "secret1").api_key;
  }

  Result<UploadUrls> upload(const fs::path& primary, const std::optional<fs::path>& secondary,
                            std::string_view format) {
    // Cleared so `progress()` sees only the events of this call.
    app.emitted.clear();
    auto ffmpeg = capture::find_ffmpeg(app);
    // A missing ffmpeg is passed on as `nullopt`, which the no-ffmpeg test relies on.
    return upload_files(settings, progress_events(app),
                        ffmpeg ? std::optional(*ffmpeg) : std::nullopt, primary, secondary, format);
  }

  // The parts of each upload request the service received, oldest first.
  std::vector<std::vector<Part>> received_forms() {
    // The service keeps every request of the test, so the last element is the most recent upload.
    std::vector<std::vector<Part>> forms;
    for (const auto& request : service.requests()) {
      if (request["path"] != "/api/upload") continue;
      auto& form = forms.emplace_back();
      // A request without a `parts` field counts as an upload with an empty form.
      for (const auto& part : request.value("parts", nlohmann::json::array())) {
        form.push_back({part["name"], part["filename"], part["content_type"]});
      }
    }
    return forms;
  }

  std::vector<std::string> posters_left() {
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(temp_.path())) {
      auto name = entry.path().filename().string();
      // The `tovalin-poster-` prefix is what marks a poster; any such file here after an upload
      // means it was not removed.
      if (name.starts_with("tovalin-poster-")) left.push_back(name);
    }
    return left;
  }

  std::vector<nlohmann::json> progress() {
    std::vector<nlohmann::json> events;
    for (const auto& [event, payload] : app.emitted) {
      // Any event other than `upload-progress` is a failure, so upload emits nothing else through
      // the app.
      EXPECT_EQ(event, "upload-progress");
      events.push_back(payload);
    }
    return events;
  }

  std::string fetch(const std::string& url) {
    HttpClient client;
    auto reply = client.send({.url = url});
    // A failed request or missing body yields a marker string, so a comparison with file bytes
    // fails instead of dereferencing nothing.
    return reply && reply->body ? *reply->body : std::string("<unreadable>");
  }

  testing::TempDir temp_;
  testing::ScopedEnv temp_env_;
  TestService service;
  testing::FakeApp app;
  Settings settings;
};

// The poster goes in field `thumb` and is always named `poster.jpg`, whatever the capture is
// called.
const Part kPoster{"thumb", "poster.jpg", "image/jpeg"};

TEST_F(UploadFiles, EachOutputFormatSendsItsParts) {
  const auto& m = media();
  const Part mp4{"mp4", "quessel-capture-5d0c.mp4", "video/mp4"};
  const Part gif{"gif", "quessel-capture-5d0c.gif", "image/gif"};
  struct Case {
    std::string format;
    fs::path primary;
    std::optional<fs::path> secondary;
    std::vector<Part> parts;
  };
  // Case by case: `mp4` ignores a secondary GIF, `gif` sends only the GIF, and `both` sends the
  // GIF only when one is given. The empty string and `MP4` act as `both`, and `png` sends the
  // screenshot in the `mp4` field as `video/mp4` with no poster.
  for (const auto& c : std::vector<Case>{
           {"mp4", m.mp4, m.gif, {mp4, kPoster}},
           {"gif", m.gif, std::nullopt, {gif, kPoster}},
           {"both", m.mp4, m.gif, {mp4, gif, kPoster}},
           {"both", m.mp4, std::nullopt, {mp4, kPoster}},
           {"", m.mp4, m.gif, {mp4, gif, kPoster}},
           {"MP4", m.mp4, m.gif, {mp4, gif, kPoster}},
           {"png", m.png, std::nullopt, {{"mp4", "tovalin-shot-77aa.png", "video/mp4"}}},
       }) {
    SCOPED_TRACE("format \"" + c.format + "\"");
    auto urls = upload(c.primary, c.secondary, c.format);
    ASSERT_TRUE(urls.has_value()) << urls.error();
    // Cases share one service, so `back()` picks the form of this case's upload.
    EXPECT_EQ(received_forms().back(), c.parts);

    // The service stored the bytes sent, and serves them back at the returned links.
    bool sends_gif = std::find(c.parts.begin(), c.parts.end(), gif) != c.parts.end();
    // With format `gif` the returned `mp4_url` serves the GIF bytes, since that was the only file
    // sent.
    EXPECT_EQ(fetch(urls->mp4_url), testing::file_text(c.format == "gif" ? m.gif : c.primary));
    EXPECT_EQ(urls->gif_url.has_value(), sends_gif);
    if (sends_gif) {
      EXPECT_EQ(fetch(*urls->gif_url), testing::file_text(m.gif));
    }
    // The `used` figure in the upload reply must match a fresh quota query.
    EXPECT_EQ(urls->used, check_quota(settings)->used);

    auto events = progress();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], (nlohmann::json{{"phase", "Uploading..."}, {"percent", 50.0}}));
    EXPECT_EQ(events[1], (nlohmann::json{{"phase", "Upload complete!"}, {"percent", 100.0}}));
    // The percent must be stored as a floating-point number, not the integer 50, even though the
    // JSON comparison above treats them as equal.
    EXPECT_TRUE(events[0]["percent"].is_number_float());
    EXPECT_THAT(posters_left(), ::testing::IsEmpty());
    EXPECT_TRUE(fs::exists(c.primary)) << "the capture files stay where they are";
  }
}

TEST_F(UploadFiles, FileNamesArriveAsTheyAre) {
  // The form writes a double quote, CR and LF in a name as %22, %0D and %0A, and every other byte,
  // a backslash too, as it is.
  const fs::path named = temp_.path() / "nl\nback\\slash \"quoted\"\r.png";
  // Copied so the odd name lives in `temp_` and the shared screenshot stays unchanged.
  fs::copy_file(media().png, named);
  auto urls = upload(named, std::nullopt, "png");
  ASSERT_TRUE(urls.has_value()) << urls.error();
  // The name must reach the service byte for byte, so the escapes in the form are undone on
  // arrival.
  EXPECT_EQ(received_forms().back(),
            (std::vector<Part>{{"mp4", "nl\nback\\slash \"quoted\"\r.png", "video/mp4"}}));
}

TEST_F(UploadFiles, ThePosterIsA320PixelStill) {
  ASSERT_TRUE(upload(media().mp4, std::nullopt, "mp4").has_value());
  // `at(0)` is this upload, since the fixture's account is new.
  auto thumb_url = list_uploads(settings)->uploads.at(0).thumb_url;
  ASSERT_TRUE(thumb_url.has_value());
  auto still = temp_.path() / "fetched.jpg";
  std::ofstream(still, std::ios::binary) << fetch(*thumb_url);
  auto probe = run("ffprobe", {"-v", "error", "-show_entries", "stream=codec_name,width,height",
                               "-of", "csv=p=0", still.string()});
  // The 160x120 capture scaled to 320 wide keeps its 4:3 shape, giving 320x240 in JPEG.
  EXPECT_EQ(probe.stdout_bytes, "mjpeg,320,240\n");
}

TEST_F(UploadFiles, ThePosterIsItsOwnersOnly) {
  // With umask 022 a file made with 0666 would be 0644. Expecting 0600 shows `make_poster` sets
  // the mode itself rather than relying on the umask.
  testing::ScopedUmask usual(022);  // one that lets every user read what is made with 0666
  for (const auto& capture : {media().mp4, media().one_frame}) {
    auto poster = make_poster(capture::find_ffmpeg(app).value(), capture);
    ASSERT_TRUE(poster) << capture;
    EXPECT_EQ(testing::file_mode(*poster), 0600) << capture;
    EXPECT_GT(fs::file_size(*poster), 0u);
    // `make_poster` leaves the file for its caller, so the test removes it.
    fs::remove(*poster);
  }
}

TEST_F(UploadFiles, AStillComesFromTheStartWhenTheCaptureIsTooShort) {
  // First confirms that ffmpeg really finds no frame at 0.15 s in the one-frame capture. Without
  // that, the upload below would not exercise the fallback to the start.
  auto at_015 = run("ffmpeg", {"-y", "-v", "error", "-ss", "0.15", "-i", media().one_frame.string(),
                               "-frames:v", "1", (temp_.path() / "probe.jpg").string()});
  auto probe = temp_.path() / "probe.jpg";
  bool still = at_015.status.success() && fs::exists(probe) && fs::file_size(probe) > 0;
  ASSERT_FALSE(still) << "the one-frame capture must give no still at 0.15 s";
  fs::remove(probe);

  ASSERT_TRUE(upload(media().one_frame, std::nullopt, "mp4").has_value());
  // The poster is still the last part of the form, so the fallback to the first frame produced
  // one.
  EXPECT_EQ(received_forms().back().back(), kPoster);
  EXPECT_THAT(posters_left(), ::testing::IsEmpty());
}

TEST_F(UploadFiles, WithoutAUsableFfmpegTheUploadGoesAheadWithoutPoster) {
  // The script marks each run by creating `ffmpeg.ran`, writes `partial` into its last argument
  // (the output path) and exits 1. This gives an ffmpeg that fails but leaves a file behind.
  testing::TempDir tools;
  // An ffmpeg that fails after leaving a broken still behind, then none at all.
  testing::write_script(tools.path() / "ffmpeg",
                        ": > \"$0.ran\"; for last; do :; done; echo partial > \"$last\"; exit 1");
  {
    // `PATH` holds only the script directory, so `find_ffmpeg` can find nothing but the script.
    testing::ScopedEnv path("PATH", tools.path().string());
    ASSERT_TRUE(upload(media().png, std::nullopt, "png").has_value());
    EXPECT_FALSE(fs::exists(tools.path() / "ffmpeg.ran")) << "a screenshot needs no still";
  }
  // On the first pass the failing script runs and its leftover still must be cleaned up. On the
  // second pass no ffmpeg exists at all. Both times the upload still succeeds with only the MP4
  // part.
  for (bool present : {true, false}) {
    if (!present) fs::remove(tools.path() / "ffmpeg");
    fs::remove(tools.path() / "ffmpeg.ran");
    testing::ScopedEnv path("PATH", tools.path().string());
    auto urls = upload(media().mp4, std::nullopt, "both");
    ASSERT_TRUE(urls.has_value()) << urls.error();
    EXPECT_EQ(received_forms().back(),
              (std::vector<Part>{{"mp4", "quessel-capture-5d0c.mp4", "video/mp4"}}));
    EXPECT_THAT(posters_left(), ::testing::IsEmpty());
    EXPECT_EQ(progress().size(), 2u);
    EXPECT_EQ(fs::exists(tools.path() / "ffmpeg.ran"), present);
  }
}

TEST_F(UploadFiles, ARefusedPosterIsRetriedOnceWithoutIt) {
  // The service refuses the first upload as having a poster; later uploads are served normally.
  service.add_rule({{"mode", "reject_poster"}, {"path", "/api/upload"}, {"count", 1}});
  ::testing::internal::CaptureStderr();
  auto urls = upload(media().mp4, media().gif, "both");
  std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(urls.has_value()) << urls.error();
  auto forms = received_forms();
  ASSERT_EQ(forms.size(), 2u);
  // The first try carried MP4, GIF and poster; the retry drops only the poster.
  EXPECT_EQ(forms[0].size(), 3u);
  EXPECT_EQ(forms[1], (std::vector<Part>{{"mp4", "quessel-capture-5d0c.mp4", "video/mp4"},
                                         {"gif", "quessel-capture-5d0c.gif", "image/gif"}}));
  EXPECT_THAT(log, HasSubstr("[upload] server doesn't accept posters yet, retrying without one\n"));
  // The log line must not leak the API key.
  EXPECT_THAT(log, ::testing::Not(HasSubstr(settings.api_key)));
  // A retry adds no progress events.
  EXPECT_EQ(progress().size(), 2u);
  EXPECT_THAT(posters_left(), ::testing::IsEmpty());
}

TEST_F(UploadFiles, FailureStatusesEndTheUpload) {
  const std::string refusal = R"({"error":"Unexpected field","code":"LIMIT_UNEXPECTED_FILE"})";
  struct Case {
    std::string format;
    int status;
    std::string body;
    std::size_t requests;
    std::string error;
  };
  // Only `both` with the `LIMIT_UNEXPECTED_FILE` body counts as a poster refusal, so it is retried
  // without the poster and refused again, making 2 requests. The plain-text 400 is not treated
  // that way. `png` has no poster to drop. An unknown status such as 499 gets a placeholder
  // reason, and the key echoed in a body is redacted.
  for (const auto& c : std::vector<Case>{
           {"both", 400, refusal, 2, "Server error 400 Bad Request: " + refusal},
           {"both", 400, "field thumb not allowed", 1,
            "Server error 400 Bad Request: field thumb not allowed"},
           {"png", 400, refusal, 1, "Server error 400 Bad Request: " + refusal},
           {"mp4", 500, "", 1, "Server error 500 Internal Server Error: "},
           {"mp4", 404, "<h1>gone</h1>", 1, "Server error 404 Not Found: <h1>gone</h1>"},
           {"mp4", 499, "?", 1, "Server error 499 <unknown status code>: ?"},
           {"mp4", 401, "bad key " + settings.api_key, 1,
            "Server error 401 Unauthorized: bad key <redacted>"},
       }) {
    // The rule's count equals the expected requests, so one extra retry would reach the normal
    // handler and the failure assertions below would catch it.
    service.add_rule({{"mode", "reply"},
                      {"path", "/api/upload"},
                      {"status", c.status},
                      {"body", c.body},
                      {"count", c.requests}});
    auto before = received_forms().size();
    auto primary = c.format == "png" ? media().png : media().mp4;
    auto urls = upload(primary, std::nullopt, c.format);
    ASSERT_FALSE(urls.has_value()) << c.body;
    EXPECT_EQ(urls.error(), c.error);
    EXPECT_EQ(received_forms().size() - before, c.requests) << c.error;
    // The error ends the upload before the 100% event.
    EXPECT_EQ(progress().size(), 1u) << "only Uploading... was sent";
    EXPECT_THAT(posters_left(), ::testing::IsEmpty());
    // Cleared so a rule's unused count cannot affect the next case.
    service.clear_rules();
  }
}

TEST_F(UploadFiles, AReplyThatIsNotTheRecordFailsAfterCompletion) {
  // Each body comes with a success status but is not an upload record: HTML, JSON lacking the MP4
  // link, or nothing. Each must give a parse error.
  for (const std::string body : {"<html>ok</html>", R"({"gif":"g","used":1,"limit":2})", ""}) {
    service.add_rule({{"mode", "reply"}, {"path", "/api/upload"}, {"body", body}, {"count", 1}});
    auto urls = upload(media().mp4, std::nullopt, "mp4");
    ASSERT_FALSE(urls.has_value());
    EXPECT_EQ(urls.error(), "Parse error: error decoding response body");
    auto events = progress();
    ASSERT_EQ(events.size(), 2u);
    // Completion is reported before the reply is parsed, so a bad body still follows "Upload
    // complete!".
    EXPECT_EQ(events[1]["phase"], "Upload complete!");
  }
  // The `array` reply shape is accepted, and its GIF link is read.
  service.add_rule({{"mode", "array"}, {"path", "/api/upload"}, {"count", 1}});
  auto array_form = upload(media().mp4, media().gif, "both");
  ASSERT_TRUE(array_form.has_value()) << array_form.error();
  EXPECT_TRUE(array_form->gif_url.has_value());
}

TEST_F(UploadFiles, TooLargeForTheService) {
  // A separate service capped at 1000 bytes, which the one-second MP4 exceeds, so its 413 and JSON
  // body reach the error text.
  TestService small({"--max-upload", "1000"});
  settings.server_url = small.url();
  settings.api_key = small.create_account("small@example.com", "secret1").api_key;
  auto urls = upload(media().mp4, std::nullopt, "mp4");
  ASSERT_FALSE(urls.has_value());
  EXPECT_EQ(urls.error(), R"(Server error 413 Payload Too Large: {"error": "File too large"})");
}

TEST_F(UploadFiles, UnreadableCapturesFailBeforeAnythingIsSent) {
  auto missing = temp_.path() / "quessel-capture-missing.mp4";
  struct Case {
    fs::path primary;
    std::optional<fs::path> secondary;
    std::string format, error;
  };
  // The primary file is named MP4 in the error even for `png` (a directory gives errno 21), and
  // GIF when the format is `gif`. A missing secondary in `both` is reported as GIF.
  for (const auto& c : std::vector<Case>{
           {missing, std::nullopt, "mp4",
            "Failed to read MP4: No such file or directory (os error 2)"},
           {missing, media().gif, "both",
            "Failed to read MP4: No such file or directory (os error 2)"},
           {temp_.path(), std::nullopt, "png", "Failed to read MP4: Is a directory (os error 21)"},
           {missing, std::nullopt, "gif",
            "Failed to read GIF: No such file or directory (os error 2)"},
           {media().mp4, missing, "both",
            "Failed to read GIF: No such file or directory (os error 2)"},
       }) {
    auto urls = upload(c.primary, c.secondary, c.format);
    ASSERT_FALSE(urls.has_value());
    EXPECT_EQ(urls.error(), c.error);
    // Reading fails before any progress event is sent.
    EXPECT_TRUE(app.emitted.empty());
  }
  // Nor does a poster get made or anything get sent for any case.
  EXPECT_TRUE(received_forms().empty());
  EXPECT_THAT(posters_left(), ::testing::IsEmpty());
}

TEST_F(UploadFiles, FailedSends) {
  // An address of just "/" cannot form a request URL, so the client fails before sending.
  settings.server_url = "/";
  EXPECT_EQ(upload(media().mp4, std::nullopt, "mp4").error(), "Upload failed: builder error");
  EXPECT_THAT(posters_left(), ::testing::IsEmpty());

  settings.server_url = service.url();
  service.add_rule({{"mode", "close"}, {"path", "/api/upload"}, {"count", 1}});
  // `png` makes no poster, so the closed connection hits the only request.
  EXPECT_EQ(upload(media().mp4, std::nullopt, "png").error(),
            "Upload failed: error sending request for url (" + service.url() + "/api/upload)");

  // The client may try once more on a fresh connection when a kept one dies, so the service
  // closes every connection after the refusal.
  service.add_rule({{"mode", "reject_poster"}, {"path", "/api/upload"}, {"count", 1}});
  // No count, so every later request is closed, including the retry that drops the poster.
  service.add_rule({{"mode", "close"}, {"path", "/api/upload"}});
  EXPECT_EQ(upload(media().mp4, std::nullopt, "mp4").error(),
            "Upload failed: error sending request for url (" + service.url() + "/api/upload)");
  EXPECT_THAT(posters_left(), ::testing::IsEmpty());
}

}  // namespace
}  // namespace tovalin::upload
