#include "platform/x11/secret_service_store.h"

#include <libsecret/secret.h>

#include <fmt/format.h>

namespace tovalin::platform {
namespace {

const SecretSchema* schema() {
  static const SecretSchema built = [] {
    SecretSchema s{};
    s.name = "dev.tovalin.Credential";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &built;
}

std::unexpected<std::string> failure(std::string_view action, GError* error) {
  std::string text = fmt::format("credential store: could not {}: {}", action,
                                 error ? error->message : "unknown error");
  if (error) g_error_free(error);
  return fail(std::move(text));
}

// No Secret Service answers: there is no session bus, or no service owns the name on it.
bool unreachable(const GError* error) {
  if (error->domain == G_DBUS_ERROR) {
    return error->code == G_DBUS_ERROR_SERVICE_UNKNOWN ||
           error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER || error->code == G_DBUS_ERROR_NO_SERVER ||
           error->code == G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND;
  }
  return error->domain == G_IO_ERROR;  // the bus itself could not be reached
}

class SecretServiceStore final : public CredentialStore {
 public:
  Result<std::optional<std::string>> read(const CredentialEntry& entry) override {
    std::string service(entry.service), account(entry.account);
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(
        schema(), nullptr, &error, "service", service.c_str(), "account", account.c_str(), nullptr);
    if (error) return failure("read the entry", error);
    if (!secret) return std::nullopt;
    std::string value(secret);
    secret_password_free(secret);  // wipes the copy libsecret held
    return value;
  }

  Status write(const CredentialEntry& entry, std::string_view secret) override {
    std::string service(entry.service), account(entry.account), value(secret);
    std::string label = fmt::format("{} ({})", service, account);
    GError* error = nullptr;
    bool stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                             value.c_str(), nullptr, &error, "service",
                                             service.c_str(), "account", account.c_str(), nullptr);
    if (!stored) return failure("save the entry", error);
    return {};
  }

  Status remove(const CredentialEntry& entry) override {
    std::string service(entry.service), account(entry.account);
    GError* error = nullptr;
    // False without an error means there was no entry, which counts as removed.
    secret_password_clear_sync(schema(), nullptr, &error, "service", service.c_str(), "account",
                               account.c_str(), nullptr);
    if (error && !unreachable(error)) return failure("remove the entry", error);
    // No entry can exist in a store that cannot be reached: removing counts as done.
    if (error) g_error_free(error);
    return {};
  }
};

}  // namespace

std::shared_ptr<CredentialStore> make_secret_service_store() {
  return std::make_shared<SecretServiceStore>();
}

}  // namespace tovalin::platform
