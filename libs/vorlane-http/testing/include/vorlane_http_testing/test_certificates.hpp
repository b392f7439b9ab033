#pragma once

#include <string>

#include "vorlane_model/error/app_error.hpp"

namespace vorlane_http::testing {

// A certificate authority made for one test run and a server certificate it
// signed for the address 127.0.0.1 (as an IP subject alternative name), all
// as PEM text. ECDSA P-256 keys, valid from an hour ago for a day.
struct TestCertificates {
  std::string ca_pem;
  std::string server_certificate_pem;
  std::string server_key_pem;
};

// Fails with "test_certificates_failed" when OpenSSL refuses a step.
[[nodiscard]] vorlane_model::error::Result<TestCertificates> make_test_certificates();

}  // namespace vorlane_http::testing
