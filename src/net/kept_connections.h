#pragma once

// Connections kept open between requests to one host.
//
// A host whose answers showed it speaks HTTP/1.1 may keep a connection open
// after an answer; the next HEAD or GET to it then goes on that connection
// instead of a new one. Requests to a host that never showed it go as
// before, each on a connection of its own that the server closes.
//
// A connection is kept only after an answer read to its exact end, and is
// handed out again only to a connection made the same way (the same host
// token, TLS name and proxy), within a short idle time and while nothing
// arrived on it (a server that closed it meanwhile). A server may still
// close a kept connection just as a request goes out: a request on a kept
// connection that gets no byte of an answer is sent again on a new one.

#include <chrono>
#include <string>
#include <string_view>

namespace vespar {

struct Connection;

// Whether requests to the host of `url` may ask to keep their connection:
// an answer from it named HTTP/1.1 or later. Safe on any thread.
bool HostKeepsConnections(std::u16string_view url);
// Records that an answer from the host of `url` named HTTP/1.1 or later.
void RememberKeepingHost(std::u16string_view url);

// What a connection set up by ConnectionForUrl(c, ...) to the host of
// `connectUrl` is kept and found under.
std::string KeptConnectionKey(const Connection& c, std::u16string_view connectUrl);

// Gives `c` a kept connection of `key` (its socket and TLS layer; any socket
// `c` had is closed first): true, or false when there is none that is still
// usable.
bool TakeKeptConnection(Connection& c, const std::string& key);

// Keeps c's connection under `key` for a later request (c is left without a
// socket). A connection with bytes waiting to be read is closed instead, as
// is the oldest one when too many are kept; any kept connection idle too
// long, whatever its host, is closed too.
void KeepConnection(Connection& c, const std::string& key);

// How long a connection stays kept (2 seconds until changed); for tests.
void SetKeptConnectionIdleLimitForTesting(std::chrono::milliseconds limit);
// How many connections are kept now; for tests.
size_t KeptConnectionCountForTesting();
// Closes every kept connection, forgets every host and restores the idle
// limit; for tests.
void ForgetKeptConnectionsForTesting();

}  // namespace vespar
