// The WITS tab: the incoming list with its record groups and stripes, the age and rate its tick
// shows, the backfill's answers, the connection help and the description file.
#include "ui/VL_GuiWits.h"

#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Paths.h"
#include "core/store/VL_Database.h"
#include "core/store/VL_Sqlite.h"
#include "core/wits/VL_WitsDisplay.h"
#include "ui/kit/VL_Banks.h"
#include "ui/kit/VL_GuiTheme.h"
#include "ui/kit/VL_KitFixture.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>

namespace vl {
namespace {

std::string describe(std::string_view code) {
    return "D" + std::string(code);
}

TEST(WitsListLinesTest, GroupsBreakOnANewRecordAndStripesAlternateOverEveryLine) {
    const std::string header = "\t\t\t\t\t\t\n";
    struct Case {
        std::vector<std::string> tokens;
        std::vector<WitsListLine> lines;
    };
    const std::vector<Case> cases{
        {{}, {{header, 0}, {header, 0}, {header, 0}, {"[Waiting for ^ WITS packets…]\n", 0}}},
        // The first group counts as 01: no break before 0108, one before 0713, and the break
        // line takes its stripe like any other line.
        {{"01085012.5", "01103", "07131.25"},
         {{header, 0},
          {header, 0},
          {header, 0},
          {" 0108  5012.5 \t\t\tD0108\n", 1},
          {" 0110  3 \t\t\tD0110\n", 2},
          {header, 1},
          {" 0713  1.25 \t\t\tD0713\n", 2}}},
        // A line that opens with another record breaks before its first channel.
        {{"0824100"}, {{header, 0}, {header, 0}, {header, 0}, {header, 1}, {" 0824  100 \t\t\tD0824\n", 2}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wits_list_lines(c.tokens, describe), c.lines) << c.tokens.size() << " token(s)";
    }
}

class WitsTabTest : public test::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        G_WITSDisplay.set({});
        ensure_db_dir();
        ASSERT_TRUE(ensure_database(get_database_path()));
        root = new QWidget();
        root->resize(1200, 700);
        root->setStyleSheet(dark_style_sheet());  // the program's, which decides what paints itself
        tab = build_wits_tab(root);
        root->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(root));
    }
    void TearDown() override {
        delete root.data();
        QCoreApplication::processEvents();
        G_WITSDisplay.set({});
        KitTest::TearDown();
    }

    QString label(const char* name) const { return root->findChild<QLabel*>(name)->text(); }
    QPushButton* button(const char* name) const { return root->findChild<QPushButton*>(name); }
    QLineEdit* entry(const char* name) const { return root->findChild<QLineEdit*>(name); }

    QPointer<QWidget> root;
    WitsTab* tab = nullptr;
};

TEST_F(WitsTabTest, TheTickAgesTheNewestLineAndEveryLineRedrawsTheList) {
    // The first tick ran when the tab was built.
    EXPECT_EQ(label("wits_age"), "Incoming WITS Age: 0.1");
    EXPECT_TRUE(tab->incoming_view()->toPlainText().contains("[Waiting for ^ WITS packets…]"));

    ingest_witsdata("01085012.5,07131.5");
    notify_wits_packet();
    tab->tick();
    EXPECT_EQ(label("wits_age"), "Incoming WITS Age: 0.1");
    EXPECT_EQ(label("wits_rate"), "Packets Per Min: 0.0");
    EXPECT_TRUE(tab->incoming_view()->toPlainText().contains(" 0108  5012.5 "));
    for (int i = 0; i < 9; ++i) {
        tab->tick();
    }
    EXPECT_EQ(label("wits_age"), "Incoming WITS Age: 1.0");
    EXPECT_EQ(label("wits_rate"), "Packets Per Min: 60.0");

    // The same channels again still redraw, since the line is new.
    tab->incoming_view()->clear();
    ingest_witsdata("01085012.5,07131.5");
    notify_wits_packet();
    tab->tick();
    EXPECT_TRUE(tab->incoming_view()->toPlainText().contains(" 0713  1.5 "));
}

/// Counts the paint events of every widget it watches.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* root) {
        for (QWidget* w : root->findChildren<QWidget*>()) {
            w->installEventFilter(this);
        }
    }
    std::map<QWidget*, int> painted;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++painted[static_cast<QWidget*>(watched)];
        }
        return false;
    }
};

