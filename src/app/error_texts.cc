/*
 * Builds the messages that the download engine's error codes and socket codes turn into, in two
 * voices chosen by the caller. The console voice sends each whole English sentence through Tr and
 * then fills its "{}" slots with the file's name and URL, the part file and the errno words. The
 * window voice uses fixed strings with the name and URL appended. FailureSubjectOf gathers what is
 * named, from a part worker or from a probed download index. EngineErrorText and SocketErrorText
 * then pick the voice.
 */
#include "src/app/error_texts.h"

#include <errno.h>

#include <cstring>

#include "src/app/console_text.h"
#include "src/app/startup.h"
#include "src/bootstrap/globals.h"
#include "src/engine/part_record.h"
#include "src/engine/messages.h"
#include "src/engine/probe_redirect.h"
#include "src/net/connection.h"
#include "src/platform/code_page.h"

namespace vespar {
namespace {

// The socket code for which SocketErrorText writes nothing, as it does for 0.
constexpr int kConnectionReset = 10054;

std::string ErrnoText(int error) { return std::strerror(error); }

// " (reason)" after an HTTP status or one of the client's numbers, when there are words.
std::string Reason(int code) {
  // The cause is used as a catalogue msgid, so Tr finds a translation only when the catalogue
  // holds that exact English string. A code without words adds nothing.
  const std::string cause = FetchFailureCause(code);
  return cause.empty() ? std::string() : " (" + Tr(cause.c_str()) + ")";
}

// "NAME (URL)", "NAME" or "URL": the file as the console names it.
std::string Named(const FailureSubject& s) {
  // Either part may be empty. Both empty give an empty string, which the callers test to pick
  // their unnamed wording.
  const std::string file = ToUtf8(s.file), url = ToUtf8(s.url);
  if (file.empty()) return url;
  if (url.empty()) return file;
  return file + " (" + url + ")";
}

// Why the certificate of the subject's host was refused, in words.
std::string RefusalWords(const FailureSubject& s) {
  // The subject's own host is asked first. Only when it has no refusal words is the last
  // redirect's target asked, and a generic phrase covers the case where neither has any.
  std::string words = CertificateRefusalForUrl(s.url);
  // A redirected file's certificate is that of the host it was sent to.
  if (RedirectHop hop; words.empty() && LastRedirectOf(s.url, &hop))
    words = CertificateRefusalForUrl(hop.to);
  return words.empty() ? Tr("its certificate was not accepted") : words;
}

// "FROM redirects to TO": the hop of the subject's probe that was refused.
std::string HopWords(const FailureSubject& s) {
  // Without a recorded redirect for the URL, the words fall back to "a redirect", so the sentence
  // still reads whole.
  RedirectHop hop;
  if (!LastRedirectOf(s.url, &hop)) return Tr("a redirect");
  return Fill(Tr("{} redirects to {}"), {ToUtf8(hop.from), ToUtf8(hop.to)});
}

// Every case translates the pattern before filling it, so a catalogue can move the "{}" slots to
// where its language needs them. Changing an English sentence here also changes its msgid, and
// until the catalogue has the new one the English text is shown.
std::u16string ConsoleText(int code, int writeError, const FailureSubject& s) {
  const std::string named = Named(s);
  // The part file is named by the subject's path with ".tmp" added. A subject without a path
  // leaves it empty, and the message says "of a file" instead.
  const std::string part = s.path.empty() ? std::string() : ToUtf8(s.path) + ".tmp";
  // writeError carries an errno value; 0 means none was recorded.
  const std::string cause = writeError != 0 ? ErrnoText(writeError) : Tr("cause unknown");
  std::string text;
  switch (code) {
    case 404:
      text = named.empty() ? Tr("The server has no such file.")
                           : Fill(Tr("The server has no such file: {}"), {named});
      break;
    case kErrorResolve:
      text = named.empty() ? Tr("The server's host name could not be found.")
                           : Fill(Tr("The host name of {} could not be found."), {named});
      break;
    case kErrorProbeNoLength:
      text = Fill(Tr("The server gave no usable size for {} (no status line or no length)."),
                  {named.empty() ? Tr("a file") : named});
      break;
    case kErrorWriteFailed:
      text = Fill(Tr("The part file {} could not be written: {}. "
                     "The download resumes once the cause is gone."),
                  {part.empty() ? Tr("of a file") : part, cause});
      break;
    case kErrorOpenPartFile:
      // ELOOP gets its own message in place of the errno text, telling the user to remove the
      // link.
      if (writeError == ELOOP) {
        text = Fill(Tr("The part file {} is a symbolic link, or lies in a linked folder, and was "
                       "not opened: it could write into another file. Remove the link and resume."),
                    {part.empty() ? Tr("of a file") : part});
        break;
      }
      text = Fill(Tr("The part file {} could not be opened: {}. "
                     "The download resumes once the cause is gone."),
                  {part.empty() ? Tr("of a file") : part, cause});
      break;
    case kErrorFinalName:
      text = Tr("A downloaded file could not be given its final name; the part files are kept.");
      break;
    case kErrorLaunchOutside:
      text = Tr("The launch file lies outside the download folder; the folder is opened instead.");
      break;
    case kErrorRangeRefused:
      text = named.empty() ? Tr("The server did not honour the requested byte range.")
                           : Fill(Tr("The server did not honour the requested byte range of {}."),
                                  {named});
      break;
    case kErrorUnsafePath:
      text = Tr("A file or folder name from the server would leave the download folder; "
                "nothing was written.");
      break;
    case kErrorThreadStart: text = Tr("A download thread could not be started."); break;
    case kErrorFolderInUse:
      text = Tr("Another run is downloading into this folder; nothing was written. "
                "Wait for it to end, or choose another folder.");
      break;
    case kErrorCertificate:
      text = Fill(Tr("The secure connection for {} was refused: {}. Nothing was written."),
                  {named.empty() ? Tr("a file") : named, RefusalWords(s)});
      break;
    case kErrorRedirectInsecure:
      text = Fill(Tr("The download of {} was refused: {}, away from the secure connection "
                     "(https to http). Nothing was written."),
                  {named.empty() ? Tr("a file") : named, HopWords(s)});
      break;
    case kErrorRedirectLoop:
      text = Fill(Tr("The redirects of {} go round in a loop: {} again. Nothing was written."),
                  {named.empty() ? Tr("a file") : named, HopWords(s)});
      break;
    case kErrorRedirectTooMany:
      text = Fill(Tr("The redirects of {} were not followed past the fifth: {}. "
                     "Nothing was written."),
                  {named.empty() ? Tr("a file") : named, HopWords(s)});
      break;
    case kErrorNotInManifest:
      text = named.empty() ? Tr("A file of the download list is not in the manifest.")
                           : Fill(Tr("{} is not in the manifest."), {named});
      break;
    case kErrorVerifyFailed:
      text = named.empty()
                 ? Tr("A downloaded file does not match the manifest (fetched twice); it was not kept.")
                 : Fill(Tr("{} does not match the manifest (fetched twice); it was not kept."),
                        {named});
      break;
    default:
      // Codes without a case get the number, any reason words from Reason and the named file, for
      // example "... : N (reason) for NAME".
      text = Tr("Network Error Code Number :") + " " + std::to_string(code) + Reason(code);
      if (!named.empty()) text += Fill(Tr(" for {}"), {named});
      break;
  }
  return FromUtf8(text);
}

// The window's hop text: untranslated, and built from the stored UTF-16 URLs.
std::u16string WindowHop(const FailureSubject& s) {
  RedirectHop hop;
  if (!LastRedirectOf(s.url, &hop)) return u"a redirect";
  return hop.from + u" redirects to " + hop.to;
}

// The window's texts as they were, with the file named on the first line and
// its URL on the next.
std::u16string WindowText(int code, int writeError, const FailureSubject& s) {
  // The leading blank, the newline and ".tmp" are added here only when their field is non-empty,
  // so each return can concatenate them unconditionally.
  const std::u16string name = s.file.empty() ? std::u16string() : u" " + s.file;
  const std::u16string url = s.url.empty() ? std::u16string() : u"\n" + s.url;
  const std::u16string part = s.path.empty() ? std::u16string() : u" " + s.path + u".tmp";
  // The errno words follow a colon only when writeError is non-zero; otherwise the sentence just
  // goes on to its closing period.
  const std::u16string cause =
      writeError != 0 ? u": " + FromUtf8(ErrnoText(writeError)) : std::u16string();
  switch (code) {
    case 404: return name.empty() ? u"파일이 없습니다." : u"파일이 없습니다:" + name + url;
    // For a failed lookup this voice names only the URL, not the file.
    case kErrorResolve: return u"호스트를 알 수 없습니다." + url;
    case kErrorProbeNoLength:
      return u"The server gave no usable size for " +
             (s.file.empty() ? std::u16string(u"a file") : s.file) +
             u" (no status line or no length)." + url;
    case kErrorWriteFailed:
      return u"A part file" + part + u" could not be written" + cause +
             u". The download resumes once the cause is gone.";
    case kErrorOpenPartFile:
      if (writeError == ELOOP)
        return u"A part file" + part + u" is a symbolic link, or lies in a linked folder, and "
               u"was not opened: it could write into another file. Remove the link and resume.";
      return u"A part file" + part + u" could not be opened" + cause +
             u". The download resumes once the cause is gone.";
    case kErrorFinalName:
      return u"A downloaded file could not be given its final name; the part files are kept.";
    case kErrorLaunchOutside:
      return u"The launch file lies outside the download folder; the folder is opened instead.";
    case kErrorRangeRefused:
      return u"The server did not honour the requested byte range." + url;
    case kErrorUnsafePath:
      return u"A file or folder name from the server would leave the download folder; "
             u"nothing was written.";
    case kErrorThreadStart: return u"A download thread could not be started.";
    case kErrorFolderInUse:
      return u"Another run is downloading into this folder; nothing was written. "
             u"Wait for it to end, or choose another folder.";
    case kErrorCertificate:
      return u"The secure connection" + (s.file.empty() ? std::u16string() : u" for " + s.file) +
             u" was refused: " + FromUtf8(RefusalWords(s)) + u". Nothing was written." + url;
    case kErrorRedirectInsecure:
      return u"The download" + (s.file.empty() ? std::u16string() : u" of " + s.file) +
             u" was refused: " + WindowHop(s) +
             u", away from the secure connection (https to http). Nothing was written." + url;
    case kErrorRedirectLoop:
      return u"The redirects" + (s.file.empty() ? std::u16string() : u" of " + s.file) +
             u" go round in a loop: " + WindowHop(s) + u" again. Nothing was written." + url;
    case kErrorRedirectTooMany:
      return u"The redirects" + (s.file.empty() ? std::u16string() : u" of " + s.file) +
             u" were not followed past the fifth: " + WindowHop(s) +
             u". Nothing was written." + url;
    case kErrorNotInManifest:
      return u"A file of the download list is not in the manifest" + name + url;
    case kErrorVerifyFailed:
      return u"A downloaded file does not match the manifest (fetched twice); it was not kept" +
             (name.empty() ? std::u16string() : u":" + name) + url;
    // Unlike the console's default, no reason words are added. The file name goes in parentheses
    // and the URL on the next line.
    default:
      return FromUtf8("Network Error Code Number : " + std::to_string(code)) +
             (name.empty() ? std::u16string() : u" (" + s.file + u")") + url;
  }
}

}  // namespace

// A part worker, when given, supplies the name, the URL and the local path. Otherwise probed
// indexes DownloadNames and its entry URL, with no path. An index past the list leaves every field
// empty, and the texts fall back to their unnamed forms.
FailureSubject FailureSubjectOf(const CPartWorker* part, size_t probed) {
  FailureSubject subject;
  if (part != nullptr) {
    subject.file = part->fileName;
    subject.url = part->sourceUrl;
    subject.path = part->localPath;
  } else if (probed < DownloadNames.size()) {
    subject.file = DownloadNames[probed];
    subject.url = DownloadEntryUrl(probed);
  }
  return subject;
}

// Any voice other than kConsole gets the window text.
std::u16string EngineErrorText(int code, int writeError, const FailureSubject& subject,
                               Voice voice) {
  return voice == Voice::kConsole ? ConsoleText(code, writeError, subject)
                                  : WindowText(code, writeError, subject);
}

// Words exist for these socket codes only. For every other code the result is empty, and
// SocketErrorText adds no parentheses.
std::string SocketErrorCause(int code) {
  switch (code) {
    case 10035: return Tr("would block");
    case 10051: return Tr("network unreachable");
    case 10054: return Tr("connection reset");
    case 10058: return Tr("connection closed");
    case 10060: return Tr("timed out: no answer");
    case 10061: return Tr("connection refused");
    case 10065: return Tr("host unreachable");
    default: return {};
  }
}

std::u16string SocketErrorText(int code, const FailureSubject& subject, Voice voice) {
  // No text for 0 or a connection reset: the empty string comes back before any lookup.
  if (code == 0 || code == kConnectionReset) return {};
  std::string text = (voice == Voice::kConsole ? Tr("Last Error Code Number :")
                                               : std::string("Last Error Code Number :")) +
                     " " + std::to_string(code);
  // Only the console voice adds the cause words and the subject's name. The window gets the bare
  // English label and number. For example, console code 10060 for a named file reads "Last Error
  // Code Number : 10060 (timed out: no answer) for NAME" under an English locale.
  if (voice == Voice::kConsole) {
    const std::string cause = SocketErrorCause(code);
    if (!cause.empty()) text += " (" + cause + ")";
    const std::string named = Named(subject);
    if (!named.empty()) text += Fill(Tr(" for {}"), {named});
  }
  return FromUtf8(text);
}

}  // namespace vespar
