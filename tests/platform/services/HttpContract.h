// What every HttpClient promises, checked against servers that misbehave. A back end takes part by
//
//     INSTANTIATE_TEST_SUITE_P(Curl, HttpContract, testing::Values(makeCurl));
//
// Include it in one source file of an executable that links test_loopback.
#pragma once

#include "platform/HttpClient.h"
#include "tests/support/loopback/LoopbackServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using test_support::LoopbackServer;
using HttpClientFactory = std::function<std::unique_ptr<platform::HttpClient>()>;

class HttpContract : public testing::TestWithParam<HttpClientFactory> {
  protected:
    using Kind = platform::HttpError::Kind;
    using Misbehaviour = LoopbackServer::Misbehaviour;

    static platform::HttpRequest get(std::string url) {
        platform::HttpRequest request;
        request.url = std::move(url);
        return request;
    }

    std::future<platform::HttpResult> start(platform::HttpRequest request) {
        auto promise = std::make_shared<std::promise<platform::HttpResult>>();
        auto future = promise->get_future();
        client->send(std::move(request), [promise](platform::HttpResult result) {
            promise->set_value(std::move(result)); // a second completion would throw
        });
        return future;
    }

    platform::HttpResult fetch(platform::HttpRequest request) {
        return start(std::move(request)).get();
    }

    // The kind of failure, or nothing and a failed test when there was a response.
    std::optional<Kind> failureOf(platform::HttpRequest request) {
        const auto result = fetch(std::move(request));
        EXPECT_FALSE(result) << "got a response with status " << result->status;
        return result ? std::nullopt : std::optional(result.error().kind);
    }

    std::unique_ptr<platform::HttpClient> client = GetParam()();
};

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(HttpContract);

TEST_P(HttpContract, deliversStatusHeadersInOrderAndBody) {
    LoopbackServer server([](const LoopbackServer::Request&) {
        return LoopbackServer::Reply{
            .status = 418,
            .headers = {{"X-Second", "  spaced out "}, {"x-first", "1"}, {"X-First", "2"}},
            .body = "short and stout"};
    });

    const auto result = fetch(get(server.url("/pot?milk=no")));

    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->status, 418);
    EXPECT_EQ(result->body, "short and stout");
    EXPECT_EQ(result->header("X-FIRST"), "1");
    EXPECT_EQ(result->header("x-second"), "spaced out");
    EXPECT_EQ(result->header("X-Third"), std::nullopt);
    const platform::HttpHeaders expected{
        {"X-Second", "spaced out"}, {"x-first", "1"}, {"X-First", "2"}, {"Content-Length", "15"}};
    EXPECT_EQ(result->headers, expected);
    EXPECT_EQ(server.requests().at(0).method, "GET");
    EXPECT_EQ(server.requests().at(0).target, "/pot?milk=no");
}

TEST_P(HttpContract, sendsMethodHeadersAndBody) {
    LoopbackServer server;
    auto request = get(server.url("/api"));
    request.method = "POST";
    request.headers = {{"Content-Type", "application/json"}, {"X-Empty", ""}, {"X-Token", "a b"}};
    request.body = std::string("{\"zero\":\"\0\"}", 12);

    ASSERT_TRUE(fetch(request));

    const auto seen = server.requests().at(0);
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.body, request.body);
    EXPECT_EQ(seen.header("content-type"), "application/json");
    EXPECT_EQ(seen.header("x-empty"), "");
    EXPECT_EQ(seen.header("x-token"), "a b");
}

TEST_P(HttpContract, sendsEveryMethodAsGiven) {
    LoopbackServer server;
    for (const std::string method : {"PUT", "DELETE", "PATCH", "OPTIONS", "HEAD", "BREW"}) {
        auto request = get(server.url());
        request.method = method;
        request.body = method == "PUT" || method == "PATCH" ? "new" : "";
        const auto result = fetch(request);
        ASSERT_TRUE(result) << method << ": " << result.error().message;
        EXPECT_EQ(server.requests().back().method, method);
        EXPECT_EQ(server.requests().back().body, request.body);
    }
}

