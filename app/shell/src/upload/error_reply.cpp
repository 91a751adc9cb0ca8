#include "upload/error_reply.h"

#include <cstddef>

#include <nlohmann/json.hpp>

namespace tovalin::upload {
namespace {

// Watches the members of the outermost object and keeps no value, so that a reply of any size or
// depth costs one pass and no tree. The last "error" member wins, as when the object is read whole.
class ErrorMemberFinder : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::optional<std::string> message;

  bool null() override { return scalar(std::nullopt); }
  bool boolean(bool) override { return scalar(std::nullopt); }
  bool number_integer(number_integer_t) override { return scalar(std::nullopt); }
  bool number_unsigned(number_unsigned_t) override { return scalar(std::nullopt); }
  bool number_float(number_float_t, const string_t&) override { return scalar(std::nullopt); }
  bool binary(binary_t&) override { return scalar(std::nullopt); }
  bool string(string_t& text) override { return scalar(text); }
  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& name) override {
    if (depth_ == 1) error_next_ = name == "error";
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    message.reset();
    return false;
  }

 private:
  void member(std::optional<std::string> text) {
    if (depth_ == 1 && error_next_) message = std::move(text);
    error_next_ = false;
  }
  // A value that is not an object at the top ends the reading: there is no message.
  bool scalar(std::optional<std::string> text) {
    if (depth_ == 0) return false;
    member(std::move(text));
    return true;
  }
  bool open(bool object) {
    if (depth_ == 0 && !object) return false;
    member(std::nullopt);
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  std::size_t depth_ = 0;
  bool error_next_ = false;
};

}  // namespace

std::optional<std::string> service_error_message(std::string_view body) {
  ErrorMemberFinder finder;
  if (!nlohmann::json::sax_parse(body, &finder)) return std::nullopt;
  return finder.message;
}

}  // namespace tovalin::upload
