// Signature checking against real signatures made by the minisign program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <random>

#include "minisign_tool.h"
#include "support/test_env.h"
#include "updater/minisign.h"

namespace tovalin::updater {
namespace {

using ::testing::HasSubstr;
using testing::MinisignKey;

// The folder, the two keys and the package are made once for the suite and shared by every test in
// it.
class MinisignTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_.emplace();
    trusted_.emplace(dir_->path(), "trusted");
    other_.emplace(dir_->path(), "other");
    // The fixed seed 7 gives the same 300000 bytes on every run, so a failure repeats.
    std::mt19937 random(7);
    package_.resize(300'000);
    for (auto& byte : package_) byte = static_cast<char>(random());
    testing::write_text(package_file(), package_);
  }
  static void TearDownTestSuite() {
    // Reset in the reverse order of creation, so the keys go before the folder they were made in.
    other_.reset();
    trusted_.reset();
    dir_.reset();
  }
  static std::filesystem::path package_file() { return dir_->path() / "package"; }

  // Checks `bytes` against `signature_text` with the trusted key, feeding the bytes in parts of
  // uneven size as a download delivers them.
  static Status check(const std::string& signature_text, const std::string& bytes = package_) {
    auto key = read_public_key(trusted_->public_key_base64());
    if (!key) return fail(key.error());
    auto signature = read_signature(signature_text);
    if (!signature) return fail(signature.error());
    SignatureCheck check;
    // Part sizes run 1, 4, 13, 40, 121, 364 and on, each three times the last plus one. The
    // 300000-byte package then goes in as 12 parts, the last cut short by substr. Empty bytes make
    // no call to update at all.
    std::size_t part = 1;
    for (std::size_t at = 0; at < bytes.size(); at += part, part = part * 3 + 1) {
      auto piece = std::string_view(bytes).substr(at, part);
      check.update(std::as_bytes(std::span(piece.data(), piece.size())));
    }
    return check.verify(*signature, *key);
  }

