#include "mac/Tessel/Values/Url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using tessel::parseUrl;

struct Parts {
    std::string text;
    std::optional<std::string> scheme = {};
    std::optional<std::string> host = {};
    std::optional<std::string> port = {};
};

TEST(Url, hasSchemeHostAndPortAsWritten) {
    const std::vector<Parts> table{
        {"https://account.example/x", "https", "account.example"},
        {"HTTPS://Account.Example:0443", "HTTPS", "Account.Example", "443"},
        {"http://[2001:DB8::1]:80/", "http", "2001:DB8::1", "80"},
        {"http://ann:pw@%41.example:00/", "http", "%41.example", "0"},
        {"http://host:", "http", "host"},
        {"http:///path", "http"},
        {"//host:8", {}, "host", "8"},
        {"http://127.0.0.1/", "http", "127.0.0.1"},
        {"http://127.0.0.1.nip.io/", "http", "127.0.0.1.nip.io"},
        {"http://127.0.0.1evil", "http", "127.0.0.1evil"},
        {"http://ann:1.2.3.4@1.2.3.45678:90?q", "http", "1.2.3.45678", "90"},
        {"//1.2.3.4.5#f", {}, "1.2.3.4.5"},
        {"http://1!$&'()*+,;=%4a-._~:/", "http", "1!$&'()*+,;=%4a-._~"},
        {"1.2.3.4.example/80"},
        {"a/b//1.2.3.4.example"},
        {"mailto:ann@example.com", "mailto"},
        {"a/b?c#d"},
        {""},
    };
    for (const auto& [text, scheme, host, port] : table) {
        const auto url = parseUrl(text);
        ASSERT_TRUE(url) << text;
        EXPECT_EQ(std::string(url->buffer()), text);
        EXPECT_EQ(tessel::urlScheme(*url), scheme) << text;
        EXPECT_EQ(tessel::urlHost(*url), host) << text;
        EXPECT_EQ(tessel::urlPort(*url), port) << text;
    }
}

TEST(Url, isNoTextWhoseAuthorityRunsIntoItsPath) {
    for (const std::string& text : std::vector<std::string>{
             "http://[::1].evil/", "http://[::1]evil:80/", "http://127.0.0.1.evil:x/",
             "http://127.0.0.1 .evil/", "http://127.0.0.1.%zz/", "1http://127.0.0.1.evil/",
             "http://host:80x/", "http://host:port/", "http://host:-1"}) {
        EXPECT_EQ(parseUrl(text), std::nullopt) << text;
    }
}

} // namespace
