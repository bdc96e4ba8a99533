// The client against the stand-in service over TLS on loopback: records arrive with their fields,
// trust follows corvane_ca.pem, answers reach the hook on an upload thread, and a service that
// misbehaves never delays the caller, never grows the queue past its bound and never holds up
// the stop.
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Thread.h"
#include "service/VL_CorvaneConvert.h"
#include "service/VL_CorvaneEndpoints.h"
#include "service/VL_CorvaneTraffic.h"
#include "service/VL_Https.h"
#include "service/VL_ServiceFixture.h"
#include "standin/VL_StandIn.h"
#include "support/VL_ManualClock.h"
#include "support/VL_Wine.h"

#include <gtest/gtest.h>

#include <QSslCertificate>
#include <QString>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>

namespace vl {

namespace {

using standin::Behaviour;

class ClientTest : public test::ServiceTest {
protected:
    void SetUp() override {
        test::ServiceTest::SetUp();
        service_.start();
        G_CORVANE_HOST.set(service_.host());
        G_UnitSerialNum.set("5123");
    }

    void TearDown() override {
        test::ServiceTest::TearDown();
        service_.stop();
    }

    /// Installs the stand-in's authority as DEPENDENT/corvane_ca.pem.
    void trust_service() {
        std::filesystem::create_directories(corvane_ca_file_path().parent_path());
        std::filesystem::copy_file(service_.ca_certificate_path(), corvane_ca_file_path(),
                                   std::filesystem::copy_options::overwrite_existing);
    }

    static std::vector<TrafficLine> rx_lines() { return get_rx_traffic_since(0).lines; }

    /// Waits for `count` answer lines and returns them.
    static std::vector<TrafficLine> wait_rx(std::size_t count) {
        EXPECT_TRUE(test::wait_until([&] { return rx_lines().size() >= count; })) << "no answer line";
        return rx_lines();
    }

    standin::StandIn service_;
};

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t comma; (comma = text.find(',', start)) != std::string::npos; start = comma + 1) {
        out.push_back(text.substr(start, comma - start));
    }
    out.push_back(text.substr(start));
    return out;
}

}  // namespace

TEST_F(ClientTest, RecordsOfAStoredPacketArriveWithTheirFields) {
    VL_SKIP_WITHOUT_TLS_SERVER();
    trust_service();
    CorvaneHooks hooks;
    hooks.wits_tokens = [] { return std::vector<std::string>{"01085012.5"}; };
    set_corvane_hooks(hooks);

    StarPacketRow row;
    row.PktKey = 42;
    row.PacketDate = "2026/03/14";
    row.PacketTime = "09:26:53";
    row.GasUnits = 12.5;
    upload_after_star_packet(row, 42);
    ChromatographRecord cycle;
    cycle.PktNum = 42;
    cycle.BlockData = "1,2";
    upload_chromatograph_record(cycle);
    send_command_response_to_corvane("OK, done\r\n");

    ASSERT_TRUE(service_.wait_for_posts(6, 60.0)) << service_.posts().size() << " posts arrived";
    std::set<std::string> kinds;
    for (const auto& post : service_.posts()) {
        EXPECT_EQ(post.serial, "5123");
        EXPECT_NE(post.checksum_ok, std::optional<bool>(false)) << post.key;
        const auto fields = split(post.key);
        kinds.insert(fields[0]);
        if (fields[0] == "*") {
            EXPECT_EQ(fields.size(), 45u) << "44 fields and the closing comma";
            EXPECT_EQ(fields[2], "42");
            EXPECT_EQ(fields[4], "260314092653");
            EXPECT_EQ(fields[6], "12.5");
        } else if (fields[0] == "$") {
            EXPECT_TRUE(post.key.starts_with("$,5123,42,5123,260314092653,")) << post.key;
        } else if (fields[0] == "^") {
            EXPECT_TRUE(post.key.starts_with("^,5123,260314,092653,42,01085012.5,")) << post.key;
        } else if (fields[0] == "@") {
            EXPECT_EQ(post.key, "@,5123,OK  done,15,");
        } else if (fields[0] == "~") {
            EXPECT_TRUE(post.key.ends_with(",'1,2',0")) << post.key;
        }
    }
    EXPECT_EQ(kinds, (std::set<std::string>{"*", "$", "$$", "^", "~", "@"}));

    // The raw window's buffers saw each post and its answer.
    EXPECT_TRUE(test::wait_until([] { return get_rx_traffic_watermark() >= 6; }));
    EXPECT_EQ(get_tx_traffic_watermark(), 6u);
    const auto tx = get_tx_traffic_since(0).lines;
    EXPECT_TRUE(std::any_of(tx.begin(), tx.end(), [](const TrafficLine& l) {
        return l.style == "tx" && l.text.find("POST SerialNum=5123 key=@,5123,OK  done,15,\n") != std::string::npos;
    }));
    for (const auto& line : rx_lines()) {
        EXPECT_EQ(line.style, "rx_wits");
        EXPECT_NE(line.text.find("HTTP 200 (empty body)"), std::string::npos) << line.text;
    }
    EXPECT_FALSE(corvane_collect_connection_lost());
}