TEST_P(HttpContract, sendsALargeBodyWithoutAskingFirst) {
    LoopbackServer server;
    auto request = get(server.url());
    request.method = "POST";
    request.body.assign(std::size_t{3} << 20, 'b');

    ASSERT_TRUE(fetch(request));

    EXPECT_EQ(server.requests().at(0).body.size(), request.body.size());
    EXPECT_EQ(server.requests().at(0).header("Expect"), std::nullopt);
    EXPECT_EQ(server.requests().at(0).header("Content-Type"), std::nullopt);
}

TEST_P(HttpContract, acceptsAResponseWithoutABody) {
    LoopbackServer server([](const auto&) { return LoopbackServer::Reply{.status = 204}; });

    const auto result = fetch(get(server.url()));

    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->status, 204);
    EXPECT_EQ(result->body, "");
}

TEST_P(HttpContract, keepsNoCookieAndCachesNothing) {
    std::atomic<int> served = 0;
    LoopbackServer server([&served](const auto&) {
        return LoopbackServer::Reply{
            .headers = {{"Set-Cookie", "id=1"}, {"Cache-Control", "max-age=3600"}},
            .body = std::to_string(++served)};
    });

    EXPECT_EQ(fetch(get(server.url()))->body, "1");
    EXPECT_EQ(fetch(get(server.url()))->body, "2");
    EXPECT_EQ(server.requests().at(1).header("Cookie"), std::nullopt);
}

TEST_P(HttpContract, deliversTenMegabytesByteForByte) {
    std::string body(std::size_t{10} << 20, '\0');
    std::uint32_t state = 1;
    for (auto& byte : body) {
        state = state * 1664525U + 1013904223U;
        byte = static_cast<char>(state >> 24);
    }
    LoopbackServer server([&body](const auto&) { return LoopbackServer::Reply{.body = body}; });
    auto request = get(server.url());
    request.maxBodyBytes = body.size();

    const auto result = fetch(request);

    ASSERT_TRUE(result) << result.error().message;
    EXPECT_TRUE(result->body == body);
}

TEST_P(HttpContract, acceptsABodyOfExactlyTheLimitAndRefusesOneByteMore) {
    LoopbackServer server([](const LoopbackServer::Request& asked) {
        return LoopbackServer::Reply{.body = std::string(std::stoul(asked.target.substr(1)), 'x')};
    });
    auto request = get(server.url("/1000"));
    request.maxBodyBytes = 1000;
    ASSERT_TRUE(fetch(request));

    request.url = server.url("/1001");
    EXPECT_EQ(failureOf(request), Kind::bodyTooLarge);
    request.url = server.url("/0");
    request.maxBodyBytes = 0;
    EXPECT_TRUE(fetch(request));
    request.url = server.url("/1");
    EXPECT_EQ(failureOf(request), Kind::bodyTooLarge);
}

TEST_P(HttpContract, endsAnExchangeWhoseBodyGrowsBeyondTheLimit) {
    for (const auto how : {Misbehaviour::endlessBody, Misbehaviour::endlessChunks}) {
        LoopbackServer server(how);
        auto request = get(server.url());
        request.maxBodyBytes = 100'000;
        EXPECT_EQ(failureOf(request), Kind::bodyTooLarge) << static_cast<int>(how);
        // Nothing was read beyond what the sockets between the two had room for.
        EXPECT_LT(server.bytesSent(), std::size_t{16} << 20);
    }
}

TEST_P(HttpContract, takesNoBodyInACodingThatItDidNotAskFor) {
    LoopbackServer server(Misbehaviour::compressionBomb);
    auto request = get(server.url());
    request.maxBodyBytes = std::size_t{1} << 30;
    EXPECT_EQ(failureOf(request), Kind::protocol);
}

TEST_P(HttpContract, endsAnExchangeWhoseDeclaredBodyIsTooLargeWithoutWaitingForIt) {
    LoopbackServer server(Misbehaviour::hugeContentLength);

    EXPECT_EQ(failureOf(get(server.url())), Kind::bodyTooLarge);
}

