#include "mac/Tessel/Link/DeviceLink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tessel::DeviceLink;
using tessel::Url;

bool accepts(const std::string& verifyUrl, const std::string& origin) {
    return DeviceLink::validatedVerifyURL(verifyUrl, Url(origin)).has_value();
}

struct Case {
    std::string verifyUrl;
    std::string origin;
};

TEST(ValidatedVerifyURL, acceptsAnyPageOfTheOrigin) {
    const std::vector<Case> cases{
        {"https://account.example", "https://account.example"},
        {"https://account.example/link?code=AB-CD#here", "https://account.example"},
        {"https://account.example/../..//x", "https://account.example/base"},
        {"https://account.example:8443/link", "https://account.example:8443"},
        {"https://account.example:08443/link", "https://account.example:8443"},
        {"https://account.example:/link", "https://account.example"},
        {"https://ann:pw@account.example/link", "https://account.example"},
        {"https://Account.Example/link", "https://Account.Example"},
        {"https://account.example./link", "https://account.example."},
        {"https://xn--mller-kva.example/", "https://xn--mller-kva.example"},
        {"https://account.example/%2e%2e/%00", "https://account.example"},
        {"https://account.example/link", "http://account.example"},
        {"http://127.0.0.1:8080/link", "http://127.0.0.1:8080"},
        {"http://localhost/link", "http://localhost"},
        {"http://[::1]:8080/link", "http://[::1]:8080"},
        {"https://[::1]/link", "http://[::1]"},
        {"https://192.0.2.7/link", "https://192.0.2.7"},
    };
    for (const auto& [verifyUrl, origin] : cases) {
        EXPECT_TRUE(accepts(verifyUrl, origin)) << verifyUrl << " for " << origin;
    }
}

TEST(ValidatedVerifyURL, rejectsAnotherHost) {
    for (const std::string& verifyUrl :
         std::vector<std::string>{"https://evil.example/link",
                                  "https://account.example@evil.example/",
                                  "https://account.example:8443@evil.example/",
                                  "https://account.example%40evil.example/",
                                  "https://account.example.evil.example/",
                                  "https://evilaccount.example/",
                                  "https://sub.account.example/",
                                  "https://Account.example/",
                                  "https://ACCOUNT.EXAMPLE/",
                                  "https://account.example./",
                                  "https://account%2Eexample/",
                                  "https://account.exampl%65/",
                                  "https://account.example%00/",
                                  "https://account.example%2f/",
                                  "https://evil.example#@account.example/",
                                  "https://evil.example/@account.example/",
                                  "https://evil.example?https://account.example/",
                                  "https://account.example,evil.example/",
                                  "https://account.example;evil.example/",
                                  "https://account.example&evil.example/"}) {
        EXPECT_FALSE(accepts(verifyUrl, "https://account.example")) << verifyUrl;
    }
}

TEST(ValidatedVerifyURL, rejectsWhatIsNoUrl) {
    for (const std::string& verifyUrl :
         std::vector<std::string>{"",
                                  " ",
                                  "https://",
                                  "https:",
                                  "https:///link",
                                  "https:account.example",
                                  "https:/account.example",
                                  "account.example/link",
                                  "//account.example/link",
                                  "/link",
                                  "https://account.example\\@evil.example/",
                                  "https:\\\\account.example\\link",
                                  "https://account.example\\.evil.example/",
                                  "https://account.example\t/",
                                  "https://account.example\n/",
                                  "\nhttps://account.example/",
                                  "https://account.example/ ",
                                  " https://account.example/",
                                  "https://account.example/a b",
                                  "ht\ttps://account.example/",
                                  std::string("https://account.example\0/", 25),
                                  "https://account.example/\x01",
                                  "https://\xd0\xb0"
                                  "ccount.example/",
                                  "https://account.example\xef\xbc\x8f.evil.example/",
                                  "https://account.example\xe3\x80\x82"
                                  "evil.example/",
                                  "https://account.example/\xff",
                                  "https://account.example:port/",
                                  "https://account.example:-1/",
                                  "https://account.example:80:80/",
                                  "https://[account.example]/",
                                  "https://[::1/",
                                  "https://::1/",
                                  "https://account.example/%zz",
                                  "https://acc<ount.example/",
                                  "https://@/",
                                  "https://:8443/",
                                  "https://ann@/link"}) {
        EXPECT_FALSE(accepts(verifyUrl, "https://account.example")) << verifyUrl;
    }
}

TEST(ValidatedVerifyURL, wantsTheSamePortOrNoneOnBothSides) {
    const std::vector<Case> cases{
        {"https://account.example:443/", "https://account.example"},
        {"https://account.example/", "https://account.example:443"},
        {"https://account.example:8443/", "https://account.example"},
        {"https://account.example:8444/", "https://account.example:8443"},
        {"https://account.example:84430/", "https://account.example:8443"},
        {"https://account.example:18446744073709551616/", "https://account.example:0"},
        {"https://account.example:73979/", "https://account.example:8443"}, // 8443 in 16 bits
        {"https://account.example:0/", "https://account.example"},
        {"http://127.0.0.1:80/", "http://127.0.0.1"},
        {"http://127.0.0.1/", "http://127.0.0.1:80"},
    };
    for (const auto& [verifyUrl, origin] : cases) {
        EXPECT_FALSE(accepts(verifyUrl, origin)) << verifyUrl << " for " << origin;
    }
}

TEST(ValidatedVerifyURL, allowsHttpOnTheThreeLoopbackNamesOnly) {
    for (const std::string& host : std::vector<std::string>{
             "account.example", "127.0.0.2", "127.1", "0x7f.0.0.1", "2130706433", "0.0.0.0",
             "LOCALHOST", "localhost.", "localhost.evil", "127.0.0.1.evil", "[::]",
             "[0:0:0:0:0:0:0:1]", "[::ffff:127.0.0.1]", "[::2]", "127.0.0.01", "%3127.0.0.1"}) {
        EXPECT_FALSE(accepts("http://" + host + "/link", "http://" + host)) << host;
    }
    EXPECT_TRUE(accepts("http://127.0.0.1:8080/link", "http://127.0.0.1:8080"));
    EXPECT_FALSE(accepts("http://localhost:8080/link", "http://127.0.0.1:8080"));
    EXPECT_FALSE(accepts("http://127.0.0.1:8080/link", "http://[::1]:8080"));
}

TEST(ValidatedVerifyURL, rejectsEveryOtherScheme) {
    for (const std::string& scheme :
         std::vector<std::string>{"ftp", "file", "javascript", "HTTPS", "Https", "HTTP", "httpss",
                                  "https+x", "wss", "view-source:https"}) {
        EXPECT_FALSE(accepts(scheme + "://localhost/link", "https://localhost")) << scheme;
    }
}

TEST(ValidatedVerifyURL, rejectsEverythingForAnOriginWithoutHost) {
    EXPECT_FALSE(accepts("https:///link", "file:///x"));
    EXPECT_FALSE(accepts("https://account.example/", "mailto:x"));
}

TEST(ValidatedVerifyURL, returnsTheUrlAsItWasSent) {
    const auto url = DeviceLink::validatedVerifyURL("https://account.example/%7eann?A=b#C",
                                                    Url("https://account.example"));
    ASSERT_TRUE(url);
    EXPECT_EQ(std::string(url->buffer()), "https://account.example/%7eann?A=b#C");
}

} // namespace