TEST_F(ClientTest, AMismatchedPacketNumberUploadsNothing) {
    trust_service();
    StarPacketRow row;
    row.PktKey = 42;
    upload_after_star_packet(row, 41);
    upload_after_star_packet(row, std::nullopt);
    EXPECT_EQ(corvane_queue_length(), 0u);
    EXPECT_EQ(get_tx_traffic_watermark(), 0u);
}

TEST_F(ClientTest, AnswersReachTheHookOnAnUploadThread) {
    VL_SKIP_WITHOUT_TLS_SERVER();
    trust_service();
    std::mutex mutex;
    std::string body, thread;
    CorvaneHooks hooks;
    hooks.on_server_response = [&](const std::string& text) {
        std::lock_guard lock(mutex);
        body = text;
        thread = current_thread_name();
    };
    set_corvane_hooks(hooks);
    service_.queue_answer("MANUALTYPED:5123 USER CONTROL 123456\r\n");
    ASSERT_TRUE(send_data_to_corvane(CORVANE_KEEPALIVE_RECORD, true));

    ASSERT_TRUE(test::wait_until([&] {
        std::lock_guard lock(mutex);
        return !body.empty();
    }));
    std::lock_guard lock(mutex);
    EXPECT_EQ(body, "MANUALTYPED:5123 USER CONTROL 123456\r\n") << "the hook gets the whole unmasked body";
    EXPECT_TRUE(thread.starts_with("vl-corvane-upload-")) << thread;
    const auto rx = rx_lines();
    ASSERT_EQ(rx.size(), 1u);
    EXPECT_NE(rx[0].text.find("HTTP 200 MANUALTYPED:5123 USER CONTROL xxxxxx"), std::string::npos) << rx[0].text;

    // A posted record is masked in its traffic line too; the service gets it as it is.
    ASSERT_TRUE(send_data_to_corvane("@,5123,USERCTRL 123456,0,"));
    ASSERT_TRUE(test::wait_until([] { return get_tx_traffic_since(0).lines.size() >= 2; }));
    const std::string tx = get_tx_traffic_since(1).lines.at(0).text;
    EXPECT_NE(tx.find("key=@,5123,USERCTRL xxxxxx,0,"), std::string::npos) << tx;
}

TEST_F(ClientTest, AnUntrustedServiceIsRefusedAndGetsNothing) {
    VL_SKIP_WITHOUT_TLS_SERVER();
    // No corvane_ca.pem: the stand-in's authority is in no trust store.
    ASSERT_TRUE(send_data_to_corvane("@,5123,hello,0,"));
    const auto rx = wait_rx(1);
    EXPECT_EQ(rx[0].style, "error");
    EXPECT_NE(rx[0].text.find("HTTP ERROR"), std::string::npos);
    EXPECT_NE(QString::fromStdString(rx[0].text).indexOf("certificate", 0, Qt::CaseInsensitive), -1) << rx[0].text;
    EXPECT_TRUE(service_.posts().empty());

    // A file that holds no certificate trusts nothing more.
    std::filesystem::create_directories(corvane_ca_file_path().parent_path());
    test::write_text(corvane_ca_file_path(), "not a certificate\n");
    ASSERT_TRUE(send_data_to_corvane("@,5123,hello,0,"));
    EXPECT_EQ(wait_rx(2)[1].style, "error");
    EXPECT_TRUE(service_.posts().empty());
}

