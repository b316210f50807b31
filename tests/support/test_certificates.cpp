/*
 * Makes X.509 certificates in memory with OpenSSL and writes them as PEM files. The authority's
 * constructor creates a P-256 key and a certificate that names itself as issuer, and keeps both in
 * memory while the object lives; only the certificate goes to disk. Each issue call makes a fresh
 * key, signs the new certificate with the kept one and leaves a certificate and a key file in the
 * same directory. On both paths the issuer and the extensions are set before signing, because the
 * signature covers them.
 */
#include "tests/support/test_certificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace razud::testing {

namespace {

EVP_PKEY* newKey() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (key == nullptr) throw std::runtime_error("EC key generation failed");
  return key;
}

void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The context lets the parser derive values: "hash" comes from the public key of cert, and
  // "keyid" from the issuer's subject key identifier, so both must be in place before this call.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (ext == nullptr) throw std::runtime_error("bad extension " + value);
  // The certificate gets its own copy, so ext is still freed here; -1 appends it at the end.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

X509* newCertificate(const std::string& commonName, EVP_PKEY* key, long serial, long from, long to) {
  X509* cert = X509_new();
  // The field counts from zero: 2 means version 3, which is needed for extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  // Both offsets are seconds from now, so a negative one lies in the past.
  X509_gmtime_adj(X509_getm_notBefore(cert), from);
  X509_gmtime_adj(X509_getm_notAfter(cert), to);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  return cert;
}

void writePem(const std::string& path, X509* cert) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr || PEM_write_X509(f, cert) != 1) throw std::runtime_error("cannot write " + path);
  std::fclose(f);
}

void writeKey(const std::string& path, EVP_PKEY* key) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) throw std::runtime_error("cannot write " + path);
  std::error_code ignored;  // 0600: the key is the owner's only
  std::filesystem::permissions(path,
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::replace, ignored);
  PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
}

}  // namespace

// Both free functions accept null, so a constructor that throws halfway still releases what it had
// made.
struct TestAuthority::Keys {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  ~Keys() {
    X509_free(cert);
    EVP_PKEY_free(key);
  }
};

TestAuthority::TestAuthority(const std::string& dir, const std::string& stem)
    : keys_(std::make_unique<Keys>()), dir_(dir), caFile_(dir + "/" + stem + "-ca.pem") {
  keys_->key = newKey();
  keys_->cert = newCertificate(stem + " test authority", keys_->key, 1, -86400, 30 * 86400);
  X509_set_issuer_name(keys_->cert, X509_get_subject_name(keys_->cert));
  addExtension(keys_->cert, keys_->cert, NID_basic_constraints, "critical,CA:TRUE");
  addExtension(keys_->cert, keys_->cert, NID_key_usage, "critical,keyCertSign,cRLSign");
  addExtension(keys_->cert, keys_->cert, NID_subject_key_identifier, "hash");
  X509_sign(keys_->cert, keys_->key, EVP_sha256());
  writePem(caFile_, keys_->cert);
}

TestAuthority::~TestAuthority() = default;

CertificateFiles TestAuthority::issue(const std::string& stem, const std::string& subjectAltName,
                                      long fromSeconds, long toSeconds) const {
  // Shared by all authorities in the process; the first certificate issued gets 101.
  static long serial = 100;
  EVP_PKEY* key = newKey();
  X509* cert = newCertificate(stem, key, ++serial, fromSeconds, toSeconds);
  X509_set_issuer_name(cert, X509_get_subject_name(keys_->cert));
  addExtension(cert, keys_->cert, NID_basic_constraints, "critical,CA:FALSE");
  addExtension(cert, keys_->cert, NID_key_usage, "critical,digitalSignature");
  addExtension(cert, keys_->cert, NID_ext_key_usage, "serverAuth");
  addExtension(cert, keys_->cert, NID_subject_alt_name, subjectAltName);
  addExtension(cert, keys_->cert, NID_authority_key_identifier, "keyid");
  X509_sign(cert, keys_->key, EVP_sha256());
  CertificateFiles files{dir_ + "/" + stem + ".pem", dir_ + "/" + stem + ".key"};
  writePem(files.certificate, cert);
  writeKey(files.key, key);
  X509_free(cert);
  EVP_PKEY_free(key);
  return files;
}

}  // namespace razud::testing
