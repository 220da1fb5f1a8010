// tarvex-standin: the loopback stand-ins for the platform, the npm registry and
// PyPI as one program, for jobs that run the real binary end to end.
//
//   tarvex-standin [--env-file PATH] [--client ID:SECRET:ACCESS_TOKEN]...
//                  [--token TOKEN]... [--npm NAME=KEYWORD,...]...
//                  [--pypi NAME=KEYWORD,...]...
//
// Starts the three servers on 127.0.0.1, then prints "export NAME=value" lines
// for TARVEX_API_URL, TARVEX_UPLOAD_URL, TARVEX_APP_URL,
// TARVEX_NPM_REGISTRY_URL and TARVEX_PYPI_URL on standard output and, with
// --env-file, writes the same lines into that file (it appears complete, so a
// script may wait for it and source it). Runs until SIGINT or SIGTERM, then
// lists the requests it served (method and path only) on standard error and
// exits with status 1 when any request broke the platform's protocol.
//
// --client   client credentials the exchange accepts and the access token it
//            gives for them
// --token    a browser sign-in token that counts as signed in (a token also
//            becomes signed in when its sign-in page /cli-auth is fetched)
// --npm, --pypi   a package document with these keywords; other packages 404
#include <signal.h>
#include <stdio.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "standin/standin.h"

namespace {

using tarvex::standin::NpmRegistry;
using tarvex::standin::Platform;
using tarvex::standin::PyPI;

std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, sep);) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

int Usage(const char* why) {
  std::cerr << "tarvex-standin: " << why
            << "\nusage: tarvex-standin [--env-file PATH] [--client ID:SECRET:ACCESS_TOKEN]..."
               " [--token TOKEN]... [--npm NAME=KEYWORD,...]... [--pypi NAME=KEYWORD,...]...\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Block the stop signals before any server thread starts, so that only
  // sigwait below sees them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  Platform platform;
  NpmRegistry npm;
  PyPI pypi;
  std::string env_file;
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    if (i + 1 >= argc) return Usage(("missing value for " + flag).c_str());
    std::string value = argv[++i];
    if (flag == "--env-file") {
      env_file = value;
    } else if (flag == "--client") {
      std::vector<std::string> parts = Split(value, ':');
      if (parts.size() != 3) return Usage("--client wants ID:SECRET:ACCESS_TOKEN");
      platform.AddClient(parts[0], parts[1], parts[2]);
    } else if (flag == "--token") {
      platform.AddSignedInToken(value);
    } else if (flag == "--npm" || flag == "--pypi") {
      size_t eq = value.find('=');
      if (eq == std::string::npos || eq == 0) return Usage((flag + " wants NAME=KEYWORDS").c_str());
      std::string name = value.substr(0, eq);
      std::vector<std::string> keywords = Split(value.substr(eq + 1), ',');
      if (flag == "--npm") {
        npm.SetPackage(name, keywords);
      } else {
        std::string joined;
        for (const auto& k : keywords) joined += (joined.empty() ? "" : ",") + k;
        pypi.SetPackage(name, joined);
      }
    } else {
      return Usage(("unknown flag " + flag).c_str());
    }
  }

  std::string exports = "export TARVEX_API_URL=" + platform.Url() + "\n" +
                        "export TARVEX_UPLOAD_URL=" + platform.Url() + "\n" +
                        "export TARVEX_APP_URL=" + platform.Url() + "\n" +
                        "export TARVEX_NPM_REGISTRY_URL=" + npm.Url() + "\n" +
                        "export TARVEX_PYPI_URL=" + pypi.Url() + "\n";
  std::cout << exports << std::flush;
  if (!env_file.empty()) {
    std::string tmp = env_file + ".tmp";
    {
      std::ofstream out(tmp, std::ios::trunc);
      out << exports;
      if (!out) return Usage("cannot write the env file");
    }
    if (std::rename(tmp.c_str(), env_file.c_str()) != 0) return Usage("cannot write the env file");
  }

  int sig = 0;
  sigwait(&stop, &sig);

  for (const auto* server :
       std::initializer_list<const tarvex::standin::Server*>{&platform, &npm, &pypi}) {
    for (const auto& r : server->Requests()) std::cerr << r.Method << " " << r.Path << "\n";
  }
  std::vector<std::string> violations = platform.Violations();
  for (const auto& v : violations) std::cerr << "protocol violation: " << v << "\n";
  return violations.empty() ? 0 : 1;
}
