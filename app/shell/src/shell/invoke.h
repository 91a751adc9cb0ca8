#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "shell/window.h"

namespace tovalin::shell {

// The answer to a page's call: a JSON value, or an error text that the page's call fails with.
// Objects keep the order in which their members were added: records go out in declaration order.
using Reply = Result<nlohmann::ordered_json>;
// Answers a call exactly once; safe to call from any thread.
using Responder = std::function<void(Reply)>;
// Sends a message on one of the calling page's channels; safe to call from any thread, also after
// the call has been answered.
using ChannelSender = std::function<void(std::uint64_t channel, const nlohmann::ordered_json&)>;

// One command call from a page.
struct Invoke {
  std::string command;
  nlohmann::json args = nlohmann::json::object();  // always a JSON object
  std::shared_ptr<Window> window;                  // the window whose page made the call
  Responder respond;
  ChannelSender send_channel = [](std::uint64_t, const nlohmann::ordered_json&) {};

  // The calling window's label, which names the page in what it may hold; empty without a window.
  std::string caller() const { return window ? window->label() : std::string(); }
};

// A channel passed as a command argument arrives as the text "__CHANNEL__:{id}". Fails when the
// argument is missing or not of that form.
Result<std::uint64_t> channel_argument(const nlohmann::json& args, std::string_view key);

}  // namespace tovalin::shell
