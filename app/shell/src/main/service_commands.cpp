#include "main/commands.h"
#include "main/service_bodies.h"
#include "upload/account.h"

namespace tovalin {
namespace {

template <class T>
shell::Reply answer(const Result<T>& result) {
  if (!result) return fail(result.error());
  return upload::to_json(*result);
}

using Authenticate = Result<upload::AuthResponse> (*)(std::string_view, std::string_view,
                                                      std::string_view);

CommandBody auth_body(Authenticate authenticate) {
  return [authenticate](const CommandArgs& args, CommandContext&) -> shell::Reply {
    auto server_url = args.text("serverUrl");
    if (!server_url) return fail(server_url.error());
    auto email = args.text("email");
    if (!email) return fail(email.error());
    auto password = args.text("password");
    if (!password) return fail(password.error());
    return answer(authenticate(*server_url, *email, *password));
  };
}

}  // namespace

std::vector<CommandSpec> service_commands() {
  return {
      {"login_account", RunsOn::Task, auth_body(upload::login)},
      {"register_account", RunsOn::Task, auth_body(upload::register_account)},
      {"delete_account", RunsOn::Task,
       [](const CommandArgs& args, CommandContext& context) -> shell::Reply {
         auto password = args.text("password");
         if (!password) return fail(password.error());
         if (auto deleted = delete_account(context.services.credentials, *password); !deleted) {
           return fail(deleted.error());
         }
         return nullptr;
       }},
      {"list_uploads", RunsOn::Task,
       [](const CommandArgs&, CommandContext& context) -> shell::Reply {
         return answer(list_uploads(context.services.credentials));
       }},
      {"check_quota", RunsOn::Task,
       [](const CommandArgs&, CommandContext& context) -> shell::Reply {
         return answer(check_quota(context.services.credentials));
       }},
      {"delete_upload", RunsOn::Task,
       [](const CommandArgs& args, CommandContext& context) -> shell::Reply {
         auto file_id = args.text("fileId");
         if (!file_id) return fail(file_id.error());
         return answer(delete_upload(context.services.credentials, *file_id));
       }},
  };
}

}  // namespace tovalin
