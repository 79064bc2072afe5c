#pragma once

// One DNS question, the A or the AAAA records of a name, asked on sockets of the calling
// thread: over UDP, and again over TCP when the answer does not fit a
// datagram. Every wait also watches the caller's interrupt, so a look-up
// that a nameserver never answers can be given up at once, which a blocking
// resolver call cannot.

#include <resolv.h>

#include <cstdint>
#include <string>
#include <vector>

#include "src/platform/resolver.h"

namespace vespar {

struct WaitInterrupt;

// Asks the nameservers of `state` (from res_ninit, perhaps changed) as the
// system resolver does: rounds (state->retry) over every server in turn,
// waiting state->retrans seconds for an answer in the first round, and that
// doubled per round and shared among the servers in later ones; TCP from the
// start when the state asks for it. A server that refuses the question, fails
// it or is unreachable leaves the question to the next. Appends the answer's
// records of `type` (ns_t_a or ns_t_aaaa) in order. kNone for a name that
// does not exist or has no such record; kFailed when no server gave a usable answer; kInterrupted when
// `interrupt` (may be null) gave the look-up up.
LookupOutcome AskNameservers(res_state state, const std::string& host, int type,
                             std::vector<IpAddress>* addresses,
                             const WaitInterrupt* interrupt);

}  // namespace vespar
