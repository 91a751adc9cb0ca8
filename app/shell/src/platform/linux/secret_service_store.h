#pragma once

#include <memory>

#include "platform/credential_store.h"

namespace tovalin::platform::linux_os {

// The credential store of the desktop session: the Secret Service (gnome-keyring, KWallet) reached
// over the session bus. Each entry is one item in the default collection.
std::shared_ptr<CredentialStore> make_secret_service_store();

}  // namespace tovalin::platform::linux_os
