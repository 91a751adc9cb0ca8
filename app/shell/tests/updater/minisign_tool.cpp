/*
 * Makes passwordless minisign key pairs and detached signatures for tests by running the external
 * minisign program, and Base64-encodes bytes with libsodium. Every minisign call goes through
 * run_minisign, which allows 30 seconds and throws when the run fails or exits unsuccessfully. A
 * MinisignKey therefore exists only after minisign reported success. sign writes FILE.minisig
 * beside the signed file and returns that file's text.
 */
#include "minisign_tool.h"

#include <sodium.h>

#include <stdexcept>
#include <vector>

#include "base/timed_run.h"
#include "support/test_env.h"

namespace tovalin::testing {
namespace {

// Stdin is null, so minisign cannot wait for input. The output streams are piped so that stderr
// can go into the exception text.
void run_minisign(std::vector<std::string> args) {
  auto ran = output_with_timeout({.program = "minisign",
                                  .args = std::move(args),
                                  .stdin_mode = Stdio::Null,
                                  .stdout_mode = Stdio::Piped,
                                  .stderr_mode = Stdio::Piped},
                                 30, SteadyClock{});
  // ran holds an error text when running the program failed. Otherwise a non-success exit reports
  // minisign's stderr.
  if (!ran || !ran->status.success()) {
    throw std::runtime_error("minisign failed: " + (ran ? ran->stderr_bytes : ran.error()));
  }
}

}  // namespace

std::string base64(const std::string& bytes) {
  // The encoded length counts the terminating zero that sodium_bin2base64 writes. For example, 3
  // bytes give 4 characters plus 1, a buffer of 5 that the resize below cuts to 4.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

MinisignKey::MinisignKey(const std::filesystem::path& dir, const std::string& name)
    : public_file_(dir / (name + ".pub")), secret_file_(dir / (name + ".sec")) {
  // -W makes the secret key without a password, and -f lets generation overwrite existing files.
  run_minisign({"-G", "-W", "-f", "-p", public_file_.string(), "-s", secret_file_.string()});
}

std::string MinisignKey::public_key_base64() const { return base64(file_text(public_file_)); }

std::string MinisignKey::sign(const std::filesystem::path& file, const std::string& trusted_comment,
                              bool legacy) const {
  auto signature = file.string() + ".minisig";
  std::vector<std::string> args{"-S",      "-s", secret_file_.string(), "-m", file.string(), "-x",
                                signature, "-t", trusted_comment};
  if (legacy) args.push_back("-l");
  run_minisign(std::move(args));
  return file_text(signature);
}

}  // namespace tovalin::testing
