#pragma once

// TLS under an engine connection: the handshake, reads and writes over the
// connection's non-blocking socket, and the words for a refused certificate.
// The rest of the program reaches it only through src/net/connection.h.
//
// Certificates are checked against the system's trust store (OpenSSL's
// default paths, so SSL_CERT_FILE and SSL_CERT_DIR are honoured), the host
// name against the certificate's names, with SNI sent and TLS 1.2 or later.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace vespar {

struct Connection;
struct TlsSession;

struct TlsSessionDeleter {
  void operator()(TlsSession* session) const noexcept;
};
using TlsSessionPtr = std::unique_ptr<TlsSession, TlsSessionDeleter>;

// A connection's last error after its TLS handshake failed: the certificate
// was refused (CertificateRefusal says why), or the handshake itself broke.
constexpr int kTlsCertificateRefused = 20001;
constexpr int kTlsHandshakeFailed = 20002;

// Makes the TLS handshake for c.tlsName over c's connected socket, waiting
// at most timeout_ms (-1: no limit) in all. 0 done (c.tls set); 3 not done in
// time; 4 failed (c.lastError says how; a refusal is logged in words);
// -2 (kConnectInterrupted) when interrupt_fd turned readable first.
int TlsHandshake(Connection& c, int timeout_ms, int interrupt_fd);

// SendAll and ReceiveSome of a connection with c.tls set; same results.
int TlsSendAll(Connection& c, std::string_view bytes);
int TlsReceiveSome(Connection& c, char* buffer, size_t size, int timeout_ms, int interrupt_fd);

// True when c's TLS layer holds bytes read from the socket and not yet
// handed out (a record beyond the answer).
bool TlsHasBufferedBytes(const Connection& c);

// Words for the last refused certificate of `host_name` (wire code page, as
// in c.tlsName), e.g. `the certificate "CN=a.test" was made for a.test, not
// for b.test`; empty when its last handshake was not refused.
std::string CertificateRefusal(std::string_view host_name);

}  // namespace vespar