TEST_F(ClientTest, AMisbehavingServiceNeverDelaysTheCallerNorTheStop) {
    VL_SKIP_WITHOUT_TLS_SERVER();
    trust_service();
    std::atomic<int> handled{0};
    CorvaneHooks hooks;
    hooks.on_server_response = [&](const std::string&) { ++handled; };
    set_corvane_hooks(hooks);

    const struct {
        Behaviour behaviour;
        bool vanish;
        const char* shown;  // in the failure's answer line
    } cases[] = {
        {Behaviour::Refuse, false, "HTTP 503 Service Unavailable"},
        {Behaviour::BabbleMalformed, false, "collect.x POST failed"},
        {Behaviour::BabbleHuge, false, "collect.x POST failed"},
        {Behaviour::Stall, false, "read timed out after 2.0s"},
        {Behaviour::Silent, false, "timed out after 2.0 s"},
        {Behaviour::Normal, true, "HTTP ERROR"},
    };
    std::size_t lines = 0;
    for (const auto& c : cases) {
        service_.set_behaviour(c.behaviour);
        if (c.vanish) {
            service_.vanish();
        }
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(send_data_to_corvane(CORVANE_KEEPALIVE_RECORD, true));
        }
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // A queue that waited for the misbehaving service would take its 2 s post time-out per record.
        EXPECT_LT(took, 1.5) << "three records took " << took << " s to queue (" << c.shown << ")";
        lines += 3;
        const auto rx = wait_rx(lines);
        for (std::size_t i = lines - 3; i < lines; ++i) {
            EXPECT_EQ(rx[i].style, "error") << rx[i].text;
            EXPECT_NE(rx[i].text.find(c.shown), std::string::npos) << rx[i].text;
        }
    }
    EXPECT_EQ(handled.load(), 0) << "no failed post reaches the command handling";

    // Posts hang on a stalled service: the stop still ends every upload thread at once.
    service_.reappear();
    service_.set_behaviour(Behaviour::Stall);
    const std::size_t posts = service_.posts().size();
    for (std::size_t i = 0; i < CORVANE_WORKER_COUNT; ++i) {
        send_data_to_corvane(CORVANE_KEEPALIVE_RECORD, true);
    }
    ASSERT_TRUE(service_.wait_for_posts(posts + 1, 60.0));
    G_StopAllThreads.set(true);
    EXPECT_TRUE(join_corvane_upload_threads(1.0));
}

TEST_F(ClientTest, TheQueueStaysBoundedWhileTheServiceStalls) {
    VL_SKIP_WITHOUT_TLS_SERVER();
    trust_service();
    service_.set_behaviour(Behaviour::Stall);
    const std::size_t total = CORVANE_SEND_QUEUE_MAX + 500;
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < total; ++i) {
        send_data_to_corvane(append_checksum("@,5123,reply " + std::to_string(i) + ","));
    }
    // The stalled service never answers: an enqueue that waited for it would never return. The
    // bound only keeps a blocked run from hanging the suite; it says nothing about speed.
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(took, 60.0);
    EXPECT_LE(corvane_queue_length(), CORVANE_SEND_QUEUE_MAX);
    EXPECT_GE(corvane_dropped_record_count(), 500u - CORVANE_WORKER_COUNT);
    // A record taken by an upload thread reaches the traffic view a moment after it leaves the
    // queue; once they settle every record is in one of the three places.
    EXPECT_TRUE(test::wait_until([&] {
        return corvane_queue_length() + corvane_dropped_record_count() + get_tx_traffic_watermark() == total;
    })) << corvane_queue_length()
        << " queued, " << corvane_dropped_record_count() << " dropped, " << get_tx_traffic_watermark() << " sent";
}

TEST_F(ClientTest, TheSendGate) {
    const struct {
        bool enabled;
        int ymodem;
        const char* host;
        const char* record;
        bool force;
        bool queued;
    } cases[] = {
        {true, 0, nullptr, "*,5123,1,", false, true},          {false, 0, nullptr, "*,5123,1,", false, false},
        {false, 0, nullptr, "KeepAlive", true, true},          {true, 1, nullptr, " @,5123,OK,1,", false, true},
        {true, 1, nullptr, "*,5123,1,", false, false},         {true, 1, nullptr, "!,5123,ALARMSMS,x,1,", false, false},
        {true, 1, nullptr, "$,5123,1,", true, false},          {true, 1, nullptr, "KeepAlive", true, true},
        {true, 0, "", "@,5123,OK,1,", false, false},           {true, 0, "", "KeepAlive", true, false},
        {true, 0, "bad host:99999", "KeepAlive", true, false}, {true, 0, nullptr, "  ", true, false},
    };
    for (const auto& c : cases) {
        G_CorvaneUploadEnabled.set(c.enabled);
        G_YModemMode.set(c.ymodem);
        G_CORVANE_HOST.set(c.host ? c.host : service_.host());
        EXPECT_EQ(send_data_to_corvane(c.record, c.force), c.queued)
            << c.record << " enabled=" << c.enabled << " ymodem=" << c.ymodem << " host=" << (c.host ? c.host : "set");
    }
}

TEST_F(ClientTest, TheLinkCountsAsLostAfterFiveMinutesWithoutAnAnswer) {
    VL_SKIP_WITHOUT_TLS_SERVER();
    test::ScopedManualClock clock;
    trust_service();
    service_.vanish();
    EXPECT_FALSE(corvane_collect_connection_lost()) << "nothing tried yet";
    send_data_to_corvane(CORVANE_KEEPALIVE_RECORD, true);
    wait_rx(1);
    clock->advance(299.0);
    EXPECT_FALSE(corvane_collect_connection_lost());
    clock->advance(1.0);
    EXPECT_TRUE(corvane_collect_connection_lost());
    G_CorvaneUploadEnabled.set(false);
    EXPECT_FALSE(corvane_collect_connection_lost()) << "not while uploads are off";
    G_CorvaneUploadEnabled.set(true);

    service_.reappear();
    send_data_to_corvane(CORVANE_KEEPALIVE_RECORD, true);
    ASSERT_EQ(wait_rx(2)[1].style, "rx_wits");
    EXPECT_FALSE(corvane_collect_connection_lost());
    clock->advance(300.0);
    EXPECT_TRUE(corvane_collect_connection_lost()) << "300 s after the last answer";
}

