/*
 * Parses the demo server's command line and gives its usage text. CLI11 only collects the raw
 * strings of three switches and six valued options, and ParseDemoServerArgs then checks each one
 * itself into a copy of *options. The copy is written back only when every check passes. Any
 * failure sets *error and returns false, leaving *options as it was.
 */
#include "tools/demo-server/demo_options.h"

#include <arpa/inet.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include <CLI/CLI.hpp>

#include "src/platform/text.h"

namespace vespar::demo {

std::string DemoServerUsage() {
  return "usage: vespar-demo-server [options]\n"
         "Serves the generated demo tree (vespar.ini, folder listings, files, a\n"
         "launch script) over HTTP until SIGINT or SIGTERM.\n"
         "\n"
         "  --host ADDRESS        IPv4 address to listen on (default 127.0.0.1)\n"
         "  --port N              port (default 0: a free port)\n"
         "  --print-config-url    print the configuration URL on standard output\n"
         "                        as soon as the server listens\n"
         "  --rate BYTES          limit every connection to BYTES per second\n"
         "  --size-scale X        scale the large file (20 MiB) by X (> 0)\n"
         "  --dump DIR            write the served files below DIR\n"
         "  --manifest FILE       publish FILE (and FILE.minisig) as /client.sha256 and\n"
         "                        name it on the configuration's fifth line\n"
         "  --verbose             log every request on standard error\n"
         "  --help                show this text\n";
}

bool ParseDemoServerArgs(const std::vector<std::string>& args, DemoServerOptions* options,
                         std::string* error) {
  // CLI11 splits "--flag value" and "--flag=value" and collects what it does
  // not know; the values are checked below, in the server's own words.
  CLI::App app;
  // With no argument this removes CLI11's own help flag, so --help is declared below as a plain
  // switch.
  app.set_help_flag();  // --help prints DemoServerUsage()
  app.allow_extras();
  struct Switch {
    const char* name;
    bool DemoServerOptions::*field;
    std::vector<std::string> given;  // "true" per plain use, else the value
  };
  Switch switches[] = {{"--help,-h", &DemoServerOptions::help, {}},
                       {"--print-config-url", &DemoServerOptions::print_config_url, {}},
                       {"--verbose", &DemoServerOptions::verbose, {}}};
  for (Switch& s : switches) app.add_flag(s.name, s.given);
  struct Valued {
    const char* name;
    std::vector<std::string> given;  // empty text for a flag without value
    CLI::Option* option = nullptr;
  };
  Valued valued[] = {{"--host", {}},       {"--port", {}}, {"--rate", {}},
                     {"--size-scale", {}}, {"--dump", {}}, {"--manifest", {}}};
  for (Valued& v : valued) {
    // expected(0, 1) accepts a bare flag so that the check below can name the missing value;
    // TakeLast keeps "--port 1 --port 2" as 2.
    v.option = app.add_option(v.name, v.given)
                   ->expected(0, 1)
                   ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  }
  try {
    // CLI11's vector overload consumes its arguments from the back, so they are handed over
    // last-first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    *error = e.what();
    return false;
  }
  // allow_extras gathers unknown arguments instead of throwing; the first one is reported.
  if (!app.remaining().empty()) {
    *error = "unknown option: " + app.remaining().front();
    return false;
  }

  DemoServerOptions parsed = *options;
  for (const Switch& s : switches) {
    // "--help,-h" becomes "--help" for the message.
    const std::string name = std::string(s.name).substr(0, std::string(s.name).find(','));
    for (const std::string& value : s.given) {
      // A switch given as "--verbose=yes" collects "yes" rather than "true" and is rejected.
      if (value != "true") {
        *error = name + " takes no value";
        return false;
      }
    }
    if (!s.given.empty()) parsed.*(s.field) = true;
  }
  for (const Valued& v : valued) {
    // An option that was not given keeps the default from *options.
    if (v.option->count() == 0) continue;
    const std::string flag = v.name;
    const std::string value = v.given.empty() ? std::string() : v.given.back();
    if (value.empty()) {
      *error = flag == "--dump" ? "--dump needs a folder" : flag + " needs a value";
      return false;
    }
    int64_t number = 0;
    if (flag == "--host") {
      in_addr a;
      if (inet_pton(AF_INET, value.c_str(), &a) != 1) {
        *error = "--host: not an IPv4 address: " + value;
        return false;
      }
      parsed.host = value;
    } else if (flag == "--port") {
      if (!ParseDecimal(value, 0, 65535, &number)) {
        *error = "--port: not a port number: " + value;
        return false;
      }
      parsed.port = static_cast<uint16_t>(number);
    } else if (flag == "--rate") {
      if (!ParseDecimal(value, 0, INT64_MAX / 1000000, &number)) {
        *error = "--rate: not a byte count: " + value;
        return false;
      }
      parsed.rate_bytes_per_second = number;
    } else if (flag == "--size-scale") {
      char* end = nullptr;
      // strtod must consume the whole text: "2x" leaves end at 'x', "nan" fails isfinite, and "0"
      // fails the range, while "0.05" passes.
      double scale = std::strtod(value.c_str(), &end);
      // Up to 100 keeps the large file within 2 GiB of memory.
      if (value.empty() || *end != '\0' || !std::isfinite(scale) || scale <= 0 || scale > 100) {
        *error = "--size-scale: not a factor in (0, 100]: " + value;
        return false;
      }
      parsed.size_scale = scale;
    } else if (flag == "--dump") {
      parsed.dump_dir = value;
    } else if (flag == "--manifest") {
      parsed.manifest = value;
    }
  }
  *options = std::move(parsed);
  return true;
}

}  // namespace vespar::demo
