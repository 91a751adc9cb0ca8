// Arbitrary bytes through the record reader and the plain skipper. Besides not crashing, hanging
// or leaking, the two must agree: a text that reads as a record is well-formed JSON.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/record.h"
#include "sample_records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  auto record = tovalin::json::read<tovalin::json::testing::Sample>(text);
  tovalin::json::Reader reader(text);
  bool well_formed = reader.skip() && reader.end();
  if (record && !well_formed) std::abort();
  if (!record && (record.error().line == 0 || record.error().column == 0)) std::abort();
  return 0;
}
