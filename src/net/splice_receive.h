#pragma once

// Zero-copy receive: the bytes of a plain (not TLS) connection are moved
// from its socket into a pipe by the kernel (splice), and from the pipe into
// a file, without passing through this process.

#include <cstddef>

namespace vespar {

struct Connection;

// A pipe of the calling thread for SpliceSome, kept for the thread's life and
// made as large as the system lets a user make it. Its descriptors (read end,
// write end), or -1 when none could be made. The pipe is empty whenever a
// caller has moved on every byte it put in.
struct SplicePipe {
  int readFd = -1;
  int writeFd = -1;
  size_t capacity = 0;
};
const SplicePipe& ThreadSplicePipe();
// Closes the calling thread's pipe (bytes were left in it); the next call of
// ThreadSplicePipe makes a new one.
void DropThreadSplicePipe();

// Whether receives may splice: false when VESPAR_NO_SPLICE=1 was set (read
// once) or after SpliceRefused().
bool SpliceEnabled();
// The file system of a part file refused a splice (EINVAL): ordinary
// receives for the rest of the run of the program.
void SpliceRefused();
// Undoes SpliceRefused (tests that make a file system refuse).
void ResetSpliceRefusalForTesting();

// As ReceiveSome, into the pipe's write end instead of a buffer: moves at
// most `size` bytes (no more than the pipe holds), waiting up to timeout_ms
// (-1: no limit; 0: none) when none are there yet. Returns the count, 0 at
// end of stream, -1 on error (c.lastError set), kReceiveTimedOut or
// kReceiveInterrupted. Only for a connection without TLS.
int SpliceSome(Connection& c, int pipeWriteFd, size_t size, int timeout_ms,
               int interrupt_fd = -1);

}  // namespace vespar
