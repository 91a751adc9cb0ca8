/*
 * Builds the account and upload commands, each run as a task. Arguments are read by name, and the
 * first missing or invalid one is answered with its error. Successful results are turned into JSON
 * by answer. Sign-in and registration use only their arguments. Every other command loads the
 * stored settings afresh at each call and refuses when the server URL or API key is empty.
 */
#include "main/commands.h"
#include "platform/credential_store.h"
#include "settings/settings.h"
#include "upload/account.h"
#include "upload/library.h"
#include "upload/records.h"

namespace tovalin {
namespace {

// Turns a failed result into a failure reply carrying its message, and a successful one into
// upload::to_json of its value.
template <class T>
shell::Reply answer(const Result<T>& result) {
  if (!result) return fail(result.error());
  return upload::to_json(*result);
}

using Authenticate = Result<upload::AuthResponse> (*)(std::string_view, std::string_view,
                                                      std::string_view);

// Wraps either upload::login or upload::register_account. The arguments are read in the order
// serverUrl, email, password, and the first one that fails is answered. The stored settings are
// neither read nor written here.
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

// The bodies of the service commands that use the stored settings, loaded afresh at every call;
// sign-in and registration are upload::login and upload::register_account themselves.

// The stored settings, or the refusal to send anything while signed out.
Result<Settings> signed_in_settings(platform::CredentialStore& credentials) {
  Settings settings = load_settings_inner(credentials);
  // Settings count as signed in only when both the server URL and the API key are non-empty.
  if (settings.server_url.empty() || settings.api_key.empty()) {
    return fail("Server URL and API key must be configured");
  }
  return settings;
}

// Deletes the account at the service, then clears the stored API key.
Status delete_account(platform::CredentialStore& credentials, std::string_view password) {
  Settings settings = load_settings_inner(credentials);
  // The sign-in check comes before the password check, so a signed-out call with an empty password
  // answers "Not signed in".
  if (settings.server_url.empty() || settings.api_key.empty()) return fail("Not signed in");
  if (password.empty()) return fail("Password is required");
  // A failure at the service is returned before anything is stored, so the API key stays.
  if (auto deleted = upload::delete_account(settings, password); !deleted) return deleted;
  // Only the API key is cleared; the server URL and every other field are saved unchanged.
  settings.api_key.clear();
  return save_settings(credentials, std::move(settings));
}

Result<upload::ListResponse> list_uploads(platform::CredentialStore& credentials) {
  auto settings = signed_in_settings(credentials);
  if (!settings) return fail(settings.error());
  return upload::list_uploads(*settings);
}

Result<upload::QuotaResponse> check_quota(platform::CredentialStore& credentials) {
  auto settings = signed_in_settings(credentials);
  if (!settings) return fail(settings.error());
  return upload::check_quota(*settings);
}

// Deletes one upload and answers the quota that remains.
Result<upload::QuotaResponse> delete_upload(platform::CredentialStore& credentials,
                                            std::string_view file_id) {
  auto settings = signed_in_settings(credentials);
  if (!settings) return fail(settings.error());
  auto deleted = upload::delete_upload(*settings, file_id);
  if (!deleted) return fail(deleted.error());
  // Only used and limit are taken from the delete reply.
  return upload::QuotaResponse{deleted->used, deleted->limit};
}

}  // namespace

// Every command here runs as a task, not on the main thread.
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
         // A null reply means the account was deleted and the key cleared.
         return nullptr;
       }},
      {"list_uploads", RunsOn::Task,
       [](const CommandArgs&, CommandContext& context) -> shell::Reply {
         // Neither this command nor check_quota reads any argument.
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
