#include "mac/Tessel/WebApp/WebAppScripts.h"

#include "tests/unit/Tessel/SampleWebApp.h"

#include <gtest/gtest.h>

namespace tessel {
namespace {

TEST(BootstrapScript, hasExactlyThisText) {
    EXPECT_EQ(bootstrapScript(sampleWebApp()),
              "(function () {\n"
              "  var h = location.hostname, base = \"app.example.com\";\n"
              "  if (base && h !== base && !h.endsWith(\".\" + base)) return;\n"
              "  window.__inApp = true;\n"
              "  window.__device = \"Ann's Laptop\";\n"
              "  window.__needsToken = true;\n"
              "})();");
}

TEST(BootstrapScript, saysWhetherATokenIsWanted) {
    WebAppConfig config = sampleWebApp();
    config.needsToken = false;
    EXPECT_NE(bootstrapScript(config).find("  window.__needsToken = false;\n"), std::string::npos);
}

TEST(BootstrapScript, hasAnEmptyBaseWithoutAHost) {
    EXPECT_NE(bootstrapScript(sampleWebApp("app:/start")).find(", base = \"\";\n"),
              std::string::npos);
}

TEST(BootstrapScript, writesTheHostWithoutPortBracketsAndCredentials) {
    for (const auto& [origin, host] : std::vector<std::pair<std::string, std::string>>{
             {"https://App.Example.com:8443/x", "App.Example.com"},
             {"http://ann:secret@127.0.0.1:80", "127.0.0.1"},
             {"http://[::1]:8080", "::1"}}) {
        EXPECT_NE(bootstrapScript(sampleWebApp(origin)).find(", base = \"" + host + "\";\n"),
                  std::string::npos)
            << origin;
    }
}

TEST(MintScript, hasExactlyThisText) {
    EXPECT_EQ(mintScript(sampleWebApp()),
              "(function () {\n"
              "  if (!window.__inApp || !window.__needsToken) return;\n"
              "  try { if (sessionStorage.getItem(\"__app_linked\")) return; } catch (e) {}\n"
              "  var mh = window.webkit && window.webkit.messageHandlers\n"
              "    && window.webkit.messageHandlers.bridge;\n"
              "  if (!mh) return;\n"
              "  fetch(\"/api/mint\", {\n"
              "    method: \"POST\",\n"
              "    credentials: \"same-origin\",\n"
              "    headers: {\n"
              "      \"x-app\": \"1\",\n"
              "      \"x-app-device\": window.__device || \"this Mac\"\n"
              "    }\n"
              "  })\n"
              "    .then(function (r) { return r.ok ? r.json() : null; })\n"
              "    .then(function (d) {\n"
              "      if (d && d.token) {\n"
              "        try { sessionStorage.setItem(\"__app_linked\", \"1\"); } catch (e) {}\n"
              "        mh.postMessage({ action: \"linked\", token: d.token, origin: d.origin });\n"
              "      }\n"
              "    })\n"
              "    .catch(function () {});\n"
              "})();");
}

TEST(Scripts, quoteEveryStringAndNoName) {
    WebAppConfig config = sampleWebApp();
    config.deviceName = R"(12" \ @0)";
    config.mintPath = R"(/m"i\nt)";
    config.appHeaderName = R"(x-"\)";
    EXPECT_NE(bootstrapScript(config).find(R"(window.__device = "12\" \\ @0";)"),
              std::string::npos);
    EXPECT_NE(mintScript(config).find(R"(fetch("/m\"i\\nt", {)"), std::string::npos);
    EXPECT_NE(mintScript(config).find(R"(      "x-\"\\": "1",)"), std::string::npos);
}

struct Literal {
    std::string_view text;
    std::string_view quoted;
};

class QuotedForScript : public testing::TestWithParam<Literal> {};

TEST_P(QuotedForScript, escapesBackslashesAndQuotesOnly) {
    EXPECT_EQ(quotedForScript(GetParam().text), GetParam().quoted);
}

INSTANTIATE_TEST_SUITE_P(
    Table, QuotedForScript,
    testing::Values(Literal{"", R"("")"}, Literal{"plain", R"("plain")"},
                    Literal{R"(")", R"("\"")"}, Literal{R"(\)", R"("\\")"},
                    Literal{R"(\")", R"("\\\"")"}, Literal{R"("\)", R"("\"\\")"},
                    Literal{R"(\\)", R"("\\\\")"}, Literal{"it's", R"("it's")"},
                    Literal{"a\nb\r\tc", "\"a\nb\r\tc\""}, Literal{"</script>", R"("</script>")"},
                    Literal{"${x}`", R"("${x}`")"},
                    Literal{"\u2028 \u00e9 \U0001f600", "\"\u2028 \u00e9 \U0001f600\""},
                    Literal{std::string_view("\0", 1), std::string_view("\"\0\"", 3)}));

} // namespace
} // namespace tessel
