// What the Gas Chart host is built from: the widget that shows the chart's image, the throttle that
// carries a loader's progress to the UI thread, and the worker that converts chart images while data
// is loading.

#include "charts/gui/VL_GuiGasChartParts.h"

#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Post.h"
#include "core/runtime/VL_Thread.h"
#include "core/runtime/VL_Utf8.h"
#include "ui/kit/VL_GuiTheme.h"

#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace vl {

// Carries pictures and progress from worker threads to the chart's widget. A frame given to submit
// waits in a single slot until run takes it, scales it without holding the lock and posts it to
// the view, followed by the completion. Progress reports take a similar path: any thread stores a
// percentage, and a delayed flush on the UI thread applies the latest. The view shows either an
// image or a text, since setting one drops the other.
ChartImageView::ChartImageView(QWidget* parent) : QWidget(parent) {
    setObjectName("gas_chart_image");
    setAccessibleName("Gas chart");
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    QFont f(QStringLiteral("Arial"));
    f.setPointSize(12);
    setFont(f);
}

void ChartImageView::set_text(const QString& text) {
    text_ = text;
    image_ = QImage();
    setAccessibleDescription(text);
    update();
}

void ChartImageView::set_image(QImage image) {
    image_ = std::move(image);
    text_.clear();
    update();
}

void ChartImageView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // WA_OpaquePaintEvent tells Qt not to clear the widget, so the whole area must be filled here
    // or old pixels would remain beside a smaller image.
    p.fillRect(rect(), QColor(to_qstring(G_UI_BG_CHART)));
    if (!image_.isNull()) {
        p.drawImage(0, 0, image_);
    } else if (!text_.isEmpty()) {
        p.setPen(QColor(to_qstring(G_UI_FG_PRIMARY)));
        p.drawText(rect(), Qt::AlignCenter, text_);
    }
}

// Delays under 50 ms are raised to 50. The object must be owned by a shared_ptr, as report relies
// on weak_from_this.
ThrottledMainThreadProgress::ThrottledMainThreadProgress(QPointer<QObject> receiver, std::function<void(double)> apply,
                                                         int delay_ms)
    : receiver_(std::move(receiver)), apply_(std::move(apply)), delay_ms_(std::max(50, delay_ms)) {}

void ThrottledMainThreadProgress::report(double percent) {
    // The value is stored before pending_ is tested, so a flush already on its way picks it up:
    // reports of 10, 11 and 12 within one delay give a single update with 12.
    latest_.store(percent);
    if (pending_.exchange(true)) {
        return;
    }
    std::weak_ptr<ThrottledMainThreadProgress> weak = weak_from_this();
    // The timer is started from the UI thread because a loader's thread need not run an event
    // loop. The weak pointers let the throttle go while a flush is still outstanding.
    post_to_ui(receiver_, [weak] {
        if (auto self = weak.lock()) {
            QTimer::singleShot(self->delay_ms_, self->receiver_.data(), [weak] {
                if (auto me = weak.lock()) {
                    me->flush();
                }
            });
        }
    });
}

void ThrottledMainThreadProgress::flush() {
    // Cleared before the value is taken: a report that arrives in between schedules another flush,
    // and no last percentage is lost. That flush may find NaN, the mark for nothing new, and then
    // applies nothing.
    pending_.store(false);
    const double value = latest_.exchange(std::numeric_limits<double>::quiet_NaN());
    if (!std::isnan(value) && apply_) {
        apply_(value);
    }
}

LoadPhaseImageWorker& LoadPhaseImageWorker::instance() {
    // Made once and never destroyed: its thread waits for jobs as long as the process lives.
    static LoadPhaseImageWorker* worker = new LoadPhaseImageWorker();
    return *worker;
}

LoadPhaseImageWorker::LoadPhaseImageWorker() {
    start_thread({}, [this] { run(); });
}

void LoadPhaseImageWorker::submit(QPointer<ChartImageView> view, QImage surface, QSize target,
                                  std::function<void()> completion) {
    {
        std::lock_guard lock(mutex_);
        if (job_) {
            // The newer frame replaces the one not yet converted; what was to follow the older
            // display still follows the newer one, so a reload always finishes.
            auto earlier = std::move(job_->completion);
            auto later = std::move(completion);
            // Completions nest when several frames are replaced in turn: if A, B and C arrive
            // before the thread takes one, only C is converted, and the completions of A, B and C
            // run in that order.
            completion = [earlier = std::move(earlier), later = std::move(later)] {
                if (earlier) {
                    earlier();
                }
                if (later) {
                    later();
                }
            };
        }
        job_ = Job{std::move(view), std::move(surface), target, std::move(completion)};
    }
    wake_.notify_one();
}

void LoadPhaseImageWorker::run() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            // The predicate guards against spurious wake-ups and returns at once if a job was
            // submitted before the wait began.
            wake_.wait(lock, [this] { return job_.has_value(); });
            if (!job_) {
                continue;
            }
            job = std::move(*job_);
            // Moving the job out leaves the optional engaged, so without the reset the thread
            // would take an emptied job again.
            job_.reset();
        }
        QImage shown;
        logged("Gas chart image conversion failed", [&] {
            const double dpr = job.surface.devicePixelRatio();
            // The target is in logical units and the image in device pixels: a width of 801 at a
            // ratio of 1.25 is 1001.25 and rounds up to 1002, so that no edge is left bare.
            const QSize pixels(static_cast<int>(std::ceil(job.target.width() * dpr)),
                               static_cast<int>(std::ceil(job.target.height() * dpr)));
            shown = job.surface.size() == pixels
                        ? job.surface
                        : job.surface.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            shown.setDevicePixelRatio(dpr);
        });
        post_to_ui(QPointer<QObject>(job.view.data()),
                   [view = job.view, shown = std::move(shown), completion = std::move(job.completion)]() mutable {
                       if (view && !shown.isNull()) {
                           logged("Gas chart image display failed", [&] { view->set_image(std::move(shown)); });
                       }
                       // Runs even when the conversion or display failed, because a reload may be
                       // waiting for it to finish.
                       if (completion) {
                           completion();
                       }
                   });
    }
}

}  // namespace vl
