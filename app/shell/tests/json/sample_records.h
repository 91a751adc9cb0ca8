#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "json/record.h"

// Records with every kind of field the reader knows, for the reader's tests and its fuzz target.
namespace tovalin::json::testing {

struct Item {
  std::string name;
  std::uint64_t size = 0;
  std::optional<std::string> note;  // may be left off the end of the array form
  bool operator==(const Item&) const = default;
};

struct Sample {
  std::string text;
  std::optional<std::string> maybe;  // optional, but present in the array form
  std::uint32_t small = 0;
  std::uint64_t big = 0;
  bool flag = false;
  std::vector<Item> items;
  bool operator==(const Sample&) const = default;
};

}  // namespace tovalin::json::testing

template <>
struct tovalin::json::RecordFields<tovalin::json::testing::Item> {
  using R = tovalin::json::testing::Item;
  static constexpr std::string_view name = "Item";
  static constexpr auto fields = std::tuple{field("name", &R::name), field("size", &R::size),
                                            field("note", &R::note, Absence::defaulted)};
};

template <>
struct tovalin::json::RecordFields<tovalin::json::testing::Sample> {
  using R = tovalin::json::testing::Sample;
  static constexpr std::string_view name = "Sample";
  static constexpr auto fields =
      std::tuple{field("text", &R::text), field("maybe", &R::maybe), field("small", &R::small),
                 field("big", &R::big),   field("flag", &R::flag),   field("items", &R::items)};
};
