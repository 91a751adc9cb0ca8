#pragma once

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/result.h"
#include "shell/window.h"

namespace tovalin::shell {

// The answer to a page's call: a JSON value, or an error text that the page's call fails with.
// Objects keep the order in which their members were added: records go out in declaration order.
using Reply = Result<nlohmann::ordered_json>;
// Answers a call exactly once; safe to call from any thread.
using Responder = std::function<void(Reply)>;

// One command call from a page.
struct Invoke {
  std::string command;
  nlohmann::json args = nlohmann::json::object();  // always a JSON object
  std::shared_ptr<Window> window;                  // the window whose page made the call
  Responder respond;
};

}  // namespace tovalin::shell
