#pragma once
// The Lag Chart tab built into a notebook of a window of its own (the tab at its place, index 3),
// over a small job made in the test, with every dialog answered by the test.

#include "lag/VL_LagFixture.h"
#include "lag/gui/VL_GuiLag.h"
#include "lag/gui/VL_GuiLagChart.h"
#include "lag/gui/VL_GuiLagControls.h"
#include "support/VL_WaitUntil.h"
#include "ui/kit/VL_GuiDialogs.h"
#include "ui/kit/VL_GuiParam.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <cmath>
#include <memory>
#include <source_location>
#include <vector>

namespace vl::test {

/// `n` drilling rows one foot apart from 1001 ft, bit on bottom, 100 SPM (10 strokes a packet,
/// one every 6 s), every 50th row a gas peak; both lag depths 100 ft above the hole.
inline std::vector<StarPacketRow> lag_tab_job(int n, double first_ft = 1001.0) {
    std::vector<StarPacketRow> rows;
    for (int k = 1; k <= n; ++k) {
        const double drill = first_ft + (k - 1);
        StarPacketRow r = job_row(k, drill, drill, 100.0, 10.0 * (k - 1), 1);
        r.GasUnits = 40.0 + 15.0 * std::sin(k / 7.0) + (k % 50 == 0 ? 160.0 : 0.0);
        r.ROP_Min_Ft = 1.0 + 0.6 * std::cos(k / 5.0);
        r.TimeLagDepth = drill - 100.0;
        r.StrokeLagDepth = drill - 100.0;
        rows.push_back(r);
    }
    return rows;
}

class LagTabTest : public LagJobTest {
protected:
    void SetUp() override {
        LagJobTest::SetUp();
        reset_gui_param_state();
        reset_lag_controls();
        set_dialog_presenter([this](const DialogRequest& request) {
            asked.push_back(request);
            return DialogAnswer{};
        });
    }

    void TearDown() override {
        EXPECT_TRUE(test::process_events_until([] { return !lag_recalc_in_progress(); }));
        window.reset();
        QCoreApplication::processEvents();
        reset_lag_controls();
        set_dialog_presenter({});
        reset_gui_param_state();
        LagJobTest::TearDown();
    }

    /// Builds the tab, shows it and waits for its first frame.
    LagChartEmbed& build(int width = 1380, int height = 800) {
        window = std::make_unique<QWidget>();
        window->resize(width, height);
        ensure_gui_variables(window.get());
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        notebook = new QTabWidget(window.get());
        layout->addWidget(notebook);
        for (const char* name : {"Home", "Files LAS", "Instrument"}) {
            notebook->addTab(new QWidget(notebook), name);
        }
        auto* page = new QWidget(notebook);
        notebook->addTab(page, "Lag Chart");
        notebook->setCurrentIndex(LAG_TAB_INDEX);
        build_lag_chart_tab(page, notebook);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        host = G_LagChartEmbed.load();
        EXPECT_NE(host, nullptr);
        wait_settled();
        return *host;
    }

    /// No load runs or is owed, at least `frames` more frames have been drawn, and the last one
    /// shows the chart as it now is.
    void wait_settled(int frames = 1, std::source_location where = std::source_location::current()) {
        const int start = host->frames_drawn();
        EXPECT_TRUE(test::process_events_until([&] {
            return !host->loading() && !host->load_pending() && host->frames_drawn() >= start + frames &&
                   !host->frame_owed();
        })) << "called at line "
            << where.line() << ": loading " << host->loading() << ", load pending " << host->load_pending()
            << ", frames " << host->frames_drawn() - start << " of " << frames << ", frame owed " << host->frame_owed();
    }

    QLabel* image() const { return host->image_label(); }

    /// A real double click: press and release, then the second press as the system sends it.
    void double_click(int x, int y) {
        QTest::mouseClick(image(), Qt::LeftButton, {}, QPoint(x, y));
        QTest::mouseDClick(image(), Qt::LeftButton, {}, QPoint(x, y));
        QTest::mouseRelease(image(), Qt::LeftButton, {}, QPoint(x, y));
        wait_settled();
    }

    /// The pointer moved over the chart, no button held.
    void hover(int x, int y) {
        QMouseEvent move(QEvent::MouseMove, QPointF(x, y), image()->mapToGlobal(QPointF(x, y)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(image(), &move);
    }

    void click(int x, int y) {
        QTest::mouseClick(image(), Qt::LeftButton, {}, QPoint(x, y));
        wait_settled();
    }

    void press_button(LagButton button) {
        const auto& r = host->chart().button_rects[static_cast<std::size_t>(button)];
        ASSERT_TRUE(r);
        click(r->x + r->w / 2, r->y + r->h / 2);
    }

    /// The point where the last frame drew `row` on a trace; none when it was not drawn.
    static std::optional<TracePoint> drawn(const std::vector<TracePoint>& points, std::int64_t row) {
        for (const TracePoint& p : points) {
            if (p.row == row) {
                return p;
            }
        }
        return std::nullopt;
    }

    std::vector<DialogRequest> asked;
    std::unique_ptr<QWidget> window;
    QTabWidget* notebook = nullptr;
    LagChartEmbed* host = nullptr;
};

}  // namespace vl::test