TEST_P(HttpContract, doesNotHoldADeclaredLengthAgainstAReplyThatHasNoBody) {
    LoopbackServer server([](const auto&) {
        return LoopbackServer::Reply{.headers = {{"Content-Length", "1000000000000"}}};
    });
    auto request = get(server.url());
    request.method = "HEAD";

    const auto result = fetch(request);

    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->header("content-length"), "1000000000000");
}

TEST_P(HttpContract, endsAnEndlessHeader) {
    for (const auto how : {Misbehaviour::endlessHeader, Misbehaviour::endlessHeaderLine,
                           Misbehaviour::endlessInterimResponses}) {
        LoopbackServer server(how);
        EXPECT_EQ(failureOf(get(server.url())), Kind::protocol) << static_cast<int>(how);
        EXPECT_LT(server.bytesSent(), std::size_t{16} << 20);
    }
}

TEST_P(HttpContract, reportsBrokenRepliesAsProtocolErrors) {
    for (const auto how :
         {Misbehaviour::closeWithoutReading, Misbehaviour::closeBeforeAnswering,
          Misbehaviour::resetBeforeAnswering, Misbehaviour::resetMidBody,
          Misbehaviour::closeMidBody, Misbehaviour::brokenChunk, Misbehaviour::unfinishedChunks,
          Misbehaviour::garbage, Misbehaviour::nulInHeader}) {
        LoopbackServer server(how);
        EXPECT_EQ(failureOf(get(server.url())), Kind::protocol) << static_cast<int>(how);
    }
}

TEST_P(HttpContract, staysWithinBoundsWhateverAServerSays) {
    for (const auto how : {Misbehaviour::closeMidHeader, Misbehaviour::negativeContentLength,
                           Misbehaviour::emptyStatusLine, Misbehaviour::answersTwice}) {
        LoopbackServer server(how);
        auto request = get(server.url());
        request.timeout = std::chrono::seconds(20);
        const auto result = fetch(request);
        EXPECT_TRUE(result || result.error().kind == Kind::protocol) << static_cast<int>(how);
    }
}

TEST_P(HttpContract, doesNotMistakeASecondReplyForTheNextAnswer) {
    LoopbackServer server(Misbehaviour::answersTwice);
    std::atomic<int> served = 0;
    server.setHandler(
        [&served](const auto&) { return LoopbackServer::Reply{.body = std::to_string(++served)}; });

    const auto first = fetch(get(server.url()));
    const auto second = fetch(get(server.url()));

    ASSERT_TRUE(first);
    if (second) {
        EXPECT_EQ(second->body, "2");
    }
}

TEST_P(HttpContract, timesOutWhenTheServerIsTooSlow) {
    for (const auto how :
         {Misbehaviour::neverAnswer, Misbehaviour::dripBody, Misbehaviour::dripHeader}) {
        LoopbackServer server(how);
        auto request = get(server.url());
        request.timeout = std::chrono::milliseconds(150);
        const auto before = std::chrono::steady_clock::now();
        EXPECT_EQ(failureOf(request), Kind::timedOut) << static_cast<int>(how);
        const auto took = std::chrono::steady_clock::now() - before;
        EXPECT_GE(took, std::chrono::milliseconds(145)); // clocks of whole milliseconds
        EXPECT_LT(took, std::chrono::seconds(10));
    }
}

TEST_P(HttpContract, givesUpWhenNothingMovesForTheIdleTime) {
    for (const auto how : {Misbehaviour::neverAnswer, Misbehaviour::hugeContentLength}) {
        LoopbackServer server(how);
        auto request = get(server.url());
        request.idleTimeout = std::chrono::milliseconds(150);
        request.maxBodyBytes = std::numeric_limits<std::size_t>::max();
        const auto before = std::chrono::steady_clock::now();
        EXPECT_EQ(failureOf(request), Kind::timedOut) << static_cast<int>(how);
        const auto took = std::chrono::steady_clock::now() - before;
        EXPECT_GE(took, std::chrono::milliseconds(145));
        EXPECT_LT(took, std::chrono::seconds(10));
    }
}

