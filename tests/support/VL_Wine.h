#pragma once
// What a test program cannot do under Wine. Wine's schannel works as a TLS client but cannot act
// as a TLS server: the stand-in service inside a test program completes no handshake; the Windows
// end-to-end test posts from the real program to the stand-in on the Linux side instead. The PDF
// reader tools the report tests use are Linux programs, which a Windows program cannot start; the
// same tests read the same pages back in the Linux run.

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

#define VL_SKIP_WITHOUT_PDF_READER()                                                                  \
    do {                                                                                              \
        if (::vl::test::running_under_wine()) {                                                       \
            GTEST_SKIP() << "the PDF reader tools are Linux programs; the Linux run reads the pages"; \
        }                                                                                             \
    } while (false)
