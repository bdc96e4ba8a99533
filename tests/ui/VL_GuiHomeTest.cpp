// The Home tab: which picture a start chooses, how it is scaled, greyed and darkened, the two
// watched files, and the form's SAVE INFO and RESET INFO.
#include "ui/VL_GuiHome.h"

#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Paths.h"
#include "core/store/VL_Database.h"
#include "core/store/VL_InfoBlockStore.h"
#include "ui/VL_HomePics.h"
#include "ui/kit/VL_KitFixture.h"

#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

namespace vl {
namespace {

// The stream is a temporary, so the file is flushed and closed when the statement ends and a
// reader on the next line sees all of it. An existing file is replaced, and binary mode keeps a
// "\r\n" in the text byte for byte.
void write_text(const std::filesystem::path& file, std::string_view text) {
    std::ofstream(file, std::ios::binary) << text;
}

// The image format follows from the file's extension. The ASSERT leaves this helper alone when
// saving fails; the calling test is marked failed but runs on.
void write_picture(const std::filesystem::path& file, QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(QString::fromStdString(file.string())));
}

TEST(HomePictureRules, TheCoverSizeFillsTheCanvasAndTheFontsFollowItsWidth) {
    // The larger of the two side ratios is the scale, so no part of the canvas stays bare:
    // 600/1000 = 0.6 and 600/500 = 1.2 give 1.2, hence 1200 x 600. In the next case 800/400 = 2
    // beats 300/300 = 1.
    EXPECT_EQ(home_cover_size({1000, 500}, {600, 600}), QSize(1200, 600));
    EXPECT_EQ(home_cover_size({400, 300}, {800, 300}), QSize(800, 600));
    // 3 x 2.5 = 7.5 rounds to the even 8; 5 x 2.5 = 12.5 to 12.
    EXPECT_EQ(home_cover_size({3, 5}, {5, 1}), QSize(5, 8));
    // The height decides here: 5/3 is larger than 1/5, so the width is 5 x 5/3 = 8.33, rounded to
    // 8, and the height is 5.
    EXPECT_EQ(home_cover_size({5, 3}, {1, 5}), QSize(8, 5));
    // A source without a width has no ratio to scale by and comes back at its own size.
    EXPECT_EQ(home_cover_size({0, 10}, {600, 600}), QSize(0, 10));

    // The 100 and 2000 rows hold the limits: overlay text stays between 9 and 15 points and
    // support text between 8 and 12, with 660 already at the upper end. The 550 row lies between
    // them.
    const struct {
        int width, overlay, support;
    } widths[]{{100, 9, 8}, {420, 10, 8}, {660, 15, 12}, {2000, 15, 12}, {550, 13, 10}};
    for (const auto& w : widths) {
        EXPECT_EQ(home_overlay_points(w.width), w.overlay) << w.width;
        EXPECT_EQ(home_support_points(w.width), w.support) << w.width;
    }
}

// The blend is the share of black mixed over the greyed picture: 0 leaves the grey, 1 gives black,
// and 0.5 halves 76 to 38. A value beyond the range, such as 7.0, counts as 1.
TEST(HomePictureRules, TheBlendDarkensTheGreyPicture) {
    QImage red(10, 10, QImage::Format_RGB32);
    red.fill(QColor(255, 0, 0));
    // 0.299 x 255 is a grey of 76.
    EXPECT_EQ(render_home_background(red, {10, 10}, 0.0).pixelColor(5, 5), QColor(76, 76, 76));
    EXPECT_EQ(render_home_background(red, {10, 10}, 1.0).pixelColor(5, 5), QColor(0, 0, 0));
    EXPECT_EQ(render_home_background(red, {10, 10}, 0.5).pixelColor(5, 5), QColor(38, 38, 38));
    EXPECT_EQ(render_home_background(red, {10, 10}, 7.0).pixelColor(5, 5), QColor(0, 0, 0));

    // Covered, then cut to the canvas around the middle: the source's black band from x 400 to
    // 600 is drawn from 180 to 420 of the 600 shown.
    QImage band(1000, 500, QImage::Format_RGB32);
    band.fill(Qt::white);
    for (int y = 0; y < 500; ++y) {
        for (int x = 400; x < 600; ++x) {
            band.setPixelColor(x, y, Qt::black);
        }
    }
    // The scale is 600/500 = 1.2, so the picture is 1200 wide and loses 300 on each side: 400 x
    // 1.2 - 300 = 180 and 600 x 1.2 - 300 = 420.
    const QImage shown = render_home_background(band, {600, 600}, 0.0);
    EXPECT_EQ(shown.size(), QSize(600, 600));
    EXPECT_EQ(shown.pixelColor(300, 300), QColor(0, 0, 0));
    // Both white samples lie 30 pixels outside the band, one on each side, so they are clear of
    // blurred edges and would show a cut that is not centred.
    EXPECT_EQ(shown.pixelColor(150, 300), QColor(255, 255, 255));
    EXPECT_EQ(shown.pixelColor(450, 300), QColor(255, 255, 255));
}

class HomeFilesTest : public test::KitTest {};

TEST_F(HomeFilesTest, TheFadeBlendIsTheFirstLineOfItsKeyClampedOrTheGlobal) {
    const std::filesystem::path param = dir_ / "param.txt";
    EXPECT_DOUBLE_EQ(read_fade_blend_from_param(param, 0.4), 0.4);  // no file
    // The first line whose key matches in full decides, even when its value is unusable: "x"
    // yields the fallback 0.4 although 0.2 follows, and 0.1 wins over the later 0.9.
    // G_HOME_IMAGE_FADE_BLENDING merely begins with the key and is passed over.
    const struct {
        const char* text;
        double blend;
    } cases[]{
        {"G_HOME_IMAGE_FADE_BLEND 0.3\n", 0.3},
        {"  G_HOME_IMAGE_FADE_BLEND   0.8  \r\n", 0.8},
        {"G_HOME_IMAGE_FADE_BLEND 1.7\n", 1.0},
        {"G_HOME_IMAGE_FADE_BLEND -2\n", 0.0},
        {"G_HOME_IMAGE_FADE_BLEND x\nG_HOME_IMAGE_FADE_BLEND 0.2\n", 0.4},
        {"G_HOME_IMAGE_FADE_BLENDING 0.2\n", 0.4},
        {"G_Other 1\nG_HOME_IMAGE_FADE_BLEND 0.1\nG_HOME_IMAGE_FADE_BLEND 0.9\n", 0.1},
    };
    for (const auto& c : cases) {
        write_text(param, c.text);
        EXPECT_DOUBLE_EQ(read_fade_blend_from_param(param, 0.4), c.blend) << c.text;
    }
}

TEST_F(HomeFilesTest, OnlyPictureFilesAreOfferedAndHomeJpgStandsInForAnEmptyFolder) {
    const std::filesystem::path pics = ensure_home_pics_dir();
    write_picture(pics / "a.JPG", {4, 4}, Qt::red);
    write_text(pics / "b.txt", "not a picture");
    // A folder named like a picture must not be offered, and the upper-case extension of a.JPG
    // must not keep that file out.
    std::filesystem::create_directories(pics / "c.png");
    EXPECT_EQ(list_home_picture_paths(pics), std::vector<std::filesystem::path>{pics / "a.JPG"});
    // With one candidate the random choice has a single possible outcome, which lets the test name
    // it.
    EXPECT_EQ(select_random_home_picture_at_boot(), (pics / "a.JPG").string());

    std::filesystem::remove(pics / "a.JPG");
    // b.txt and the folder c.png are still present, yet neither is a candidate, so this counts as
    // an empty folder. Home.jpg does not exist yet, which leaves no path at all.
    EXPECT_EQ(select_random_home_picture_at_boot(), "");
    EXPECT_EQ(G_HomeImageFile.get(), "");
    write_picture(get_dependent_dir() / "Home.jpg", {4, 4}, Qt::red);
    EXPECT_EQ(select_random_home_picture_at_boot(), (get_dependent_dir() / "Home.jpg").string());
}

// Runs the tab against a real database file. The info block cache is shared by the whole process,
// so it is dropped before and after each test; otherwise values read from one test's database
// could answer for the next.
class HomeTabTest : public test::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        ensure_db_dir();
        ASSERT_TRUE(ensure_database(get_database_path()));
        invalidate_info_block_cache();
    }
    void TearDown() override {
        // The panel goes first and its queued events are run off while the directories and globals
        // of the base fixture still exist.
        delete window.data();
        QCoreApplication::processEvents();
        invalidate_info_block_cache();
        KitTest::TearDown();
    }

    // Shows the tab and returns once home_NullValue has text, the sign that the form has been
    // filled; a test that typed earlier could have its text overwritten. Set G_HomeImageFile
    // before calling. The checks are EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    HomeTabPanel* open_tab() {
        window = new QWidget();
        window->resize(1200, 700);
        HomeTabPanel* panel = build_home_tab(window);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        EXPECT_TRUE(test::process_events_until([&] { return !entry("home_NullValue")->text().isEmpty(); }));
        return panel;
    }
    // Widgets are found by object name, and findChild gives null for an unknown one, so renaming a
    // field in the panel breaks the tests that use it.
    QLineEdit* entry(const char* name) const { return window->findChild<QLineEdit*>(name); }
    QPushButton* button(const char* name) const { return window->findChild<QPushButton*>(name); }

    QPointer<QWidget> window;
};

