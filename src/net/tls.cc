/*
 * TLS for an engine connection, built on OpenSSL over the connection's non-blocking socket.
 * TlsHandshake takes a context that all connections share (rebuilt when the trust-store variables
 * change), attaches a TlsSession to the SSL object, and drives SSL_connect with poll until a
 * deadline or an interrupt. The verify callback finds that session through the SSL object's app
 * data and writes down the first failed certificate check in words. The handshake then copies
 * those words into a map keyed by host, which CertificateRefusal reads. TlsSendAll and
 * TlsReceiveSome loop on SSL calls in the same way and report through Connection.lastError.
 */
#include "src/net/tls.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "src/log/log.h"
#include "src/net/connection.h"

namespace vespar {

// Owned by the connection through TlsSessionPtr. The SSL object's app data points back here, so
// the verify callback can fill in `refusal`.
struct TlsSession {
  SSL* ssl = nullptr;
  std::string host;     // the name the certificate must carry
  std::string refusal;  // words of the first certificate check that failed
};

// Frees the SSL object and then the session. SSL_free also takes care of OpenSSL's own reference
// to the shared context.
void TlsSessionDeleter::operator()(TlsSession* session) const noexcept {
  if (session == nullptr) return;
  SSL_free(session->ssl);
  delete session;
}

namespace {

using Clock = std::chrono::steady_clock;

// kInterrupt is reported ahead of kReady, so a readable interrupt descriptor wins even when the
// socket is ready too.
enum class Wait { kReady, kInterrupt, kTimeout, kError };

// Waits for `events` on fd or a readable interrupt_fd until `deadline`
// (none when `limited` is false). Signals do not shorten the wait.
Wait WaitUntil(int fd, short events, bool limited, Clock::time_point deadline,
               int interrupt_fd) {
  // The time left is worked out again on each pass, so an EINTR restart does not lengthen the
  // total wait.
  for (;;) {
    int wait_ms = -1;
    if (limited) {
      // Rounded up, so 0.3 ms left becomes a 1 ms poll rather than 0. That avoids a busy loop on a
      // deadline that has not yet passed.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      wait_ms = left > 0 ? static_cast<int>(left) : 0;
    }
    pollfd fds[2] = {{fd, events, 0}, {interrupt_fd, POLLIN, 0}};
    // When interrupt_fd is negative, only the first entry is polled.
    int n = ::poll(fds, interrupt_fd >= 0 ? 2 : 1, wait_ms);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Wait::kError;
    }
    if (interrupt_fd >= 0 && fds[1].revents != 0) return Wait::kInterrupt;
    if (n > 0 && fds[0].revents != 0) return Wait::kReady;
    // A poll that returns early with nothing ready loops again until the deadline has really
    // passed.
    if (limited && (wait_ms == 0 || Clock::now() >= deadline)) return Wait::kTimeout;
  }
}

// Prints the name in RFC 2253 form, for example "CN=other" in the tests. Any failure gives an
// empty string.
std::string NameText(const X509_NAME* name) {
  if (name == nullptr) return {};
  BIO* bio = BIO_new(BIO_s_mem());
  if (bio == nullptr) return {};
  X509_NAME_print_ex(bio, name, 0, XN_FLAG_RFC2253);
  char* data = nullptr;
  long length = BIO_get_mem_data(bio, &data);
  std::string text(data, static_cast<size_t>(length > 0 ? length : 0));
  BIO_free(bio);
  return text;
}

// ASN1_TIME_print gives text such as "Jan  2 00:00:00 2020 GMT".
std::string TimeText(const ASN1_TIME* time) {
  if (time == nullptr) return "an unknown day";
  BIO* bio = BIO_new(BIO_s_mem());
  if (bio == nullptr) return {};
  ASN1_TIME_print(bio, time);
  char* data = nullptr;
  long length = BIO_get_mem_data(bio, &data);
  std::string text(data, static_cast<size_t>(length > 0 ? length : 0));
  BIO_free(bio);
  return text;
}

// The DNS names and IP addresses a certificate was made for, ", " between.
std::string SubjectNames(X509* cert) {
  std::string names;
  auto add = [&names](const std::string& name) {
    if (!names.empty()) names += ", ";
    names += name;
  };
  // A certificate without a subjectAltName extension yields null, and the loop below then adds
  // nothing.
  auto* general = static_cast<GENERAL_NAMES*>(
      X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
  for (int i = 0; general != nullptr && i < sk_GENERAL_NAME_num(general); ++i) {
    const GENERAL_NAME* g = sk_GENERAL_NAME_value(general, i);
    if (g->type == GEN_DNS) {
      const ASN1_STRING* s = g->d.dNSName;
      add(std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                      static_cast<size_t>(ASN1_STRING_length(s))));
    } else if (g->type == GEN_IPADD) {
      const ASN1_STRING* s = g->d.iPAddress;
      char text[INET6_ADDRSTRLEN] = {};
      // A 4-byte address is read as IPv4 and anything else as IPv6. A length that fits neither
      // makes inet_ntop fail, and that entry is skipped.
      int family = ASN1_STRING_length(s) == 4 ? AF_INET : AF_INET6;
      if (inet_ntop(family, ASN1_STRING_get0_data(s), text, sizeof text) != nullptr) add(text);
    }
  }
  GENERAL_NAMES_free(general);
  // With no DNS or IP alternative names, the subject name is used instead. If that is empty too,
  // the text is "no name".
  if (names.empty()) names = NameText(X509_get_subject_name(cert));
  return names.empty() ? "no name" : names;
}

std::string RefusalWords(int error, X509* cert, const std::string& host) {
  const std::string named = "the certificate \"" + NameText(X509_get_subject_name(cert)) + "\"";
  switch (error) {
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
      return named + " is not trusted: it is self-signed, by no authority this computer trusts";
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
      return named + " is not trusted: no authority this computer trusts signed it (issuer \"" +
             NameText(X509_get_issuer_name(cert)) + "\")";
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return named + " has expired (" + TimeText(X509_get0_notAfter(cert)) + ")";
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return named + " is not valid yet (from " + TimeText(X509_get0_notBefore(cert)) + ")";
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return named + " was made for " + SubjectNames(cert) + ", not for " + host;
    default:
      return named + " was refused: " + X509_verify_cert_error_string(error);
  }
}

// Returning 0 for a failed check stops the handshake, and returning 1 keeps OpenSSL's own verdict.
int VerifyCallback(int preverify_ok, X509_STORE_CTX* store) {
  if (preverify_ok) return 1;
  auto* ssl = static_cast<SSL*>(
      X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  auto* session = ssl != nullptr ? static_cast<TlsSession*>(SSL_get_app_data(ssl)) : nullptr;
  // Only the first failed check is kept, since later errors in the chain usually follow from it.
  if (session != nullptr && session->refusal.empty()) {
    X509* cert = X509_STORE_CTX_get_current_cert(store);
    session->refusal = RefusalWords(X509_STORE_CTX_get_error(store), cert, session->host);
  }
  return 0;
}

// The context every connection shares; made again when SSL_CERT_FILE or
// SSL_CERT_DIR changed, so the trust store is always the one they name.
SSL_CTX* SharedContext() {
  // These statics live for the whole process. The mutex guards both the context and the key it was
  // made for.
  static std::mutex mutex;
  static SSL_CTX* context = nullptr;
  static std::string made_for;
  const char* file = std::getenv("SSL_CERT_FILE");
  const char* dir = std::getenv("SSL_CERT_DIR");
  // The two variables are joined with a newline, so changing either one gives a different key.
  // Unset and empty are treated alike.
  std::string key = std::string(file ? file : "") + '\n' + (dir ? dir : "");
  std::lock_guard<std::mutex> lock(mutex);
  if (context != nullptr && key == made_for) return context;
  SSL_CTX* made = SSL_CTX_new(TLS_client_method());
  if (made == nullptr) return nullptr;
  SSL_CTX_set_min_proto_version(made, TLS1_2_VERSION);
  // SSL_VERIFY_PEER makes a failed chain or name check abort SSL_connect, after VerifyCallback has
  // written its words.
  SSL_CTX_set_verify(made, SSL_VERIFY_PEER, &VerifyCallback);
  SSL_CTX_set_default_verify_paths(made);
  // A server that closes without a closing alert ends the stream like a
  // plain one does; the engine counts the bytes it expects.
  SSL_CTX_set_options(made, SSL_OP_IGNORE_UNEXPECTED_EOF);
  // SSL_MODE_AUTO_RETRY lets a read that meets a non-application record (for example a
  // post-handshake ticket) go on to the next record instead of returning.
  SSL_CTX_set_mode(made, SSL_MODE_AUTO_RETRY);
  // Records come from the socket several at a time, in large reads, rather
  // than with two small reads each (its header, then its body). Nothing
  // waits on the socket while records wait here: a read takes them first,
  // and TlsReceiveSome takes every whole one there is.
  SSL_CTX_set_read_ahead(made, 1);
  // A 256 KiB buffer, so that one socket read can bring in many 16 KiB records.
  SSL_CTX_set_default_read_buffer_len(made, 256 * 1024);
  // Connections made with the old context keep their own reference.
  SSL_CTX_free(context);
  context = made;
  made_for = key;
  return context;
}

std::mutex g_refusals_mutex;
// std::less<> allows lookups with a string_view, as CertificateRefusal does, without building a
// std::string first.
std::map<std::string, std::string, std::less<>>& Refusals() {
  static std::map<std::string, std::string, std::less<>> refusals;
  return refusals;
}

// Empty words erase the host's entry. A successful handshake uses this to clear a refusal left
// from an earlier attempt.
void RecordRefusal(const std::string& host, const std::string& words) {
  std::lock_guard<std::mutex> lock(g_refusals_mutex);
  if (words.empty()) {
    Refusals().erase(host);
  } else {
    Refusals()[host] = words;
  }
}

// Sets lastError and returns `result`, so each failure path fits on one return line.
int FailWith(Connection& c, int error, int result) {
  c.lastError = error;
  return result;
}

}  // namespace

std::string CertificateRefusal(std::string_view host_name) {
  std::lock_guard<std::mutex> lock(g_refusals_mutex);
  auto found = Refusals().find(host_name);
  return found == Refusals().end() ? std::string() : found->second;
}

// The result codes follow tls.h: 0, 3, 4 or kConnectInterrupted. The timeout covers the whole
// exchange, not each wait.
int TlsHandshake(Connection& c, int timeout_ms, int interrupt_fd) {
  // Any earlier session is dropped first, so a failed handshake always leaves c.tls empty.
  c.tls.reset();
  SSL_CTX* context = SharedContext();
  if (context == nullptr) return FailWith(c, kTlsHandshakeFailed, 4);
  TlsSessionPtr session(new TlsSession);
  session->ssl = SSL_new(context);
  if (session->ssl == nullptr || SSL_set_fd(session->ssl, c.socket) != 1)
    return FailWith(c, kTlsHandshakeFailed, 4);
  // Must come before SSL_connect, because VerifyCallback looks up the session through this pointer
  // while the handshake is running.
  SSL_set_app_data(session->ssl, session.get());
  const std::string& name = c.tlsName;
  session->host = name;
  unsigned char ip[16];
  // An IPv4 or IPv6 literal is checked against the certificate's IP addresses and sends no SNI. A
  // server name is never an address, and nginx logs "sni=-" for such a connection.
  const bool literal = inet_pton(AF_INET, name.c_str(), ip) == 1 ||
                       inet_pton(AF_INET6, name.c_str(), ip) == 1;
  if (literal) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(session->ssl), name.c_str());
  } else {
    SSL_set_tlsext_host_name(session->ssl, name.c_str());
    SSL_set1_host(session->ssl, name.c_str());
  }
  const bool limited = timeout_ms >= 0;
  // When there is no limit, the deadline is not used, since WaitUntil ignores it unless `limited`
  // is set.
  const auto deadline = Clock::now() + std::chrono::milliseconds(limited ? timeout_ms : 0);
  for (;;) {
    // The error queue is cleared before each SSL call, so SSL_get_error reflects only that call.
    ERR_clear_error();
    int r = SSL_connect(session->ssl);
    if (r == 1) break;
    int e = SSL_get_error(session->ssl, r);
    short want = 0;
    if (e == SSL_ERROR_WANT_READ) {
      want = POLLIN;
    } else if (e == SSL_ERROR_WANT_WRITE) {
      want = POLLOUT;
    } else {
      // A refusal set by the callback takes precedence over any socket or library error, so the
      // caller gets kTlsCertificateRefused and the words.
      if (!session->refusal.empty()) {
        LogPrintf("secure connection to %s refused: %s", name.c_str(), session->refusal.c_str());
        RecordRefusal(name, session->refusal);
        return FailWith(c, kTlsCertificateRefused, 4);
      }
      // errno is saved before the ERR and logging calls can change it.
      const int saved = errno;
      unsigned long code = ERR_peek_last_error();
      const char* reason = code != 0 ? ERR_reason_error_string(code) : nullptr;
      LogPrintf("secure connection to %s failed: %s", name.c_str(),
                reason != nullptr ? reason : (saved != 0 ? std::strerror(saved) : "closed"));
      // A system-level failure with a real errno reports that errno. Anything else, including a
      // peer that closed with errno 0, becomes kTlsHandshakeFailed.
      if (e == SSL_ERROR_SYSCALL && saved != 0) return FailWith(c, ToWinsockError(saved), 4);
      return FailWith(c, kTlsHandshakeFailed, 4);
    }
    switch (WaitUntil(c.socket, want, limited, deadline, interrupt_fd)) {
      case Wait::kReady:
        continue;
      case Wait::kInterrupt:
        // lastError is left unchanged on an interrupt.
        return kConnectInterrupted;
      case Wait::kTimeout:
        return FailWith(c, ToWinsockError(ETIMEDOUT), 3);
      case Wait::kError:
        return FailWith(c, ToWinsockError(errno), 4);
    }
  }
  // Reaching this point means verification passed, so any old refusal for this host is cleared.
  RecordRefusal(name, {});
  c.tls = std::move(session);
  c.lastError = 0;
  return 0;
}

