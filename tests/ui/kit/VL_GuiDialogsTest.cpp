/*
 * Exercises the modal dialog helpers and the automatic centring of top-level windows against a
 * real main window of known geometry. Each dialog test queues its replies in a ScriptedDialogs
 * before the call that opens the dialog, then reads back from shown() the request, the nesting
 * depth and whether the main window took input at that moment. Opening raises G_ModalDialogDepth
 * and closing lowers it, and the main window must stay disabled until the count is back at 0. The
 * centring tests show windows, let the queued centring run, and compare positions worked out from
 * the main window's rectangle.
 */
#include "ui/kit/VL_GuiDialogs.h"

#include "ui/kit/VL_KitFixture.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>
#include <optional>
#include <stdexcept>

namespace vl {

using DialogServiceTest = test::KitTest;

namespace {

/// Runs the events already queued (the automatic centring is one of them).
void drain_events() {
    // One pass may itself queue further work, so a second pass gives that work its turn before a
    // test looks at the result.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

/// A main window with one button that asks a question, as a view would.
class MainWindowFixture : public test::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        main_ = std::make_unique<QWidget>();
        main_->setWindowTitle(QStringLiteral("Vesperline"));
        auto* layout = new QVBoxLayout(main_.get());
        ask_ = new QPushButton(QStringLiteral("Ask"), main_.get());
        ask_->setObjectName(QStringLiteral("askButton"));
        layout->addWidget(ask_);
        // The answer stays empty until a click has run the whole dialog, so a test can tell "no
        // dialog ran" from "the answer was no".
        QObject::connect(ask_, &QPushButton::clicked, [this] {
            answer_ = ask_yes_no(QStringLiteral("Quit"), QStringLiteral("Are you sure you want to quit?"));
        });
        // The centring expectations derive from this rectangle: its centre is (500, 400) and its
        // top-left corner (100, 100).
        main_->setGeometry(100, 100, 800, 600);
        main_->show();
        install_centered_popups(main_.get());
    }
    void TearDown() override {
        // The main window goes before the base fixture is torn down. It owns the button, so ask_
        // must not be used after this.
        main_.reset();
        KitTest::TearDown();
    }

    QPushButton* find_button(const char* name) { return main_->findChild<QPushButton*>(QString::fromLatin1(name)); }

    std::unique_ptr<QWidget> main_;
    QPushButton* ask_ = nullptr;
    std::optional<bool> answer_;
};

}  // namespace

TEST_F(MainWindowFixture, NestedDialogsKeepTheMainWindowDisabledUntilTheLastOneCloses) {
    test::ScriptedDialogs dialogs;
    // Both starting values are the opposite of what is expected below, so a handler that never ran
    // cannot pass the test.
    int depth_after_inner = -1;
    bool button_enabled_after_inner = true;
    // Replies are used in the order queued: this one answers the question, and the plain one after
    // it answers the note opened from inside this handler. The depth goes 1, 2, then back to 1,
    // and is read here after the note has closed but while the question is still open.
    dialogs.answer([&](const DialogRequest&) {
        show_info(QStringLiteral("Note"), QStringLiteral("A second dialog over the first"));
        depth_after_inner = G_ModalDialogDepth.get();
        button_enabled_after_inner = find_button("askButton")->isEnabled();
        return DialogAnswer{.accepted = true};
    });
    dialogs.answer([](const DialogRequest&) { return DialogAnswer{}; });

    // The click is delivered synchronously, so this returns only after both dialogs have closed.
    QTest::mouseClick(find_button("askButton"), Qt::LeftButton);

    ASSERT_EQ(dialogs.shown().size(), 2u);
    EXPECT_EQ(dialogs.shown()[0].depth, 1);
    EXPECT_EQ(dialogs.shown()[1].depth, 2);
    EXPECT_FALSE(dialogs.shown()[0].root_enabled);
    EXPECT_FALSE(dialogs.shown()[1].root_enabled);
    EXPECT_EQ(depth_after_inner, 1);
    EXPECT_FALSE(button_enabled_after_inner);
    for (const auto& shown : dialogs.shown()) {
        // Neither call names a parent, so both dialogs must have fallen back to the main window,
        // the nested one included.
        EXPECT_EQ(shown.request.parent, main_.get());
    }
    EXPECT_EQ(dialogs.shown()[0].request.kind, DialogKind::AskYesNo);
    EXPECT_EQ(answer_, std::optional<bool>(true));
    EXPECT_EQ(G_ModalDialogDepth.get(), 0);
    EXPECT_TRUE(main_root_input_enabled());
    EXPECT_TRUE(find_button("askButton")->isEnabled());
}

TEST_F(MainWindowFixture, AnExplicitParentIsKeptAndTheDialogStillCountsAndDisables) {
    QWidget other;
    test::ScriptedDialogs dialogs;
    dialogs.answer([](const DialogRequest&) { return DialogAnswer{.paths = {QStringLiteral("/tmp/a.las")}}; });

    const QString chosen = ask_open_file(QStringLiteral("Open LAS"), {}, QStringLiteral("LAS (*.las)"), &other);

    EXPECT_EQ(chosen, QStringLiteral("/tmp/a.las"));
    ASSERT_EQ(dialogs.shown().size(), 1u);
    // Passing a parent changes only who owns the dialog; the main window is still disabled while
    // it is open.
    EXPECT_EQ(dialogs.shown()[0].request.parent, &other);
    EXPECT_EQ(dialogs.shown()[0].depth, 1);
    EXPECT_FALSE(dialogs.shown()[0].root_enabled);
    EXPECT_EQ(G_ModalDialogDepth.get(), 0);
}

