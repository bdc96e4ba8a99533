/*
 * Checks the look of the kit: colour option sets, console and tag colours, font substitution,
 * named styles, the window icon and the right-click tip. Most of it compares what the theme
 * functions return with fixed colour strings, so a changed colour has to be changed here as well.
 * The tip test is the one that depends on events: it sends Enter and Leave to a widget and counts
 * the visible tip windows afterwards.
 */
#include "ui/kit/VL_GuiTheme.h"

#include "ui/kit/VL_KitFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFontInfo>
#include <QLabel>

#include <memory>
#include <string>

namespace vl {

using ThemeTest = test::KitTest;

TEST(ThemeOptions, CheckboxColoursFollowThePanelUnlessALabelColourIsGiven) {
    struct Case {
        const char* label_colour;
        const char* panel;
        const char* background;
        const char* foreground;
        const char* indicator;
    };
    // The panel decides background and indicator, and a label colour replaces only the text
    // colour. In the third row the text turns #ff0000 while the indicator keeps the light panel's
    // #d8d8d0.
    const Case cases[] = {
        {"", "", "#2d2d2d", "#e0e0e0", "#404040"},
        {"", "#f5f5f0", "#f5f5f0", "#1a1a1a", "#d8d8d0"},
        {"#ff0000", "#f5f5f0", "#f5f5f0", "#ff0000", "#d8d8d0"},
        {"#ff0000", "", "#2d2d2d", "#ff0000", "#404040"},
        // Light only by exact text: another spelling of the colour is a dark panel.
        {"", "#F5F5F0", "#F5F5F0", "#e0e0e0", "#404040"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.label_colour) + " on " + c.panel);
        const CheckbuttonOptions o = checkbutton_options(c.label_colour, c.panel);
        EXPECT_EQ(o.background, c.background);
        EXPECT_EQ(o.foreground, c.foreground);
        EXPECT_EQ(o.indicator, c.indicator);
        // The active colours equal the normal ones, so the box does not change its look under the
        // pointer.
        EXPECT_EQ(o.active_background, o.background);
        EXPECT_EQ(o.active_foreground, o.foreground);
        EXPECT_EQ(o.highlight_thickness, 0);
        EXPECT_EQ(o.border_width, 0);
    }
}

TEST(ThemeOptions, TerminalAndAlarmTextsAreOptionSetsOfTheirOwn) {
    TextViewOptions terminal = terminal_text_options();
    EXPECT_EQ(terminal.background, "#000000");
    EXPECT_EQ(terminal.foreground, "#dddddd");
    EXPECT_EQ(terminal.selection_background, "#4a4a4a");
    terminal.background = "#123456";  // a caller's change stays with that caller
    // Both sets have a black background, so a shared object would show the caller's #123456 here.
    EXPECT_EQ(cycle_data_text_options().background, "#000000");
    EXPECT_EQ(alarm_live_text_options().foreground, "#ffffff");
    EXPECT_EQ(panel_text_options().background, "#404040");
}

TEST(ThemeColours, UnknownStylesTakeTheRxColourAndCycleTagsTheirStyles) {
    // A style name that is not in the table still gets a readable colour instead of failing.
    EXPECT_EQ(console_style_colour("no_such_style").colour, "#dddddd");
    EXPECT_TRUE(console_style_colour("error").bold);
    EXPECT_FALSE(console_style_colour("debug").bold);
    EXPECT_EQ(cycle_data_tag_colour("c1"), "#00ff00");
    EXPECT_EQ(cycle_data_tag_colour("nc5"), "#00dddd");
    EXPECT_EQ(cycle_data_tag_colour("he"), "#FFD700");
    EXPECT_EQ(cycle_data_tag_colour("xx"), "");

    const auto formats = console_text_formats(10);
    // One format is built for each entry of the style table, so a style added there needs no
    // change here.
    EXPECT_EQ(formats.size(), G_UI_CONSOLE_STYLE_COLORS.size());
    EXPECT_EQ(formats.at("rx_wits").foreground().color(), QColor("#6699ff"));
    EXPECT_TRUE(formats.at("rx_wits").font().bold());
    EXPECT_EQ(console_text_formats(8, {}, true).size(), 10u);
}

