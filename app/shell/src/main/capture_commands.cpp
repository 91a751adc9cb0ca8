/*
 * Registers the capture commands. Listing audio devices runs on the main thread, while starting,
 * stopping and taking a screenshot run as tasks. The start and screenshot commands decode the same
 * selection with selection_args and pass it on to the capture flow. answer turns the flow's status
 * into the reply: null on success, otherwise its error.
 */
#include "capture/device_listing.h"
#include "main/capture_flow.h"
#include "main/commands.h"

namespace tovalin {
namespace {

// The selection of "start_capture" and "take_screenshot", decoded in table order.
struct Selection {
  double x, y, w, h;
  std::optional<double> dpr;
};

Result<Selection> selection_args(const CommandArgs& args) {
  Selection selection{};
  // The four coordinates are required and read in this order, so the first missing or ill-typed
  // one is the error reported; dpr may be left out.
  for (auto [key, value] : {std::pair{"x", &selection.x}, std::pair{"y", &selection.y},
                            std::pair{"w", &selection.w}, std::pair{"h", &selection.h}}) {
    auto number = args.number(key);
    if (!number) return fail(number.error());
    *value = *number;
  }
  auto dpr = args.optional_number("dpr");
  if (!dpr) return fail(dpr.error());
  selection.dpr = *dpr;
  return selection;
}

shell::Reply answer(const Status& status) {
  if (!status) return fail(status.error());
  return nullptr;
}

}  // namespace

std::vector<CommandSpec> capture_commands() {
  return {
      {"list_audio_devices", RunsOn::MainThread,
       [](const CommandArgs&, CommandContext& context) -> shell::Reply {
         auto devices = capture::list_audio_devices_inner(context.app, context.services.devices);
         if (!devices) return fail(devices.error());
         return nlohmann::json(*devices);
       }},
      {"start_capture", RunsOn::Task,
       [](const CommandArgs& args, CommandContext& context) -> shell::Reply {
         auto selection = selection_args(args);
         if (!selection) return fail(selection.error());
         // The size and permission checks, and the refusal of a second recording, happen inside
         // start_capture.
         return answer(start_capture(context.app, context.services, selection->x, selection->y,
                                     selection->w, selection->h, selection->dpr));
       }},
      {"stop_capture", RunsOn::Task,
       [](const CommandArgs&, CommandContext& context) -> shell::Reply {
         // Only this command sets within_page_bound to false.
         return answer(stop_capture(context.app, context.services));
       },
       /*within_page_bound=*/false},
      {"take_screenshot", RunsOn::Task,
       [](const CommandArgs& args, CommandContext& context) -> shell::Reply {
         auto selection = selection_args(args);
         if (!selection) return fail(selection.error());
         return answer(take_screenshot(context.app, context.services, selection->x, selection->y,
                                       selection->w, selection->h, selection->dpr));
       }},
  };
}

}  // namespace tovalin
