#pragma once

// The texts both front ends show for the engine's error reports: the
// window in its message boxes, the console on standard error. Each names
// the file it is about where the front end knows it.

#include <cstddef>
#include <string>

namespace vespar {

struct CPartWorker;

// What a failure is about: the file's name, its URL and, for a part file,
// its path on disk without ".tmp". Empty fields are left out of the texts.
struct FailureSubject {
  std::u16string file;
  std::u16string url;
  std::u16string path;
};

// The subject of a DLGN_ERROR or DLGN_SOCKET_ERROR: the part's file when
// `part` is one (its fields are read, so it must be live), else the entry of
// the download list whose probe answer comes next: the entries are probed in
// list order and `probed` answers have come.
FailureSubject FailureSubjectOf(const CPartWorker* part, size_t probed);

// Who reads the text: the window keeps its texts (Korean where they were) and
// puts the subject on the first line; the console's text is one English
// sentence looked up in its catalogue (console_text.h).
enum class Voice { kWindow, kConsole };

// DLGN_ERROR: 404 "파일이 없습니다.", 8 "호스트를 알 수 없습니다.", a clear
// sentence for each of the codes 21 to 27, else "Network Error Code Number :
// <code>" (with an HTTP status's reason). `writeError` is the errno of a
// failed part-file write or open (codes 22 and 9; 0 when unknown) and is
// named in its text.
std::u16string EngineErrorText(int code, int writeError = 0, const FailureSubject& subject = {},
                               Voice voice = Voice::kWindow);

// The words for a socket error number: "timed out (no answer)" for 10060,
// "connection refused" for 10061 and so on; empty for numbers without them.
std::string SocketErrorCause(int code);

// DLGN_SOCKET_ERROR: empty for 0 (nothing happened) and for 10054 (a reset,
// shown only as the part's state), else "Last Error Code Number : <code>
// (<cause>)", the subject following.
std::u16string SocketErrorText(int code, const FailureSubject& subject = {},
                               Voice voice = Voice::kWindow);

}  // namespace vespar
