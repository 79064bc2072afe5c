/*
 * Checks the error texts of both voices against fixed strings, each case made of a code, an
 * optional write errno and a failure subject. Three shared subjects stand for no known file, a
 * list entry awaiting its probe answer (name and URL, no path) and a part file (all three fields).
 * The redirect test records a hop under the probed URL before its cases and forgets it after them.
 * The subject test fills the global download lists and clears them again at its end.
 */
#include "src/app/error_texts.h"

#include <errno.h>

#include <gtest/gtest.h>

#include "src/bootstrap/globals.h"
#include "src/engine/messages.h"
#include "src/engine/part_record.h"
#include "src/engine/probe_redirect.h"

namespace vespar {
namespace {

// Every field is empty, so texts built from it must name no file, URL or path.
const FailureSubject kNone;
// No path, as for a list entry whose probe answer is awaited; texts that would name a path have
// none to name here.
const FailureSubject kProbed{u"large.bin", u"http://h:81/client/large.bin", u""};
// A part file's subject; the texts add ".tmp" to its path, so "/dl/client/large.bin" is shown as
// "/dl/client/large.bin.tmp".
const FailureSubject kPart{u"large.bin", u"http://h:81/client/large.bin", u"/dl/client/large.bin"};

// The window adds the file after a colon or in parentheses and puts the URL on a line of its own
// after "\n"; with kNone that line is absent. A write or open error names strerror's words for the
// errno (ENOSPC gives "No space left on device"), and code 22 with writeError 0 drops the cause.
// ELOOP under code 9 gets its own sentence about a link instead. Codes without a sentence, such as
// 500 and -3, fall back to the numbered text, and the window's 500 carries no reason phrase.
TEST(EngineErrorTextTest, TheWindowKeepsItsTextsAndNamesTheFile) {
  // The subject is held by reference to one of the three namespace-scope constants above, which
  // live for the whole run.
  static const struct {
    int code;
    int writeError;
    const FailureSubject& subject;
    std::u16string_view text;
  } kCases[] = {
      {404, 0, kNone, u"파일이 없습니다."},
      {404, 0, kProbed, u"파일이 없습니다: large.bin\nhttp://h:81/client/large.bin"},
      {8, 0, kNone, u"호스트를 알 수 없습니다."},
      {8, 0, kProbed, u"호스트를 알 수 없습니다.\nhttp://h:81/client/large.bin"},
      {21, 0, kNone, u"The server gave no usable size for a file (no status line or no length)."},
      {21, 0, kProbed,
       u"The server gave no usable size for large.bin (no status line or no length).\n"
       u"http://h:81/client/large.bin"},
      {22, ENOSPC, kNone,
       u"A part file could not be written: No space left on device. "
       u"The download resumes once the cause is gone."},
      {22, 0, kNone, u"A part file could not be written. The download resumes once the cause is gone."},
      {9, EACCES, kPart,
       u"A part file /dl/client/large.bin.tmp could not be opened: Permission denied. "
       u"The download resumes once the cause is gone."},
      {23, 0, kNone, u"A downloaded file could not be given its final name; the part files are kept."},
      {24, 0, kNone, u"The launch file lies outside the download folder; the folder is opened instead."},
      {25, 0, kNone, u"The server did not honour the requested byte range."},
      {26, 0, kNone,
       u"A file or folder name from the server would leave the download folder; "
       u"nothing was written."},
      {27, 0, kNone, u"A download thread could not be started."},
      {kErrorFolderInUse, 0, kNone,
       u"Another run is downloading into this folder; nothing was written. "
       u"Wait for it to end, or choose another folder."},
      {9, EROFS, kNone,
       u"A part file could not be opened: Read-only file system. "
       u"The download resumes once the cause is gone."},
      {9, ELOOP, kPart,
       u"A part file /dl/client/large.bin.tmp is a symbolic link, or lies in a linked folder, "
       u"and was not opened: it could write into another file. Remove the link and resume."},
      {31, 0, kProbed,
       u"The secure connection for large.bin was refused: its certificate was not accepted. "
       u"Nothing was written.\nhttp://h:81/client/large.bin"},
      {500, 0, kNone, u"Network Error Code Number : 500"},
      {500, 0, kProbed, u"Network Error Code Number : 500 (large.bin)\nhttp://h:81/client/large.bin"},
      {-3, 0, kNone, u"Network Error Code Number : -3"},
  };
  for (const auto& c : kCases) {
    // Codes repeat across cases (404, 9 and 500 appear more than once), so the failed EXPECT_EQ's
    // expected text tells which case it was.
    SCOPED_TRACE(c.code);
    // Voice is left at its default, the window.
    EXPECT_EQ(EngineErrorText(c.code, c.writeError, c.subject), c.text);
  }
}

// Every failure the console shows says which file, where from, and why in words.
TEST(EngineErrorTextTest, TheConsoleNamesTheFileItsUrlAndTheCause) {
  // The console keeps everything in one sentence: the URL follows the file name in parentheses
  // instead of a line of its own. A part subject gives the path with ".tmp" for write and open
  // errors, yet for code 25 the same subject gives the file and URL. Numbered codes add a reason
  // in parentheses, the HTTP reason for 500 and "malformed URL" for 12003. With kNone the sentence
  // simply ends, as for 404.
  static const struct {
    int code;
    int writeError;
    const FailureSubject& subject;
    std::u16string_view text;
  } kCases[] = {
      {404, 0, kProbed, u"The server has no such file: large.bin (http://h:81/client/large.bin)"},
      {8, 0, kProbed,
       u"The host name of large.bin (http://h:81/client/large.bin) could not be found."},
      {21, 0, kProbed,
       u"The server gave no usable size for large.bin (http://h:81/client/large.bin) "
       u"(no status line or no length)."},
      {22, ENOSPC, kPart,
       u"The part file /dl/client/large.bin.tmp could not be written: No space left on device. "
       u"The download resumes once the cause is gone."},
      {9, ENOTDIR, kPart,
       u"The part file /dl/client/large.bin.tmp could not be opened: Not a directory. "
       u"The download resumes once the cause is gone."},
      {25, 0, kPart,
       u"The server did not honour the requested byte range of large.bin "
       u"(http://h:81/client/large.bin)."},
      {500, 0, kProbed,
       u"Network Error Code Number : 500 (Internal Server Error) for large.bin "
       u"(http://h:81/client/large.bin)"},
      {12003, 0, kProbed,
       u"Network Error Code Number : 12003 (malformed URL) for large.bin "
       u"(http://h:81/client/large.bin)"},
      {404, 0, kNone, u"The server has no such file."},
      {kErrorFolderInUse, 0, kNone,
       u"Another run is downloading into this folder; nothing was written. "
       u"Wait for it to end, or choose another folder."},
      {9, ELOOP, kPart,
       u"The part file /dl/client/large.bin.tmp is a symbolic link, or lies in a linked folder, "
       u"and was not opened: it could write into another file. Remove the link and resume."},
      {kErrorVerifyFailed, 0, kProbed,
       u"large.bin (http://h:81/client/large.bin) does not match the manifest (fetched twice); "
       u"it was not kept."},
      {31, 0, kProbed,
       u"The secure connection for large.bin (http://h:81/client/large.bin) was refused: its "
       u"certificate was not accepted. Nothing was written."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.code);
    // The same subjects as the window cases, passed with Voice::kConsole.
    EXPECT_EQ(EngineErrorText(c.code, c.writeError, c.subject, Voice::kConsole), c.text);
  }
}

// A refused redirect names the file, the URL that redirected and where to.
TEST(EngineErrorTextTest, RefusedRedirectsNameBothUrls) {
  // Records the refused hop under kProbed.url; each expected text below names both of its URLs.
  RememberRedirect(kProbed.url, {u"https://h:81/client/large.bin", u"http://cdn.test/large.bin"});
  // All three redirect codes use the one recorded hop; the window case holds the same sentence
  // with the original URL moved to a trailing line.
  static const struct {
    int code;
    Voice voice;
    std::u16string_view text;
  } kCases[] = {
      {kErrorRedirectInsecure, Voice::kConsole,
       u"The download of large.bin (http://h:81/client/large.bin) was refused: "
       u"https://h:81/client/large.bin redirects to http://cdn.test/large.bin, away from the "
       u"secure connection (https to http). Nothing was written."},
      {kErrorRedirectLoop, Voice::kConsole,
       u"The redirects of large.bin (http://h:81/client/large.bin) go round in a loop: "
       u"https://h:81/client/large.bin redirects to http://cdn.test/large.bin again. "
       u"Nothing was written."},
      {kErrorRedirectTooMany, Voice::kConsole,
       u"The redirects of large.bin (http://h:81/client/large.bin) were not followed past the "
       u"fifth: https://h:81/client/large.bin redirects to http://cdn.test/large.bin. "
       u"Nothing was written."},
      {kErrorRedirectInsecure, Voice::kWindow,
       u"The download of large.bin was refused: https://h:81/client/large.bin redirects to "
       u"http://cdn.test/large.bin, away from the secure connection (https to http). "
       u"Nothing was written.\nhttp://h:81/client/large.bin"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.code);
    // Every case uses kProbed and no write error.
    EXPECT_EQ(EngineErrorText(c.code, 0, kProbed, c.voice), c.text);
  }
  // Drops the record so no later test that uses the same URL sees this hop.
  ForgetRedirect(kProbed.url);
}

TEST(SocketErrorTextTest, ZeroAndResetAreSilentOthersHaveWords) {
  static const struct {
    int code;
    Voice voice;
    std::u16string_view text;
  } kCases[] = {
      {0, Voice::kConsole, u""},
      {10054, Voice::kConsole, u""},
      {10060, Voice::kWindow, u"Last Error Code Number : 10060"},
      {10060, Voice::kConsole,
       u"Last Error Code Number : 10060 (timed out: no answer) for large.bin "
       u"(http://h:81/client/large.bin)"},
      {10061, Voice::kConsole,
       u"Last Error Code Number : 10061 (connection refused) for large.bin "
       u"(http://h:81/client/large.bin)"},
      {111, Voice::kConsole,
       u"Last Error Code Number : 111 for large.bin (http://h:81/client/large.bin)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(SocketErrorText(c.code, kProbed, c.voice), c.text);
  }
}

TEST(FailureSubjectTest, APartNamesItsFileElseTheEntryProbedNext) {
  // Index i of each of the three lists describes the same entry.
  DownloadBases = {u"http://h/", u"http://h/"};
  DownloadFolders = {u"client/", u"patch/"};
  DownloadNames = {u"a.bin", u"b.bin"};
  // Only the three fields that FailureSubjectOf reads are set.
  CPartWorker part;
  part.fileName = u"c.bin";
  part.sourceUrl = u"http://h/client/c.bin";
  part.localPath = u"/dl/client/c.bin";
  static const struct {
    bool withPart;
    size_t probed;
    std::u16string_view file, url, path;
  } kCases[] = {
      {false, 0, u"a.bin", u"http://h/client/a.bin", u""},
      {false, 1, u"b.bin", u"http://h/patch/b.bin", u""},
      {false, 2, u"", u"", u""},  // every entry answered: nothing to name
      {true, 1, u"c.bin", u"http://h/client/c.bin", u"/dl/client/c.bin"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.probed);
    // nullptr selects the list entry; `part` stays live for the whole loop, as FailureSubjectOf
    // needs.
    const FailureSubject s = FailureSubjectOf(c.withPart ? &part : nullptr, c.probed);
    EXPECT_EQ(s.file, c.file);
    EXPECT_EQ(s.url, c.url);
    EXPECT_EQ(s.path, c.path);
  }
  // Empties the globals so later tests start without these entries.
  DownloadBases.clear();
  DownloadFolders.clear();
  DownloadNames.clear();
}

}  // namespace
}  // namespace vespar
