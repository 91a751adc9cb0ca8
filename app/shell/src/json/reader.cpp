/*
 * Reads JSON text by pulling: the caller asks for the value it expects next (a string, an unsigned
 * integer, a boolean, a sequence, a record), and the Reader checks and consumes it, advancing
 * pos_. Each read first calls peek, which moves past whitespace, so positions taken for faults
 * point at a value's first byte. Containers go through enter, which counts depth_ against
 * kMaxDepth, and their readers consume the closing byte and lower depth_ again. Faults carry a
 * byte offset that fault_at turns into a line and a character column, and type mismatches name the
 * value actually found.
 */
#include "json/reader.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include <fmt/format.h>

#include "base/utf8.h"
#include "json/quote.h"

namespace tovalin::json {
namespace {

// Nesting beyond this is refused, so that hostile input cannot exhaust the stack.
constexpr std::size_t kMaxDepth = 128;

// Only the four JSON whitespace bytes count; unlike std::isspace, vertical tab and form feed do
// not.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Encodes one code point as 1 to 4 UTF-8 bytes; e.g. U+00E9 gives 0xC3 0xA9. parse_string refuses
// lone surrogates before calling this.
void append_utf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The caller passes at least four bytes. All four must be hex digits in either case, so "00e9"
// gives 0xE9 and "0x1g" fails.
std::optional<std::uint32_t> hex4(std::string_view digits) {
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + 4, value, 16);
  if (error != std::errc() || end != digits.data() + 4) return std::nullopt;
  return value;
}

}  // namespace

std::string Fault::message() const {
  return fmt::format("{} at line {} column {}", what, line, column);
}

// Moves pos_ past whitespace and returns the next byte as 0 to 255, or -1 at the end of the text.
int Reader::peek() {
  while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
  return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1;
}

// Lines count newlines, and columns count characters by passing over UTF-8 continuation bytes.
// E.g. for "[\n  x" at offset 4, the line is one past Fault's starting line and the column is 3.
Fault Reader::fault_at(std::size_t offset, std::string what) const {
  Fault fault{std::move(what)};
  for (std::size_t i = 0; i < offset && i < text_.size(); ++i) {
    if (text_[i] == '\n') {
      ++fault.line;
      fault.column = 1;
    } else if ((static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80) {
      ++fault.column;  // continuation bytes belong to the character before them
    }
  }
  return fault;
}

// The value found is read (for scalars) to name it in the message, so pos_ moves. If that value is
// itself malformed, its syntax fault is returned in place of the type fault.
Fault Reader::type_error(std::string_view expected) {
  peek();
  std::size_t start = pos_;
  auto found = describe_value();
  if (!found) return found.error();
  return fault_at(start, fmt::format("invalid type: {}, expected {}", *found, expected));
}

// Reads a scalar and says what it is; an array or object is named without being read.
Parsed<std::string> Reader::describe_value() {
  // Containers are only named, and pos_ stays on their opening byte; skip relies on this by
  // sending only scalars here.
  int c = peek();
  switch (c) {
    case -1:
      return std::unexpected(fault_at(text_.size(), "EOF while parsing a value"));
    case '"': {
      auto text = parse_string();
      if (!text) return std::unexpected(text.error());
      return "string " + json::quoted(*text);
    }
    case 't':
    case 'f': {
      auto literal = parse_literal(c == 't' ? "true" : "false");
      if (!literal) return std::unexpected(literal.error());
      // The bool is formatted as true or false.
      return fmt::format("boolean `{}`", c == 't');
    }
    case 'n': {
      auto literal = parse_literal("null");
      if (!literal) return std::unexpected(literal.error());
      return "null";
    }
    case '[':
      return "sequence";
    case '{':
      return "map";
    default:
      if (c == '-' || is_digit(c)) {
        auto number = parse_number();
        if (!number) return std::unexpected(number.error());
        return fmt::format("{} `{}`", number->integer ? "integer" : "floating point", number->text);
      }
      return std::unexpected(fault_at(pos_, "expected value"));
  }
}

// Called with pos_ on the opening quote, and leaves pos_ after the closing one. Plain ASCII is
// copied in runs. The inner loop stops at a quote, a backslash, a raw control byte or a byte of
// 0x80 or more, and the code below handles that byte.
Parsed<std::string> Reader::parse_string() {
  ++pos_;  // the opening quote
  std::string out;
  while (true) {
    std::size_t run = pos_;
    while (run < text_.size()) {
      auto c = static_cast<unsigned char>(text_[run]);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++run;
    }
    out.append(text_.substr(pos_, run - pos_));
    pos_ = run;
    if (pos_ >= text_.size()) {
      return std::unexpected(fault_at(text_.size(), "EOF while parsing a string"));
    }
    auto c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      ++pos_;
      return out;
    }
    if (c < 0x20) {
      return std::unexpected(
          fault_at(pos_, "control character (\\u0000-\\u001F) found while parsing a string"));
    }
    if (c >= 0x80) {
      // Multi-byte UTF-8 is checked and copied as a whole sequence; a length of 0 means the bytes
      // are not valid UTF-8.
      std::size_t length = utf8_sequence_length(text_.substr(pos_));
      if (length == 0) return std::unexpected(fault_at(pos_, "invalid UTF-8"));
      out.append(text_.substr(pos_, length));
      pos_ += length;
      continue;
    }
    // Faults about an escape point at its backslash, not past it.
    std::size_t escape = pos_;
    if (pos_ + 1 >= text_.size()) {
      return std::unexpected(fault_at(text_.size(), "EOF while parsing a string"));
    }
    char kind = text_[pos_ + 1];
    pos_ += 2;
    switch (kind) {
      case '"':
      case '\\':
      case '/':
        out += kind;
        continue;
      case 'b':
        out += '\b';
        continue;
      case 'f':
        out += '\f';
        continue;
      case 'n':
        out += '\n';
        continue;
      case 'r':
        out += '\r';
        continue;
      case 't':
        out += '\t';
        continue;
      case 'u':
        break;
      default:
        return std::unexpected(fault_at(escape, "invalid escape"));
    }
    if (pos_ + 4 > text_.size()) {
      return std::unexpected(fault_at(text_.size(), "EOF while parsing a string"));
    }
    auto code = hex4(text_.substr(pos_, 4));
    if (!code) return std::unexpected(fault_at(escape, "invalid escape"));
    pos_ += 4;
    // A low surrogate with no high one before it is refused.
    if (*code >= 0xDC00 && *code <= 0xDFFF) {
      return std::unexpected(fault_at(escape, "invalid unicode code point"));
    }
    if (*code >= 0xD800 && *code <= 0xDBFF) {
      auto low = text_.substr(pos_, 2) == "\\u" && pos_ + 6 <= text_.size()
                     ? hex4(text_.substr(pos_ + 2, 4))
                     : std::nullopt;
      if (!low || *low < 0xDC00 || *low > 0xDFFF) {
        return std::unexpected(fault_at(escape, "invalid unicode code point"));
      }
      pos_ += 6;
      *code = 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00);
    }
    append_utf8(out, *code);
  }
}

