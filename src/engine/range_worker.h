#pragma once

// The range worker: the thread that fetches one part. It connects, sends
// "GET <url> HTTP/1.0" with a Range header for the part's remaining bytes,
// checks that the answer is exactly that range, and writes the bytes to the
// part file itself (the part's range is its own): on a plain connection
// without a copy (splice from the socket through a pipe into the file), else
// from its receive block. It tells the manager how far the file holds the
// bytes in batches (MGRM_PART_WRITTEN), at once before a receive waits, and
// at the part's end. A host that answers a range on
// HTTP/1.0 with the whole file is asked once more in HTTP/1.1 (and gets
// HTTP/1.1 for the rest of the run); if it still sends the whole file, the
// bytes before the part's offset are read and dropped. It waits in one poll() for its
// socket, its own queue (WKRM_STOP, WKRM_WAKE) and its time limit, so a
// cancel or a quit reaches it in any phase. Every run ends with exactly one
// report to the manager.

#include <cstdint>
#include <memory>
#include <string>

#include "src/net/range_version.h"
#include "src/net/target_encoding.h"

namespace vespar {

struct CPartWorker;
class ThreadQueue;

// Runs the part on the calling thread (a worker pool thread), taking its
// messages from `queue`: the run's own queue, whose id the manager has put in
// part->workerThreadId and which ends with the run.
void RunRangeWorker(CPartWorker* part, ThreadQueue& queue);

// The request bytes for bytes first..last of `url` (origin form, the path
// percent-encoded, an empty User-Agent value). `url` may name one of the
// addresses of `sourceUrl`'s host (a restart after a failure); the encoding
// of the target is the one that host takes and the Host line names it.
// HTTP/1.1 adds "Connection: close"; `keepConnection` asks in HTTP/1.1 to
// keep the connection open instead. A non-empty `ifRange` (the file's
// validator) adds an If-Range line: a server whose file changed then answers
// with the whole new file. `text` says what the URL's characters are (where
// a redirect pointed, they go as the server wrote them).
std::string BuildRangeRequest(std::u16string_view url, std::u16string_view sourceUrl,
                              int64_t first, int64_t last, RangeVersion version,
                              std::string_view ifRange = {},
                              TargetText text = TargetText::kName,
                              bool keepConnection = false);

}  // namespace vespar