TEST_F(HomeTabTest, WithoutAPictureThePlaceholderSaysWhereToPutOne) {
    G_HomeImageFile.set("");
    HomeTabPanel* panel = open_tab();
    EXPECT_EQ(panel->canvas()->placeholder_text(), "Home image not found.\nAdd pictures to DEPENDENT/HOMEPICS");
    EXPECT_TRUE(panel->canvas()->background().isNull());
}

TEST_F(HomeTabTest, TheOverlayFileAndAHandEditedBlendAreTakenAtTheNextPoll) {
    const std::filesystem::path picture = dir_ / "pic.png";
    write_picture(picture, {200, 100}, Qt::white);
    G_HomeImageFile.set(picture.string());
    HomeTabPanel* panel = open_tab();
    ASSERT_TRUE(test::process_events_until([&] { return !panel->canvas()->background().isNull(); }));
    // Nothing has changed since the tab was built. This makes sure that a true from the polls
    // below comes from the edit just before them.
    EXPECT_FALSE(panel->poll_watched_files());

    // The picture is made on a worker: each change shows once that redraw has finished.
    write_text(get_home_overlay_text_file_path(), "  Rig 7: H2S drill at 14:00 \n");
    EXPECT_TRUE(panel->poll_watched_files());
    // The blanks around the text and the line end are trimmed before it is shown.
    EXPECT_TRUE(
        test::process_events_until([&] { return panel->canvas()->overlay_text() == "Rig 7: H2S drill at 14:00"; }));
    // Removing the file counts as a change too, and the overlay goes with it.
    std::filesystem::remove(get_home_overlay_text_file_path());
    EXPECT_TRUE(panel->poll_watched_files());
    EXPECT_TRUE(test::process_events_until([&] { return panel->canvas()->overlay_text().isEmpty(); }));

    write_text(get_param_file_path(), "G_HOME_IMAGE_FADE_BLEND 1\n");
    EXPECT_TRUE(panel->poll_watched_files());
    // The poll itself puts the new blend into the global; the picture follows with the redraw.
    EXPECT_DOUBLE_EQ(G_HOME_IMAGE_FADE_BLEND.get(), 1.0);
    panel->redraw();
    // At a blend of 1 even a white picture is drawn black. The pixel is read only when no redraw
    // is running, so a picture still being made is not judged.
    EXPECT_TRUE(test::process_events_until(
        [&] { return !panel->redrawing() && panel->canvas()->background().pixelColor(5, 5) == QColor(0, 0, 0); }));
}

