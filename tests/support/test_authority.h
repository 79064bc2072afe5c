#pragma once

// A certificate authority for one test, made with the openssl command in a
// folder of the test's: its certificate (ca.pem) is what a test trusts
// through SSL_CERT_FILE, so nothing of the system's trust store is touched.

#include <filesystem>
#include <string>

namespace vespar::testing {

class TestAuthority {
 public:
  // Makes the authority's key and certificate in `dir` (created).
  explicit TestAuthority(std::filesystem::path dir);

  // False when the openssl command could not make the authority.
  bool ok() const { return ok_; }
  // A file of the authority's folder: "ca.pem", or "<name>.pem" and
  // "<name>.key" of an issued certificate.
  std::string Path(const std::string& name) const;

  // Makes the certificate <name>.pem with its key <name>.key, subject
  // "CN=<name>", for `alt_names` (a subjectAltName value such as
  // "DNS:localhost,IP:127.0.0.1"): signed by the authority and valid for
  // `dates` (openssl ca's "-days N" or "-startdate ... -enddate ..."), or
  // self-signed. False when openssl failed.
  bool Issue(const std::string& name, const std::string& alt_names, bool self_signed = false,
             const std::string& dates = "-days 1") const;

 private:
  std::filesystem::path dir_;
  bool ok_ = false;
};

}  // namespace vespar::testing
