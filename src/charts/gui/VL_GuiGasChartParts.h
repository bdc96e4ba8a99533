#pragma once
// What the Gas Chart host is built from: the widget that shows the chart's image (or a text while there is
// none), the throttle that carries a loader's progress to the UI thread, and the one worker that
// converts chart images off the UI thread while data is loading.

#include <QImage>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

namespace vl {

/// Shows one image at its top-left corner on the chart background, or a centred text. UI thread.
class ChartImageView final : public QWidget {
public:
    explicit ChartImageView(QWidget* parent);
    void set_text(const QString& text);
    void set_image(QImage image);
    const QImage& image() const { return image_; }
    const QString& text() const { return text_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
    QString text_;
};

/// `report` from any thread as often as it likes; the UI thread sees at most one update per
/// delay, always the newest percentage.
class ThrottledMainThreadProgress final : public std::enable_shared_from_this<ThrottledMainThreadProgress> {
public:
    ThrottledMainThreadProgress(QPointer<QObject> receiver, std::function<void(double)> apply, int delay_ms = 150);
    void report(double percent);
    /// UI thread: hands the newest stored percentage to the apply function once.
    void flush();

private:
    QPointer<QObject> receiver_;
    std::function<void(double)> apply_;
    int delay_ms_;
    std::atomic<double> latest_{std::numeric_limits<double>::quiet_NaN()};
    std::atomic<bool> pending_{false};
};

/// One thread for the life of the process with a slot for one job: the newest frame replaces one
/// not yet taken. It scales the frame (bilinear) and posts its display and the job's completion.
class LoadPhaseImageWorker {
public:
    static LoadPhaseImageWorker& instance();
    void submit(QPointer<ChartImageView> view, QImage surface, QSize target, std::function<void()> completion);

private:
    struct Job {
        QPointer<ChartImageView> view;
        QImage surface;
        QSize target;
        std::function<void()> completion;
    };
    LoadPhaseImageWorker();
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<Job> job_;
};

}  // namespace vl
