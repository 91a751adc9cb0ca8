/*
 * Reads minisign public keys and signature files and checks a downloaded package against them with
 * libsodium. read_public_key and read_signature parse the text formats into fixed-size fields.
 * SignatureCheck hashes the package as it streams in through update. Its verify then compares key
 * ids, checks the package signature over the BLAKE2b-512 digest, and checks the global signature
 * over the trusted comment. Only pre-hashed signatures are accepted, so the digest SignatureCheck
 * computes is what the signature covers.
 */
#include "updater/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

#include <fmt/format.h>

namespace tovalin::updater {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

void init_sodium_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Fails only when the system offers no randomness, which verification never needs.
    if (sodium_init() < 0) return;
  });
}

// The bytes of standard Base64 text, or none unless all of it decodes.
std::optional<std::vector<std::uint8_t>> from_base64(std::string_view text) {
  init_sodium_once();
  // Base64 yields at most three bytes per four characters, and the extra 3 leave room for a final
  // group. length gets the real decoded size, which the resize below keeps.
  std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // Requiring end to reach the end of the text rejects anything sodium stops at, so a line with
  // spaces or other bytes after its Base64 decodes to nothing.
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                        &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

// The lines of a minisign file; a carriage return before a line feed is not part of the line.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  // A final line feed adds no empty line, because the loop ends once the text is used up: "a\nb\n"
  // gives two lines, and "a\n\nb" gives three with an empty middle one.
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& out, const std::uint8_t* from) {
  std::copy(from, from + N, out.begin());
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
  auto bytes = from_base64(text);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

std::string key_id_text(const KeyId& id) {
  // minisign reads the id as a little-endian number and prints it without leading zeros.
  std::uint64_t number = 0;
  // Bytes are taken from last to first, so the first byte ends lowest: id bytes 34 12 00 00 00 00
  // 00 00 give 0x1234, printed "1234".
  for (auto byte = id.rbegin(); byte != id.rend(); ++byte) number = number << 8 | *byte;
  return fmt::format("{:X}", number);
}

Result<PublicKey> read_public_key(std::string_view base64_file) {
  auto malformed = [](std::string_view what) {
    return fail(fmt::format("the update key is malformed: {}", what));
  };
  // The key is Base64 of a whole public-key file, so it is decoded twice: once to the file's text,
  // then its second line to the key bytes.
  auto file = from_base64(base64_file);
  if (!file) return malformed("it is not Base64 text");
  std::string_view text(reinterpret_cast<const char*>(file->data()), file->size());
  auto lines = lines_of(text);
  if (lines.size() < 2 || !lines[0].starts_with(kUntrustedPrefix)) {
    return malformed("it is not a minisign public-key file");
  }
  // Blank lines after the key, such as one left by a final line feed, are allowed; any other line
  // is refused.
  for (std::size_t i = 2; i < lines.size(); ++i) {
    if (!lines[i].empty()) return malformed("it has lines after its key");
  }
  auto key = from_base64(lines[1]);
  // 42 bytes: the two-byte algorithm "Ed", the 8-byte key id at offset 2 and the 32-byte Ed25519
  // key at offset 10, matching the copy_into offsets below.
  if (!key || key->size() != 42) return malformed("its key line does not hold a key");
  if ((*key)[0] != 'E' || (*key)[1] != 'd') return malformed("it is not an Ed25519 key");
  PublicKey result;
  copy_into(result.key_id, key->data() + 2);
  copy_into(result.key, key->data() + 10);
  return result;
}

Result<Signature> read_signature(std::string_view file_text) {
  auto malformed = [](std::string_view what) {
    return fail(fmt::format("the update's signature is malformed: {}", what));
  };
  auto lines = lines_of(file_text);
  // A signature file has four lines: untrusted comment, signature, trusted comment and global
  // signature. Trailing blank lines pass, as they do for keys.
  if (lines.size() < 4) return malformed("it has fewer than four lines");
  if (!lines[0].starts_with(kUntrustedPrefix)) return malformed("its first line is no comment");
  for (std::size_t i = 4; i < lines.size(); ++i) {
    if (!lines[i].empty()) return malformed("it has lines after its global signature");
  }
  auto signature = from_base64(lines[1]);
  // 74 bytes: two for the algorithm, the 8-byte key id and the 64-byte signature, read at offsets
  // 0, 2 and 10 below.
  if (!signature || signature->size() != 74) return malformed("its signature line is damaged");
  if (!lines[2].starts_with(kTrustedPrefix)) return malformed("its trusted comment is missing");
  auto global = from_base64(lines[3]);
  if (!global || global->size() != 64) return malformed("its global signature is damaged");

  std::string_view algorithm(reinterpret_cast<const char*>(signature->data()), 2);
  // "Ed" signs the file itself and "ED" signs its BLAKE2b-512 digest. SignatureCheck computes only
  // the digest, so only "ED" can be verified here.
  if (algorithm == "Ed") {
    return fail(
        "the update's signature uses the legacy algorithm; only pre-hashed signatures "
        "are accepted");
  }
  if (algorithm != "ED") return fail("the update's signature uses an unknown algorithm");
  Signature result;
  copy_into(result.key_id, signature->data() + 2);
  copy_into(result.signature, signature->data() + 10);
  // The comment is kept exactly as written after its prefix, because the global signature covers
  // these bytes.
  result.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  copy_into(result.global_signature, global->data());
  return result;
}

struct SignatureCheck::Hash {
  crypto_generichash_state state;
};

SignatureCheck::SignatureCheck() : hash_(std::make_unique<Hash>()) {
  init_sodium_once();
  // Unkeyed BLAKE2b with the 64-byte maximum output, the digest that an "ED" signature is made
  // over.
  crypto_generichash_init(&hash_->state, nullptr, 0, crypto_generichash_BYTES_MAX);
}

SignatureCheck::~SignatureCheck() = default;
SignatureCheck::SignatureCheck(SignatureCheck&&) noexcept = default;
SignatureCheck& SignatureCheck::operator=(SignatureCheck&&) noexcept = default;

// Parts must arrive in file order. The hash is of their concatenation, however the download split
// them.
void SignatureCheck::update(std::span<const std::byte> bytes) {
  crypto_generichash_update(&hash_->state, reinterpret_cast<const unsigned char*>(bytes.data()),
                            bytes.size());
}

Status SignatureCheck::verify(const Signature& signature, const PublicKey& key) {
  // Key ids are compared first to give a clear reason; the signature checks below are what decide.
  if (signature.key_id != key.key_id) {
    return fail(
        fmt::format("the update is signed with another key (key id {}; this program "
                    "trusts {})",
                    key_id_text(signature.key_id), key_id_text(key.key_id)));
  }
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
  // Finalising uses up the hash state, so verify is called once, after the last update.
  crypto_generichash_final(&hash_->state, digest.data(), digest.size());
  if (crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(),
                                  key.key.data()) != 0) {
    return fail("the update's signature does not match the downloaded package");
  }
  // The global signature covers the file's signature followed by the trusted comment.
  std::vector<std::uint8_t> signed_comment(signature.signature.begin(), signature.signature.end());
  signed_comment.insert(signed_comment.end(), signature.trusted_comment.begin(),
                        signature.trusted_comment.end());
  // This second check binds the trusted comment to the signature: a change to either fails here
  // even when the package check passed.
  if (crypto_sign_verify_detached(signature.global_signature.data(), signed_comment.data(),
                                  signed_comment.size(), key.key.data()) != 0) {
    return fail("the update's trusted comment does not match its signature");
  }
  return {};
}

}  // namespace tovalin::updater