// Checks the JSON number grammar and returns the text unconverted, with integer set to false once
// a fraction or exponent appears. E.g. "-1.5e3" is one floating-point number, while "-" alone or
// "1." fails in digits.
Parsed<Reader::Number> Reader::parse_number() {
  std::size_t start = pos_;
  bool integer = true;
  auto digits = [&]() -> Parsed<void> {
    if (pos_ >= text_.size()) {
      return std::unexpected(fault_at(text_.size(), "EOF while parsing a value"));
    }
    if (!is_digit(text_[pos_])) return std::unexpected(fault_at(pos_, "invalid number"));
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    return {};
  };
  auto next_is = [&](std::string_view chars) {
    return pos_ < text_.size() && chars.find(text_[pos_]) != std::string_view::npos;
  };
  if (next_is("-")) ++pos_;
  // E.g. "012" stops after the 0, so the caller meets "12" as an unexpected byte.
  if (next_is("0")) {
    ++pos_;  // a leading zero stands alone; a digit after it is not part of the number
  } else if (auto whole = digits(); !whole) {
    return std::unexpected(whole.error());
  }
  if (next_is(".")) {
    integer = false;
    ++pos_;
    if (auto fraction = digits(); !fraction) return std::unexpected(fraction.error());
  }
  if (next_is("eE")) {
    integer = false;
    ++pos_;
    if (next_is("+-")) ++pos_;
    if (auto exponent = digits(); !exponent) return std::unexpected(exponent.error());
  }
  return Number{text_.substr(start, pos_ - start), integer};
}

// Matches byte by byte: "tru" at the end gives an EOF fault and "trux" an invalid literal. Bytes
// after the word, as in "truex", are left for the caller.
Parsed<void> Reader::parse_literal(std::string_view word) {
  for (char expected : word) {
    if (pos_ >= text_.size()) {
      return std::unexpected(fault_at(text_.size(), "EOF while parsing a value"));
    }
    if (text_[pos_] != expected) return std::unexpected(fault_at(pos_, "invalid literal"));
    ++pos_;
  }
  return {};
}

// The caller has peeked, so pos_ is on the opening byte. Each successful enter is paired with a
// --depth_ where the container closes, so depth_ counts the open containers.
Parsed<void> Reader::enter() {
  if (++depth_ > kMaxDepth) return std::unexpected(fault_at(pos_, "recursion limit exceeded"));
  ++pos_;  // the opening bracket or brace
  return {};
}