// Loops until every byte is written, because SSL_write_ex can accept only part of the buffer. It
// waits without a time limit, and only a poll error or an SSL failure ends it early.
int TlsSendAll(Connection& c, std::string_view bytes) {
  SSL* ssl = c.tls->ssl;
  while (!bytes.empty()) {
    size_t written = 0;
    ERR_clear_error();
    int r = SSL_write_ex(ssl, bytes.data(), bytes.size(), &written);
    if (r == 1) {
      bytes.remove_prefix(written);
      continue;
    }
    int e = SSL_get_error(ssl, r);
    short want = e == SSL_ERROR_WANT_READ ? POLLIN : e == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
    if (want == 0) {
      int saved = errno;
      // Returns the error code that was just stored. A failure without its own errno is reported
      // as EPIPE.
      return c.lastError = ToWinsockError(e == SSL_ERROR_SYSCALL && saved != 0 ? saved : EPIPE);
    }
    if (WaitUntil(c.socket, want, false, {}, -1) == Wait::kError)
      return c.lastError = ToWinsockError(errno);
  }
  c.lastError = 0;
  // Marks that an answer is now due, and TlsReceiveSome clears the mark once bytes arrive.
  c.awaitingAnswer = true;
  return 0;
}

bool TlsHasBufferedBytes(const Connection& c) {
  // Because read-ahead is on, SSL_has_pending also counts record bytes that have been read from
  // the socket but not yet decrypted.
  return c.tls && SSL_has_pending(c.tls->ssl) == 1;
}

