#pragma once

// Sockets with time-outs and name resolution for the HTTP client.
//
// Error numbers are reported in the numbering the program's messages use
// (connection reset 10054, timed out 10060, refused 10061, would block 10035,
// broken pipe 10058, network unreachable 10051, host unreachable 10065; other
// errno values as they are). Every connection keeps its own last error: 0
// after a clean exchange, never a stale errno of an earlier call.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "src/net/proxy.h"
#include "src/net/tls.h"
#include "src/platform/ip_address.h"

namespace vespar {

struct WaitInterrupt;

// The connection fields of an engine connection. Owns its socket: the
// destructor closes it (close only, no shutdown).
struct Connection {
  int16_t status = 0;  // HTTP status of the last head read; 1 after a failed resolution
  int socket = -1;
  int lastError = 0;  // error number of the last failed call on this socket
  // A request went out and no byte of its answer came yet: the next receive
  // waits before it reads, as the answer is rarely there at once.
  bool awaitingAnswer = false;
  // The host name a TLS connection is made for and checked against (wire
  // code page); empty for plain HTTP. Set by ConnectionForUrl, kept when the
  // socket is opened again.
  std::string tlsName;
  TlsSessionPtr tls;  // the TLS layer once its handshake is done
  // The proxy the connection goes through (direct unless the environment
  // names one for the URL), its address, and for https the "host:port" its
  // tunnel is asked for. Set by ConnectionForUrl.
  ProxyChoice proxy;
  IpAddress proxyAddress;
  std::string tunnelTarget;
  // The family of the socket OpenSocket opens: the one of the last address
  // connected to (a connect to an address of the other family opens a socket
  // of its own).
  int socketFamily = AF_INET;
  // The host's addresses a connect tries in turn, its port, and the one
  // being tried. Set by StartConnect and ConnectTimeout.
  std::vector<IpAddress> connectAddresses;
  uint16_t connectPort = 0;
  size_t connectIndex = 0;

