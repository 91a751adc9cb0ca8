#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tovalin::json {

// Why a JSON text is not the record that was asked for, and where. `what` reads like
// "missing field `fps`" or "invalid type: string \"x\", expected u32"; line and column are counted
// from 1 in characters, and point at the character where the fault shows (one past the last
// character when the text ends too early).
struct Fault {
  std::string what;
  std::size_t line = 1;
  std::size_t column = 1;

  // `what` followed by " at line L column C".
  std::string message() const;
};

template <class T>
using Parsed = std::expected<T, Fault>;

// How a record's field may be left out.
enum class Absence {
  refused,    // required in the object form and in the array form
  none,       // an optional value: an object may leave it out, an array must still hold it (null)
  defaulted,  // an object may leave it out, an array may leave it off its end; keeps its default
};

struct FieldShape {
  std::string_view key;
  Absence absence = Absence::refused;
};

// A record as the reader sees it: its name for messages ("struct {name}",
// "struct {name} with {N} elements") and its fields in declaration order.
struct RecordShape {
  std::string_view name;
  std::span<const FieldShape> fields;
};

// A strict streaming reader over one JSON text. Each value function skips the white space before
// the value (space, tab, line feed, carriage return), reads exactly one value and leaves the reader
// just after it. Once a function has failed, the reader is not to be used again.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  Parsed<std::string> string();
  // A string, or null for none.
  Parsed<std::optional<std::string>> optional_string();
  // A JSON integer without sign, fraction or exponent, within the type's range.
  Parsed<std::uint32_t> u32();
  Parsed<std::uint64_t> u64();
  Parsed<bool> boolean();
  // Any well-formed value, thrown away.
  Parsed<void> skip();

  // A JSON array whose elements `element` reads one at a time, each with this reader placed before
  // it. `expected` names the wanted value in a type error ("a sequence").
  Parsed<void> sequence(std::string_view expected, const std::function<Parsed<void>()>& element);

  // A record in the object form (members matched by exact key in any order, unknown members
  // skipped, duplicates and absent fields refused) or the array form (values in field order).
  // `field(i)` reads the value of field i, with this reader placed before it; fields left out are
  // not visited, so the caller fills their defaults beforehand.
  Parsed<void> record(const RecordShape& shape,
                      const std::function<Parsed<void>(std::size_t)>& field);

  // Only white space may follow; anything else is "trailing characters".
  Parsed<void> end();

 private:
  struct Number {
    std::string_view text;
    bool integer;  // no fraction, no exponent
  };

  int peek();  // the next character after white space, or -1 at the end
  Fault fault_at(std::size_t offset, std::string what) const;
  Fault type_error(std::string_view expected);
  Parsed<std::string> describe_value();
  Parsed<std::string> parse_string();
  Parsed<Number> parse_number();
  Parsed<void> parse_literal(std::string_view word);
  Parsed<std::uint64_t> unsigned_integer(std::uint64_t max, std::string_view expected);
  Parsed<void> enter();
  Parsed<bool> more_elements(bool first);
  Parsed<std::optional<std::string>> next_member(bool first, std::size_t& key_offset);
  Parsed<void> record_object(const RecordShape& shape,
                             const std::function<Parsed<void>(std::size_t)>& field);
  Parsed<void> record_array(const RecordShape& shape,
                            const std::function<Parsed<void>(std::size_t)>& field);

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
};

}  // namespace tovalin::json