int TlsReceiveSome(Connection& c, char* buffer, size_t size, int timeout_ms, int interrupt_fd) {
  // A zero size would make SSL_read_ex fail with no clear meaning, so it is rejected as EINVAL up
  // front.
  if (size == 0) return FailWith(c, ToWinsockError(EINVAL), -1);
  SSL* ssl = c.tls->ssl;
  const bool limited = timeout_ms >= 0;
  const auto deadline = Clock::now() + std::chrono::milliseconds(limited ? timeout_ms : 0);
  for (;;) {
    size_t got = 0;
    ERR_clear_error();
    int r = SSL_read_ex(ssl, buffer, size, &got);
    if (r == 1) {
      // One read gives one record (16 KiB at most): the records that are
      // there already follow into the same buffer, so a caller hands on as
      // much at once as from a plain socket. What stops the filling (no
      // whole record waiting, the close, an error) is met again by the next
      // call.
      while (got < size) {
        size_t more = 0;
        ERR_clear_error();
        // A failed extra read is not an error here. Its errors are cleared so they do not show up
        // in the next call's SSL_get_error.
        if (SSL_read_ex(ssl, buffer + got, size - got, &more) != 1) {
          ERR_clear_error();
          break;
        }
        got += more;
      }
      c.awaitingAnswer = false;
      c.lastError = 0;
      return static_cast<int>(got);
    }
    int e = SSL_get_error(ssl, r);
    short want = 0;
    switch (e) {
      // An orderly close, or a close without an alert because of the option set in SharedContext,
      // reads as end of stream: it returns 0 and clears lastError.
      case SSL_ERROR_ZERO_RETURN:
        c.lastError = 0;
        return 0;
      case SSL_ERROR_WANT_READ:
        want = POLLIN;
        break;
      case SSL_ERROR_WANT_WRITE:
        want = POLLOUT;
        break;
      case SSL_ERROR_SYSCALL:
        // The error slot is read right away, before anything else can overwrite errno. A syscall
        // failure with errno 0 means the peer went away and is reported as ECONNRESET.
        if (errno == EINTR) continue;
        return FailWith(c, ToWinsockError(errno != 0 ? errno : ECONNRESET), -1);
      default:  // a broken record: the stream cannot go on
        return FailWith(c, ToWinsockError(ECONNRESET), -1);
    }
    // A zero timeout makes one non-blocking try, with no poll, and reports a timeout when nothing
    // was ready.
    if (timeout_ms == 0) {  // that was the one look
      c.lastError = ToWinsockError(ETIMEDOUT);
      return kReceiveTimedOut;
    }
    switch (WaitUntil(c.socket, want, limited, deadline, interrupt_fd)) {
      case Wait::kReady:
        continue;
      case Wait::kInterrupt:
        return kReceiveInterrupted;
      case Wait::kTimeout:
        c.lastError = ToWinsockError(ETIMEDOUT);
        return kReceiveTimedOut;
      case Wait::kError:
        return FailWith(c, ToWinsockError(errno), -1);
    }
  }
}

}  // namespace vespar