Parsed<std::string> Reader::string() {
  if (peek() != '"') return std::unexpected(type_error("a string"));
  return parse_string();
}

// null reads as none; any other value must be a string, or a type fault names what was found.
Parsed<std::optional<std::string>> Reader::optional_string() {
  if (peek() == 'n') {
    if (auto null = parse_literal("null"); !null) return std::unexpected(null.error());
    return std::nullopt;
  }
  return string();
}

// Digits go through from_chars into 64 bits. A leading '-' is refused, "-0" included, as is
// anything above max or too large for 64 bits; e.g. 4294967296 read as u32 gives an invalid-value
// fault.
Parsed<std::uint64_t> Reader::unsigned_integer(std::uint64_t max, std::string_view expected) {
  int c = peek();
  if (c != '-' && !is_digit(c)) return std::unexpected(type_error(expected));
  std::size_t start = pos_;
  auto number = parse_number();
  if (!number) return std::unexpected(number.error());
  // A fraction or exponent makes a number floating point even when it is whole, so 1.0 is refused.
  if (!number->integer) {
    return std::unexpected(fault_at(
        start,
        fmt::format("invalid type: floating point `{}`, expected {}", number->text, expected)));
  }
  std::uint64_t value = 0;
  auto [end, error] =
      std::from_chars(number->text.data(), number->text.data() + number->text.size(), value);
  if (number->text.front() == '-' || error != std::errc() || value > max) {
    return std::unexpected(fault_at(
        start, fmt::format("invalid value: integer `{}`, expected {}", number->text, expected)));
  }
  return value;
}

// The range check against UINT32_MAX keeps the cast lossless.
Parsed<std::uint32_t> Reader::u32() {
  auto value = unsigned_integer(UINT32_MAX, "u32");
  if (!value) return std::unexpected(value.error());
  return static_cast<std::uint32_t>(*value);
}

Parsed<std::uint64_t> Reader::u64() { return unsigned_integer(UINT64_MAX, "u64"); }

Parsed<bool> Reader::boolean() {
  int c = peek();
  if (c != 't' && c != 'f') return std::unexpected(type_error("a boolean"));
  if (auto literal = parse_literal(c == 't' ? "true" : "false"); !literal) {
    return std::unexpected(literal.error());
  }
  return c == 't';
}

// Called after "[" (first) or after an element: true when an element follows, with the reader
// before it; false at the closing bracket, which is left for the caller.
Parsed<bool> Reader::more_elements(bool first) {
  // E.g. "[1,]" gives a trailing comma fault at the bracket, and "[1 2]" gives expected `,` or `]`
  // at the 2.
  int c = peek();
  if (c == -1) return std::unexpected(fault_at(text_.size(), "EOF while parsing a list"));
  if (c == ']') return false;
  if (first) return true;
  if (c != ',') return std::unexpected(fault_at(pos_, "expected `,` or `]`"));
  ++pos_;
  c = peek();
  if (c == -1) return std::unexpected(fault_at(text_.size(), "EOF while parsing a value"));
  if (c == ']') return std::unexpected(fault_at(pos_, "trailing comma"));
  return true;
}

// Called after "{" (first) or after a member's value: the next member's key, with the reader
// before its value; none at the closing brace, which is left for the caller.
Parsed<std::optional<std::string>> Reader::next_member(bool first, std::size_t& key_offset) {
  int c = peek();
  if (c == -1) return std::unexpected(fault_at(text_.size(), "EOF while parsing an object"));
  if (c == '}') return std::nullopt;
  if (!first) {
    if (c != ',') return std::unexpected(fault_at(pos_, "expected `,` or `}`"));
    ++pos_;
    c = peek();
    if (c == -1) return std::unexpected(fault_at(text_.size(), "EOF while parsing a value"));
    if (c == '}') return std::unexpected(fault_at(pos_, "trailing comma"));
  }
  // key_offset keeps the key's opening quote, so record_object can point a duplicate-field fault
  // at it.
  if (c != '"') return std::unexpected(fault_at(pos_, "key must be a string"));
  key_offset = pos_;
  auto key = parse_string();
  if (!key) return std::unexpected(key.error());
  c = peek();
  if (c == -1) return std::unexpected(fault_at(text_.size(), "EOF while parsing an object"));
  if (c != ':') return std::unexpected(fault_at(pos_, "expected `:`"));
  ++pos_;
  return std::move(*key);
}

