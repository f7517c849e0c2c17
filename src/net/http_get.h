#pragma once
// One HTTP(S) GET through libcurl, with the limits every request of ours keeps: connect and
// total time-outs, at most five redirects, http and https only (also for redirects), TLS peers
// and host names verified, the reply capped, and a proxy only when the caller names one (the
// proxy variables of the environment are never used behind the caller's back).
//
//   HttpRequest request{.url = base + "/download/version.xml?startup=0"};
//   request.proxy = HttpProxy{"p.example", 3128, "user", "pw"};
//   const HttpReply reply = HttpGet(request);
//   if (!reply.ok) log(reply.error);
//
// Callers that must be tested without a network take an HttpGetter and are given HttpGet.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vvd::net {

struct HttpProxy {
  std::string host;  // a bracketed IPv6 address keeps its brackets
  std::int32_t port = 8080;
  // Sent with Basic authentication on the first request when not empty.
  std::string user;
  std::string password;
};

struct HttpRequest {
  std::string url;
  // None: a direct connection.
  std::optional<HttpProxy> proxy;
  std::chrono::milliseconds connectTimeout{5000};
  std::chrono::milliseconds totalTimeout{10000};
  std::size_t maxReplyBytes = std::size_t{1} << 20;
  std::string userAgent;
};

struct HttpReply {
  // True only for a complete reply with status 200.
  bool ok = false;
  // The last status line's code (0 when none arrived; 407 also when a proxy refused a tunnel).
  std::int32_t status = 0;
  // What arrived of the body, at most maxReplyBytes.
  std::string body;
  // Why the request failed, for the log; empty when ok.
  std::string error;
};

using HttpGetter = std::function<HttpReply(const HttpRequest&)>;

// Never throws for network trouble: every failure is a reply that is not ok.
HttpReply HttpGet(const HttpRequest& request);

}  // namespace vvd::net
