// The Home tab's picture: made off the UI thread at the canvas's size, and made again at the
// newest size when the canvas changes while a picture is being made.
#include "ui/VL_GuiHome.h"

#include "core/runtime/VL_G.h"
#include "ui/kit/VL_KitFixture.h"

#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

namespace vl {
namespace {

class HomePictureTest : public test::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        // A photograph of the size the program ships, so that a picture takes a while to make.
        QImage photo(1600, 1000, QImage::Format_RGB32);
        photo.fill(QColor(200, 120, 40));
        const auto file = dir_ / "DEPENDENT" / "Home.png";
        ASSERT_TRUE(photo.save(QString::fromStdString(file.string())));
        G_HomeImageFile.set(file.string());
    }
    void TearDown() override {
        delete tab;
        QCoreApplication::processEvents();
        G_HomeImageFile.set("");
        KitTest::TearDown();
    }

    HomeTabPanel* open_tab() {
        tab = new QWidget();
        tab->resize(1300, 760);
        HomeTabPanel* panel = build_home_tab(tab);
        tab->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(tab));
        return panel;
    }

    static QSize picture_size(const HomeTabPanel* panel) {
        const QImage& shown = panel->canvas()->background();
        return (QSizeF(shown.size()) / shown.devicePixelRatio()).toSize();
    }

    QWidget* tab = nullptr;
};

TEST_F(HomePictureTest, PictureIsMadeAwayFromTheUiThreadAtTheCanvasSize) {
    HomeTabPanel* panel = open_tab();
    ASSERT_TRUE(
        test::process_events_until([&] { return !panel->redrawing() && !panel->canvas()->background().isNull(); }));
    EXPECT_EQ(picture_size(panel), panel->canvas()->size());

    // While a picture is made the UI thread is free: the redraw returns before it is shown.
    panel->redraw();
    EXPECT_TRUE(panel->redrawing());
    ASSERT_TRUE(test::process_events_until([&] { return !panel->redrawing(); }));
    // Greyed: the three channels are equal.
    const QRgb centre = panel->canvas()->background().pixel(100, 100);
    EXPECT_EQ(qRed(centre), qGreen(centre));
    EXPECT_EQ(qGreen(centre), qBlue(centre));
}

TEST_F(HomePictureTest, CanvasResizedWhilePictureIsMadeEndsAtTheNewestSize) {
    HomeTabPanel* panel = open_tab();
    ASSERT_TRUE(
        test::process_events_until([&] { return !panel->redrawing() && !panel->canvas()->background().isNull(); }));
    panel->redraw();
    ASSERT_TRUE(panel->redrawing());
    tab->resize(900, 600);
    QCoreApplication::processEvents();
    panel->redraw();
    ASSERT_TRUE(test::process_events_until([&] {
        return !panel->redrawing() && picture_size(panel) == panel->canvas()->size();
    })) << "shown "
        << picture_size(panel).width() << "x" << picture_size(panel).height() << ", canvas " << panel->canvas()->width()
        << "x" << panel->canvas()->height();
}

}  // namespace
}  // namespace vl