TEST_F(HomeTabTest, ResetShowsTheTemplateWithoutSavingAndAFailedSaveKeepsTheForm) {
    open_tab();
    entry("home_CompanyName")->setText("Northern Drilling");
    QTest::mouseClick(button("home_save_info"), Qt::LeftButton);
    // Without dropping the cache the load could be answered from memory, and the check would not
    // show that the save reached the database.
    invalidate_info_block_cache();
    EXPECT_EQ(load_active_info_block().value().CompanyName, "Northern Drilling");

    // Reset fills the fields from the template and leaves the store alone, so the earlier company
    // name is still there when read afresh.
    QTest::mouseClick(button("home_reset_info"), Qt::LeftButton);
    EXPECT_EQ(entry("home_CompanyName")->text().toStdString(), template_info_block_values().CompanyName);
    invalidate_info_block_cache();
    EXPECT_EQ(load_active_info_block().value().CompanyName, "Northern Drilling");

    // A job that cannot be written: the box, and the operator's text stays for a later try.
    entry("home_CompanyName")->setText("Southern Drilling");
    // A directory in the database's place cannot be opened as a file, which makes the save fail.
    std::filesystem::remove(get_database_path());
    std::filesystem::create_directories(get_database_path());
    invalidate_info_block_cache();
    test::ScriptedDialogs dialogs;
    // The box is shown within the click, so its answer has to be queued beforehand.
    dialogs.answer_yes();
    QTest::mouseClick(button("home_save_info"), Qt::LeftButton);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].request.kind, DialogKind::Error);
    EXPECT_EQ(dialogs.shown()[0].request.title, "Save failed");
    EXPECT_EQ(dialogs.shown()[0].request.text,
              "Could not save well information to the database.\r\nSee vesperline.log for details.");
    EXPECT_EQ(entry("home_CompanyName")->text(), "Southern Drilling");
}

}  // namespace
}  // namespace vl
