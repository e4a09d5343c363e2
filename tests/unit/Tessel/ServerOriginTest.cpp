#include "mac/Tessel/Link/ServerOrigin.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using tessel::Credentials;
using tessel::ServerOrigin;
using tessel::Url;

struct Sources {
    std::optional<std::string> environment = {};
    std::optional<std::string> credentials = {};
    std::optional<platform::InfoDictionary> info = {};
};

std::string resolved(const Sources& sources) {
    platform::Environment environment{{"OTHER", "https://wrong.example"}};
    if (sources.environment) {
        environment["KEY"] = *sources.environment;
    }
    std::optional<Credentials> credentials;
    if (sources.credentials) {
        credentials = Credentials{
            .token = "t", .serverOrigin = *sources.credentials, .tokenName = "n", .linkedAt = {}};
    }
    const Url url = ServerOrigin::resolve("KEY", credentials, Url("https://placeholder.example"),
                                          environment, sources.info);
    return {url.buffer().data(), url.buffer().size()};
}

std::string fromFeed(const std::string& feed) {
    return resolved({.info = platform::InfoDictionary{{"SUFeedURL", feed}}});
}

constexpr auto placeholder = "https://placeholder.example";

TEST(ServerOrigin, isThePlaceholderWithoutAnySource) {
    EXPECT_EQ(resolved({}), placeholder);
    EXPECT_EQ(resolved({.info = platform::InfoDictionary{}}), placeholder);
}

TEST(ServerOrigin, takesTheEnvironmentFirstAndUnchanged) {
    EXPECT_EQ(resolved({.environment = "https://env.example:8443/base/path?q=1#f",
                        .credentials = "https://stored.example",
                        .info = platform::InfoDictionary{{"SUFeedURL", "https://feed.example"}}}),
              "https://env.example:8443/base/path?q=1#f");
    EXPECT_EQ(resolved({.environment = "HTTPS://Env.Example"}), "HTTPS://Env.Example");
    EXPECT_EQ(resolved({.environment = "ftp://env.example"}), "ftp://env.example");
    EXPECT_EQ(resolved({.environment = "//env.example/x"}), "//env.example/x");
}

TEST(ServerOrigin, skipsWhatIsNoUrlWithAHost) {
    for (const std::string& bad : std::vector<std::string>{
             "not a url", "", "env.example", "localhost:8080", "https://", "https:///path",
             "file:///etc", "mailto:ann@example.com", "https://exa mple", "http://[::1", "/path",
             "https://m\xc3\xbcller.example"}) {
        EXPECT_EQ(resolved({.environment = bad, .credentials = "https://stored.example/x"}),
                  "https://stored.example/x")
            << bad;
        EXPECT_EQ(resolved({.credentials = bad}), placeholder) << bad;
    }
}

TEST(ServerOrigin, takesStoredCredentialsUnchanged) {
    EXPECT_EQ(resolved({.credentials = "http://127.0.0.1:8080/a?b",
                        .info = platform::InfoDictionary{{"SUFeedURL", "https://feed.example"}}}),
              "http://127.0.0.1:8080/a?b");
}

TEST(ServerOrigin, keepsSchemeHostAndPortOfTheUpdateFeed) {
    const std::map<std::string, std::string> expected{
        {"https://feed.example:444/feed/appcast.xml", "https://feed.example:444"},
        {"https://feed.example/appcast.xml?a=b#c", "https://feed.example"},
        {"https://ann:secret@feed.example/x", "https://feed.example"},
        {"https://feed.example:/x", "https://feed.example"},
        {"HTTP://Feed.Example/x", "HTTP://Feed.Example"},
        {"https://[2001:db8::1]:8443//x", "https://[2001:db8::1]:8443"},
        {"https://feed.example", "https://feed.example"},
    };
    for (const auto& [feed, origin] : expected) {
        EXPECT_EQ(fromFeed(feed), origin) << feed;
    }
}

TEST(ServerOrigin, skipsAFeedWithoutSchemeOrHost) {
    for (const std::string& bad :
         std::vector<std::string>{"//feed.example/x", "feed.example", "https:///x", "file:///x", "",
                                  "not a url", "mailto:ann@example.com"}) {
        EXPECT_EQ(fromFeed(bad), placeholder) << bad;
    }
    EXPECT_EQ(resolved({.info = platform::InfoDictionary{{"SUFeedURL", std::nullopt}}}),
              placeholder)
        << "a value that is no string";
}

TEST(ServerOrigin, asksTheFeedWhenTheCredentialsNameNoOrigin) {
    EXPECT_EQ(resolved({.credentials = "",
                        .info = platform::InfoDictionary{{"SUFeedURL", "https://feed.example/x"}}}),
              "https://feed.example");
}

} // namespace
