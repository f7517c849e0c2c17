/*
 * Runs one blocking GET on a fresh libcurl easy handle and turns the outcome into an HttpReply.
 * HttpGet sets the options, Receive collects the body while curl_easy_perform runs, and the
 * status, the overflow mark and libcurl's code together decide whether the reply is ok. Helpers
 * report a setup failure by throwing, which HttpGet catches and turns into the reply's error text.
 */
#include "net/http_get.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <stdexcept>

namespace vvd::net {
namespace {

// When the lambda throws, call_once leaves the flag unset, so the next request tries the
// initialisation again.
void InitialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error("libcurl could not be initialised");
  });
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct ReceiveState {
  std::string* body;
  std::size_t limit;
  bool overflow = false;
};

std::size_t Receive(char* data, std::size_t size, std::size_t count, void* user) {
  auto& state = *static_cast<ReceiveState*>(user);
  const std::size_t bytes = size * count;
  // The body never grows past the limit, so the subtraction cannot wrap. A piece is taken whole or
  // not at all: with a limit of 10 and 8 bytes held, 2 more fit, while 3 are refused and the body
  // stays at 8.
  if (bytes > state.limit - state.body->size()) {
    state.overflow = true;
    return 0;  // ends the transfer with CURLE_WRITE_ERROR
  }
  state.body->append(data, bytes);
  return bytes;
}

// Every option is checked: an option libcurl refuses would silently weaken the request.
template <typename Value>
void Set(CURL* handle, CURLoption option, Value value) {
  // The call is variadic, so the value arrives with exactly the type the caller gave it; numeric
  // options need a long, hence the 1L literals and the casts in HttpGet.
  const CURLcode code = curl_easy_setopt(handle, option, value);
  if (code != CURLE_OK) throw std::runtime_error(std::string("libcurl refused an option: ") + curl_easy_strerror(code));
}

}  // namespace

HttpReply HttpGet(const HttpRequest& request) {
  HttpReply reply;
  try {
    InitialiseCurlOnce();
    EasyHandle easy(curl_easy_init());
    if (!easy) throw std::runtime_error("libcurl could not create a request");
    CURL* handle = easy.get();
    char errorText[CURL_ERROR_SIZE] = {};
    ReceiveState receive{&reply.body, request.maxReplyBytes};

    Set(handle, CURLOPT_ERRORBUFFER, errorText);
    Set(handle, CURLOPT_URL, request.url.c_str());
    // No signals: a time-out must not raise SIGALRM in a program with threads.
    Set(handle, CURLOPT_NOSIGNAL, 1L);
    Set(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectTimeout.count()));
    Set(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(request.totalTimeout.count()));
    Set(handle, CURLOPT_FOLLOWLOCATION, 1L);
    Set(handle, CURLOPT_MAXREDIRS, 5L);
    Set(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    Set(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    Set(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    Set(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    Set(handle, CURLOPT_WRITEFUNCTION, &Receive);
    Set(handle, CURLOPT_WRITEDATA, &receive);
    if (!request.userAgent.empty()) Set(handle, CURLOPT_USERAGENT, request.userAgent.c_str());
    if (request.proxy) {
      Set(handle, CURLOPT_PROXY, request.proxy->host.c_str());
      Set(handle, CURLOPT_PROXYPORT, static_cast<long>(request.proxy->port));
      if (!request.proxy->user.empty() || !request.proxy->password.empty()) {
        Set(handle, CURLOPT_PROXYUSERNAME, request.proxy->user.c_str());
        Set(handle, CURLOPT_PROXYPASSWORD, request.proxy->password.c_str());
        Set(handle, CURLOPT_PROXYAUTH, static_cast<unsigned long>(CURLAUTH_BASIC));
      }
    } else {
      // An empty proxy text keeps libcurl from reading http_proxy and its kin.
      Set(handle, CURLOPT_PROXY, "");
    }

    const CURLcode code = curl_easy_perform(handle);
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    long connectStatus = 0;
    curl_easy_getinfo(handle, CURLINFO_HTTP_CONNECTCODE, &connectStatus);
    // When a proxy refuses the tunnel for an https URL, no server answered and status is 0; the
    // proxy's CONNECT answer, such as 407, is reported instead.
    reply.status = static_cast<std::int32_t>(status != 0 ? status : connectStatus);
    // Tested before code, because Receive's refusal also ends the transfer with an error, whose
    // general text would hide the real cause.
    if (receive.overflow) {
      reply.error = "the reply is larger than " + std::to_string(request.maxReplyBytes) + " bytes";
    } else if (code != CURLE_OK) {
      reply.error = errorText[0] != '\0' ? errorText : curl_easy_strerror(code);
    } else if (status != 200) {
      reply.error = "HTTP status " + std::to_string(status);
    } else {
      reply.ok = true;
    }
  } catch (const std::exception& error) {
    reply.ok = false;
    reply.error = error.what();
  }
  return reply;
}

}  // namespace vvd::net
