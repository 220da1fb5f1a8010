#include "standin/standin.h"

#include <httplib.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace tarvex::standin {

std::string RecordedRequest::Header(const std::string& lower_name) const {
  auto it = Headers.find(lower_name);
  return it == Headers.end() ? "" : it->second;
}

Server::Server() : server_(std::make_unique<httplib::Server>()) {
  auto handle = [this](const httplib::Request& req, httplib::Response& res) {
    RecordedRequest r;
    r.Method = req.method;
    r.Path = req.path;
    size_t q = req.target.find('?');
    if (q != std::string::npos) r.Query = req.target.substr(q + 1);
    for (const auto& [k, v] : req.headers) {
      std::string lower = k;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      r.Headers.emplace(lower, v);
    }
    r.Body = req.body;
    {
      std::lock_guard<std::mutex> lock(mu_);
      requests_.push_back(r);
    }
    Answer a = Dispatch(r);
    if (a.DelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(a.DelayMs));
    res.status = a.Status;
    res.set_content(a.Body, a.ContentType.c_str());
  };
  const char* any = R"(/.*)";
  server_->Get(any, handle);
  server_->Post(any, handle);
  server_->Put(any, handle);
  server_->Patch(any, handle);
  server_->Delete(any, handle);
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("stand-in: cannot bind to 127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  for (int i = 0; i < 500 && !server_->is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

Server::~Server() {
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string Server::Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void Server::Route(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard<std::mutex> lock(mu_);
  routes_.push_back({method, path, std::move(handler)});
}

void Server::Route(const std::string& method, const std::string& path, Answer answer) {
  Route(method, path, [answer](const RecordedRequest&) { return answer; });
}

std::vector<RecordedRequest> Server::Requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

void Server::ClearRequests() {
  std::lock_guard<std::mutex> lock(mu_);
  requests_.clear();
}

Answer Server::Dispatch(const RecordedRequest& request) {
  Handler handler;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto it = routes_.rbegin(); it != routes_.rend(); ++it) {
      if (it->method != request.Method) continue;
      bool prefix = !it->path.empty() && it->path.back() == '*';
      bool match = prefix ? request.Path.rfind(it->path.substr(0, it->path.size() - 1), 0) == 0
                          : request.Path == it->path;
      if (match) {
        handler = it->handler;
        break;
      }
    }
  }
  if (!handler) return Answer{404, R"({"error":"Not found"})"};
  return handler(request);
}

NpmRegistry::NpmRegistry() = default;

void NpmRegistry::SetPackage(const std::string& name, const std::vector<std::string>& keywords,
                             const std::string& description) {
  nlohmann::json doc = {
      {"name", name}, {"version", "1.0.0"}, {"description", description}, {"keywords", keywords}};
  SetAnswer(name, Answer{200, doc.dump()});
}

void NpmRegistry::SetAnswer(const std::string& name, Answer answer) {
  Route("GET", "/" + name + "/latest", std::move(answer));
}

PyPI::PyPI() = default;

void PyPI::SetPackage(const std::string& name, const std::string& keywords,
                      const std::string& description) {
  nlohmann::json doc = {
      {"info", {{"name", name}, {"summary", description}, {"keywords", keywords}}}};
  SetAnswer(name, Answer{200, doc.dump()});
}

void PyPI::SetAnswer(const std::string& name, Answer answer) {
  Route("GET", "/pypi/" + name + "/json", std::move(answer));
}

}  // namespace tarvex::standin
