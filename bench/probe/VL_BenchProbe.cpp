// The measuring probe of the start-up and idle benchmark, built into `VesperlineBenchProbe`: the
// program's own entry point and libraries with this one start-up function added. The shipped
// executable has none of it. The probe does nothing unless the environment names its report file:
//
//   VL_PROBE_OUT     report file, one event a line (see `Report`)
//   VL_PROBE_TABS    "SETTLE,WINDOW" in seconds: once the first packet has been stored after the
//                    window was presented, select each tab in turn, watch the UI thread for SETTLE
//                    seconds, then read the process CPU time over WINDOW seconds with nothing of
//                    the probe running
//   VL_PROBE_LINGER  without VL_PROBE_TABS: seconds of watching after presentation (default 3)
//
// Stalls are seen by a 5 ms heartbeat timer on the UI thread: the longest gap between two of its
// ticks is the longest time the event loop could not answer the operator.
#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Numbers.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTabWidget>
#include <QTimer>
#include <QWidget>

#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace vl {

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

/// User plus system CPU time of this process, in seconds, as /proc/PID/stat gives it.
double process_cpu_seconds() {
    std::ifstream in("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) {
        return 0.0;
    }
    // After the command's closing parenthesis: state is field 3, utime 14 and stime 15.
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long long utime = 0;
    long long stime = 0;
    for (int n = 3; n <= 15 && fields >> field; ++n) {
        if (n == 14) {
            utime = std::stoll(field);
        } else if (n == 15) {
            stime = std::stoll(field);
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

/// The report file: every line flushed at once, so the benchmark can follow it while we run.
class Report {
public:
    explicit Report(const char* path) : file_(std::fopen(path, "a")) {}
    ~Report() {
        if (file_ != nullptr) {
            std::fclose(file_);
        }
    }
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;

    void line(const std::string& text) {
        if (file_ != nullptr) {
            std::fputs(text.c_str(), file_);
            std::fputc('\n', file_);
            std::fflush(file_);
        }
    }

private:
    std::FILE* file_;
};

class Probe final : public QObject {
public:
    Probe(const char* out, double settle, double window, double linger)
        : report_(out), settle_(settle), window_(window), linger_(linger), app_ns_(now_ns()) {
        report_.line(fmt::format("app {}", app_ns_));
        heartbeat_.setTimerType(Qt::PreciseTimer);
        heartbeat_.setInterval(5);
        connect(&heartbeat_, &QTimer::timeout, this, [this] { beat(); });
        start_watching();
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (presented_ || !watched->isWidgetType() || watched->objectName() != "main_window") {
            return false;
        }
        if (event->type() == QEvent::Show && !shown_) {
            shown_ = true;
            window_widget_ = static_cast<QWidget*>(watched);
            report_.line(fmt::format("shown {}", now_ns()));
        } else if (event->type() == QEvent::Paint && shown_ && !paint_seen_) {
            // Presented once the first frame has been drawn: the paint that starts now, then the loop.
            paint_seen_ = true;
            QTimer::singleShot(0, this, [this] { on_presented(); });
        }
        return false;
    }

private:
    void start_watching() {
        last_beat_ = now_ns();
        heartbeat_.start();
    }

    void stop_watching() {
        if (heartbeat_.isActive()) {
            beat();
            heartbeat_.stop();
        }
    }

    void beat() {
        const std::int64_t now = now_ns();
        const double gap_ms = static_cast<double>(now - last_beat_) / 1e6;
        if (gap_ms >= 50.0) {
            report_.line(fmt::format("stall {} {} {} {}", presented_ ? "after" : "before",
                                     format_fixed(static_cast<double>(last_beat_ - app_ns_) / 1e6, 1),
                                     format_fixed(gap_ms, 1), tab_label_));
        }
        double& longest = presented_ ? longest_after_ms_ : longest_before_ms_;
        longest = std::max(longest, gap_ms);
        last_beat_ = now;
    }

    void on_presented() {
        beat();
        presented_ = true;
        report_.line(fmt::format("presented {}", now_ns()));
        report_.line(fmt::format("longest before {}", format_fixed(longest_before_ms_, 1)));
        if (window_ <= 0.0) {
            QTimer::singleShot(static_cast<int>(linger_ * 1000.0), this, [this] { finish(); });
            return;
        }
        packets_at_start_ = G_LastVesperlinePacketNumber.get();
        wait_for_packet(0);
    }

    /// Waits (polling every 250 ms, at most 120 s) for a packet stored after presentation.
    void wait_for_packet(int polls) {
        const bool stored = G_LastVesperlinePacketNumber.get() != packets_at_start_;
        if (stored || polls >= 480) {
            // Without a packet the tabs are still measured, and the report says so.
            report_.line(fmt::format("{} {} {}", stored ? "connected" : "unconnected", now_ns(),
                                     G_LastVesperlinePacketNumber.get()));
            notebook_ = window_widget_ ? window_widget_->findChild<QTabWidget*>("main_notebook") : nullptr;
            select_tab(0);
            return;
        }
        QTimer::singleShot(250, this, [this, polls] { wait_for_packet(polls + 1); });
    }

    void select_tab(int index) {
        if (notebook_ == nullptr || index >= notebook_->count()) {
            finish();
            return;
        }
        tab_label_ = notebook_->tabText(index).replace(' ', '_').toStdString();
        start_watching();
        notebook_->setCurrentIndex(index);
        QTimer::singleShot(static_cast<int>(settle_ * 1000.0), this, [this, index] {
            stop_watching();
            const std::int64_t begin = now_ns();
            const double cpu = process_cpu_seconds();
            const std::int64_t packets = G_LastVesperlinePacketNumber.get();
            QTimer::singleShot(static_cast<int>(window_ * 1000.0), this, [this, index, begin, cpu, packets] {
                const double seconds = static_cast<double>(now_ns() - begin) / 1e9;
                report_.line(fmt::format("cpu {} {} {} {} {}", index, tab_label_, format_fixed(seconds, 3),
                                         format_fixed(process_cpu_seconds() - cpu, 3),
                                         G_LastVesperlinePacketNumber.get() - packets));
                select_tab(index + 1);
            });
        });
    }

    void finish() {
        stop_watching();
        report_.line(fmt::format("longest after {}", format_fixed(longest_after_ms_, 1)));
        report_.line("done");
    }

    Report report_;
    double settle_;
    double window_;
    double linger_;
    std::int64_t app_ns_;
    QTimer heartbeat_;
    std::int64_t last_beat_ = 0;
    double longest_before_ms_ = 0.0;
    double longest_after_ms_ = 0.0;
    bool shown_ = false;
    bool paint_seen_ = false;
    bool presented_ = false;
    QPointer<QWidget> window_widget_;
    QPointer<QTabWidget> notebook_;
    std::string tab_label_ = "-";
    std::int64_t packets_at_start_ = 0;
};

void install_probe() {
    const char* out = std::getenv("VL_PROBE_OUT");
    if (out == nullptr || *out == '\0') {
        return;
    }
    double settle = 0.0;
    double window = 0.0;
    if (const char* tabs = std::getenv("VL_PROBE_TABS")) {
        const std::string text(tabs);
        const auto comma = text.find(',');
        if (comma != std::string::npos) {
            settle = parse_double(text.substr(0, comma)).value_or(0.0);
            window = parse_double(text.substr(comma + 1)).value_or(0.0);
        }
    }
    const char* linger_text = std::getenv("VL_PROBE_LINGER");
    const double linger = linger_text != nullptr ? parse_double(linger_text).value_or(3.0) : 3.0;
    // Owned by the application object, so it lives exactly as long as the event loop.
    auto* probe = new Probe(out, settle, window, linger);
    probe->setParent(QCoreApplication::instance());
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(install_probe)

}  // namespace vl