TEST(ThemeFonts, WindowsFamiliesFallBackToLiberation) {
    // The fallbacks must be installed before the fonts are resolved. QFontInfo reports the family
    // really used, whereas QFont would just repeat the requested name, so the Liberation fonts
    // have to be present where this runs.
    install_font_fallbacks();
    EXPECT_EQ(QFontInfo(ui_font()).family(), QStringLiteral("Liberation Sans"));
    EXPECT_EQ(QFontInfo(mono_font()).family(), QStringLiteral("Liberation Mono"));
    // This font is built directly, not by a theme helper, to show that the substitution works on
    // the family name itself.
    QFont courier(QStringLiteral("Courier New"));
    EXPECT_EQ(QFontInfo(courier).family(), QStringLiteral("Liberation Mono"));
    EXPECT_EQ(ui_font(11, true).pointSize(), 11);
}

namespace {

// Counts the visible tips among the application's top-level windows. Visibility matters because a
// closed tip can stay in the list until it is deleted.
int shown_tips() {
    int count = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String(RT_CLICK_TIP_OBJECT_NAME) && w->isVisible()) {
            ++count;
        }
    }
    return count;
}

}  // namespace

TEST_F(ThemeTest, EnteringTwiceShowsOneTipAndLeavingRemovesIt) {
    QCheckBox box(QStringLiteral("C1"));
    attach_rt_click_settings_tooltip(&box);
    box.show();

    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(&box, &enter);
    // A second Enter with no Leave between them must reuse the tip or ignore the event; otherwise
    // two tips would be counted.
    QApplication::sendEvent(&box, &enter);
    EXPECT_TRUE(test::process_events_until([] { return shown_tips() == 1; }));
    QLabel* tip = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String(RT_CLICK_TIP_OBJECT_NAME) && w->isVisible()) {
            // The cast gives null for anything but a label, so the check below catches both a
            // missing tip and one of the wrong type.
            tip = qobject_cast<QLabel*>(w);
        }
    }
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->text(), QStringLiteral("Rt Click For Settings"));

    // The box itself stays visible, so it is the Leave event alone that has to take the tip away.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&box, &leave);
    EXPECT_TRUE(test::process_events_until([] { return shown_tips() == 0; }));
}

TEST_F(ThemeTest, NamedStylesAreSelectableAndAmpersandsShowAsTheyStand) {
    QLabel label;
    set_named_style(&label, "Vesperline.Warn.TLabel");
    EXPECT_EQ(named_style(&label), "Vesperline.Warn.TLabel");
    // The rule selects on the vlStyle property, so the name stored on a widget must match the one
    // in the sheet exactly, dots included.
    EXPECT_TRUE(
        dark_style_sheet().contains(QStringLiteral("[vlStyle=\"Vesperline.Warn.TLabel\"] { color: #ff7070; }")));
    EXPECT_FALSE(dark_style_sheet().contains(QLatin1Char('@')));  // every colour name was filled in
    // Qt takes a single ampersand in a label as a shortcut mark and draws a doubled one as one
    // character, so each is doubled, even one standing between blanks.
    EXPECT_EQ(escape_mnemonics(QStringLiteral("R&D & test")), QStringLiteral("R&&D && test"));
}

TEST_F(ThemeTest, AMissingIconFileLeavesTheWindowAsItWas) {
    QWidget window;
    const QIcon before = window.windowIcon();
    apply_window_icon(&window);
    // QIcon has no equality operator, so the cache keys are compared; an equal key means the icon
    // was not replaced. The test needs the icon file to be absent where it runs.
    EXPECT_EQ(window.windowIcon().cacheKey(), before.cacheKey());
}

}  // namespace vl
