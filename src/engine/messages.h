#pragma once

// Message numbers of the engine protocol and the error codes they carry.
// The numbers are fixed: the window, the console and the workers all speak
// them. "Part" in a parameter is a CPartWorker pointer.

#include <cstdint>

namespace vespar {

// Thread messages handled by the manager thread.
enum ManagerMessage : uint32_t {
  MGRM_INIT = 2025,
  MGRM_QUIT = 2026,
  MGRM_WORKER_EXITED = 2028,
  MGRM_CANCEL_ALL = 2029,
  MGRM_PART_CANCELLED = 2030,  // lParam part
  MGRM_RESUME = 2031,
  MGRM_ADD_ITEM = 2035,  // lParam heap std::u16string (the item URL)
  MGRM_START = 2036,
  MGRM_NEXT_ITEM = 2037,
  MGRM_PART_DONE = 2039,  // wParam part
  MGRM_ADVANCE_ITEM = 2040,
  MGRM_ITEM_DONE = 2041,
  MGRM_WRITE_DATA = 2043,  // not posted: range workers write their own part files
  // A range worker wrote its part file up to an offset: lParam PartWritten.
  MGRM_PART_WRITTEN = 2071,
  MGRM_DISCARD_SAVED = 2047,
  MGRM_RESTORE_SAVED = 2048,
  // The front end's folder choice: lParam heap FolderChangeRecord. The folder
  // reaches the engine by message, never by a write from another thread.
  MGRM_SET_FOLDER = 2049,
  MGRM_PART_TIMEOUT = 3025,       // lParam part
  MGRM_PART_FAILED = 4025,        // wParam part, lParam code
  MGRM_PART_SOCKET_ERROR = 4026,  // wParam part, lParam error number
};

// Thread messages handled by a range worker.
enum WorkerMessage : uint32_t {
  WKRM_STOP = 2029,
  // Wakes a worker so it looks at stopRequested (sent on MGRM_QUIT).
  WKRM_WAKE = 2032,
};

// Window messages posted to the front end.
enum WindowNotification : uint32_t {
  // Answers MGRM_CANCEL_ALL once no part runs (at once when none did);
  // nothing starts after a cancel until MGRM_RESUME or MGRM_START.
  DLGN_CANCELLED = 2029,
  DLGN_ITEM_ADDED = 2035,      // lParam ItemInfoRecord
  DLGN_STARTED = 2036,
  DLGN_ITEM_COMPLETE = 2040,   // lParam heap std::u16string (file name); wParam item tag
  // lParam heap std::u16string: the URL, followed by " (the same local file as
  // <URL>)" when the item would be written to an earlier item's file.
  DLGN_ITEM_DUPLICATE = 2044,
  DLGN_ALL_COMPLETE = 2045,
  // The server's file changed since its part file was written (another
  // validator or size): the part file is discarded and the file fetched from
  // its start. lParam heap std::u16string (file name).
  DLGN_ITEM_RESTARTED = 2050,
  DLGN_ITEM_PROBED = 2046,     // lParam probeFailed (0 or 1)
  DLGN_PART_TIMEOUT = 3025,    // lParam part
  DLGN_ITEM_BEGIN = 3026,      // lParam ItemPlanRecord; wParam item tag
  DLGN_PART_STARTED = 3027,    // lParam PartRowRecord; wParam item tag
  DLGN_PROGRESS = 3028,        // wParam &totalWritten (std::atomic<int64_t>), lParam part
  DLGN_PART_COMPLETE = 3029,   // lParam part
  // No part runs any more; also the answer to a MGRM_RESUME that found
  // nothing to restart.
  DLGN_IDLE = 3030,
  // A file failed the manifest's check: wParam kErrorNotInManifest (when it
  // was probed) or kErrorVerifyFailed (its bytes, a second time), lParam heap
  // std::u16string naming the file. Nothing is named or launched after it.
  DLGN_VERIFY_FAILED = 3031,
  DLGN_ERROR = 4025,           // wParam part or 0, lParam code
  DLGN_SOCKET_ERROR = 4026,    // wParam part or the manager, lParam error number
};

// Codes of MGRM_PART_FAILED and DLGN_ERROR. An HTTP status (for example 404)
// travels as itself.
enum EngineError : int {
  kErrorOpenSocket = 2,
  kErrorConnectTimeout = 3,
  kErrorConnect = 4,
  kErrorServerClosed = 7,
  kErrorResolve = 8,
  kErrorOpenPartFile = 9,
  kErrorDuplicate = 10,
  kErrorNoItems = 11,
  kErrorProbeNoLength = 21,   // the size probe got no status line or no usable length
  kErrorWriteFailed = 22,     // a write to a part file failed; the part's writeError says why
  kErrorFinalName = 23,       // a final name could not be given
  kErrorLaunchOutside = 24,   // the launch file lies outside the download folder
  kErrorRangeRefused = 25,    // the server did not honour the range
  kErrorUnsafePath = 26,      // a name or folder from the server would leave the download folder
  kErrorThreadStart = 27,     // a worker thread could not be created
  // An item would be written to the same local file as an earlier one; it is
  // reported with DLGN_ITEM_DUPLICATE naming both URLs, never as DLGN_ERROR.
  kErrorSameLocalPath = 28,
  kErrorNotInManifest = 29,   // the manifest has no line for an item of the list
  kErrorVerifyFailed = 30,    // a file's SHA-256 differs from its manifest line
  // The server's certificate was refused (CertificateRefusalForUrl says why);
  // nothing is asked of that host.
  kErrorCertificate = 31,
  kErrorFolderInUse = 32,     // another run holds the download folder's lock
  // A range was answered with the whole of a changed file (If-Range): the
  // manager starts the file over; never shown.
  kErrorFileChanged = 33,
  // A probe's redirect was not followed (LastRedirectOf names both URLs):
  // from https to http, back to a URL asked before, or past the fifth hop.
  kErrorRedirectInsecure = 40,
  kErrorRedirectLoop = 41,
  kErrorRedirectTooMany = 42,
  kErrorNoMemory = 901,
};

}  // namespace vespar