  static inline std::optional<testing::TempDir> dir_;
  static inline std::optional<MinisignKey> trusted_, other_;
  static inline std::string package_;
};

TEST_F(MinisignTest, AGoodSignatureHolds) {
  auto checked = check(trusted_->sign(package_file()));
  EXPECT_TRUE(checked) << checked.error();
  EXPECT_TRUE(check(trusted_->sign(package_file(), "timestamp:1 file:tovalin-0.8.0")));
}

TEST_F(MinisignTest, EmptyPackageSignsAndChecks) {
  auto empty = dir_->path() / "empty";
  testing::write_text(empty, "");
  // With no bytes the loop never runs, yet verify must still hold, and one stray byte must fail.
  EXPECT_TRUE(check(trusted_->sign(empty), ""));
  EXPECT_FALSE(check(trusted_->sign(empty), "x"));
}

TEST_F(MinisignTest, RefusesWhatTheTrustedKeyDidNotSign) {
  const std::string good = trusted_->sign(package_file(), "release 0.8.0");
  std::string flipped = package_;
  // Only the low bit of the middle byte changes.
  flipped[flipped.size() / 2] ^= 0x01;

  // The same signature with the trusted key's id over another key's signature bytes.
  std::string other_bytes = other_->sign(package_file(), "release 0.8.0");
  // The 100 characters after the first newline are taken as the whole signature line, then
  // decoded.
  auto other_line = *decode_base64(other_bytes.substr(other_bytes.find('\n') + 1, 100));
  auto good_line = *decode_base64(good.substr(good.find('\n') + 1, 100));
  // The first 10 bytes come from the trusted signature and the rest from the other key's. Its id
  // then matches, so the check has to get past the id and fail on the signature itself: "does not
  // match" rather than "signed with another key".
  std::string forged_line = good_line.substr(0, 10) + other_line.substr(10);
  std::string forged = good;
  forged.replace(good.find('\n') + 1, 100, testing::base64(forged_line));

  std::string retitled = good;
  // 13 is the length of "release 0.8.0", and the new text has the same length, so only the trusted
  // comment's words change.
  retitled.replace(retitled.find("release 0.8.0"), 13, "release 9.9.9");

  struct Case {
    const char* name;
    std::string signature;
    std::string bytes;
    const char* error;
  } cases[] = {
      {"another key", other_->sign(package_file()), package_, "signed with another key"},
      {"other bytes", good, flipped, "does not match the downloaded package"},
      {"one byte short", good, package_.substr(0, package_.size() - 1),
       "does not match the downloaded package"},
      {"one byte more", good, package_ + "x", "does not match the downloaded package"},
      {"another key's bytes under our id", forged, package_,
       "does not match the downloaded package"},
      {"trusted comment changed", retitled, package_, "trusted comment does not match"},
  };
  for (const auto& c : cases) {
    auto checked = check(c.signature, c.bytes);
    // ASSERT ends the test at a case that passes, before its error is read.
    ASSERT_FALSE(checked) << c.name;
    EXPECT_THAT(checked.error(), HasSubstr(c.error)) << c.name;
  }
  // The refusal of another key's signature must name the trusted key's id as key_id_text writes
  // it.
  EXPECT_THAT(check(other_->sign(package_file())).error(),
              HasSubstr(key_id_text(read_public_key(trusted_->public_key_base64())->key_id)))
      << "the error names the trusted key's id";
}

TEST_F(MinisignTest, MalformedSignatureFilesAreRefused) {
  const std::string good = trusted_->sign(package_file());
  // Where lines two, three and four begin. The cases below take these as the signature line, the
  // trusted comment and the global signature.
  const auto second_line = good.find('\n') + 1;
  const auto third_line = good.find('\n', second_line) + 1;
  const auto fourth_line = good.find('\n', third_line) + 1;

  std::string unknown_algorithm = good;
  {
    // The signature line, less its newline, is decoded, its second byte set to 'X' and encoded
    // back. It stays well-formed Base64, so only the algorithm reads as unknown.
    auto line = *decode_base64(good.substr(second_line, third_line - second_line - 1));
    line[1] = 'X';
    unknown_algorithm.replace(second_line, third_line - second_line - 1, testing::base64(line));
  }
  struct Case {
    const char* name;
    std::string text;
    const char* error;
  } cases[] = {
      {"empty", "", "fewer than four lines"},
      {"cut after the signature line", good.substr(0, third_line), "fewer than four lines"},
      {"cut inside the global signature", good.substr(0, fourth_line + 20),
       "global signature is damaged"},
      {"cut inside the signature line",
       good.substr(0, second_line + 30) + "\n" + good.substr(third_line),
       "signature line is damaged"},
      {"no comment line", "comment: x\n" + good.substr(second_line), "first line is no comment"},
      {"no trusted comment", good.substr(0, third_line) + "comment: x\n" + good.substr(fourth_line),
       "trusted comment is missing"},
      {"not Base64", good.substr(0, second_line) + "!!!!\n" + good.substr(third_line),
       "signature line is damaged"},
      {"lines after the end", good + "more\n", "lines after its global signature"},
      {"legacy algorithm", trusted_->sign(package_file(), "ok", true), "legacy algorithm"},
      {"unknown algorithm", unknown_algorithm, "unknown algorithm"},
  };
  for (const auto& c : cases) {
    auto read = read_signature(c.text);
    ASSERT_FALSE(read) << c.name;
    EXPECT_THAT(read.error(), HasSubstr(c.error)) << c.name;
    // Every refusal must also say that it concerns the update's signature.
    EXPECT_THAT(read.error(), HasSubstr("the update's signature")) << c.name;
  }
  EXPECT_TRUE(read_signature(good));
  std::string crlf = good;
  // Each inserted '\r' moves that '\n' one place on, so the next search starts at at + 2, past
  // both. A search from at + 1 would find the same '\n' again without end.
  for (auto at = crlf.find('\n'); at != std::string::npos; at = crlf.find('\n', at + 2)) {
    crlf.insert(at, "\r");
  }
  EXPECT_TRUE(check(crlf)) << "line ends written as CR LF";
}

TEST_F(MinisignTest, PublicKeyFiles) {
  // The Base64 from public_key_base64 decodes to the whole key file, and its second line is taken
  // as the 56-character key line.
  const std::string file = *decode_base64(trusted_->public_key_base64());
  auto key = read_public_key(trusted_->public_key_base64());
  ASSERT_TRUE(key) << key.error();
  const std::string key_line = file.substr(file.find('\n') + 1, 56);
  // The whole file: minisign prints the id without leading zeros, so its length varies.
  EXPECT_EQ(file, "untrusted comment: minisign public key " + key_id_text(key->key_id) + "\n" +
                      key_line + "\n")
      << "the id reads as minisign prints it";

  auto key_bytes = *decode_base64(key_line);
  std::string other_algorithm = key_bytes;
  // Setting the second byte to 'D' keeps the line the same length and well-formed Base64, so only
  // the algorithm is refused.
  other_algorithm[1] = 'D';
  struct Case {
    const char* name;
    std::string base64;
    const char* error;
  } cases[] = {
      {"not Base64", "not base64!", "not Base64 text"},
      {"only the key line", testing::base64(key_line + "\n"), "not a minisign public-key file"},
      {"key line cut short", testing::base64(file.substr(0, file.size() - 10) + "\n"),
       "does not hold a key"},
      {"another algorithm",
       testing::base64(file.substr(0, file.find('\n') + 1) + testing::base64(other_algorithm) +
                       "\n"),
       "not an Ed25519 key"},
      {"lines after the key", testing::base64(file + "extra\n"), "lines after its key"},
      {"the bare key line", key_line, "not a minisign public-key file"},
  };
  // Each case must be refused for its own reason, named in the error.
  for (const auto& c : cases) {
    auto read = read_public_key(c.base64);
    ASSERT_FALSE(read) << c.name;
    EXPECT_THAT(read.error(), HasSubstr(c.error)) << c.name;
  }
}

}  // namespace
}  // namespace tovalin::updater
