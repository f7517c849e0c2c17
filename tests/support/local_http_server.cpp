/*
 * Listens on a loopback port and answers HTTP requests from a background thread, one connection
 * after another. The constructor has the port open before the thread starts, so a client can
 * connect as soon as the object exists. For each connection the thread reads up to the blank line
 * that ends the head, records the request, asks the handler for a reply and sends it. The recorded
 * requests are shared with the test's thread under a mutex, and a pipe wakes the server thread
 * from its waits when the object is destroyed.
 */
#include "support/local_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>

namespace vvd::test {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

void SendAll(int connection, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    // Without MSG_NOSIGNAL, writing to a connection the client has closed would raise SIGPIPE,
    // which by default ends the whole test process. A send may take only part of the data, hence
    // the loop.
    const ssize_t n = ::send(connection, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;  // the client went away; nothing to tell it
    sent += static_cast<std::size_t>(n);
  }
}

// Waits until fd is readable or the wake pipe is; false when the server is stopping.
bool WaitReadable(int fd, int wake) {
  std::array<pollfd, 2> fds{{{fd, POLLIN, 0}, {wake, POLLIN, 0}}};
  while (true) {
    const int n = ::poll(fds.data(), fds.size(), -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // Checked before fd, so stopping wins when both are ready. The byte is left in the pipe, which
    // makes later waits return false as well.
    if ((fds[1].revents & POLLIN) != 0) return false;
    // Nonzero rather than POLLIN alone: a hangup or error also ends the wait, and the caller's
    // next accept or recv finds out which it was.
    if (fds[0].revents != 0) return true;
  }
}

}  // namespace

std::string HttpRequestSeen::Header(const std::string& name) const {
  std::size_t start = 0;
  while (start < head.size()) {
    std::size_t end = head.find("\r\n", start);
    if (end == std::string::npos) end = head.size();
    const std::string field = head.substr(start, end - start);
    const std::size_t colon = field.find(':');
    if (colon != std::string::npos && SameTextIgnoringCase(field.substr(0, colon), name)) {
      // Spaces after the colon are skipped, so "Host: a" gives "a"; a field with nothing but
      // spaces there gives an empty string, the same as an absent header.
      const std::size_t value = field.find_first_not_of(' ', colon + 1);
      return value == std::string::npos ? std::string() : field.substr(value);
    }
    start = end + 2;
  }
  return {};
}

LocalHttpServer::LocalHttpServer(Handler handler) : handler_(std::move(handler)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw std::runtime_error("LocalHttpServer: no socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port; getsockname below reads back which one it chose.
  address.sin_port = 0;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 8) != 0) {
    ::close(listener_);
    throw std::runtime_error("LocalHttpServer: cannot listen on 127.0.0.1");
  }
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  std::array<int, 2> wake{};
  if (::pipe2(wake.data(), O_CLOEXEC) != 0) {
    ::close(listener_);
    throw std::runtime_error("LocalHttpServer: no pipe");
  }
  wakeRead_ = wake[0];
  wakeWrite_ = wake[1];
  // Started last, because Serve uses the listener and the wake pipe at once.
  thread_ = std::thread([this] { Serve(); });
}

LocalHttpServer::~LocalHttpServer() {
  const char stop = 's';
  [[maybe_unused]] const ssize_t written = ::write(wakeWrite_, &stop, 1);
  // The join has to come before the closes: until it returns, the thread may still be polling
  // these descriptors. It also waits for a handler that is still running.
  thread_.join();
  ::close(listener_);
  ::close(wakeRead_);
  ::close(wakeWrite_);
}

std::string LocalHttpServer::BaseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<HttpRequestSeen> LocalHttpServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<std::string> LocalHttpServer::RequestLines() const {
  std::vector<std::string> lines;
  for (const HttpRequestSeen& request : Requests()) lines.push_back(request.line);
  return lines;
}

LocalHttpServer::Reply LocalHttpServer::Ok(const std::string& body) { return Status(200, "OK", {}, body); }

LocalHttpServer::Reply LocalHttpServer::Status(int code, const std::string& reason, const std::string& extraHeaders,
                                               const std::string& body) {
  // Content-Length counts the body's bytes, so "hi" gives 2. Each line in extraHeaders must bring
  // its own CR LF, as the blank line that ends the head follows it directly.
  return Reply{"HTTP/1.1 " + std::to_string(code) + " " + reason + "\r\nContent-Length: " +
                   std::to_string(body.size()) + "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body,
               false};
}

void LocalHttpServer::Serve() {
  while (WaitReadable(listener_, wakeRead_)) {
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    Answer(connection);
    ::close(connection);
  }
}

void LocalHttpServer::Answer(int connection) {
  std::string received;
  std::size_t headEnd = std::string::npos;
  std::array<char, 4096> buffer{};
  // The head may arrive in pieces. Searching all that was received finds the blank line even when
  // its four bytes are split between two reads.
  while (headEnd == std::string::npos) {
    if (!WaitReadable(connection, wakeRead_)) return;
    const ssize_t n = ::recv(connection, buffer.data(), buffer.size(), 0);
    if (n <= 0) return;
    received.append(buffer.data(), static_cast<std::size_t>(n));
    headEnd = received.find("\r\n\r\n");
  }
  HttpRequestSeen request;
  const std::size_t lineEnd = received.find("\r\n");
  request.line = received.substr(0, lineEnd);
  // Keeps the CR LF of the last header and drops the blank line. For "GET / HTTP/1.1", "Host: a"
  // and the blank line, lineEnd is 14 and headEnd 23, so 9 bytes from 16 on are taken. With no
  // headers both are 14 and the head is empty.
  request.head = received.substr(lineEnd + 2, headEnd + 2 - (lineEnd + 2));
  {
    // Recorded before the reply goes out, so a client that has its answer finds its request in the
    // list. The lock is released before the handler runs, which may therefore call Requests()
    // itself.
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  const Reply reply = handler_(request);
  if (reply.stall) {
    // Until the client closes (a recv of 0) or the server stops.
    while (WaitReadable(connection, wakeRead_)) {
      if (::recv(connection, buffer.data(), buffer.size(), 0) <= 0) return;
    }
    return;
  }
  SendAll(connection, reply.raw);
}

}  // namespace vvd::test
