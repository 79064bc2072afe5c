#pragma once

// The start-up step that fetches and checks the manifest, after the download
// list is built and before any file is probed.
//
// The configuration's fifth line names the manifest: an absolute URL, or a
// path relative to the content base. Its signature is at the same URL
// followed by ".minisig". With a trusted key, a manifest is required and
// must be signed by that key; without one, a manifest that is named is read
// unsigned (it catches damage, not attacks) and the log says so. A
// configuration without the line, under a build without a key, changes
// nothing.

#include <string>
#include <string_view>

#include "src/bootstrap/bootstrap_options.h"

namespace vespar {

inline constexpr char kVerifyFailedCaption[] = "Verification Failed";

// The manifest line of the configuration text (its fifth line's value);
// empty when there is none.
std::u16string ManifestLine(std::u16string_view configurationText);

// The manifest's URL: `line` when absolute, else resolved against `base`.
std::u16string ManifestUrlFor(std::u16string_view line, std::u16string_view base);

// Reads the manifest named by ConfigurationText into ManifestDigests and
// sets ManifestInUse. `trustedKey` is the public key text (empty: none).
// 0 when start-up may go on; 1 when it must stop (the message, which says
// why, has been shown and logged).
int LoadManifest(std::string_view trustedKey, const BootstrapOptions& options = {});

}  // namespace vespar