// Reads and discards one value of any shape, nested ones included, under the same depth limit as
// typed reads.
Parsed<void> Reader::skip() {
  int c = peek();
  if (c == '[') {
    if (auto entered = enter(); !entered) return entered;
    for (bool first = true;; first = false) {
      auto more = more_elements(first);
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
      if (auto element = skip(); !element) return element;
    }
  } else if (c == '{') {
    if (auto entered = enter(); !entered) return entered;
    for (bool first = true;; first = false) {
      std::size_t key_offset = 0;
      auto key = next_member(first, key_offset);
      if (!key) return std::unexpected(key.error());
      if (!*key) break;
      if (auto value = skip(); !value) return value;
    }
  } else {
    auto scalar = describe_value();
    if (!scalar) return std::unexpected(scalar.error());
    return {};
  }
  // more_elements and next_member stop on the closing byte without consuming it.
  ++pos_;  // the closing bracket or brace
  --depth_;
  return {};
}

// element must read exactly one value; the commas, the closing bracket and the depth count are
// handled here.
Parsed<void> Reader::sequence(std::string_view expected,
                              const std::function<Parsed<void>()>& element) {
  if (peek() != '[') return std::unexpected(type_error(expected));
  if (auto entered = enter(); !entered) return entered;
  for (bool first = true;; first = false) {
    auto more = more_elements(first);
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    if (auto read = element(); !read) return read;
  }
  ++pos_;
  --depth_;
  return {};
}

// A record may be written as an object keyed by field name or as an array in field order; anything
// else is a type fault naming the struct.
Parsed<void> Reader::record(const RecordShape& shape,
                            const std::function<Parsed<void>(std::size_t)>& field) {
  int c = peek();
  if (c == '{') return record_object(shape, field);
  if (c == '[') return record_array(shape, field);
  return std::unexpected(type_error(fmt::format("struct {}", shape.name)));
}

Parsed<void> Reader::record_object(const RecordShape& shape,
                                   const std::function<Parsed<void>(std::size_t)>& field) {
  if (auto entered = enter(); !entered) return entered;
  std::vector<bool> seen(shape.fields.size());
  for (bool first = true;; first = false) {
    std::size_t key_offset = 0;
    auto key = next_member(first, key_offset);
    if (!key) return std::unexpected(key.error());
    if (!*key) break;
    // Keys are matched exactly; a member with an unknown key has its value skipped.
    auto known = std::find_if(shape.fields.begin(), shape.fields.end(),
                              [&](const FieldShape& f) { return f.key == **key; });
    if (known == shape.fields.end()) {
      if (auto skipped = skip(); !skipped) return skipped;
      continue;
    }
    auto index = static_cast<std::size_t>(known - shape.fields.begin());
    // A known key seen twice is refused at that key's position.
    if (seen[index]) {
      return std::unexpected(fault_at(key_offset, fmt::format("duplicate field `{}`", known->key)));
    }
    seen[index] = true;
    if (auto read = field(index); !read) return read;
  }
  // Missing fields are checked only once the whole object is read, and are reported at its closing
  // brace.
  std::size_t close = pos_;
  ++pos_;
  --depth_;
  for (std::size_t i = 0; i < shape.fields.size(); ++i) {
    // Fields whose absence is defaulted may be left out; only those marked refused are reported.
    if (!seen[i] && shape.fields[i].absence == Absence::refused) {
      return std::unexpected(
          fault_at(close, fmt::format("missing field `{}`", shape.fields[i].key)));
    }
  }
  return {};
}

Parsed<void> Reader::record_array(const RecordShape& shape,
                                  const std::function<Parsed<void>(std::size_t)>& field) {
  if (auto entered = enter(); !entered) return entered;
  const std::size_t count = shape.fields.size();
  for (std::size_t i = 0; i < count; ++i) {
    auto more = more_elements(i == 0);
    if (!more) return std::unexpected(more.error());
    // A short array is accepted only when every field from i on is defaulted. E.g. [1] for a
    // three-field struct S fails as "invalid length 1, expected struct S with 3 elements" unless
    // the last two fields are defaulted.
    if (!*more) {
      bool rest_defaulted =
          std::all_of(shape.fields.begin() + static_cast<std::ptrdiff_t>(i), shape.fields.end(),
                      [](const FieldShape& f) { return f.absence == Absence::defaulted; });
      if (!rest_defaulted) {
        return std::unexpected(
            fault_at(pos_, fmt::format("invalid length {}, expected struct {} with {} elements", i,
                                       shape.name, count)));
      }
      break;
    }
    if (auto read = field(i); !read) return read;
  }
  // After count fields, anything but the bracket is an error. more_elements reports a bad
  // separator, a trailing comma or the end of the text, and an extra well-formed element is
  // reported as trailing characters at its start.
  if (peek() != ']') {
    auto more = more_elements(count == 0);
    if (!more) return std::unexpected(more.error());
    return std::unexpected(fault_at(pos_, "trailing characters"));
  }
  ++pos_;
  --depth_;
  return {};
}

// Called after the top-level value: only whitespace may follow it.
Parsed<void> Reader::end() {
  if (peek() != -1) return std::unexpected(fault_at(pos_, "trailing characters"));
  return {};
}

}  // namespace tovalin::json
