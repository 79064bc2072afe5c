/*
 * Brings up a session in a fixed order: it reads the locale's language, then fetches the
 * configuration from ConfigurationUrl and, on failure, shows a message and stops. Otherwise it
 * appends the parsed configuration to the built-in descriptor and applies it. It then checks the
 * manifest against the trusted key, and only after that loads the strings. Helpers pick the
 * configuration URL and the key from the environment or build-time values, and turn a fetch
 * failure code into a message.
 */
#include "src/app/startup.h"

#include <cstdlib>

#include "src/app/console_text.h"
#include "src/app/language_module.h"
#include "src/bootstrap/configuration.h"
#include "src/bootstrap/contents_script.h"
#include "src/bootstrap/manifest_load.h"
#include "src/bootstrap/globals.h"
#include "src/bootstrap/string_table.h"
#include "src/platform/code_page.h"
#include "src/platform/prompt.h"

#ifndef VESPAR_DEFAULT_CONFIG_URL
#define VESPAR_DEFAULT_CONFIG_URL "http://127.0.0.1:8080/vespar.ini"
#endif
#ifndef VESPAR_BUILT_IN_TRUSTED_KEY
#define VESPAR_BUILT_IN_TRUSTED_KEY ""
#endif

namespace vespar {

std::u16string BuiltInConfigurationUrl() { return FromUtf8(VESPAR_DEFAULT_CONFIG_URL); }

// The precedence is a non-empty argument, then a non-empty VESPAR_CONFIG_URL, then the build-time
// URL; an empty or unset variable falls through to the built-in one.
std::u16string ChooseConfigurationUrl(std::u16string_view override_url) {
  if (!override_url.empty()) return std::u16string(override_url);
  const char* environment = std::getenv("VESPAR_CONFIG_URL");
  if (environment && *environment) return FromUtf8(environment);
  return BuiltInConfigurationUrl();
}

// A non-empty VESPAR_TRUSTED_KEY replaces the key given at build time; an empty value counts as
// unset.
std::string TrustedKeyText() {
  const char* env = std::getenv("VESPAR_TRUSTED_KEY");
  if (env != nullptr && *env != '\0') return env;
  return VESPAR_BUILT_IN_TRUSTED_KEY;
}

// An exact code in the table wins and the first match is returned. Otherwise the HTTP class range
// decides, so 418 gives "HTTP client error". A code outside 100–599 with no table entry gives an
// empty string.
std::string FetchFailureCause(int code) {
  static const struct {
    int code;
    const char* words;
  } kCauses[] = {
      // The platform HTTP client's own numbers.
      {12001, "redirected away from http"},
      {12035, "the secure connection could not be made"},
      {12060, "the server's certificate was refused (not trusted, expired or made for another name)"},
      {12077, "the trust store named by SSL_CERT_FILE or SSL_CERT_DIR could not be read"},
      {12003, "malformed URL"},
      {12006, "host not found"},
      {12007, "could not connect"},
      {12018, "the answer ended early"},
      {12028, "timed out"},
      {12047, "too many redirects"},
      {12063, "the answer is larger than 1 MiB"},
      // HTTP statuses by their reason.
      {204, "No Content"},
      {206, "Partial Content"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {410, "Gone"},
      {414, "URI Too Long"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
  };
  for (const auto& c : kCauses) {
    if (c.code == code) return c.words;
  }
  if (code >= 100 && code < 200) return "informational HTTP status";
  if (code >= 200 && code < 300) return "unexpected HTTP status";
  if (code >= 300 && code < 400) return "HTTP redirect";
  if (code >= 400 && code < 500) return "HTTP client error";
  if (code >= 500 && code < 600) return "HTTP server error";
  return {};
}

// Only a code in 100–599 means a server answered, which decides whether the network hint is added.
bool IsHttpStatus(int code) { return code >= 100 && code < 600; }

// With kNumberAndCause the number, its translated cause in parentheses (when there is one) and the
// URL are filled into a translated pattern; 404 gives "404 (Not Found)" without the network hint.
// Otherwise fixed text is built, with the URL and, for non-HTTP codes, a further line added on
// their own lines.
std::u16string FetchFailedMessage(int code, FetchFailureText text, std::u16string_view url) {
  if (text == FetchFailureText::kNumberAndCause) {
    std::string number = std::to_string(code);
    const std::string cause = FetchFailureCause(code);
    if (!cause.empty()) number += " (" + Tr(cause.c_str()) + ")";
    // A status came from a server that answered: the network is fine.
    const char* pattern = IsHttpStatus(code)
                              ? "The configuration {} could not be fetched: {}."
                              : "The configuration {} could not be fetched: {}. "
                                "Check the network connection.";
    return FromUtf8(Fill(Tr(pattern), {ToUtf8(url), number}));
  }
  std::u16string message = u"통신 실패 : " + FromUtf8(std::to_string(code));
  if (!url.empty()) message += u"\r\n" + std::u16string(url);
  if (!IsHttpStatus(code)) message += u"\r\n 네트워크 환경을 확인바랍니다.";
  return message;
}

// A nonzero fetch result ends the run as kConfigurationFailed after the message. Only the
// kNumberAndCause style translates the caption.
StartupResult RunStartup(const BootstrapOptions& options, FetchFailureText text) {
  StartupResult result;
  SystemLanguageId = SystemLanguageIdFromLocale();
  std::u16string descriptor(kBuiltInDescriptor);

  result.fetchResult = FetchConfiguration(ConfigurationUrl, options);
  if (result.fetchResult != 0) {
    const std::u16string caption = text == FetchFailureText::kNumberAndCause
                                       ? FromUtf8(Tr("DownList Failed"))
                                       : std::u16string(u"DownList Failed");
    ShowMessage(FetchFailedMessage(result.fetchResult, text, ConfigurationUrl), caption);
    result.outcome = StartupOutcome::kConfigurationFailed;
    return result;
  }
  // The parsed configuration goes after the built-in descriptor, so the built-in entries are
  // applied first.
  descriptor += FromWire(ParseConfiguration(ConfigurationText));

  // Works on a copy, so the caller's options stay as given. A resolver is supplied only when the
  // caller left none.
  BootstrapOptions apply_options = options;
  if (!apply_options.resolveLanguage) apply_options.resolveLanguage = &ResolveLanguageModule;
  // Only a return of 1 stops the startup; any other value goes on to the manifest check.
  if (ApplyStartupDescriptor(descriptor, apply_options) == 1) {
    result.outcome = StartupOutcome::kStopped;
    return result;
  }
  // Before anything is probed: a manifest that cannot be trusted stops here.
  if (LoadManifest(TrustedKeyText(), apply_options) != 0) {
    result.outcome = StartupOutcome::kStopped;
    return result;
  }
  // Strings load only once the descriptor and the manifest have both passed.
  LoadStrings();
  result.outcome = StartupOutcome::kReady;
  return result;
}

// DownloadListFinished is set whatever the script returned, and only after it has finished.
int RunScriptStep(const BootstrapOptions& options) {
  int result = RunContentsScript(options);
  DownloadListFinished().Set();
  return result;
}

}  // namespace vespar