TEST_F(ClientTest, KeepAliveEveryFewSecondsUntilTheStop) {
    VL_SKIP_WITHOUT_TLS_SERVER();
    trust_service();
    const ThreadHandle keepalive = start_thread(std::string(CORVANE_KEEPALIVE_THREAD_NAME), corvane_keepalive_loop);
    ASSERT_TRUE(service_.wait_for_posts(2, 60.0));
    for (const auto& post : service_.posts()) {
        EXPECT_EQ(post.key, "KeepAlive");
        EXPECT_EQ(post.serial, "5123");
    }
    G_StopAllThreads.set(true);
    EXPECT_TRUE(keepalive.join_for(1.0));
}

TEST_F(ClientTest, PostsKeepTheirConnectionOnlyForTheAuthoritiesItWasVerifiedWith) {
    VL_SKIP_WITHOUT_TLS_SERVER();
    const QList<QSslCertificate> authority =
        QSslCertificate::fromPath(QString::fromStdString(service_.ca_certificate_path().string()));
    ASSERT_EQ(authority.size(), 1);
    int sent = 0;
    const auto post = [&](bool keep, const QList<QSslCertificate>& trusted) {
        HttpsRequest request;
        request.method = "POST";
        request.host = "127.0.0.1";
        request.port = service_.port();
        request.path = "/Zizuve/collect.x";
        request.body = form_urlencode({{"key", fmt::format("@,5123,post {},0,", ++sent)}, {"SerialNum", "5123"}});
        request.extra_ca = trusted;
        request.keep_alive = keep;
        return https_exchange(request);
    };

    // One TLS connection carries the posts that follow one another.
    const HttpsResponse first = post(true, authority);
    ASSERT_TRUE(first.answered()) << first.error;
    EXPECT_FALSE(first.reused_connection);
    const HttpsResponse second = post(true, authority);
    ASSERT_TRUE(second.answered()) << second.error;
    EXPECT_TRUE(second.reused_connection);
    EXPECT_EQ(service_.connections(), 1U);

    // Without the service's authority nothing verified for it is used: the handshake fails.
    const HttpsResponse untrusted = post(true, {});
    EXPECT_EQ(untrusted.failure, HttpsFailure::Connect);
    EXPECT_FALSE(untrusted.reused_connection);
    EXPECT_NE(QString::fromStdString(untrusted.error).indexOf("certificate", 0, Qt::CaseInsensitive), -1)
        << untrusted.error;

    // The service closes its idle connections: the next post goes whole over a new one, once.
    service_.drop_connections();
    const HttpsResponse after_close = post(true, authority);
    ASSERT_TRUE(after_close.answered()) << after_close.error;
    EXPECT_EQ(service_.connections(), 3U);

    // A request that does not keep its connection gets one of its own, which the service closes;
    // the kept one still waits.
    const HttpsResponse closing = post(false, authority);
    EXPECT_TRUE(closing.answered());
    EXPECT_FALSE(closing.reused_connection);
    EXPECT_TRUE(post(true, authority).reused_connection);
    EXPECT_EQ(service_.connections(), 4U);

    std::vector<std::string> keys;
    for (const auto& p : service_.posts()) {
        keys.push_back(p.key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"@,5123,post 1,0,", "@,5123,post 2,0,", "@,5123,post 4,0,",
                                              "@,5123,post 5,0,", "@,5123,post 6,0,"}));
}

TEST(CorvaneHost, TakesHostOrHostAndPort) {
    const struct {
        const char* text;
        std::optional<std::pair<std::string, int>> expected;
    } cases[] = {
        {"corvane.example", std::pair<std::string, int>{"corvane.example", 443}},
        {" 127.0.0.1:8443 ", std::pair<std::string, int>{"127.0.0.1", 8443}},
        {"[::1]:9000", std::pair<std::string, int>{"::1", 9000}},
        {"", std::nullopt},
        {"host:", std::nullopt},
        {"host:0", std::nullopt},
        {"host:65536", std::nullopt},
        {"host/path", std::nullopt},
        {"http://host", std::nullopt},
        {"two words", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = parse_service_host(c.text);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.text;
        if (got) {
            EXPECT_EQ(got->host, c.expected->first) << c.text;
            EXPECT_EQ(got->port, c.expected->second) << c.text;
        }
    }
}

}  // namespace vl
