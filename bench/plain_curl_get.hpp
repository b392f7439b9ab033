#pragma once

// What the download benchmarks set beside the program's transfers: a plain
// libcurl easy GET over a new connection that trusts the test CA and only
// counts the body's bytes.
#include <curl/curl.h>

#include <cstddef>
#include <memory>
#include <string>

namespace vorlane_bench {

inline size_t count_body(char*, size_t size, size_t items, void* received) {
  *static_cast<std::size_t*>(received) += size * items;
  return size * items;
}

using BodySink = size_t (*)(char*, size_t, size_t, void*);

// A plain GET whose body goes to `sink` with `data`; false when the
// transfer failed.
inline bool plain_curl_get_into(const std::string& url, const std::string& ca_pem, BodySink sink,
                                void* data) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
  curl_blob blob{const_cast<char*>(ca_pem.data()), ca_pem.size(), CURL_BLOB_COPY};
  curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy.get(), CURLOPT_CAINFO_BLOB, &blob);
  curl_easy_setopt(easy.get(), CURLOPT_PROXY, "");
  curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, sink);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, data);
  return curl_easy_perform(easy.get()) == CURLE_OK;
}

// The body bytes received, or 0 when the transfer failed.
inline std::size_t plain_curl_get(const std::string& url, const std::string& ca_pem) {
  std::size_t received = 0;
  if (!plain_curl_get_into(url, ca_pem, count_body, &received)) return 0;
  return received;
}

}  // namespace vorlane_bench
