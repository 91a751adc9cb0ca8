#include <gtest/gtest.h>

#include "main/commands.h"
#include "support/fake_app.h"
#include "support/test_env.h"

namespace tovalin {
namespace {

// Calls "list_audio_devices" through the dispatcher, as a page does; it answers before returning.
shell::Reply list_audio_devices(shell::App& app) {
  std::optional<shell::Reply> answer;
  shell::Invoke call{"list_audio_devices", nlohmann::json::object(), nullptr,
                     [&](shell::Reply reply) { answer = std::move(reply); }};
  EXPECT_TRUE(dispatch_command(std::move(call), app));
  EXPECT_TRUE(answer.has_value()) << "a main-thread command answers at once";
  return answer.value_or(fail("no answer"));
}

TEST(ListAudioDevicesCommand, AnswersTheDeviceTextsOrTheErrorText) {
  testing::TempDir dir;
  testing::ScopedEnv path("PATH", dir.path().string());
  testing::FakeApp app;
  EXPECT_EQ(list_audio_devices(app),
            fail("FFmpeg not found. Install ffmpeg or place it in the binaries directory."));

  const std::pair<const char*, nlohmann::json> listings[] = {
      {"printf 'Auto-detected sources for pulse:\\n* a.monitor [Monitor of A] (none)\\n  b [B] "
       "(none)\\n'",
       nlohmann::json::array({"0: Monitor of A", "1: B"})},
      {"echo 'Cannot list sources: Generic error' >&2", nlohmann::json::array()},
  };
  for (const auto& [script, answer] : listings) {
    testing::write_script(dir.path() / "ffmpeg", script);
    EXPECT_EQ(list_audio_devices(app), answer) << script;
  }
}

}  // namespace
}  // namespace tovalin
