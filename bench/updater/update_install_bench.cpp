// Times the updater's one pass over a package (the signature check and the install beside the
// installed program, with its flush to disk) against `sha256sum` reading the same file, and prints
// both and their ratio. Usage: update_install_bench [megabytes] (default 50).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <vector>

#include "base/timed_run.h"
#include "support/test_env.h"
#include "updater/minisign_tool.h"
#include "updater/updater.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Wall time in seconds on the steady clock from start to now.
double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The package read from disk in the parts a download delivers, through the updater's own path.
tovalin::Status install_from_file(const fs::path& package, const fs::path& program,
                                  const tovalin::updater::Signature& signature,
                                  const tovalin::updater::PublicKey& key) {
  auto incoming = tovalin::updater::IncomingPackage::beside(program);
  if (!incoming) return tovalin::fail(incoming.error());
  std::ifstream in(package, std::ios::binary);
  std::vector<char> part(64 << 10);
  // read fails on the last, short part, but gcount still holds its bytes, so the condition keeps
  // them; a 50 MiB file gives exactly 800 parts of 65536 bytes, and the next read yields 0 and
  // ends the loop.
  while (in.read(part.data(), static_cast<std::streamsize>(part.size())) || in.gcount() > 0) {
    auto bytes = std::as_bytes(std::span(part.data(), static_cast<std::size_t>(in.gcount())));
    // The first part the package refuses stops the install and returns that status.
    if (auto added = incoming->add(bytes); !added) return added;
  }
  return incoming->install(signature, key);
}

}  // namespace

int main(int argc, char** argv) {
  // strtoul turns a non-numeric argument into 0 megabytes.
  const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 50;
  tovalin::testing::TempDir dir;
  const fs::path package = dir.path() / "package";
  const fs::path program = dir.path() / "tovalin";
  {
    std::ofstream out(package, std::ios::binary);
    // The fixed seed makes every run write the same bytes, one MiB per block of 1 << 17 eight-byte
    // words.
    std::mt19937_64 random(1);
    std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
    for (std::size_t i = 0; i < megabytes; ++i) {
      for (auto& word : block) word = random();
      out.write(reinterpret_cast<const char*>(block.data()),
                static_cast<std::streamsize>(block.size() * sizeof(std::uint64_t)));
    }
  }
  // The package is signed with a freshly made key pair, and the signature and public key are
  // parsed back through the updater's own readers.
  tovalin::testing::MinisignKey key_pair(dir.path(), "bench");
  auto signature = tovalin::updater::read_signature(key_pair.sign(package));
  auto key = tovalin::updater::read_public_key(key_pair.public_key_base64());
  if (!signature || !key) {
    std::fprintf(stderr, "cannot read the signature or the key\n");
    return 1;
  }

  constexpr int runs = 5;
  // Starting at 1e9 s lets the first run's time win the min; each figure ends as the best of 5.
  double sha256 = 1e9, install = 1e9;
  for (int run = 0; run < runs; ++run) {
    auto start = Clock::now();
    auto summed = tovalin::output_to_end({.program = "sha256sum",
                                          .args = {package.string()},
                                          .stdin_mode = tovalin::Stdio::Null,
                                          .stdout_mode = tovalin::Stdio::Piped});
    if (!summed || !summed->status.success()) {
      std::fprintf(stderr, "sha256sum failed\n");
      return 1;
    }
    sha256 = std::min(sha256, seconds_since(start));

    // The program file is rewritten before each timed install so every run replaces the same small
    // file.
    tovalin::testing::write_text(program, "old program");
    start = Clock::now();
    if (auto installed = install_from_file(package, program, *signature, *key); !installed) {
      std::fprintf(stderr, "install failed: %s\n", installed.error().c_str());
      return 1;
    }
    install = std::min(install, seconds_since(start));
  }
  // Only the sizes are compared.
  if (fs::file_size(program) != fs::file_size(package)) {
    std::fprintf(stderr, "the installed file differs from the package\n");
    return 1;
  }
  std::printf("package: %zu MiB, best of %d runs, file in the page cache\n", megabytes, runs);
  std::printf("sha256sum:                         %7.1f ms\n", sha256 * 1e3);
  std::printf("signature check + install + fsync: %7.1f ms\n", install * 1e3);
  std::printf("ratio: %.2fx (aim: within 1.5x)\n", install / sha256);
  return 0;
}