TEST_P(HttpContract, goesOnPastTheIdleTimeWhileSomethingMoves) {
    LoopbackServer server(Misbehaviour::dripBody);
    auto request = get(server.url());
    request.idleTimeout = std::chrono::seconds(20);
    request.timeout = std::chrono::milliseconds(300);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(failureOf(request), Kind::timedOut);
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(295));

    server.setInterval(std::chrono::milliseconds(20)); // an end that many idle times away
    request.idleTimeout = std::chrono::seconds(5);
    request.timeout = std::chrono::seconds(60);
    request.maxBodyBytes = 20;
    EXPECT_EQ(failureOf(request), Kind::bodyTooLarge);
}

TEST_P(HttpContract, timesOutAtOnceWhenNoTimeIsGiven) {
    LoopbackServer server;
    auto request = get(server.url());
    for (const int milliseconds : {0, -5}) {
        request.timeout = std::chrono::milliseconds(milliseconds);
        EXPECT_EQ(failureOf(request), Kind::timedOut);
    }
    EXPECT_EQ(server.connectionCount(), 0U);
}

TEST_P(HttpContract, acceptsTheLongestTimeOut) {
    LoopbackServer server;
    auto request = get(server.url());
    request.timeout = std::chrono::milliseconds::max();

    EXPECT_TRUE(fetch(request));
}

TEST_P(HttpContract, countsRedirectsIntoTheTimeOut) {
    LoopbackServer slow(Misbehaviour::neverAnswer);
    LoopbackServer server([&slow](const auto&) {
        return LoopbackServer::Reply{.status = 302, .headers = {{"Location", slow.url("/there")}}};
    });
    auto request = get(server.url());
    request.maxRedirects = 3;
    request.timeout = std::chrono::milliseconds(200);

    EXPECT_EQ(failureOf(request), Kind::timedOut);
}

TEST_P(HttpContract, cannotConnectWhereNobodyListens) {
    std::string url;
    {
        const LoopbackServer gone;
        url = gone.url();
    }

    const auto result = fetch(get(url));

    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, Kind::cannotConnect);
}

TEST_P(HttpContract, refusesARequestThatCannotBeSent) {
    LoopbackServer server;
    for (const std::string& url :
         {std::string(), std::string("/relative"), std::string("127.0.0.1/"),
          std::string("http://"), std::string("http:///path"), std::string("ftp://127.0.0.1/"),
          std::string("file:///etc/passwd"), std::string("http://127.0.0.1:99999/"),
          std::string("http://127.0.0.1:x/"), std::string("http://[::1/"),
          std::string("http://127.0.0.1/a b"), std::string("http://127.0.0.1/\r\nX: y"),
          std::string("http://127.0.0.1/\0/", 19), server.url("/\xc3\xbc"),
          std::string("http://user:secret@127.0.0.1/")}) {
        EXPECT_EQ(failureOf(get(url)), Kind::badRequest) << url;
    }
    for (const std::string method : {"", "GE T", "GET\r\nX: y"}) {
        auto request = get(server.url());
        request.method = method;
        EXPECT_EQ(failureOf(request), Kind::badRequest) << method;
    }
    for (const auto& [name, value] : platform::HttpHeaders{{"", "x"},
                                                           {"a b", "x"},
                                                           {"a:", "x"},
                                                           {"a", "x\r\nb: y"},
                                                           {"a", std::string(1, '\0')},
                                                           {"Content-Length", "3"},
                                                           {"transfer-encoding", "chunked"}}) {
        auto request = get(server.url());
        request.headers = {{name, value}};
        EXPECT_EQ(failureOf(request), Kind::badRequest) << name;
    }
    EXPECT_EQ(server.connectionCount(), 0U);
}

TEST_P(HttpContract, deliversARedirectWhenNoneIsToBeFollowed) {
    LoopbackServer server([](const auto&) {
        return LoopbackServer::Reply{
            .status = 302, .headers = {{"Location", "/elsewhere"}}, .body = "moved"};
    });

    const auto result = fetch(get(server.url()));

    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 302);
    EXPECT_EQ(result->header("location"), "/elsewhere");
    EXPECT_EQ(result->body, "moved");
    EXPECT_EQ(server.requests().size(), 1U);
}

