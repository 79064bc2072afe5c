/*
 * Creates a throwaway certificate authority with the openssl command-line tool, then issues leaf
 * certificates signed by it or self-signed ones. The constructor sets up the authority's database,
 * configuration, key and certificate in dir_; Issue relies on those files and writes the name's
 * key and certificate next to them.
 */
#include "tests/support/test_authority.h"

#include <cstdlib>
#include <fstream>

namespace vespar::testing {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNewKey = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";

// Runs a shell command line quietly; true when it exits 0.
bool Run(const std::string& command) {
  // std::system returns 0 only when the shell command exits 0; all output is discarded.
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

bool Write(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary);
  out << text;
  // False when the file could not be opened or written.
  return static_cast<bool>(out);
}

}  // namespace

TestAuthority::TestAuthority(fs::path dir) : dir_(std::move(dir)) {
  std::error_code ignored;
  fs::create_directories(dir_ / "db", ignored);
  const std::string db = (dir_ / "db").string();
  // The checks stop at the first step that fails, leaving ok_ false. copy_extensions = copy
  // carries each request's subjectAltName into the signed certificate, and unique_subject = no
  // lets the same name be issued again.
  ok_ = Write(dir_ / "db" / "index.txt", "") && Write(dir_ / "db" / "serial", "1000\n") &&
        Write(dir_ / "ca.cnf",
              "[ca]\ndefault_ca = test\n[test]\ndatabase = " + db + "/index.txt\nserial = " + db +
                  "/serial\nnew_certs_dir = " + db +
                  "\ndefault_md = sha256\npolicy = any\nunique_subject = no\n"
                  "copy_extensions = copy\n[any]\ncommonName = supplied\n") &&
        Run(std::string("openssl req -x509 ") + kNewKey +
            " -days 2 -subj '/CN=Vespar Test Authority' -keyout " + Path("ca.key") + " -out " +
            Path("ca.pem"));
}

std::string TestAuthority::Path(const std::string& name) const { return (dir_ / name).string(); }

bool TestAuthority::Issue(const std::string& name, const std::string& alt_names,
                          bool self_signed, const std::string& dates) const {
  // All file names come from name, e.g. "host" gives host.key and host.pem in dir_.
  const std::string key = Path(name + ".key"), pem = Path(name + ".pem");
  const std::string subject = " -subj '/CN=" + name + "' -addext 'subjectAltName=" + alt_names + "'";
  if (self_signed) {
    return Run(std::string("openssl req -x509 ") + kNewKey + " -days 1" + subject + " -keyout " +
               key + " -out " + pem);
  }
  const std::string csr = Path(name + ".csr");
  return Run(std::string("openssl req -new ") + kNewKey + subject + " -keyout " + key + " -out " +
             csr) &&
         Run("openssl ca -batch -notext -config " + Path("ca.cnf") + " -cert " + Path("ca.pem") +
             " -keyfile " + Path("ca.key") + " " + dates + " -in " + csr + " -out " + pem);
}

}  // namespace vespar::testing
