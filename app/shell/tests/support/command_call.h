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

// Calls the command `name` with `args` through the program's command table with `services`, as a
// page without a window would, and answers its reply. The command must be in the table and, as a
// main-thread command does, must have answered by the time the dispatch returns; else the test
// fails.
inline shell::Reply call_command(shell::App& app, const Services& services, const char* name,
                                 nlohmann::json args) {
  // Shared with the responder, which may still answer after a failed test has gone on.
  auto answer = std::make_shared<std::promise<shell::Reply>>();
  auto future = answer->get_future();
  shell::Invoke invoke{name, std::move(args), nullptr,
                       [answer](shell::Reply reply) { answer->set_value(std::move(reply)); }};
  EXPECT_TRUE(dispatch_command(std::move(invoke), app, services)) << name;
  if (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    ADD_FAILURE() << name << " did not answer before the dispatch returned";
    return fail("no answer");
  }
  return future.get();
}

}  // namespace tovalin::testing
