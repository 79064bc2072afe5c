#pragma once

// The start-up steps both front ends share, from reading the system language
// to loading the string table: fetch the configuration, build the start-up
// descriptor, apply it (download list and language module), read the
// manifest when the configuration names one, load the strings. The front end installs its prompt first; every message of these
// steps goes through it.

#include <string>
#include <string_view>

#include "src/bootstrap/bootstrap_options.h"

namespace vespar {

enum class StartupOutcome {
  kReady,                // the download list is built; the front end goes on
  kConfigurationFailed,  // the fetch failed; "DownList Failed" was shown
  kStopped,              // the descriptor stopped start-up; its message was shown
};

struct StartupResult {
  StartupOutcome outcome = StartupOutcome::kStopped;
  int fetchResult = 0;  // FetchConfiguration's result
};

// The configuration URL compiled in (the VESPAR_CONFIG_URL cache variable).
std::u16string BuiltInConfigurationUrl();

// `override_url` when not empty (the console's --config-url), else
// $VESPAR_CONFIG_URL when set and not empty, else the built-in URL.
std::u16string ChooseConfigurationUrl(std::u16string_view override_url = {});

// The trusted key of the manifest: $VESPAR_TRUSTED_KEY when set and not
// empty, else the key built in (the VESPAR_TRUSTED_KEY cache variable; empty
// when none).
std::string TrustedKeyText();

// How the failed fetch's number is shown: alone (the window), or followed by
// its cause in words (the console, whose reader has no help text to look it
// up in).
enum class FetchFailureText { kNumber, kNumberAndCause };

// The cause of a failed configuration fetch in English words: "could not
// connect" (12007), "host not found" (12006), "timed out" (12028), an HTTP
// status by its reason ("Service Unavailable"); empty when there are no
// better words than the number.
std::string FetchFailureCause(int code);

// True for an HTTP status (the server answered), false for the client's own
// numbers (12000 and up).
bool IsHttpStatus(int code);

// Why the configuration at `url` could not be fetched. The window's text:
// "통신 실패 : <code>", the URL on the next line and, unless a server answered
// with a status, "네트워크 환경을 확인바랍니다."; with kNumberAndCause one
// sentence in the console's language naming the URL, the number and its cause.
std::u16string FetchFailedMessage(int code, FetchFailureText text = FetchFailureText::kNumber,
                                  std::u16string_view url = {});

// Runs the steps with ConfigurationUrl. Unless `options` brings its own, the
// language step is ResolveLanguageModule. `text` is how a failed fetch is
// shown.
StartupResult RunStartup(const BootstrapOptions& options = {},
                         FetchFailureText text = FetchFailureText::kNumber);

// The contents-script step, run once the manager thread is up: returns
// RunContentsScript's result (ScriptErrorText is set when it is not 0) and
// then marks the download list final (DownloadListFinished).
int RunScriptStep(const BootstrapOptions& options = {});

}  // namespace vespar
