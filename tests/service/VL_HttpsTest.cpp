// The HTTP answer reader: every framing, answers split anywhere, whether the connection may carry
// another request, and what a babbling service sends.
#include "service/VL_Https.h"

#include <gtest/gtest.h>

namespace vl {

// Feeds each answer to a reader whole and in small pieces, and expects the same result every time.
// Rows that leave out the last field expect a connection that can't be reused.
TEST(HttpResponseReader, ReadsEachFramingHoweverTheBytesAreSplit) {
    using State = HttpResponseReader::State;
    const struct {
        const char* name;
        std::string wire;
        bool closes;  // the connection ends after the bytes
        State state;
        int status;
        std::string body;
        bool keeps = false;  // the connection may carry another request
    } cases[] = {
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, State::Complete, 200, "hello", true},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\nA;x=1\r\n0123456789\r\n0\r\n\r\n",
         false, State::Complete, 200, "abc0123456789", true},
        {"until close", "HTTP/1.0 404 Not Found\r\n\r\nno such", true, State::Complete, 404, "no such"},
        {"interim first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok", false,
         State::Complete, 201, "ok", true},
        {"no body", "HTTP/1.1 204 No Content\r\n\r\n", false, State::Complete, 204, "", true},
        {"trailers", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\nX-Sum: 1\r\n\r\n", false,
         State::Complete, 200, "ok", true},
        {"last chunk, then the end", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n", true,
         State::Complete, 200, "ok", false},
        {"asks to close", "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok", false, State::Complete,
         200, "ok", false},
        {"1.0 kept", "HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 2\r\n\r\nok", false, State::Complete,
         200, "ok", true},
        {"1.0 length", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", false, State::Complete, 200, "ok", false},
        {"past its end", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokHTTP", false, State::Complete, 200, "ok",
         false},
        {"not http", "\x16\x03 garbage\r\n\r\nMANUALTYPED:VER", false, State::Malformed, 0, ""},
        {"no status code", "HTTP/1.1 abc OK\r\n\r\n", false, State::Malformed, 0, ""},
        {"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", true, State::Malformed, 200, ""},
        {"too long", "HTTP/1.1 200 OK\r\nContent-Length: 17\r\n\r\n", false, State::TooLarge, 200, ""},
        {"chunks too long", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n0123456789abcdef\r\n11\r\n",
         false, State::TooLarge, 200, ""},
        {"close too long", "HTTP/1.1 200 OK\r\n\r\n" + std::string(17, 'A'), false, State::TooLarge, 200, ""},
        {"bad chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false, State::Malformed, 200, ""},
    };
    for (const auto& c : cases) {
        // Single bytes put a split at every possible place, inside line ends and chunk sizes too.
        // Pieces of seven leave several bytes together but cut them at places unrelated to the
        // message's structure.
        for (const std::size_t piece : {c.wire.size(), std::size_t{1}, std::size_t{7}}) {
            // The body may hold 16 bytes. A Content-Length of 17 is refused before any body
            // arrives. In the chunked row the first chunk is hexadecimal 10, which is 16 and just
            // fits, and the next one of 17 goes over.
            HttpResponseReader reader(16);
            for (std::size_t at = 0; at < c.wire.size(); at += piece) {
                // Feeding goes on after the reader has finished or failed, so a final state must
                // hold against later bytes. In the row "past its end" the surplus HTTP must leave
                // the body as ok, yet rule out reuse of the connection.
                reader.feed(std::string_view(c.wire).substr(at, piece));
            }
            // The end of the connection is information too: it completes a body that has no stated
            // length, but turns 3 of 10 promised bytes into Malformed.
            if (c.closes) {
                reader.close();
            }
            EXPECT_EQ(reader.state(), c.state) << c.name << " in pieces of " << piece;
            // Status and body are compared only for complete answers, so those columns have no
            // effect in the failing rows.
            if (c.state == State::Complete) {
                EXPECT_EQ(reader.status(), c.status) << c.name;
                EXPECT_EQ(reader.body(), c.body) << c.name;
            }
            EXPECT_EQ(reader.keeps_connection(), c.keeps) << c.name << " in pieces of " << piece;
        }
    }
}

TEST(HttpResponseReader, RefusesAnEndlessHead) {
    HttpResponseReader reader(16);
    reader.feed("HTTP/1.1 200 OK\r\n");
    // Each header line is 112 bytes and no blank line ever follows, so the reader must give up on
    // its own within about 224,000 bytes. The count keeps the test finite if it doesn't.
    for (int i = 0; i < 2000 && reader.state() == HttpResponseReader::State::Incomplete; ++i) {
        reader.feed("X-Babble: " + std::string(100, 'b') + "\r\n");
    }
    EXPECT_EQ(reader.state(), HttpResponseReader::State::Malformed);
}

TEST(FormEncoding, EncodesUtf8AndReservedCharacters) {
    // A space becomes a plus, and the & and = inside a value are escaped so they can't be taken
    // for the separators between pairs. The pairs keep their order.
    EXPECT_EQ(form_urlencode({{"key", "*,0001,a b&c=d"}, {"SerialNum", "0001"}}),
              "key=%2A%2C0001%2Ca+b%26c%3Dd&SerialNum=0001");
    // The two UTF-8 bytes of one character are escaped separately, with capital hexadecimal
    // digits.
    EXPECT_EQ(form_urlencode({{"key", "\xc2\xb0"}}), "key=%C2%B0");
}

}  // namespace vl
