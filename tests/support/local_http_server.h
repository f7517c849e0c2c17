#pragma once
// A tiny HTTP server on 127.0.0.1 for tests of code that makes requests: it listens on a free
// port, serves one connection at a time on a thread of its own, records every request's line
// and head, and answers what the test's handler says (a canned reply, or nothing at all until
// the client gives up). Every reply closes its connection.
//
//   test::LocalHttpServer server([](const test::HttpRequestSeen&) { return test::LocalHttpServer::Ok("<version>..."); });
//   get(server.BaseURL() + "/download/version.xml?startup=0");
//   EXPECT_EQ(server.RequestLines().at(0), "GET /download/version.xml?startup=0 HTTP/1.1");
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vvd::test {

struct HttpRequestSeen {
  std::string line;  // "GET /path HTTP/1.1"
  std::string head;  // the header lines after it, CR LF kept
  // The value of a header (name compared without regard to case); empty when absent.
  std::string Header(const std::string& name) const;
};

class LocalHttpServer {
public:
  struct Reply {
    std::string raw;     // status line, headers and body as sent
    bool stall = false;  // send nothing and keep the connection until the client closes it
  };
  using Handler = std::function<Reply(const HttpRequestSeen& request)>;

  explicit LocalHttpServer(Handler handler);
  ~LocalHttpServer();
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  int Port() const { return port_; }
  // "http://127.0.0.1:<port>"
  std::string BaseURL() const;
  std::vector<HttpRequestSeen> Requests() const;
  std::vector<std::string> RequestLines() const;

  static Reply Ok(const std::string& body);
  static Reply Status(int code, const std::string& reason, const std::string& extraHeaders = {},
                      const std::string& body = {});
  static Reply Stall() { return Reply{{}, true}; }

private:
  void Serve();
  void Answer(int connection);

  Handler handler_;
  int listener_ = -1;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<HttpRequestSeen> requests_;
  std::thread thread_;
};

}  // namespace vvd::test