TEST_F(MainWindowFixture, AFailingDialogLeavesNoCountAndTheMainWindowEnabled) {
    test::ScriptedDialogs dialogs;
    // The exception leaves from the middle of an open dialog, so the count and the enabled state
    // must be restored during unwinding and not only on a normal return.
    dialogs.answer([](const DialogRequest&) -> DialogAnswer { throw std::runtime_error("dialog broke"); });

    EXPECT_THROW(show_error(QStringLiteral("Error"), QStringLiteral("text")), std::runtime_error);

    EXPECT_EQ(G_ModalDialogDepth.get(), 0);
    EXPECT_TRUE(main_root_input_enabled());
    EXPECT_TRUE(find_button("askButton")->isEnabled());
}

TEST_F(MainWindowFixture, APartTheViewDisabledItselfStaysDisabledAfterTheDialog) {
    // Closing a dialog must give back the state from before it opened. Enabling every child
    // instead would switch this button on behind the view's back.
    find_button("askButton")->setEnabled(false);
    test::ScriptedDialogs dialogs;
    dialogs.answer_no();

    EXPECT_FALSE(ask_yes_no(QStringLiteral("Q"), QStringLiteral("?")));

    EXPECT_FALSE(find_button("askButton")->isEnabled());
}

TEST_F(DialogServiceTest, WithoutAMainWindowDialogsStillOpenAndCount) {
    test::ScriptedDialogs dialogs;
    dialogs.answer([](const DialogRequest&) { return DialogAnswer{}; });

    // A default answer to the three-way question gives nullopt, which is distinct from a "no".
    EXPECT_EQ(ask_yes_no_cancel(QStringLiteral("Save"), QStringLiteral("Save changes?")), std::nullopt);

    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].request.parent, nullptr);
    EXPECT_EQ(dialogs.shown()[0].depth, 1);
    EXPECT_EQ(G_ModalDialogDepth.get(), 0);
}

TEST_F(DialogServiceTest, LeavingWithoutEnteringNeverDrivesTheCountBelowZero) {
    // The count stops at 0. Had it fallen to -2, the enter below would give -1 instead of 1, and
    // later dialogs would be miscounted.
    leave_modal_dialog();
    leave_modal_dialog();
    EXPECT_EQ(G_ModalDialogDepth.get(), 0);
    enter_modal_dialog();
    EXPECT_EQ(G_ModalDialogDepth.get(), 1);
    leave_modal_dialog();
    EXPECT_EQ(G_ModalDialogDepth.get(), 0);
}

// --- Centring -------------------------------------------------------------------------------

TEST_F(MainWindowFixture, AWindowTooSmallWhenFirstShownIsCentredWhenShownAgainAtItsFullSize) {
    QWidget window;
    window.setGeometry(5, 5, 70, 50);
    window.show();
    // The centring has its turn and, the window being too small, leaves it for the next showing.
    EXPECT_TRUE(test::process_events_until([&] { return !window.property("vlCenterScheduled").toBool(); }));
    EXPECT_EQ(window.geometry().topLeft(), QPoint(5, 5));

    window.hide();
    window.resize(300, 200);
    window.show();

    // Centred means 100 + (800 - 300) / 2 = 350 across and 100 + (600 - 200) / 2 = 300 down.
    EXPECT_TRUE(test::process_events_until([&] { return window.pos() == QPoint(350, 300); }))
        << window.pos().x() << "," << window.pos().y();
}

TEST_F(MainWindowFixture, AWindowLargerThanTheMainWindowStandsAtItsTopLeftCorner) {
    QWidget window;
    window.resize(1000, 900);
    window.show();
    // Plain centring would give 100 + (800 - 1000) / 2 = 0 and 100 + (600 - 900) / 2 = -50, so the
    // position is held at the main window's corner.
    EXPECT_TRUE(test::process_events_until([&] { return window.pos() == QPoint(100, 100); }));
}

TEST_F(MainWindowFixture, APresentedWindowIsCentredOnceAndNeverMovedAgainByTheCentring) {
    QWidget window;
    window.resize(400, 300);
    present_centered_toplevel(&window);
    // Checked without running any events, so the window must already be in place when the call
    // returns: 100 + 400 / 2 = 300 and 100 + 300 / 2 = 250.
    EXPECT_EQ(window.pos(), QPoint(300, 250));
    EXPECT_TRUE(window.isVisible());

    window.move(10, 20);
    window.hide();
    window.show();
    // A check that nothing moved means something only once any queued centring has had its turn.
    drain_events();
    EXPECT_EQ(window.pos(), QPoint(10, 20));
}

TEST_F(MainWindowFixture, TipsAndMarkedWindowsAreNeverMoved) {
    QWidget tip(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
    tip.setGeometry(7, 8, 200, 100);
    QWidget marked;
    marked.setGeometry(9, 10, 200, 100);
    // The mark is set before the window is shown, because showing it is what starts the centring.
    // At this size a centred window would stand at (400, 350).
    skip_screen_center(&marked);

    tip.show();
    marked.show();
    drain_events();

    EXPECT_EQ(tip.geometry().topLeft(), QPoint(7, 8));
    EXPECT_EQ(marked.geometry().topLeft(), QPoint(9, 10));
}

}  // namespace vl
