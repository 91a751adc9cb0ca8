/*
 * Asks update endpoints for a newer version and installs its package over the installed program.
 * check_for_update tries each endpoint in order and returns at the first whose description can be
 * fetched and read. download_and_install streams the package through an IncomingPackage, which
 * writes each part to a staged file and feeds the same part to the signature check, and commits
 * the file only after verify succeeds. When an install fails, the IncomingPackage is dropped, and
 * with it the staged file.
 */
#include "updater/updater.h"

namespace tovalin::updater {

Result<std::optional<UpdateDescription>> check_for_update(const UpdaterSettings& settings) {
  // A key that could not be read keeps its own error, so every check reports it before any
  // endpoint is contacted.
  if (!settings.key) return fail(settings.key.error());
  if (settings.endpoints.empty()) return fail("no update endpoint is configured");
  // When no endpoint answers, only the last endpoint's failure is reported.
  std::string last_failure;
  for (const auto& endpoint : settings.endpoints) {
    const std::string address = endpoint_address(endpoint, settings.current);
    auto body = fetch_text(address, kMaxDescriptionBytes, settings.limits);
    if (!body) {
      last_failure = body.error();
      continue;
    }
    auto description = read_update_description(*body, build_platform(), settings.current);
    if (!description) {
      last_failure = description.error();
      continue;
    }
    // A version that is not newer is no update: an empty result, not a failure.
    if (description->version <= settings.current) return std::optional<UpdateDescription>();
    return std::optional(std::move(*description));
  }
  return fail(last_failure);
}

Result<IncomingPackage> IncomingPackage::beside(const std::filesystem::path& installed_program) {
  if (installed_program.empty()) return fail("cannot find the installed program");
  auto staged = StagedFile::create_beside(installed_program);
  if (!staged) return fail(staged.error());
  return IncomingPackage(std::move(*staged));
}

Status IncomingPackage::add(std::span<const std::byte> bytes) {
  // Bytes reach the hash only once they are written, so the signature is checked over exactly what
  // the file holds.
  if (auto written = staged_.write(bytes); !written) return written;
  check_.update(bytes);
  return {};
}

Status IncomingPackage::install(const Signature& signature, const PublicKey& key) {
  // verify runs before commit; when the signature is refused this returns, and the staged file is
  // removed when the IncomingPackage is dropped.
  if (auto verified = check_.verify(signature, key); !verified) return verified;
  return staged_.commit();
}

Status download_and_install(const UpdaterSettings& settings, const UpdatePackage& package,
                            const InstallEvents& events) {
  if (!settings.key) return fail(settings.key.error());
  auto incoming = IncomingPackage::beside(settings.installed_program);
  if (!incoming) return fail(incoming.error());

  // Bytes received since the last progress event. With kProgressPart at 64 KiB and ten parts of 16
  // KiB, progress reports 65536 after the fourth part and the eighth, and the last 32768 after the
  // fetch.
  std::uint64_t unreported = 0;
  FetchHandlers handlers{.on_start =
                             [&](std::optional<std::uint64_t> total) {
                               if (events.started) events.started(total);
                             },
                         .on_bytes = [&](std::span<const std::byte> bytes) -> Status {
                           if (auto added = incoming->add(bytes); !added) return added;
                           unreported += bytes.size();
                           if (unreported >= kProgressPart) {
                             if (events.progress) events.progress(unreported);
                             unreported = 0;
                           }
                           return {};
                         }};
  if (auto fetched = fetch(package.url, handlers, settings.limits); !fetched) return fetched;
  // The remainder, smaller than a part, is reported only after the whole fetch succeeded.
  if (unreported > 0 && events.progress) events.progress(unreported);
  if (auto installed = incoming->install(package.signature, *settings.key); !installed) {
    return installed;
  }
  // Finished only once the package is verified and in place: the page then reads "Restarting…",
  // which a refused package must never show.
  if (events.finished) events.finished();
  return {};
}

}  // namespace tovalin::updater
