#pragma once

#include <memory>

#include <curl/curl.h>

namespace tovalin::http {

// Owners of libcurl's objects, each freed by its own function.
template <auto Free>
struct CurlDeleter {
  template <class T>
  void operator()(T* value) const {
    Free(value);
  }
};
using CurlUrl = std::unique_ptr<CURLU, CurlDeleter<curl_url_cleanup>>;
using CurlMime = std::unique_ptr<curl_mime, CurlDeleter<curl_mime_free>>;
using CurlHeaders = std::unique_ptr<curl_slist, CurlDeleter<curl_slist_free_all>>;
using CurlText = std::unique_ptr<char, CurlDeleter<curl_free>>;
using CurlEasy = std::unique_ptr<CURL, CurlDeleter<curl_easy_cleanup>>;

}  // namespace tovalin::http
