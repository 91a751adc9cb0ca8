#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/reader.h"

// Records described once, read by the strict reader. A record type describes its fields by
// specialising `RecordFields`:
//
//   template <>
//   struct tovalin::json::RecordFields<UploadEntry> {
//     static constexpr std::string_view name = "UploadEntry";
//     static constexpr auto fields = std::tuple{
//         json::field("id", &UploadEntry::id), ...,
//         json::field("thumb_url", &UploadEntry::thumb_url, json::Absence::defaulted)};
//   };
//
//   json::Parsed<UploadEntry> entry = json::read<UploadEntry>(body);
//
// Member types: std::string, std::optional<std::string>, std::uint32_t, std::uint64_t, bool,
// records described this way, and std::vector of those records. A field left out keeps the
// value it has in a default-constructed record.
namespace tovalin::json {

template <class Record, class Member>
struct Field {
  std::string_view key;
  Member Record::*member;
  Absence absence;
};

template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;

// A field bound to a member: required, or for std::optional members Absence::none.
template <class Record, class Member>
constexpr Field<Record, Member> field(std::string_view key, Member Record::*member) {
  return {key, member, is_optional<Member> ? Absence::none : Absence::refused};
}

template <class Record, class Member>
constexpr Field<Record, Member> field(std::string_view key, Member Record::*member,
                                      Absence absence) {
  return {key, member, absence};
}

template <class T>
struct RecordFields;

template <class T>
concept Described = requires {
  { RecordFields<T>::name } -> std::convertible_to<std::string_view>;
  RecordFields<T>::fields;
};

inline Parsed<void> read_value(Reader& reader, std::string& out) {
  auto value = reader.string();
  if (!value) return std::unexpected(value.error());
  out = std::move(*value);
  return {};
}

inline Parsed<void> read_value(Reader& reader, std::optional<std::string>& out) {
  auto value = reader.optional_string();
  if (!value) return std::unexpected(value.error());
  out = std::move(*value);
  return {};
}

inline Parsed<void> read_value(Reader& reader, std::uint32_t& out) {
  auto value = reader.u32();
  if (!value) return std::unexpected(value.error());
  out = *value;
  return {};
}

inline Parsed<void> read_value(Reader& reader, std::uint64_t& out) {
  auto value = reader.u64();
  if (!value) return std::unexpected(value.error());
  out = *value;
  return {};
}

inline Parsed<void> read_value(Reader& reader, bool& out) {
  auto value = reader.boolean();
  if (!value) return std::unexpected(value.error());
  out = *value;
  return {};
}

template <Described T>
Parsed<void> read_value(Reader& reader, T& out);

template <Described T>
Parsed<void> read_value(Reader& reader, std::vector<T>& out) {
  out.clear();
  return reader.sequence("a sequence", [&]() -> Parsed<void> {
    T element{};
    if (auto read = read_value(reader, element); !read) return read;
    out.push_back(std::move(element));
    return {};
  });
}

namespace detail {

template <class T>
inline constexpr auto field_shapes = std::apply(
    [](auto... fields) {
      return std::array<FieldShape, sizeof...(fields)>{FieldShape{fields.key, fields.absence}...};
    },
    RecordFields<T>::fields);

template <class T, std::size_t... I>
Parsed<void> read_field(Reader& reader, T& out, std::size_t index, std::index_sequence<I...>) {
  Parsed<void> result;
  (void)((index == I &&
          (result = read_value(reader, out.*(std::get<I>(RecordFields<T>::fields).member)),
           true)) ||
         ...);
  return result;
}

}  // namespace detail

template <Described T>
Parsed<void> read_value(Reader& reader, T& out) {
  constexpr auto count = std::tuple_size_v<std::remove_cvref_t<decltype(RecordFields<T>::fields)>>;
  return reader.record({RecordFields<T>::name, detail::field_shapes<T>}, [&](std::size_t index) {
    return detail::read_field(reader, out, index, std::make_index_sequence<count>{});
  });
}

// The record of type T that the whole text holds, white space around it allowed.
template <Described T>
Parsed<T> read(std::string_view text) {
  Reader reader(text);
  T out{};
  if (auto value = read_value(reader, out); !value) return std::unexpected(value.error());
  if (auto end = reader.end(); !end) return std::unexpected(end.error());
  return out;
}

}  // namespace tovalin::json