  Connection() = default;
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
};

// Makes every later connect of `c` reach `url` the way its scheme asks:
// over TLS for https (checked for the URL's host name), plain for http;
// through the proxy the environment names for the URL's host (see
// ChooseProxy): the connect goes to the proxy, and for https a CONNECT
// tunnel to the host is opened before the handshake.
// `url` is the URL as listed: a URL whose host was replaced by one of its
// addresses still checks the listed name.
void ConnectionForUrl(Connection& c, std::u16string_view url);

// A connection's last error when its proxy answered the tunnel request 407
// or 401 (it wants credentials the proxy URL did not give, or other ones), or
// refused the tunnel otherwise.
constexpr int kProxyAuthRequired = 20003;
constexpr int kProxyRefused = 20004;

// Words for a connection to `url` refused because of its certificate (see
// CertificateRefusal); empty when there was none.
std::string CertificateRefusalForUrl(std::u16string_view url);

// errno to the program's error numbering.
int ToWinsockError(int errno_value);

// Closes an open socket (and its TLS layer) first and creates a non-blocking TCP socket (every
// wait on it is a poll with a limit of its own) whose receive buffer
// holds at least 65536 bytes. The buffer is set only when the system starts
// it smaller: setting it turns off the kernel's receive-buffer autotuning and
// holds the TCP window near that size, which caps a connection at 64 KiB per
// round trip. 0 success; -1 socket creation failed; 1 the buffer could not be
// read or set.
int OpenSocket(Connection& c);

// Shuts down and closes the socket if open. Always 0; safe to repeat.
int CloseSocket(Connection& c);

// How long ConnectTimeout waits for timeout_ms: whole seconds, the rest
// dropped (999 ms or less: 0, one look without waiting).
int ConnectWaitMs(int timeout_ms);

// Result of ConnectTimeout when `interrupt_fd` turned readable first; the
// socket stays open for the caller to close.
constexpr int kConnectInterrupted = -2;

// Connects to the first of a host's `addresses` that takes the connection,
// in their order: a direct connect that fails or is not made in time goes on
// with the next address (a socket of its family), each within the whole
// limit. Never blocks longer than timeout_ms per address, applied in whole
// seconds (999 ms or less waits 0 seconds); a TLS connection makes its
// handshake within the same limit. 0 connected; 3 not connected in time
// (socket closed); 4 any other failure, refused included, reported at once
// (socket stays open); the last address's outcome. When interrupt_fd is not
// -1 and becomes readable while waiting, returns kConnectInterrupted.
int ConnectTimeout(Connection& c, uint16_t port, const std::vector<IpAddress>& addresses,
                   int timeout_ms, int interrupt_fd = -1);

// Result of StartConnect while the connection is being made.
constexpr int kConnectInProgress = -4;

// Starts a connection to the first of `addresses` without waiting: 0
// connected at once, 4 failed (the refusal included, on every address),
// kConnectInProgress while it is being made; then the socket turns writable,
// and FinishConnect tells the outcome.
int StartConnect(Connection& c, uint16_t port, const std::vector<IpAddress>& addresses,
                 int interrupt_fd = -1);
// After a started connection reported `revents`: 0 connected, else 4 with
// the connection's error recorded, or kConnectInProgress again when the
// connect failed and goes on with the host's next address (on a new socket:
// poll c.socket afresh). Both make a TLS connection's handshake (and a
// proxy's tunnel) before they report 0, within kTlsHandshakeMs; when
// interrupt_fd is not -1 and turns readable meanwhile, they give it up and
// return kConnectInterrupted.
constexpr int kTlsHandshakeMs = 15000;
int FinishConnect(Connection& c, short revents, int interrupt_fd = -1);
// A started connection did not connect in time: its socket is closed and the
// connect goes on with the host's next address as FinishConnect does, else 3
// (no socket, the time-out recorded).
int ConnectTimedOut(Connection& c, int interrupt_fd = -1);

enum class ResolveLog { kQuiet, kLogFailure };

// Result of ResolveHost when its interrupt gave the look-up up (nothing is
// logged). Only a caller that passes an interrupt gets it.
constexpr int kResolveInterrupted = -1;

// Resolves the host name of a host token to its addresses, both families, in
// the order a connection tries them (an IP literal, "[v6]" too, to itself).
// 1 resolved; 0 failed (empty token, name over 255 bytes, no address);
// kResolveInterrupted. With kLogFailure a failure writes the host name to
// the log, except for an empty token.
int ResolveHost(std::u16string_view host_token, std::vector<IpAddress>* addresses,
                ResolveLog log = ResolveLog::kQuiet,
                const WaitInterrupt* interrupt = nullptr);

// Sends all of `bytes` (MSG_NOSIGNAL). 0 on success, else the error number
// (also kept in c.lastError).
int SendAll(Connection& c, std::string_view bytes);

// Result of ReceiveSome when nothing arrived within the time-out.
constexpr int kReceiveTimedOut = -2;
// Result of ReceiveSome when `interrupt_fd` turned readable first.
constexpr int kReceiveInterrupted = -3;

// Reads at most `size` bytes, waiting up to timeout_ms (-1: no limit; 0: none)
// when none are there yet. Once the answer to a request has begun, bytes
// already there come first, even when the interrupt is readable too. Returns
// the count, 0 at end of stream, -1 on error (c.lastError set),
// kReceiveTimedOut, or kReceiveInterrupted.
int ReceiveSome(Connection& c, char* buffer, size_t size, int timeout_ms,
                int interrupt_fd = -1);

// Reachability probe of the configuration server: resolves the URL's host,
// connects with 5000 ms and closes again. 0 reachable; 8 the name cannot be
// resolved; 3 or 4 as ConnectTimeout.
int ProbeServer(std::string_view url_wire);

// Ignores SIGPIPE process-wide (sends to a closed peer must fail, not kill).
void IgnoreSigpipe();

}  // namespace vespar
