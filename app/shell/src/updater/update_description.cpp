/*
 * Parses the JSON that an update endpoint returns into an UpdateDescription, and fills the
 * placeholders of endpoint addresses for this build. read_update_description checks the version
 * and the optional notes and date first, and returns without a package when the version is not
 * newer than the running one. Only a newer version makes it require this platform's entry, check
 * its address with check_update_address, and decode its Base64 signature for read_signature. Each
 * failure becomes an "invalid update description" message naming the member at fault.
 */
#include "updater/update_description.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "updater/fetch.h"

namespace tovalin::updater {
namespace {

using nlohmann::json;

// Every parse failure goes through here, so all the messages share one prefix.
std::unexpected<std::string> invalid(std::string_view what) {
  return fail(fmt::format("invalid update description: {}", what));
}

// A text member that must be there; any other type fails.
Result<std::string> required_text_member(const json& object, const std::string& key,
                                         std::string_view where) {
  auto found = object.find(key);
  // `where` is a path prefix such as "platforms.linux-x86_64.", which gives messages like
  // "`platforms.linux-x86_64.url` is missing".
  if (found == object.end()) return invalid(fmt::format("`{}{}` is missing", where, key));
  if (!found->is_string()) {
    return invalid(fmt::format("`{}{}` must be a text", where, key));
  }
  return found->get<std::string>();
}

// A text member that may be missing or null.
Result<std::optional<std::string>> optional_text_member(const json& object,
                                                        const std::string& key) {
  auto found = object.find(key);
  // A missing member and a JSON null both read as no text; any other non-text value fails with the
  // member's name.
  if (found == object.end() || found->is_null()) return std::optional<std::string>();
  auto text = required_text_member(object, key, "");
  if (!text) return fail(text.error());
  return std::optional(std::move(*text));
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so text inserted by a replacement is never
  // searched again. For "v{{arch}}" and "x86_64" the match is at 1, and the next search starts at
  // 1 + 6 = 7, past "vx86_64".
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

std::string_view build_target() { return "linux"; }

// Chosen at compile time from the compiler's architecture macros; an unlisted architecture gives
// "unknown", so the platform becomes "linux-unknown".
std::string_view build_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "i686";
#elif defined(__arm__)
  return "armv7";
#else
  return "unknown";
#endif
}

std::string build_platform() { return fmt::format("{}-{}", build_target(), build_arch()); }

std::string endpoint_address(std::string_view endpoint, const SemanticVersion& current) {
  std::string address(endpoint);
  replace_all(address, "{{current_version}}", current.text);
  replace_all(address, "{{target}}", build_target());
  replace_all(address, "{{arch}}", build_arch());
  return address;
}

Result<UpdateDescription> read_update_description(std::string_view body, std::string_view platform,
                                                  const SemanticVersion& current) {
  // With exceptions off, malformed text yields a discarded value instead of a throw.
  json document = json::parse(body, nullptr, false);
  if (document.is_discarded()) return invalid("it is not JSON");
  if (!document.is_object()) return invalid("it is not a JSON object");

  UpdateDescription description;
  auto version_text = required_text_member(document, "version", "");
  if (!version_text) return fail(version_text.error());
  auto version = parse_semantic_version(*version_text);
  if (!version) {
    return invalid(fmt::format("`version` is not a semantic version: `{}`", *version_text));
  }
  description.version = std::move(*version);
  auto notes = optional_text_member(document, "notes");
  if (!notes) return fail(notes.error());
  auto date = optional_text_member(document, "pub_date");
  if (!date) return fail(date.error());
  description.notes = std::move(*notes);
  description.pub_date = std::move(*date);
  // An equal or older version is accepted without looking at "platforms", so an endpoint with no
  // package for this platform can still answer that there is no update.
  if (description.version <= current) return description;

  auto platforms = document.find("platforms");
  if (platforms == document.end()) return invalid("`platforms` is missing");
  if (!platforms->is_object()) return invalid("`platforms` must be an object");
  auto entry = platforms->find(std::string(platform));
  if (entry == platforms->end()) {
    return invalid(fmt::format("it has no package for {}", platform));
  }
  const std::string where = fmt::format("platforms.{}.", platform);
  if (!entry->is_object()) {
    return invalid(fmt::format("`platforms.{}` must be an object", platform));
  }
  auto url = required_text_member(*entry, "url", where);
  if (!url) return fail(url.error());
  // The package address must pass check_update_address before the signature is read; its failure
  // text is wrapped as an invalid description.
  if (auto allowed = check_update_address(*url); !allowed) {
    return invalid(allowed.error());
  }
  auto signature_text = required_text_member(*entry, "signature", where);
  if (!signature_text) return fail(signature_text.error());
  // The member holds the whole .minisig file in Base64; decoding it gives the text that
  // read_signature parses.
  auto signature_file = decode_base64(*signature_text);
  if (!signature_file) {
    return invalid(fmt::format("`{}signature` is not Base64 text", where));
  }
  auto signature = read_signature(*signature_file);
  if (!signature) return invalid(signature.error());
  description.package = UpdatePackage{std::move(*url), std::move(*signature)};
  return description;
}

}  // namespace tovalin::updater
