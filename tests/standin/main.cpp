// tarvex-standin: the loopback stand-ins for the platform, the npm registry,
// PyPI and GitHub as one program, for jobs that run the real binary end to end.
//
//   tarvex-standin [--env-file PATH] [--client ID:SECRET:ACCESS_TOKEN]...
//                  [--token TOKEN]... [--npm NAME=KEYWORD,...]...
//                  [--pypi NAME=KEYWORD,...]... [--packages FILE]
//                  [--github-token TOKEN]
//
// Starts the four servers on 127.0.0.1, then prints "export NAME=value" lines
// for TARVEX_API_URL, TARVEX_UPLOAD_URL, TARVEX_APP_URL,
// TARVEX_NPM_REGISTRY_URL, TARVEX_PYPI_URL, TARVEX_GITHUB_API_URL and
// TARVEX_GITHUB_URL on standard output and, with --env-file, writes the same
// lines into that file (it appears complete, so a script may wait for it and
// source it). Runs until SIGINT or SIGTERM, then lists the requests it served
// (method and path only) and what was uploaded to the platform (titles and
// the size of each diagram) on standard error, and exits with status 1 when
// any request broke the platform's protocol.
//
// --client   client credentials the exchange accepts and the access token it
//            gives for them
// --token    a browser sign-in token that counts as signed in (a token also
//            becomes signed in when its sign-in page /cli-auth is fetched)
// --npm, --pypi   a package document with these keywords; other packages 404
// --packages      package documents from a JSON file:
//                 {"npm": {"<name>": {"description": "...", "keywords": [...]}},
//                  "pypi": {"<name>": {"summary": "...", "keywords": "a,b"}}}
// --github-token  the token the GitHub role accepts (default
//                 "gh-standin-token"); it serves no pull request
#include <signal.h>
#include <stdio.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "standin/standin.h"

namespace {

using tarvex::standin::GitHub;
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

int Usage(const std::string& why) {
  std::cerr << "tarvex-standin: " << why
            << "\nusage: tarvex-standin [--env-file PATH] [--client ID:SECRET:ACCESS_TOKEN]..."
               " [--token TOKEN]... [--npm NAME=KEYWORD,...]... [--pypi NAME=KEYWORD,...]..."
               " [--packages FILE] [--github-token TOKEN]\n";
  return 2;
}

// "Title (N nodes, M edges)" for each diagram of a list.
std::string Diagrams(const nlohmann::json& list) {
  std::string out;
  if (!list.is_array()) return out;
  for (const auto& d : list) {
    if (!d.is_object()) continue;
    out += "\n    " + d.value("title", std::string("(untitled)")) + " (" +
           std::to_string(d.value("nodes", nlohmann::json::array()).size()) + " nodes, " +
           std::to_string(d.value("edges", nlohmann::json::array()).size()) + " edges)";
  }
  return out;
}

// What the platform received: each upload, threat model and run, by title.
void ListUploads(const Platform& platform) {
  using Call = Platform::Call;
  for (const auto& r : platform.Requests()) {
    auto body = nlohmann::json::parse(r.Body, nullptr, false);
    if (!body.is_object()) continue;
    if (r.Path == Platform::PathOf(Call::kUpload)) {
      std::cerr << "upload " << body.value("threat_modal_uuid", "") << ":"
                << Diagrams(body.value("data", nlohmann::json())) << "\n";
    } else if (r.Path == Platform::PathOf(Call::kThreatModels)) {
      std::cerr << "threat model \"" << body.value("title", "")
                << "\":" << Diagrams(body.value("canvasData", nlohmann::json())) << "\n";
    } else if (r.Path == Platform::PathOf(Call::kRunnings)) {
      std::cerr << "run of collection \"" << body.value("collectionTitle", "") << "\" (branch "
                << body.value("branch", "") << ", commit " << body.value("commitName", "") << ")\n";
      const nlohmann::json models = body.value("threatModelsData", nlohmann::json::array());
      for (const auto& data : models) {
        if (!data.is_object()) continue;
        std::cerr << "  threat model \"" << data.value("title", "")
                  << "\":" << Diagrams(data.value("canvasData", nlohmann::json())) << "\n";
      }
    }
  }
}

int Main(int argc, char** argv) {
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
  std::string github_token = "gh-standin-token";
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    if (i + 1 >= argc) return Usage("missing value for " + flag);
    std::string value = argv[++i];
    if (flag == "--env-file") {
      env_file = value;
    } else if (flag == "--client") {
      std::vector<std::string> parts = Split(value, ':');
      if (parts.size() != 3) return Usage("--client wants ID:SECRET:ACCESS_TOKEN");
      platform.AddClient(parts[0], parts[1], parts[2]);
    } else if (flag == "--token") {
      platform.AddSignedInToken(value);
    } else if (flag == "--packages") {
      std::string why;
      if (!tarvex::standin::LoadPackageDocuments(value, npm, pypi, why)) {
        return Usage("--packages: " + why);
      }
    } else if (flag == "--github-token") {
      github_token = value;
    } else if (flag == "--npm" || flag == "--pypi") {
      size_t eq = value.find('=');
      if (eq == std::string::npos || eq == 0) return Usage(flag + " wants NAME=KEYWORDS");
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
      return Usage("unknown flag " + flag);
    }
  }

  GitHub github(github_token);
  std::string exports = "export TARVEX_API_URL=" + platform.Url() + "\n" +
                        "export TARVEX_UPLOAD_URL=" + platform.Url() + "\n" +
                        "export TARVEX_APP_URL=" + platform.Url() + "\n" +
                        "export TARVEX_NPM_REGISTRY_URL=" + npm.Url() + "\n" +
                        "export TARVEX_PYPI_URL=" + pypi.Url() + "\n" +
                        "export TARVEX_GITHUB_API_URL=" + github.Url() + "\n" +
                        "export TARVEX_GITHUB_URL=" + github.Url() + "\n";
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
       std::initializer_list<const tarvex::standin::Server*>{&platform, &npm, &pypi, &github}) {
    for (const auto& r : server->Requests()) std::cerr << r.Method << " " << r.Path << "\n";
  }
  ListUploads(platform);
  std::vector<std::string> violations = platform.Violations();
  for (const auto& v : violations) std::cerr << "protocol violation: " << v << "\n";
  return violations.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Main(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "tarvex-standin: " << e.what() << "\n";
    return 2;
  }
}
