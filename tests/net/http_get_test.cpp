// HTTP GET through libcurl against a server the test runs on 127.0.0.1.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "net/http_get.h"
#include "support/local_http_server.h"
#include "support/scoped_environment.h"

namespace vvd::net {
namespace {

using test::HttpRequestSeen;
using test::LocalHttpServer;
using testing::ElementsAre;

// Sets the address alone and leaves the other fields at their defaults, so that a test changes
// just the field it is about.
HttpRequest To(std::string url) {
  HttpRequest request;
  request.url = std::move(url);
  return request;
}

TEST(HttpGet, GivesTheBodyOfAnOkReplyAndSendsAPlainRequestLine) {
  LocalHttpServer server([](const HttpRequestSeen&) { return LocalHttpServer::Ok("<version>1</version>"); });
  // The lambda is called on the spot: it finishes the request before HttpGet sees it, and the
  // reply can stay const.
  const HttpReply reply = HttpGet([&] { HttpRequest r = To(server.BaseURL() + "/download/version.xml?startup=0"); r.userAgent = "Corvane"; return r; }());
  EXPECT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "<version>1</version>");
  // A direct request names path and query only, without scheme or host. ElementsAre also fixes the
  // count: a second request would fail here.
  EXPECT_THAT(server.RequestLines(), ElementsAre("GET /download/version.xml?startup=0 HTTP/1.1"));
  EXPECT_EQ(server.Requests().at(0).Header("User-Agent"), "Corvane");
}

TEST(HttpGet, AStatusOtherThan200Fails) {
  LocalHttpServer server([](const HttpRequestSeen&) { return LocalHttpServer::Status(404, "Not Found", {}, "gone"); });
  const HttpReply reply = HttpGet(To(server.BaseURL() + "/x"));
  EXPECT_FALSE(reply.ok);
  // The status is kept though the call failed, so a caller can tell a refusal by the server from a
  // reply that never came (status 0).
  EXPECT_EQ(reply.status, 404);
  EXPECT_EQ(reply.error, "HTTP status 404");
}

TEST(HttpGet, AStalledReplyEndsAtTheTotalTimeOut) {
  LocalHttpServer server([](const HttpRequestSeen&) { return LocalHttpServer::Stall(); });
  // The short limit of 300 ms is what ends the call, and it keeps the test quick.
  const HttpReply reply = HttpGet([&] { HttpRequest r = To(server.BaseURL() + "/x"); r.totalTimeout = std::chrono::milliseconds(300); return r; }());
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.status, 0);
  EXPECT_FALSE(reply.error.empty());
}

TEST(HttpGet, ARedirectIsFollowed) {
  LocalHttpServer server([](const HttpRequestSeen& request) {
    // Only /old is redirected. Were /new answered the same way, the requests would go round
    // without reaching the body.
    if (request.line.starts_with("GET /old")) return LocalHttpServer::Status(302, "Found", "Location: /new\r\n");
    return LocalHttpServer::Ok("moved");
  });
  const HttpReply reply = HttpGet(To(server.BaseURL() + "/old"));
  EXPECT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(reply.body, "moved");
  EXPECT_THAT(server.RequestLines(), ElementsAre("GET /old HTTP/1.1", "GET /new HTTP/1.1"));
}

TEST(HttpGet, ARedirectToAnotherProtocolIsRefused) {
  LocalHttpServer server(
      [](const HttpRequestSeen&) { return LocalHttpServer::Status(302, "Found", "Location: file:///etc/passwd\r\n"); });
  const HttpReply reply = HttpGet(To(server.BaseURL() + "/x"));
  EXPECT_FALSE(reply.ok);
  // The one request shows that the server was reached, so the failure comes from the redirect and
  // not from the connection.
  EXPECT_EQ(server.RequestLines().size(), 1U);
}

TEST(HttpGet, AReplyLargerThanTheCapFails) {
  LocalHttpServer server([](const HttpRequestSeen&) { return LocalHttpServer::Ok(std::string(5000, 'x')); });
  // The body of 5000 bytes is 904 over this cap.
  const HttpReply reply = HttpGet([&] { HttpRequest r = To(server.BaseURL() + "/x"); r.maxReplyBytes = 4096; return r; }());
  EXPECT_FALSE(reply.ok);
  // Only the upper bound is held; how much of the body is left after the failure is open.
  EXPECT_LE(reply.body.size(), 4096U);
  EXPECT_EQ(reply.error, "the reply is larger than 4096 bytes");
}

TEST(HttpGet, AProxyGetsTheAbsoluteAddressAndTheCredentials) {
  LocalHttpServer proxy([](const HttpRequestSeen&) { return LocalHttpServer::Ok("via proxy"); });
  // Names under .example are reserved and lead to no real host, so the body can only have come
  // through the proxy.
  HttpRequest request = To("http://updates.example/download/version.xml?startup=1");
  request.proxy = HttpProxy{"127.0.0.1", proxy.Port(), "user", "pw"};
  const HttpReply reply = HttpGet(request);
  EXPECT_TRUE(reply.ok) << reply.error;
  EXPECT_THAT(proxy.RequestLines(), ElementsAre("GET http://updates.example/download/version.xml?startup=1 HTTP/1.1"));
  // Basic credentials are the name and the password joined by a colon, in base64.
  EXPECT_EQ(proxy.Requests().at(0).Header("Proxy-Authorization"), "Basic dXNlcjpwdw==");
}

TEST(HttpGet, AProxyRefusingTheCredentialsFailsWith407) {
  LocalHttpServer proxy([](const HttpRequestSeen&) {
    return LocalHttpServer::Status(407, "Proxy Authentication Required", "Proxy-Authenticate: Basic realm=\"p\"\r\n",
                                   "denied");
  });
  HttpRequest request = To("http://updates.example/x");
  request.proxy = HttpProxy{"127.0.0.1", proxy.Port(), "user", "wrong"};
  const HttpReply reply = HttpGet(request);
  EXPECT_FALSE(reply.ok);
  // For plain HTTP the proxy's refusal arrives as an ordinary reply, so status and body are filled
  // in as for a 404.
  EXPECT_EQ(reply.status, 407);
  EXPECT_EQ(reply.body, "denied");
}

TEST(HttpGet, ADirectRequestIgnoresTheProxyVariables) {
  LocalHttpServer server([](const HttpRequestSeen&) { return LocalHttpServer::Ok("direct"); });
  test::ScopedEnvironment environment({"no_proxy", "NO_PROXY"});
  // A proxy that does not exist: used, the request would fail.
  environment.Set("http_proxy", "http://127.0.0.1:1");
  // libcurl falls back to ALL_PROXY where no variable for the protocol applies, so both ways to a
  // proxy are covered.
  environment.Set("ALL_PROXY", "http://127.0.0.1:1");
  const HttpReply reply = HttpGet(To(server.BaseURL() + "/x"));
  EXPECT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(reply.body, "direct");
}

// libcurl can read file addresses itself, so the empty body matters: nothing of the local file may
// reach the caller.
TEST(HttpGet, AnAddressOfAnotherProtocolIsRefusedWithoutAConnection) {
  const HttpReply reply = HttpGet(To("file:///etc/hostname"));
  EXPECT_FALSE(reply.ok);
  EXPECT_TRUE(reply.body.empty());
}

}  // namespace
}  // namespace vvd::net
