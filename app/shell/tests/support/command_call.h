#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <utility>

#include "main/commands.h"
#include "main/services.h"
#include "shell/app.h"
#include "shell/invoke.h"

namespace tovalin::testing {

// Calls the command `name` with `args` through the program's command table, as a page without a
// window would, and answers its reply; the command must be in the table and must have answered
// by the time the call returns (the bodies these tests call run on the calling thread).
inline shell::Reply call_command(shell::App& app, const Services& services, const char* name,
                                 nlohmann::json args) {
  std::promise<shell::Reply> answer;
  auto future = answer.get_future();
  shell::Invoke invoke{name, std::move(args), nullptr,
                       [&](shell::Reply reply) { answer.set_value(std::move(reply)); }};
  EXPECT_TRUE(dispatch_command(std::move(invoke), app));
  EXPECT_EQ(future.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  return future.get();
}

}  // namespace tovalin::testing
