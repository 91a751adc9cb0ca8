#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tovalin::updater {

using KeyId = std::array<std::uint8_t, 8>;

// A minisign public key: its key id and its Ed25519 key.
struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

// The text that standard Base64 `text` encodes, or none unless all of it decodes.
std::optional<std::string> decode_base64(std::string_view text);

// Reads the Base64 text of a minisign public-key file (its comment line and its key line).
Result<PublicKey> read_public_key(std::string_view base64_file);

// A minisign signature of a pre-hashed file: the signature of the file's BLAKE2b-512 hash, and the
// global signature that binds the trusted comment to it.
struct Signature {
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// Reads the text of a minisign signature file. Only pre-hashed signatures are taken: the legacy
// algorithm signs the whole file at once, which would hold a package in memory.
Result<Signature> read_signature(std::string_view file_text);

// The key id as minisign prints it: upper-case hexadecimal digits, without leading zeros.
std::string key_id_text(const KeyId& id);

// Checks a file against its signature in one pass over its bytes: feed them in order, then ask.
class SignatureCheck {
 public:
  SignatureCheck();
  ~SignatureCheck();
  SignatureCheck(SignatureCheck&&) noexcept;
  SignatureCheck& operator=(SignatureCheck&&) noexcept;
  void update(std::span<const std::byte> bytes);
  // Succeeds when `signature` was made by `key` over exactly the bytes fed, with its trusted
  // comment unchanged. Ends the check: call it once.
  Status verify(const Signature& signature, const PublicKey& key);

 private:
  struct Hash;
  std::unique_ptr<Hash> hash_;
};

}  // namespace tovalin::updater