TEST_F(WitsTabTest, BetweenLinesTheTickRepaintsOnlyTheAgeAndRate) {
    // Six seconds between two lines, as the unit sends them: the age runs to 6.0 and the rate falls
    // from 300.0 to 10.0, changing its length on the way. The first round widens the labels. The
    // tab's own timer is stopped, so a slow run handling events cannot slip in a tick of its own.
    tab->findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly)->stop();
    const auto six_seconds_after_a_line = [this] {
        ingest_witsdata("01085012.5,07131.5");
        notify_wits_packet();
        tab->tick();
        QCoreApplication::processEvents();
        PaintCounter counter(root);
        for (int i = 0; i < 59; ++i) {
            tab->tick();
            QCoreApplication::processEvents();
        }
        return counter.painted;
    };
    six_seconds_after_a_line();
    const std::map<QWidget*, int> painted = six_seconds_after_a_line();
    EXPECT_EQ(label("wits_age"), "Incoming WITS Age: 6.0");
    EXPECT_EQ(label("wits_rate"), "Packets Per Min: 10.0");
    for (const auto& [widget, count] : painted) {
        EXPECT_TRUE(widget->objectName() == "wits_age" || widget->objectName() == "wits_rate")
            << widget->metaObject()->className() << " " << widget->objectName().toStdString() << " painted " << count
            << " times";
    }
    EXPECT_GT(painted.size(), 0u);
    // Wider than "10.0" now, the rate label shows its own background beyond the text, not what an
    // earlier, longer text left there.
    const QImage rate = root->findChild<QLabel*>("wits_rate")->grab().toImage();
    for (int y = 0; y < rate.height(); ++y) {
        EXPECT_EQ(rate.pixelColor(rate.width() - 2, y), QColor("whitesmoke")) << "row " << y;
    }
}

TEST_F(WitsTabTest, TheDescriptionsOfChannelsWithShortAndLongValuesLineUp) {
    ingest_witsdata("01085012.5,01103,0715141.88");
    notify_wits_packet();
    tab->tick();
    QPlainTextEdit* view = tab->incoming_view();
    std::vector<int> columns;
    for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next()) {
        const int tabs = static_cast<int>(block.text().lastIndexOf(QLatin1Char('\t')));
        if (block.text().startsWith(QLatin1Char(' ')) && tabs > 0) {
            QTextCursor at(block);
            at.setPosition(block.position() + tabs + 1);
            columns.push_back(view->cursorRect(at).x());
        }
    }
    ASSERT_EQ(columns.size(), 3u) << view->toPlainText().toStdString();
    EXPECT_EQ(columns[0], columns[1]);
    EXPECT_EQ(columns[0], columns[2]);
}

TEST_F(WitsTabTest, BackfillReportsTheRowsItUpdated) {
    test::ScriptedDialogs dialogs;
    // With no stored WITS line the job has nothing to update.
    entry("wits_a_code")->setText("0108");
    dialogs.answer_yes();
    QTest::mouseClick(button("wits_backfill"), Qt::LeftButton);
    ASSERT_TRUE(test::process_events_until([&] { return dialogs.shown().size() == 1; }));
    EXPECT_EQ(dialogs.shown()[0].request.text, "No VLWits rows with witsdata were found in the active database.");
    EXPECT_TRUE(button("wits_backfill")->isEnabled());

    for (const char* line : {"01085012.5,07131.5", "01085013"}) {
        ASSERT_TRUE(insert_vl_packet(get_database_path(), StarPacketRow{}));  // a WITS row sits under its packet
        WitsPacketRow row;
        row.witsdata = line;
        ASSERT_TRUE(insert_vl_wits(get_database_path(), row));
    }
    dialogs.answer_yes();
    QTest::mouseClick(button("wits_backfill"), Qt::LeftButton);
    EXPECT_FALSE(button("wits_backfill")->isEnabled());
    ASSERT_TRUE(test::process_events_until([&] { return dialogs.shown().size() == 2; }));
    EXPECT_EQ(dialogs.shown()[1].request.title, "BACKFILL WITS DATA");
    EXPECT_EQ(dialogs.shown()[1].request.text,
              "Updated WITSA–F on 2 of 2 VLWits row(s) using the current WITS A–F channel numbers.");
    EXPECT_TRUE(button("wits_backfill")->isEnabled());
}

