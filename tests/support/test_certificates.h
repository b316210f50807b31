// Certificates for TLS tests, made in the test with OpenSSL: an authority, and server
// certificates it signs for chosen names and validity, written as PEM files.
#pragma once

#include <memory>
#include <string>

namespace razud::testing {

struct CertificateFiles {
  std::string certificate;  // PEM certificate
  std::string key;          // PEM private key (mode 600)
};

class TestAuthority {
 public:
  // A self-signed authority; its certificate is written to dir/stem-ca.pem.
  TestAuthority(const std::string& dir, const std::string& stem);
  ~TestAuthority();
  TestAuthority(const TestAuthority&) = delete;
  TestAuthority& operator=(const TestAuthority&) = delete;

  const std::string& certificateFile() const { return caFile_; }
  // A server certificate for subjectAltName (e.g. "DNS:localhost,IP:127.0.0.1"), valid from
  // now + fromSeconds to now + toSeconds.
  CertificateFiles issue(const std::string& stem, const std::string& subjectAltName,
                         long fromSeconds = -3600, long toSeconds = 86400) const;

 private:
  struct Keys;
  std::unique_ptr<Keys> keys_;
  std::string dir_;
  std::string caFile_;
};

}  // namespace razud::testing
