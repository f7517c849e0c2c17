// The proxy of a URL as the session's proxy variables name it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/system_proxy.h"
#include "support/scoped_environment.h"

namespace vvd::platform {
namespace {

// Both spellings of each variable, handed to ScopedEnvironment before a case sets its own. A value
// from the session running the tests would change answers: the case "None" expects no proxy at
// all.
const std::vector<std::string> kProxyVariables = {"http_proxy",  "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                                  "all_proxy",   "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

// One row of the table: the variables to set, the URL asked for, and the two texts expected back.
// An empty proxy means a direct connection. The bypass is the no_proxy text unchanged, expected
// even where it does not match the host. The name becomes part of the test's name, so it must be
// unique and made of letters and digits.
struct ProxyCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> variables;
  std::string url;
  std::string proxy;
  std::string bypass;
};

class SystemProxy : public testing::TestWithParam<ProxyCase> {};

TEST_P(SystemProxy, AnswersFromTheVariablesOfTheScheme) {
  const ProxyCase& c = GetParam();
  test::ScopedEnvironment environment(kProxyVariables);
  for (const auto& [name, value] : c.variables) environment.Set(name, value);
  TProxyInfo info;
  // Filled with leftovers first, so that a case without a proxy passes only if the call overwrites
  // the fields. Finding no proxy is not an error: the result is 0 there too.
  info.ProxyURL = "stale";
  info.ProxyAutoDetected = true;
  EXPECT_EQ(GetProxyForURL(c.url, info), 0U);
  EXPECT_EQ(info.ProxyURL, c.proxy);
  EXPECT_EQ(info.ProxyBypass, c.bypass);
  EXPECT_FALSE(info.ProxyAutoDetected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SystemProxy,
    testing::Values(
        ProxyCase{"None", {}, "https://u.example/download/version.xml?startup=1", "", ""},
        ProxyCase{"CredentialsAndPathDropped",
                  {{"https_proxy", "http://user:pw@p.example:3128/"}},
                  "https://u.example/x",
                  "p.example:3128",
                  ""},
        ProxyCase{"UpperCaseOnlyForHttps", {{"HTTPS_PROXY", "p.example:8080"}}, "https://u.example/", "p.example:8080", ""},
        ProxyCase{"LowerCaseFirst",
                  {{"https_proxy", "low.example:1"}, {"HTTPS_PROXY", "up.example:2"}},
                  "https://u.example/",
                  "low.example:1",
                  ""},
        // HTTP_PROXY can be set from a request header by a CGI server: curl ignores it, and so do we.
        ProxyCase{"UpperCaseHttpIgnored", {{"HTTP_PROXY", "p.example:8080"}}, "http://u.example/", "", ""},
        ProxyCase{"HttpLowerCase", {{"http_proxy", "p.example:8080"}}, "http://u.example/", "p.example:8080", ""},
        ProxyCase{"HttpsVariableNotForHttp", {{"https_proxy", "p.example:8080"}}, "http://u.example/", "", ""},
        ProxyCase{"AllProxyLast",
                  {{"ALL_PROXY", "socks5://s.example"}},
                  "https://u.example/",
                  "s.example:1080",
                  ""},
        ProxyCase{"NoPortPlainProxy", {{"https_proxy", "p.example"}}, "https://u.example/", "p.example:1080", ""},
        ProxyCase{"NoPortHttpsProxy", {{"https_proxy", "https://p.example/"}}, "https://u.example/", "p.example:443", ""},
        ProxyCase{"IPv6KeepsBrackets", {{"https_proxy", "http://[::1]:3128"}}, "https://u.example/", "[::1]:3128", ""},
        ProxyCase{"IPv6WithoutPort", {{"https_proxy", "[::1]"}}, "https://u.example/", "[::1]:1080", ""},
        ProxyCase{"NoProxyWholeName",
                  {{"https_proxy", "p.example:3128"}, {"no_proxy", "u.example"}},
                  "https://U.Example:8443/x",
                  "",
                  "u.example"},
        ProxyCase{"NoProxySuffix",
                  {{"https_proxy", "p.example:3128"}, {"no_proxy", "localhost, example"}},
                  "https://u.example/x",
                  "",
                  "localhost, example"},
        ProxyCase{"NoProxyLeadingDot",
                  {{"https_proxy", "p.example:3128"}, {"NO_PROXY", ".example"}},
                  "https://u.example/x",
                  "",
                  ".example"},
        ProxyCase{"NoProxyOtherDomain",
                  {{"https_proxy", "p.example:3128"}, {"no_proxy", "ample,other.example"}},
                  "https://u.example/x",
                  "p.example:3128",
                  "ample,other.example"},
        ProxyCase{"NoProxyStar", {{"https_proxy", "p.example:3128"}, {"no_proxy", "*"}}, "https://u.example/", "", "*"},
        ProxyCase{"NoProxyIPv6", {{"http_proxy", "p.example:3128"}, {"no_proxy", "::1"}}, "http://[::1]:80/", "", "::1"}),
    [](const testing::TestParamInfo<ProxyCase>& param) { return std::string(param.param.name); });

// The result is in the form no_proxy entries are written in: lower case and, for IPv6, without
// brackets. So "[FE80::1]:8080" becomes "fe80::1".
TEST(SystemProxyParts, HostOfURLDropsCredentialsPortAndBrackets) {
  EXPECT_EQ(HostOfURL("https://me:pw@Host.Example:444/a?b"), "host.example");
  EXPECT_EQ(HostOfURL("http://[FE80::1]:8080/"), "fe80::1");
  EXPECT_EQ(HostOfURL("https://127.0.0.1"), "127.0.0.1");
}

// Unlike HostOfURL, ProxyHostAndPort keeps the brackets. The address has colons of its own, but
// the last one in the result always stands before the port, so rfind finds "8080". Blank input
// gives an empty string, not a lone default port.
TEST(SystemProxyParts, TheCallerSplitsAnIPv6ProxyAtTheLastColon) {
  const std::string proxy = ProxyHostAndPort("http://user@[2001:db8::2]:8080/path");
  ASSERT_EQ(proxy, "[2001:db8::2]:8080");
  EXPECT_EQ(proxy.substr(proxy.rfind(':') + 1), "8080");
  EXPECT_EQ(ProxyHostAndPort("  "), "");
}

}  // namespace
}  // namespace vvd::platform
