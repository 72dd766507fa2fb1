// serverURL as the service reads it at start, and the report endpoint formed from it and clientID.
#include "endpoint.hpp"
#include "text_quote.hpp"
#include "url_refusals.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

struct EndpointCase {
    std::string serverURL;
    std::string clientID;
    std::string endpoint;
};

void PrintTo(const EndpointCase& c, std::ostream* os) {
    *os << vc::quoteText(c.serverURL) << ' ' << vc::quoteText(c.clientID);
}

class Endpoint : public testing::TestWithParam<EndpointCase> {};

TEST_P(Endpoint, KeepsSchemeAndHostOnly) {
    const EndpointCase& c = GetParam();
    std::string out = "left over";
    vc::Error err = vc::formEndpoint(c.serverURL, c.clientID, out);
    ASSERT_FALSE(err) << err.message();
    EXPECT_EQ(out, c.endpoint);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, Endpoint,
    testing::Values(
        EndpointCase{"http://example.com", "ws1", "http://example.com/api/dpnetwork?clientId=ws1"},
        EndpointCase{"https://server.local:8443", "K-07", "https://server.local:8443/api/dpnetwork?clientId=K-07"},
        // Path, query, fragment and user information are dropped.
        EndpointCase{"https://user:pw@host:8443/some/path?x=1#frag", "a", "https://host:8443/api/dpnetwork?clientId=a"},
        EndpointCase{"http://h/api/dpnetwork?clientId=old", "new", "http://h/api/dpnetwork?clientId=new"},
        // The scheme is lower-cased, the host kept as written.
        EndpointCase{"HTTPS://Host.Example", "x", "https://Host.Example/api/dpnetwork?clientId=x"},
        EndpointCase{"http://[::1]:8080/x", "x", "http://[::1]:8080/api/dpnetwork?clientId=x"},
        // The client id is percent-encoded: unreserved characters stay, everything else is
        // %XX over its UTF-8 bytes.
        EndpointCase{"http://h", "", "http://h/api/dpnetwork?clientId="},
        EndpointCase{"http://h", "Desk_7.a~b-C", "http://h/api/dpnetwork?clientId=Desk_7.a~b-C"},
        EndpointCase{"http://h", "desk 7", "http://h/api/dpnetwork?clientId=desk%207"},
        EndpointCase{"http://h", "a&b", "http://h/api/dpnetwork?clientId=a%26b"},
        EndpointCase{"http://h", "a+b", "http://h/api/dpnetwork?clientId=a%2Bb"},
        EndpointCase{"http://h", "50%", "http://h/api/dpnetwork?clientId=50%25"},
        EndpointCase{"http://h", "\xC3\xA4", "http://h/api/dpnetwork?clientId=%C3%A4"},
        EndpointCase{"http://h", "#1", "http://h/api/dpnetwork?clientId=%231"},
        EndpointCase{"http://h", " A B&c=d ", "http://h/api/dpnetwork?clientId=%20A%20B%26c%3Dd%20"},
        EndpointCase{"http://h", "P\xC5\x99\xC3\xAD" "bram", "http://h/api/dpnetwork?clientId=P%C5%99%C3%ADbram"},
        // No scheme or no host: empty parts, left for the reporter to reject.
        EndpointCase{"http://", "x", "http:///api/dpnetwork?clientId=x"},
        EndpointCase{"", "x", ":///api/dpnetwork?clientId=x"},
        EndpointCase{"example.com", "x", ":///api/dpnetwork?clientId=x"},
        EndpointCase{"ftp://files.example", "x", "ftp://files.example/api/dpnetwork?clientId=x"},
        EndpointCase{"localhost:8080", "x", "localhost:///api/dpnetwork?clientId=x"}));

// The one rule every program applies to serverURL: what the service starts with, and what its
// reporter then does with the address (posts plain, posts with TLS, or sends nothing).
TEST(ServerURL, IsReadAsTheServiceReadsItAtStart) {
    using vc::EndpointScheme;
    struct Case {
        std::string text;
        std::string error; // empty: accepted
        std::string origin;
        EndpointScheme scheme;
    };
    const Case cases[] = {
        {"http://server", "", "http://server", EndpointScheme::Plain},
        {"https://server.example:8443/ignored/path?q#f", "", "https://server.example:8443", EndpointScheme::Tls},
        {"HTTPS://Server", "", "https://Server", EndpointScheme::Tls},
        {"https://[::1]:8443", "", "https://[::1]:8443", EndpointScheme::Tls},
        // Started with, but nothing is sent to it.
        {"ftp://server", "", "ftp://server", EndpointScheme::Unsupported},
        {"server.example", "", "://", EndpointScheme::Unsupported},
        {"", "", "://", EndpointScheme::Unsupported},
        // Started with and posted to, without a server: the post fails.
        {"http://", "", "http://", EndpointScheme::Plain},
        {"http:server", "", "http://", EndpointScheme::Plain},
        // Not started with.
        {"http://a:b", R"(parse "http://a:b": invalid port ":b" after host)", "", EndpointScheme::Unsupported},
        {"https://[::1", R"(parse "https://[::1": missing ']' in host)", "", EndpointScheme::Unsupported},
        {"127.0.0.1:8080", R"(parse "127.0.0.1:8080": first path segment in URL cannot contain colon)", "",
         EndpointScheme::Unsupported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(vc::quoteText(c.text));
        vc::ServerAddress server;
        server.origin = "unchanged";
        vc::Error err = vc::readServerURL(c.text, server);
        if (!c.error.empty()) {
            ASSERT_TRUE(err);
            EXPECT_EQ(err.message(), c.error);
            EXPECT_EQ(server.origin, "unchanged");
            continue;
        }
        ASSERT_FALSE(err) << err.message();
        EXPECT_EQ(server.origin, c.origin);
        EXPECT_EQ(server.scheme, c.scheme);
        // The reporter's own test of the endpoint formed from it gives the same answer.
        std::string endpoint;
        ASSERT_FALSE(vc::formEndpoint(c.text, "x", endpoint));
        EXPECT_EQ(vc::endpointScheme(endpoint), c.scheme);
    }
}

// Every serverURL the parser refuses: the service does not start with it.
class EndpointRefused : public testing::TestWithParam<vctest::UrlRefusal> {};

TEST_P(EndpointRefused, IsTheParsersErrorAndLeavesTheResult) {
    const vctest::UrlRefusal& c = GetParam();
    std::string out = "unchanged";
    vc::Error err = vc::formEndpoint(c.text, "x", out);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message(), c.error);
    EXPECT_EQ(out, "unchanged");
}

INSTANTIATE_TEST_SUITE_P(UrlRefusals, EndpointRefused, testing::ValuesIn(vctest::allUrlRefusals()));

} // namespace
