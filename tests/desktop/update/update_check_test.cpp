// The update check's logic: version texts and replies read, the request through each kind of
// connection against a server on 127.0.0.1, and what each record leads to.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/date_time.h"
#include "desktop/update/update_check.h"
#include "support/local_http_server.h"
#include "support/scoped_environment.h"

namespace vvd::desktop {
namespace {

using test::HttpRequestSeen;
using test::LocalHttpServer;
using testing::ElementsAre;
using testing::IsEmpty;

std::string Reply(const std::string& version, const std::string& date = "24.12.2026",
                  const std::string& changelog = "\r\nFixed a thing\r\nAdded another") {
  return "<record><version>" + version + "</version><changelog>" + changelog + "</changelog><builddate>" + date +
         "</builddate></record>";
}

struct EvaluationCase {
  const char* name;
  tVersionStruct record;
  bool fromMenu;
  bool doNotWarn;
  UpdateOutcomeKind kind;
  std::string text;
};

tVersionStruct Record(const std::string& version, tVersionStatus status = vsOkay) {
  tVersionStruct record;
  record.version = version;
  record.changelog = "one\r\ntwo";
  record.builddate = MakeDateTime(2026, 12, 24);
  record.status = status;
  return record;
}

const std::string kConnection(VersionStatusText(vsConnectionFail));
const std::string kFormat(VersionStatusText(vsFormatError));
const std::string kProxy(VersionStatusText(vsProxyFail));

class UpdateEvaluation : public testing::TestWithParam<EvaluationCase> {};

TEST_P(UpdateEvaluation, ShowsWhatTheRecordAndTheCallerAskFor) {
  const EvaluationCase& c = GetParam();
  const UpdateOutcome outcome = EvaluateVersionRecord(c.record, "1.9.0 build 9", c.fromMenu, c.doNotWarn);
  EXPECT_EQ(outcome.kind, c.kind);
  EXPECT_EQ(outcome.text, c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateEvaluation,
    testing::Values(
        EvaluationCase{"NewerFromMenu", Record("1.10.0 build 1"), true, false, UpdateOutcomeKind::OfferNewVersion, ""},
        EvaluationCase{"NewerAtStartup", Record("1.9.1 build 0"), false, true, UpdateOutcomeKind::OfferNewVersion, ""},
        EvaluationCase{"EqualFromMenu", Record("1.9.0 build 9"), true, false, UpdateOutcomeKind::Information,
                       std::string(kLatestVersionText)},
        EvaluationCase{"EqualAtStartup", Record("1.9.0 build 9"), false, false, UpdateOutcomeKind::Nothing, ""},
        EvaluationCase{"OlderFromMenu", Record("1.8.12 build 99"), true, false, UpdateOutcomeKind::Information,
                       std::string(kSpecialVersionText)},
        EvaluationCase{"OlderAtStartup", Record("1.8.12 build 99"), false, false, UpdateOutcomeKind::Nothing, ""},
        EvaluationCase{"SeventeenCharacters", Record("1.10.100 build 12"), true, false, UpdateOutcomeKind::Error, kFormat},
        EvaluationCase{"SeventeenCharactersAtStartupDespiteDoNotWarn", Record("1.10.100 build 12"), false, true,
                       UpdateOutcomeKind::Error, kFormat},
        EvaluationCase{"NoBuild", Record("1.10.0.1"), true, false, UpdateOutcomeKind::Error, kFormat},
        EvaluationCase{"NotFourNumbers", Record("1.x.0 build 1"), false, false, UpdateOutcomeKind::Error, kFormat},
        EvaluationCase{"ConnectionFromMenuDespiteDoNotWarn", Record("", vsConnectionFail), true, true,
                       UpdateOutcomeKind::Error, kConnection},
        EvaluationCase{"ConnectionAtStartup", Record("", vsConnectionFail), false, false, UpdateOutcomeKind::Error,
                       kConnection},
        EvaluationCase{"ConnectionAtStartupNotWarned", Record("", vsConnectionFail), false, true,
                       UpdateOutcomeKind::Nothing, ""},
        EvaluationCase{"ProxyAtStartupNotWarned", Record("", vsProxyFail), false, true, UpdateOutcomeKind::Nothing, ""},
        EvaluationCase{"ProxyAtStartup", Record("", vsProxyFail), false, false, UpdateOutcomeKind::Error, kProxy},
        EvaluationCase{"FormatAtStartupNotWarned", Record("", vsFormatError), false, true, UpdateOutcomeKind::Error,
                       kFormat}),
    [](const testing::TestParamInfo<EvaluationCase>& param) { return std::string(param.param.name); });

TEST(UpdateEvaluationTexts, OfferNamesBothVersionsAndShowsTheChangeLogByLines) {
  const UpdateOutcome outcome = EvaluateVersionRecord(Record("1.10.0 build 1"), "1.9.0 build 9", true, false);
  EXPECT_EQ(outcome.newVersion, "1.10.0 build 1 (2026-12-24)");
  EXPECT_EQ(outcome.currentVersion, "1.9.0 build 9");
  EXPECT_EQ(outcome.changeLog, "one\ntwo");
}

TEST(UpdateEvaluationTexts, EveryFailureHasItsMessage) {
  EXPECT_EQ(VersionStatusText(vsProxyAutoConfigError), "Update check failed, caused by an error in the proxy auto config script.");
  EXPECT_EQ(VersionStatusText(vsProxyScriptDownloadFail),
            "Update check failed, caused by download failure of the proxy auto config script.");
  EXPECT_EQ(VersionStatusText(vsWPADDetectionFail), "Update check failed, caused by proxy WPAD detection failure.");
  EXPECT_EQ(kConnection,
            "Update check failed, maybe there is no direct connection to the internet or outgoing https on port 443 is "
            "blocked.");
  EXPECT_EQ(kFormat, "Update check failed, version record has a bad format");
  EXPECT_EQ(kProxy, "Proxy Connection failed, probably due to an authentication failure");
}

// ---- Requests against a server on 127.0.0.1 -------------------------------------------------

class UpdateRequest : public testing::Test {
protected:
  UpdateRequest() : environment_({"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {}

  void Serve(LocalHttpServer::Handler handler) {
    server_.emplace(std::move(handler));
    environment_.Set("CORVANE_UPDATE_URL", server_->BaseURL() + "/");
  }
  tVersionStruct Retrieve(const UpdateConnectionSettings& settings, std::string_view query = "startup=0",
                          std::function<ProxyDiscovery(const std::string&)> discovery = {}) {
    UpdateCheck check(net::HttpGet, std::move(discovery));
    check.setTimeouts(std::chrono::milliseconds(2000), total_);
    return check.RetrieveVersionRecord(settings, query);
  }

  test::ScopedEnvironment environment_;
  std::optional<LocalHttpServer> server_;
  std::chrono::milliseconds total_{5000};
};

TEST_F(UpdateRequest, TheAddressComesFromTheEnvironmentWithTheQuery) {
  Serve([](const HttpRequestSeen&) { return LocalHttpServer::Ok(Reply("1.2.3 build 4")); });
  EXPECT_EQ(UpdateDownloadURL(), server_->BaseURL() + "/download/corvane.zip");
  const tVersionStruct atStartup = Retrieve({}, "startup=1");
  const tVersionStruct fromMenu = Retrieve({}, "startup=0");
  EXPECT_EQ(atStartup.status, vsOkay);
  EXPECT_EQ(fromMenu.version, "1.2.3 build 4");
  EXPECT_THAT(server_->RequestLines(), ElementsAre("GET /download/version.xml?startup=1 HTTP/1.1",
                                                   "GET /download/version.xml?startup=0 HTTP/1.1"));
}

TEST_F(UpdateRequest, ANotFoundOrAStalledReplyIsAConnectionFailure) {
  Serve([](const HttpRequestSeen& request) {
    if (request.line.find("startup=1") != std::string::npos) return LocalHttpServer::Stall();
    return LocalHttpServer::Status(404, "Not Found");
  });
  total_ = std::chrono::milliseconds(300);
  EXPECT_EQ(Retrieve({}, "startup=0").status, vsConnectionFail);
  EXPECT_EQ(Retrieve({}, "startup=1").status, vsConnectionFail);
  EXPECT_EQ(server_->RequestLines().size(), 2U);
}

TEST_F(UpdateRequest, AProxyServerGetsTheAbsoluteAddressAndTheCredentials) {
  Serve([](const HttpRequestSeen&) { return LocalHttpServer::Ok(Reply("1.2.3 build 4")); });
  // The proxy is the same server; the update address names a host only the proxy knows.
  environment_.Set("CORVANE_UPDATE_URL", "http://updates.example");
  UpdateConnectionSettings settings{ProxyConnection::ProxyServer, "127.0.0.1", std::to_string(server_->Port()), "user",
                                    "pw"};
  const tVersionStruct record = Retrieve(settings);
  EXPECT_EQ(record.status, vsOkay);
  EXPECT_THAT(server_->RequestLines(), ElementsAre("GET http://updates.example/download/version.xml?startup=0 HTTP/1.1"));
  EXPECT_EQ(server_->Requests().at(0).Header("Proxy-Authorization"), "Basic dXNlcjpwdw==");
}

TEST_F(UpdateRequest, AProxyRefusingTheCredentialsIsAProxyFailureWithItsReply) {
  Serve([](const HttpRequestSeen&) {
    return LocalHttpServer::Status(407, "Proxy Authentication Required", "Proxy-Authenticate: Basic realm=\"p\"\r\n",
                                   "who are you");
  });
  environment_.Set("CORVANE_UPDATE_URL", "http://updates.example");
  const tVersionStruct record =
      Retrieve({ProxyConnection::ProxyServer, "127.0.0.1", std::to_string(server_->Port()), "user", "bad"});
  EXPECT_EQ(record.status, vsProxyFail);
  EXPECT_EQ(record.content, "who are you");
}

TEST_F(UpdateRequest, AProxyServerThatCannotBeUsedSendsNothing) {
  Serve([](const HttpRequestSeen&) { return LocalHttpServer::Ok(Reply("1.2.3 build 4")); });
  for (const auto& [address, port] : std::vector<std::pair<std::string, std::string>>{
           {"", "8080"}, {"127.0.0.1", "port"}, {"127.0.0.1", "0"}, {"127.0.0.1", "70000"}}) {
    EXPECT_EQ(Retrieve({ProxyConnection::ProxyServer, address, port, "", ""}).status, vsProxyFail) << address << port;
  }
  EXPECT_THAT(server_->RequestLines(), IsEmpty());
}

TEST_F(UpdateRequest, SystemProxyWithoutAProxyConnectsDirectly) {
  Serve([](const HttpRequestSeen&) { return LocalHttpServer::Ok(Reply("1.2.3 build 4")); });
  const tVersionStruct record = Retrieve({ProxyConnection::SystemProxy, "", "8080", "", ""}, "startup=0", SystemProxyDiscovery);
  EXPECT_EQ(record.status, vsOkay);
  EXPECT_THAT(server_->RequestLines(), ElementsAre("GET /download/version.xml?startup=0 HTTP/1.1"));
}

TEST_F(UpdateRequest, SystemProxyFromTheVariablesIsUsedWithTheEditsCredentials) {
  Serve([](const HttpRequestSeen&) { return LocalHttpServer::Ok(Reply("1.2.3 build 4")); });
  environment_.Set("CORVANE_UPDATE_URL", "http://updates.example");
  environment_.Set("http_proxy", "http://ignored:secret@127.0.0.1:" + std::to_string(server_->Port()) + "/");
  UpdateConnectionSettings settings{ProxyConnection::SystemProxy, "", "8080", "user", "pw"};
  EXPECT_EQ(Retrieve(settings, "startup=1", SystemProxyDiscovery).status, vsOkay);
  EXPECT_THAT(server_->RequestLines(), ElementsAre("GET http://updates.example/download/version.xml?startup=1 HTTP/1.1"));
  EXPECT_EQ(server_->Requests().at(0).Header("Proxy-Authorization"), "Basic dXNlcjpwdw==");
}

TEST_F(UpdateRequest, DiscoveryErrorsOfAutomaticConfigurationSendNothing) {
  Serve([](const HttpRequestSeen&) { return LocalHttpServer::Ok(Reply("1.2.3 build 4")); });
  const auto answer = [](std::uint32_t result, std::string proxy) {
    return [result, proxy](const std::string&) { return ProxyDiscovery{result, proxy, true}; };
  };
  const UpdateConnectionSettings system{ProxyConnection::SystemProxy, "", "8080", "", ""};
  EXPECT_EQ(Retrieve(system, "startup=0", answer(12166, "")).status, vsProxyAutoConfigError);
  EXPECT_EQ(Retrieve(system, "startup=0", answer(12167, "")).status, vsProxyScriptDownloadFail);
  EXPECT_EQ(Retrieve(system, "startup=0", answer(12180, "")).status, vsWPADDetectionFail);
  EXPECT_EQ(Retrieve(system, "startup=0", answer(0, "proxy-without-port")).status, vsProxyAutoConfigError);
  EXPECT_EQ(Retrieve(system, "startup=0", answer(0, "p.example:http")).status, vsProxyAutoConfigError);
  EXPECT_THAT(server_->RequestLines(), IsEmpty());
  // Another error: the request goes out directly, and the check still fails.
  EXPECT_EQ(Retrieve(system, "startup=0", answer(5, "")).status, vsConnectionFail);
  EXPECT_EQ(server_->RequestLines().size(), 1U);
}

TEST_F(UpdateRequest, AReplyWithABadDateIsAFormatError) {
  Serve([](const HttpRequestSeen&) { return LocalHttpServer::Ok(Reply("1.2.3 build 4", "99.99.9999")); });
  EXPECT_EQ(Retrieve({}).status, vsFormatError);
}

}  // namespace
}  // namespace vvd::desktop