TEST_P(HttpContract, followsRedirectsUpToTheLimitAndKeepsTheLastHeadersOnly) {
    LoopbackServer server([](const LoopbackServer::Request& request) {
        const auto step = std::stoi(request.target.substr(1));
        if (step == 3) {
            return LoopbackServer::Reply{.headers = {{"X-Step", "3"}}, .body = "arrived"};
        }
        return LoopbackServer::Reply{.status = 302,
                                     .headers = {{"Location", "/" + std::to_string(step + 1)},
                                                 {"X-Step", std::to_string(step)}},
                                     .body = "not here"};
    });
    auto request = get(server.url("/0"));
    request.maxRedirects = 3;

    const auto result = fetch(request);

    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->body, "arrived");
    const platform::HttpHeaders expected{{"X-Step", "3"}, {"Content-Length", "7"}};
    EXPECT_EQ(result->headers, expected);

    request.maxRedirects = 2;
    EXPECT_EQ(failureOf(request), Kind::protocol);
}

TEST_P(HttpContract, endsARedirectLoop) {
    LoopbackServer server(Misbehaviour::redirectLoop);
    auto request = get(server.url());
    request.maxRedirects = 5;

    EXPECT_EQ(failureOf(request), Kind::protocol);
    EXPECT_EQ(server.requests().size(), 6U);
}

TEST_P(HttpContract, boundsTheBodyOfARedirectThatItFollows) {
    LoopbackServer server(Misbehaviour::endlessRedirectBody);
    auto request = get(server.url());
    request.maxRedirects = 1;

    EXPECT_EQ(failureOf(request), Kind::bodyTooLarge);
}

TEST_P(HttpContract, followsRedirectsToHttpAndHttpsOnly) {
    for (const std::string target :
         {"ftp://127.0.0.1/", "file:///etc/hostname", "gopher://127.0.0.1/", "smb://127.0.0.1/"}) {
        LoopbackServer server([&target](const auto&) {
            return LoopbackServer::Reply{.status = 302, .headers = {{"Location", target}}};
        });
        auto request = get(server.url());
        request.maxRedirects = 5;
        EXPECT_EQ(failureOf(request), Kind::protocol) << target;
    }
}

TEST_P(HttpContract, doesNotFailWhenTheServerClosedAKeptConnection) {
    LoopbackServer server(Misbehaviour::closeAfterReply);
    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(fetch(get(server.url())));
        auto post = get(server.url());
        post.method = "POST";
        EXPECT_TRUE(fetch(post));
    }
    server.setMisbehaviour(Misbehaviour::none);
    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(fetch(get(server.url())));
        server.closeConnections();
    }
}

TEST_P(HttpContract, sendsARequestThatIsNotIdempotentOnlyOnce) {
    LoopbackServer server;
    ASSERT_TRUE(fetch(get(server.url()))); // leaves a connection to be used again
    server.setMisbehaviour(Misbehaviour::closeBeforeAnswering);
    auto request = get(server.url());
    request.method = "POST";
    request.body = "pay";

    EXPECT_EQ(failureOf(request), Kind::protocol);
    EXPECT_EQ(server.requests().size(), 2U);
}

TEST_P(HttpContract, messagesNeverHoldHeaderValuesBodiesOrPaths) {
    LoopbackServer server(Misbehaviour::garbage);
    auto request = get(server.url("/path-secret?token=query-secret"));
    request.method = "POST";
    request.headers = {{"Authorization", "Bearer header-secret"}};
    request.body = "body-secret";

    const auto result = fetch(request);

    ASSERT_FALSE(result);
    EXPECT_THAT(result.error().message, testing::Not(testing::HasSubstr("secret")));
    EXPECT_THAT(result.error().message, testing::HasSubstr("127.0.0.1"));
    EXPECT_THAT(result.error().message, testing::Not(testing::HasSubstr("\n")));
}

