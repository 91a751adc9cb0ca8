#pragma once

#include <filesystem>
#include <string>

namespace tovalin::testing {

// A key pair made by the minisign program (no password), and signatures made with it.
class MinisignKey {
 public:
  // Generates the pair as DIR/NAME.pub and DIR/NAME.sec; throws when minisign fails.
  MinisignKey(const std::filesystem::path& dir, const std::string& name);

  // The Base64 text of the public-key file: the form of the build's update key.
  std::string public_key_base64() const;
  // The signature file's text for `file`: pre-hashed, or the legacy algorithm when asked.
  std::string sign(const std::filesystem::path& file, const std::string& trusted_comment = "ok",
                   bool legacy = false) const;

 private:
  std::filesystem::path public_file_;
  std::filesystem::path secret_file_;
};

std::string base64(const std::string& bytes);

}  // namespace tovalin::testing
