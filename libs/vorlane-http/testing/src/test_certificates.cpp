/*
 * Makes a throwaway CA and a server certificate signed by it with OpenSSL, and returns them as PEM
 * text with the server's key. Both certificates go through make_certificate, which calls
 * add_extensions and then signs; pem_of writes each object through a memory BIO. The CA has to be
 * made first, since the server certificate takes its issuer name, key identifier and signature
 * from it. The owning pointers free the OpenSSL objects on each return, early ones included.
 */
#include "vorlane_http_testing/test_certificates.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <initializer_list>
#include <memory>
#include <utility>

namespace vorlane_http::testing {

namespace error = vorlane_model::error;

namespace {

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateFree {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Certificate = std::unique_ptr<X509, CertificateFree>;
using Bio = std::unique_ptr<BIO, BioFree>;
using Extensions = std::initializer_list<std::pair<int, const char*>>;

std::unexpected<error::AppError> failed(const char* step) {
  return error::fail("test_certificates_failed", step);
}

bool add_extensions(X509* certificate, X509* issuer, Extensions extensions) {
  X509V3_CTX context;
  // No configuration database is given, so each value must be complete in its own text.
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  for (const auto& [nid, value] : extensions) {
    // "hash" reads the public key already set in the certificate, and "keyid:always" the
    // identifier already in the issuer.
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    const bool added = extension && X509_add_ext(certificate, extension, -1) == 1;
    // X509_add_ext stores a copy, so the extension is freed whether or not it was added; freeing
    // null does nothing.
    X509_EXTENSION_free(extension);
    if (!added) return false;
  }
  return true;
}

// A certificate for `key` named `common_name`, signed by `issuer` with
// `issuer_key`; self-signed when `issuer` is null.
error::Result<Certificate> make_certificate(EVP_PKEY* key, const char* common_name, long serial,
                                            X509* issuer, EVP_PKEY* issuer_key,
                                            Extensions extensions) {
  Certificate certificate(X509_new());
  X509* made = certificate.get();
  // Version fields count from zero, so 2 means X.509 v3, which extensions require.
  if (!made || X509_set_version(made, 2) != 1 ||
      ASN1_INTEGER_set(X509_get_serialNumber(made), serial) != 1 ||
      !X509_gmtime_adj(X509_getm_notBefore(made), -3600) ||
      !X509_gmtime_adj(X509_getm_notAfter(made), 24 * 3600) || X509_set_pubkey(made, key) != 1)
    return failed("certificate fields");
  // name points into the certificate and is not freed here.
  X509_NAME* name = X509_get_subject_name(made);
  if (X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                 reinterpret_cast<const unsigned char*>(common_name), -1, -1,
                                 0) != 1 ||
      X509_set_issuer_name(made, issuer ? X509_get_subject_name(issuer) : name) != 1)
    return failed("certificate names");
  // The signature covers the extensions, so they must be in place before X509_sign.
  if (!add_extensions(made, issuer ? issuer : made, extensions)) return failed("extensions");
  // On success X509_sign returns the signature's length, not 1.
  if (X509_sign(made, issuer_key, EVP_sha256()) <= 0) return failed("signature");
  return certificate;
}

template <class Write>
error::Result<std::string> pem_of(Write write) {
  Bio bio(BIO_new(BIO_s_mem()));
  if (!bio || !write(bio.get())) return failed("PEM");
  char* data = nullptr;
  // data points into the BIO's own buffer, so the string copies it before bio is freed.
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

error::Result<TestCertificates> make_test_certificates() {
  Key ca_key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  Key server_key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  if (!ca_key || !server_key) return failed("keys");
  auto ca = make_certificate(ca_key.get(), "Vorlane test CA", 1, nullptr, ca_key.get(),
                             {{NID_basic_constraints, "critical,CA:TRUE"},
                              {NID_key_usage, "critical,keyCertSign,cRLSign"},
                              {NID_subject_key_identifier, "hash"}});
  if (!ca) return std::unexpected(ca.error());
  // A client that connects by IP address matches the IP entry in the alternative names, not the
  // common name.
  auto server = make_certificate(server_key.get(), "127.0.0.1", 2, ca->get(), ca_key.get(),
                                 {{NID_basic_constraints, "critical,CA:FALSE"},
                                  {NID_key_usage, "critical,digitalSignature"},
                                  {NID_ext_key_usage, "serverAuth"},
                                  {NID_subject_alt_name, "IP:127.0.0.1"},
                                  {NID_subject_key_identifier, "hash"},
                                  {NID_authority_key_identifier, "keyid:always"}});
  if (!server) return std::unexpected(server.error());
  auto ca_pem = pem_of([&](BIO* bio) { return PEM_write_bio_X509(bio, ca->get()) == 1; });
  auto server_pem = pem_of([&](BIO* bio) { return PEM_write_bio_X509(bio, server->get()) == 1; });
  auto key_pem = pem_of([&](BIO* bio) {
    // No cipher is passed, so the private key is written unencrypted.
    return PEM_write_bio_PrivateKey(bio, server_key.get(), nullptr, nullptr, 0, nullptr, nullptr) ==
           1;
  });
  if (!ca_pem || !server_pem || !key_pem) return failed("PEM");
  return TestCertificates{std::move(*ca_pem), std::move(*server_pem), std::move(*key_pem)};
}

}  // namespace vorlane_http::testing