TEST_P(HttpContract, completesOnAnInternalThreadAfterSendReturned) {
    LoopbackServer server;
    std::promise<std::thread::id> completedOn;
    std::mutex held;
    std::unique_lock sending(held);
    client->send(get(server.url()), [&](const platform::HttpResult&) {
        const std::scoped_lock sent(held); // would never be had by the sending thread
        completedOn.set_value(std::this_thread::get_id());
    });
    sending.unlock();

    EXPECT_NE(completedOn.get_future().get(), std::this_thread::get_id());
}

TEST_P(HttpContract, takesRequestsFromInsideACompletion) {
    LoopbackServer server;
    std::promise<platform::HttpResult> second;
    client->send(get(server.url("/1")), [&](const platform::HttpResult&) {
        client->send(get(server.url("/2")),
                     [&](platform::HttpResult result) { second.set_value(std::move(result)); });
    });

    EXPECT_TRUE(second.get_future().get());
    EXPECT_EQ(server.requests().at(1).target, "/2");
}

TEST_P(HttpContract, runsManyRequestsFromManyThreadsAtOnce) {
    LoopbackServer server(
        [](const auto& request) { return LoopbackServer::Reply{.body = request.target}; });
    std::vector<std::thread> senders;
    std::atomic<int> right = 0;
    for (int sender = 0; sender < 4; ++sender) {
        senders.emplace_back([&, sender] {
            std::vector<std::future<platform::HttpResult>> answers;
            for (int i = 0; i < 25; ++i) {
                answers.push_back(start(get(server.url("/" + std::to_string(100 * sender + i)))));
            }
            for (int i = 0; i < 25; ++i) {
                const auto answer = answers[static_cast<std::size_t>(i)].get();
                right += answer && answer->body == "/" + std::to_string(100 * sender + i) ? 1 : 0;
            }
        });
    }
    for (auto& sender : senders) {
        sender.join();
    }
    EXPECT_EQ(right, 100);
}

TEST_P(HttpContract, answersAThousandRequestsSentAtOnce) {
    LoopbackServer server(
        [](const auto& request) { return LoopbackServer::Reply{.body = request.target}; });
    std::vector<std::future<platform::HttpResult>> answers;
    for (int i = 0; i < 1000; ++i) {
        answers.push_back(start(get(server.url("/" + std::to_string(i)))));
    }
    int right = 0;
    for (int i = 0; i < 1000; ++i) {
        const auto answer = answers[static_cast<std::size_t>(i)].get();
        right += answer && answer->body == "/" + std::to_string(i) ? 1 : 0;
    }
    EXPECT_EQ(right, 1000);
}

TEST_P(HttpContract, aSlowExchangeDoesNotHoldUpOthers) {
    LoopbackServer stuck(Misbehaviour::neverAnswer);
    LoopbackServer server;
    std::vector<std::future<platform::HttpResult>> waiting;
    for (int i = 0; i < 10; ++i) {
        waiting.push_back(start(get(stuck.url())));
    }
    ASSERT_TRUE(stuck.waitForRequests(10));

    EXPECT_TRUE(fetch(get(server.url())));

    client.reset();
    for (auto& one : waiting) {
        EXPECT_EQ(one.get().error().kind, Kind::cancelled);
    }
}

TEST_P(HttpContract, cancelsWhatIsUnderWayBeforeTheDestructorReturns) {
    LoopbackServer server(Misbehaviour::neverAnswer);
    std::atomic<int> cancelled = 0;
    const auto count = [&cancelled](const platform::HttpResult& result) {
        cancelled += !result && result.error().kind == Kind::cancelled ? 1 : 0;
    };
    client->send(get(server.url()), count);
    ASSERT_TRUE(server.waitForRequests(1));
    client->send(get(server.url()), count); // perhaps not started yet
    auto* const raw = client.get();
    client->send(get(server.url()), [&, raw](const platform::HttpResult& result) {
        count(result);
        raw->send(get(server.url()), count);
    });

    client.reset();

    EXPECT_EQ(cancelled, 4);
}

TEST_P(HttpContract, anUnusedClientIsDestroyedQuietly) {
    client.reset();
}
