#include "platform/linux/secret_service_store.h"

#include <libsecret/secret.h>

#include <atomic>

#include <fmt/format.h>

namespace tovalin::platform::linux_os {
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
           error->code == G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND ||
           error->code == G_DBUS_ERROR_NO_REPLY || error->code == G_DBUS_ERROR_TIMEOUT ||
           error->code == G_DBUS_ERROR_DISCONNECTED;
  }
  return error->domain == G_IO_ERROR;  // the bus itself could not be reached
}

constexpr std::string_view kNoSecretService =
    "credential store: no keyring service (Secret Service) can be reached on the desktop "
    "session's bus, so the API key cannot be kept safe. Install one, for example the package "
    "\"gnome-keyring\", make sure it runs in your desktop session, and sign in again.";

// A connection of its own for each operation: a shared one keeps what it learnt of the service
// (its owner on the bus, its session) until a main loop tells it otherwise, and so goes stale
// when the service restarts.
SecretService* open_service(GError** error) {
  return secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_NONE, nullptr,
                                  error);
}

GHashTable* attributes_of(const CredentialEntry& entry) {
  std::string service(entry.service), account(entry.account);
  return secret_attributes_build(schema(), "service", service.c_str(), "account", account.c_str(),
                                 nullptr);
}

class SecretServiceStore final : public CredentialStore {
 public:
  Result<std::optional<std::string>> read(const CredentialEntry& entry) override {
    GError* error = nullptr;
    SecretService* service = open_service(&error);
    if (!service) return failure("read the entry", error);
    GHashTable* attributes = attributes_of(entry);
    SecretValue* secret =
        secret_service_lookup_sync(service, schema(), attributes, nullptr, &error);
    g_hash_table_unref(attributes);
    g_object_unref(service);
    if (error) return failure("read the entry", error);
    answered_ = true;
    if (!secret) return std::nullopt;
    gsize length = 0;
    const gchar* text = secret_value_get(secret, &length);
    std::string value(text, length);
    secret_value_unref(secret);  // wipes the copy libsecret held
    return value;
  }

  Status write(const CredentialEntry& entry, std::string_view secret) override {
    GError* error = nullptr;
    SecretService* service = open_service(&error);
    if (!service) return saving_failure(error);
    std::string label = fmt::format("{} ({})", entry.service, entry.account);
    GHashTable* attributes = attributes_of(entry);
    SecretValue* value =
        secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    bool stored =
        secret_service_store_sync(service, schema(), attributes, SECRET_COLLECTION_DEFAULT,
                                  label.c_str(), value, nullptr, &error);
    secret_value_unref(value);
    g_hash_table_unref(attributes);
    g_object_unref(service);
    if (!stored) return saving_failure(error);
    answered_ = true;
    return {};
  }

  // Removes every item of the entry, locked ones too: a locked collection is unlocked through
  // the Secret Service's own prompt where it can show one. While any item is left the removal
  // fails, since the key would come back at the next load.
  Status remove(const CredentialEntry& entry) override {
    GError* error = nullptr;
    SecretService* service = open_service(&error);
    if (!service) return removal_failure(error);
    GHashTable* attributes = attributes_of(entry);
    GList* items = secret_service_search_sync(
        service, schema(), attributes,
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK), nullptr, &error);
    g_hash_table_unref(attributes);
    if (error) {
      g_object_unref(service);
      return removal_failure(error);
    }
    answered_ = true;

    Status removed;
    for (GList* at = items; at && removed; at = at->next) {
      auto* item = SECRET_ITEM(at->data);
      if (secret_item_get_locked(item)) {
        removed = fail(
            "credential store: the keyring that holds the API key is locked, so the key was not "
            "removed. Unlock the keyring and try again.");
      } else if (!secret_item_delete_sync(item, nullptr, &error)) {
        removed = removal_failure(error);
      }
    }
    g_list_free_full(items, g_object_unref);
    g_object_unref(service);
    return removed;
  }

 private:
  static std::unexpected<std::string> saving_failure(GError* error) {
    if (error && unreachable(error)) {
      g_error_free(error);
      return fail(std::string(kNoSecretService));
    }
    return failure("save the entry", error);
  }

  // A store that does not answer may still hold the key, and give it back once it runs again:
  // that is a failure, unless no Secret Service has answered during this run at all. Then there
  // is none on this machine that could hold a key for this program.
  Status removal_failure(GError* error) {
    if (error && unreachable(error)) {
      g_error_free(error);
      if (!answered_) return {};
      return fail(
          "credential store: the keyring service (Secret Service) stopped answering, so the API "
          "key was not removed. Try again once it runs.");
    }
    return failure("remove the entry", error);
  }

  std::atomic<bool> answered_{false};
};

}  // namespace

std::shared_ptr<CredentialStore> make_secret_service_store() {
  return std::make_shared<SecretServiceStore>();
}

}  // namespace tovalin::platform::linux_os
