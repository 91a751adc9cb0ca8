/*
 * Turns FormPart values into a libcurl multipart form for one handle. Byte parts go to
 * curl_mime_data, which copies them. A streamed part gets a heap Cursor holding a copy of its
 * StreamedContent, read function included. libcurl passes that cursor to read_part as it sends, to
 * seek_part when it sends the form again, and to free_part when the form is freed.
 */
#include "http/form.h"

#include <algorithm>
#include <cstdio>

namespace tovalin::http {
namespace {

// Each streamed part has its own cursor.
struct Cursor {
  StreamedContent content;
  std::uint64_t offset = 0;
};

std::size_t read_part(char* out, std::size_t size, std::size_t count, void* arg) {
  auto& cursor = *static_cast<Cursor*>(arg);
  std::uint64_t left = cursor.content.size - cursor.offset;
  // Asks for what fits both libcurl's buffer and what remains; e.g. size 100 at offset 90 with a
  // 64-byte buffer reads 10. Returning 0 once all is sent tells libcurl the part has ended.
  auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size * count, left));
  if (wanted == 0) return 0;
  auto got = cursor.content.read(cursor.offset, std::span(out, wanted));
  // A source that shrinks or fails while it is sent cannot give the size announced for it.
  if (got <= 0) return CURL_READFUNC_ABORT;
  // The offset moves only by what was read, so the next call continues there.
  cursor.offset += static_cast<std::uint64_t>(got);
  return static_cast<std::size_t>(got);
}

int seek_part(void* arg, curl_off_t offset, int origin) {
  auto& cursor = *static_cast<Cursor*>(arg);
  // Only absolute seeks inside the content are honoured; any other reports that this part cannot
  // seek.
  if (origin != SEEK_SET || offset < 0 ||
      static_cast<std::uint64_t>(offset) > cursor.content.size) {
    return CURL_SEEKFUNC_CANTSEEK;
  }
  cursor.offset = static_cast<std::uint64_t>(offset);
  return CURL_SEEKFUNC_OK;
}

void free_part(void* arg) { delete static_cast<Cursor*>(arg); }

}  // namespace

CurlMime build_form(CURL* curl, const std::vector<FormPart>& parts) {
  CurlMime mime(curl_mime_init(curl));
  for (const auto& part : parts) {
    curl_mimepart* added = curl_mime_addpart(mime.get());
    curl_mime_name(added, part.name.c_str());
    curl_mime_filename(added, part.file_name.c_str());
    curl_mime_type(added, part.content_type.c_str());
    if (const auto* bytes = std::get_if<std::string>(&part.content)) {
      curl_mime_data(added, bytes->data(), bytes->size());
    } else {
      const auto& streamed = std::get<StreamedContent>(part.content);
      curl_mime_data_cb(added, static_cast<curl_off_t>(streamed.size), read_part, seek_part,
                        free_part, new Cursor{streamed});
    }
  }
  return mime;
}

}  // namespace tovalin::http