TEST_F(WitsTabTest, BackfillTakesTheBuiltInCodesForBlankEntriesAndAsksOnlyWhenNoneIsAChannel) {
    ensure_las_variables();  // the LAS panel's codes follow the tab's entries, as in the program
    ASSERT_TRUE(insert_vl_packet(get_database_path(), StarPacketRow{}));
    WitsPacketRow row;
    row.witsdata = "08217.5,08249,00003";
    ASSERT_TRUE(insert_vl_wits(get_database_path(), row));
    const auto set_codes = [this](const char* code) {
        for (const char letter : {'a', 'b', 'c', 'd', 'e', 'f'}) {
            entry(fmt::format("wits_{}_code", letter).c_str())->setText(code);
        }
    };
    test::ScriptedDialogs dialogs;

    // Every code blank: A and B are gamma depth and gamma (0821, 0824), C to F channel 0000.
    set_codes(" ");
    dialogs.answer_yes();
    QTest::mouseClick(button("wits_backfill"), Qt::LeftButton);
    ASSERT_TRUE(test::process_events_until([&] { return dialogs.shown().size() == 1; }));
    EXPECT_EQ(dialogs.shown()[0].request.text,
              "Updated WITSA–F on 1 of 1 VLWits row(s) using the current WITS A–F channel numbers.");
    Database db(get_database_path(), 5.0);
    EXPECT_EQ(db.query_double("SELECT WITSA FROM VLWits"), 7.5);
    EXPECT_EQ(db.query_double("SELECT WITSB FROM VLWits"), 9.0);
    EXPECT_EQ(db.query_double("SELECT WITSF FROM VLWits"), 3.0);

    // No entry a channel number: nothing to backfill with.
    set_codes("x");
    dialogs.answer_yes();
    QTest::mouseClick(button("wits_backfill"), Qt::LeftButton);
    ASSERT_EQ(dialogs.shown().size(), 2U);
    EXPECT_EQ(dialogs.shown()[1].request.title, "BACKFILL WITS DATA");
    EXPECT_EQ(dialogs.shown()[1].request.text, "Enter at least one WITS A–F channel number before backfilling.");
    EXPECT_TRUE(button("wits_backfill")->isEnabled()) << "no backfill was started";

    // A code of 0 is a channel like any other.
    entry("wits_f_code")->setText("0");
    dialogs.answer_yes();
    QTest::mouseClick(button("wits_backfill"), Qt::LeftButton);
    ASSERT_TRUE(test::process_events_until([&] { return dialogs.shown().size() == 3; }));
    EXPECT_EQ(dialogs.shown()[2].request.text,
              "Updated WITSA–F on 1 of 1 VLWits row(s) using the current WITS A–F channel numbers.");
    reset_banks();
}

TEST_F(WitsTabTest, TheHelpButtonOpensAndClosesTheHelpWithItsPictures) {
    QImage wide(1000, 100, QImage::Format_RGB32);
    wide.fill(Qt::white);
    ASSERT_TRUE(wide.save(QString::fromStdString((get_dependent_dir() / "DXHELP2.jpg").string())));

    QTest::mouseClick(button("wits_help"), Qt::LeftButton);
    ASSERT_NE(tab->help_window(), nullptr);
    auto* view = tab->help_window()->findChild<QTextEdit*>("wits_help_text");
    const QString text = view->toPlainText();
    EXPECT_TRUE(text.startsWith("To setup Drellix using the Corvane PC software"));
    EXPECT_TRUE(text.contains("[Image not found: DXHELP1.jpg]"));
    EXPECT_FALSE(text.contains("DXHELP2.jpg"));
    // Scaled to the window's 692 pixels and framed by 4 black pixels each side.
    const QImage shown = view->document()->resource(QTextDocument::ImageResource, QUrl("DXHELP2.jpg")).value<QImage>();
    EXPECT_EQ(shown.size(), QSize(700, 77));
    EXPECT_EQ(shown.pixelColor(1, 1), QColor(Qt::black));

    QTest::mouseClick(button("wits_help"), Qt::LeftButton);
    EXPECT_TRUE(test::process_events_until([&] { return tab->help_window() == nullptr; }));
}

TEST_F(WitsTabTest, AMissingDescriptionFileIsNamedInAWarning) {
    test::ScriptedDialogs dialogs;
    dialogs.answer_yes();
    QTest::mouseClick(button("wits_edit_desc"), Qt::LeftButton);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].request.title, "WITS description file");
    EXPECT_EQ(dialogs.shown()[0].request.text,
              QString::fromStdString("File not found:\n" + get_wits_desc_file_path().string()));
}

}  // namespace
}  // namespace vl
