#pragma once
// Wine's schannel works as a TLS client but cannot act as a TLS server: under Wine the stand-in
// service inside a test program completes no handshake. Tests that need it step aside there; the
// Windows end-to-end test posts from the real program to the stand-in on the Linux side instead.

namespace vl::test {

/// True when this Windows program runs under Wine (its ntdll exports wine_get_version).
bool running_under_wine();

}  // namespace vl::test

#define VL_SKIP_WITHOUT_TLS_SERVER()                                                                   \
    do {                                                                                               \
        if (::vl::test::running_under_wine()) {                                                        \
            GTEST_SKIP() << "Wine's schannel cannot serve TLS; the end-to-end test covers the client"; \
        }                                                                                              \
    } while (false)
