/*
 * Fills a read-only text view with the manual's sections, noting the document position at which
 * the page line of each one starts. Links, the page status and the scrolling all work on those
 * positions, so the text has to stay unchanged once it has been laid down. Searching collects
 * start and end positions from the same document and paints them as an overlay, with one of them
 * marked as current. An event filter on the find field and the view turns keys, wheel, mouse and
 * resizes into search steps, delayed status updates and a restored scroll position. Construction
 * runs in a fixed order: sections, widgets, text, then the first page status.
 */
#include "reports/gui/VL_GuiHelp.h"

#include "core/runtime/VL_Log.h"
#include "core/runtime/VL_Logged.h"
#include "core/runtime/VL_Paths.h"
#include "core/runtime/VL_Utf8.h"
#include "reports/VL_HelpScreenshots.h"
#include "reports/VL_PrintReports.h"
#include "ui/kit/VL_GuiDialogs.h"
#include "ui/kit/VL_GuiTheme.h"
#include "ui/kit/VL_Widgets.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace vl {

namespace {

// The margins are in pixels of the document. The tags below rely on the left margin being 0 unless
// they give one, as the body text does with 8.
QTextBlockFormat block_format(int above, int below, int left = 0) {
    QTextBlockFormat format;
    format.setTopMargin(above);
    format.setBottomMargin(below);
    format.setLeftMargin(left);
    return format;
}

// Font and colour travel together, because the cursor calls below pass a full format with the text
// instead of relying on what the cursor held before.
QTextCharFormat char_format(int points, bool bold, std::string_view colour) {
    QTextCharFormat format;
    format.setFont(ui_font(points, bold));
    format.setForeground(ui_colour(colour));
    return format;
}

// The tags of the view: a block format and a character format each.
struct Tag {
    QTextBlockFormat block;
    QTextCharFormat chars;
};

Tag heading1() {
    return {block_format(12, 10), char_format(16, true, G_UI_HELP_TITLE)};
}
Tag heading2() {
    return {block_format(8, 4), char_format(12, true, G_UI_HELP_TITLE)};
}
Tag page_num() {
    return {block_format(0, 6), char_format(9, false, G_UI_HELP_MUTED)};
}
Tag body() {
    return {block_format(2, 8, 8), char_format(11, false, G_UI_HELP_BODY)};
}

// A section id becomes an address with the scheme in front, so target "toc" gives "vlhelp:toc".
// The click handler in build() takes it apart again by scheme and path, so both places must agree
// on this form. Both values go into one arg() call, so a percent sign in the target is not taken
// for a place marker.
QTextCharFormat link_format(const std::string& target) {
    QTextCharFormat format = char_format(11, false, G_UI_HELP_LINK);
    format.setFontUnderline(true);
    format.setAnchor(true);
    format.setAnchorHref(QStringLiteral("%1:%2").arg(QLatin1String(HELP_LINK_SCHEME), to_qstring(target)));
    return format;
}

/// Appends a block of one tag holding `text` (line breaks inside stay within the block).
void append_block(QTextCursor& cursor, const Tag& tag, const QString& text) {
    // Opens the new block first, so the text lands in it and whatever the cursor stood in before
    // is left as it was.
    cursor.insertBlock(tag.block, tag.chars);
    QString shown = text;
    // insertText() starts a new block at a newline, and that block would get the margins again. A
    // line separator breaks the line without ending the block.
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    cursor.insertText(shown, tag.chars);
}

/// A one-line label as wide as the widest text it will ever show. The page status changes as the
/// manual scrolls; were its width to follow, the toolbar's minimum width would follow too, and a
/// window at that minimum would widen, wrap the manual anew and move the section just jumped to
/// away from the top of the view.
class WidestTextLabel final : public QLabel {
public:
    WidestTextLabel(QWidget* parent, std::vector<QString> texts) : QLabel(parent), texts_(std::move(texts)) {
        setTextFormat(Qt::PlainText);
        // Fixed makes the size hint the exact width, so the layout neither stretches nor squeezes
        // the label.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        // Shorter texts keep to the right, beside what follows the label.
        setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }

    // Measures with the current font at each call, so a font set by the style after construction
    // is taken into account. The longest string need not be the widest, hence the comparison in
    // pixels and not in characters.
    QSize sizeHint() const override {
        QSize size = QLabel::sizeHint();
        const QFontMetrics metrics = fontMetrics();
        const QMargins margins = contentsMargins();
        int widest = 0;
        for (const QString& text : texts_) {
            widest = std::max(widest, metrics.horizontalAdvance(text));
        }
        // The base hint stays the lower limit, for a text that is not in the list. The label's own
        // margin counts twice, once for each side.
        size.setWidth(std::max(size.width(), widest + margins.left() + margins.right() + 2 * margin()));
        return size;
    }
    // The same value as the hint; a smaller minimum would let the toolbar's minimum width depend
    // on the text shown.
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    std::vector<QString> texts_;
};

// Gives for example "Page 3 of 20" followed by a dash and the title. The title is put in last, so
// a "%1" inside it would stay as it is. build() uses this text for measuring and
// update_page_status() for showing, which keeps the label wide enough.
QString page_status_text(const HelpSection& section, int count) {
    return QStringLiteral("Page %1 of %2 \u2014 %3").arg(section.page).arg(count).arg(to_qstring(section.title));
}

}  // namespace

HelpTab::HelpTab(QWidget* frame) : QObject(frame) {
    // Must come before build(), which measures the status text of each section. populate_manual()
    // then needs the view made by build(), and update_page_status() needs the marks set by
    // populate_manual().
    sections_ = help_sections();
    build(frame);
    populate_manual();
    update_page_status();
}

// Creates the widgets and connects them but puts no manual text in. The frame must have no layout
// yet, since the column layout is installed on it here.
void HelpTab::build(QWidget* frame) {
    set_named_style(frame, "Vesperline.Help.TFrame");
    frame->setAttribute(Qt::WA_StyledBackground, true);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* toolbar = new QWidget(frame);
    toolbar->setObjectName("help_toolbar");
    set_named_style(toolbar, "Vesperline.Help.Toolbar.TFrame");
    toolbar->setAttribute(Qt::WA_StyledBackground, true);
    auto* row = new QHBoxLayout(toolbar);
    row->setContentsMargins(4, 4, 4, 0);
    row->setSpacing(0);
    QPushButton* print =
        action_button(toolbar, QStringLiteral("Print to PDF"), "help_print_pdf", [this] { print_pdf(); });
    row->addWidget(print);
    row->addSpacing(8);
    QLabel* hint = plain_label(
        toolbar, QStringLiteral("Find: type a word, press Enter to search; Up/Down for previous/next match."),
        "Vesperline.Help.Muted.TLabel");
    hint->setObjectName("help_hint");
    row->addWidget(hint);
    row->addSpacing(12);
    // The stretch takes up the spare width, which keeps the print button and hint at the left and
    // the page status and find controls at the right.
    row->addStretch(1);
    std::vector<QString> statuses;
    statuses.reserve(sections_.size());
    for (const HelpSection& section : sections_) {
        statuses.push_back(page_status_text(section, static_cast<int>(sections_.size())));
    }
    page_status_ = new WidestTextLabel(toolbar, std::move(statuses));
    set_named_style(page_status_, "Vesperline.Help.TLabel");
    page_status_->setObjectName("help_page_status");
    page_status_->setAccessibleName(QStringLiteral("Manual page"));
    row->addWidget(page_status_);
    row->addSpacing(12);
    row->addWidget(plain_label(toolbar, QStringLiteral("Find:"), "Vesperline.Help.TLabel"));
    search_ = new QLineEdit(toolbar);
    search_->setObjectName("help_find");
    search_->setAccessibleName(QStringLiteral("Find in manual"));
    const QFontMetrics metrics(search_->font());
    // Room for 24 digits of the field's font plus 12 pixels, so the field scales with the font.
    // The buttons and the find result are sized in the same way.
    search_->setFixedWidth(metrics.horizontalAdvance(QLatin1Char('0')) * 24 + 12);
    row->addSpacing(6);
    row->addWidget(search_);
    row->addSpacing(4);
    QPushButton* up = action_button(toolbar, QStringLiteral("Up"), "help_find_up", [this] { search_prev(); });
    up->setMinimumWidth(metrics.horizontalAdvance(QLatin1Char('0')) * 5 + 16);
    QPushButton* down = action_button(toolbar, QStringLiteral("Down"), "help_find_down", [this] { search_next(); });
    down->setMinimumWidth(metrics.horizontalAdvance(QLatin1Char('0')) * 6 + 16);
    row->addWidget(up);
    row->addWidget(down);
    search_status_ = plain_label(toolbar, QString(), "Vesperline.Help.Muted.TLabel");
    search_status_->setObjectName("help_find_status");
    search_status_->setAccessibleName(QStringLiteral("Find result"));
    // A fixed width keeps the toolbar still while the text changes between empty, "0 matches" and
    // "3 of 12".
    search_status_->setFixedWidth(metrics.horizontalAdvance(QLatin1Char('0')) * 14);
    search_status_->setAlignment(Qt::AlignCenter);
    row->addWidget(search_status_);
    column->addWidget(toolbar);

    auto* area = new QWidget(frame);
    area->setObjectName("help_area");
    area->setAttribute(Qt::WA_StyledBackground, true);
    area->setStyleSheet(QStringLiteral("QWidget#help_area { background-color: %1; }").arg(to_qstring(G_UI_HELP_BG)));
    auto* area_layout = new QVBoxLayout(area);
    area_layout->setContentsMargins(2, 2, 2, 2);
    text_ = new QTextBrowser(area);
    text_->setObjectName("help_text");
    text_->setAccessibleName(QStringLiteral("Operator manual"));
    // With links opened by the browser itself, a click would make it load "vlhelp:..." as a new
    // document in place of the manual. Switched off, it still emits anchorClicked, which is
    // handled below.
    text_->setOpenLinks(false);
    text_->setOpenExternalLinks(false);
    text_->setFrameShape(QFrame::NoFrame);
    text_->setFont(ui_font(11));
    text_->setWordWrapMode(QTextOption::WordWrap);
    text_->viewport()->setCursor(Qt::ArrowCursor);
    apply_text_view_options(text_, help_text_options());
    text_->document()->setDocumentMargin(15);
    area_layout->addWidget(text_);
    column->addWidget(area, 1);

    page_timer_ = new QTimer(this);
    // Single shot, and restarted by each new event, so a run of wheel steps ends in one update
    // after the last of them.
    page_timer_->setSingleShot(true);
    page_timer_->setInterval(HELP_PAGE_STATUS_DELAY_MS);
    connect(page_timer_, &QTimer::timeout, this,
            [this] { logged("Help page status failed", [this] { update_page_status(); }); });

    // For "vlhelp:toc" the scheme is "vlhelp" and the path is "toc", the section id. Links with
    // another scheme are ignored.
    connect(text_, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        if (url.scheme() == QLatin1String(HELP_LINK_SCHEME)) {
            logged("Help link failed", [&] { jump_to_section(url.path().toStdString()); });
        }
    });
    connect(search_, &QLineEdit::returnPressed, this,
            [this] { logged("Help manual search on Enter failed", [this] { search_first(); }); });
    // The view needs the filter twice: key events go to the browser that has the focus, while
    // mouse, wheel and text area resizes go to its viewport.
    search_->installEventFilter(this);
    text_->installEventFilter(this);
    text_->viewport()->installEventFilter(this);
}

// Sees events before the watched widget does. Returning true swallows the event, which happens for
// Up and Down in the find field; the rest passes on, so typing, scrolling and resizing work as
// usual.
bool HelpTab::eventFilter(QObject* watched, QEvent* event) {
    if (watched == search_) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Down || key == Qt::Key_Up) {
                // A held key repeats its press event and so keeps stepping through the matches.
                logged("Help manual search step failed", [&] { key == Qt::Key_Down ? search_next() : search_prev(); });
                return true;
            }
        } else if (event->type() == QEvent::KeyRelease) {
            // On release the field already holds the edited text; at the press it would still hold
            // the old one.
            on_key_release();
        }
        return false;
    }
    switch (event->type()) {
        case QEvent::Resize:
            // The browser itself is watched too and also gets resize events, but the lines wrap to
            // the width of the viewport.
            if (watched == text_->viewport()) {
                keep_top_line_across_rewrap(*static_cast<QResizeEvent*>(event));
            }
            break;
        case QEvent::KeyRelease:
        case QEvent::MouseButtonRelease:
        case QEvent::Wheel:
            // The view has not scrolled yet when the filter runs, so the status is read later,
            // through the timer.
            schedule_page_status_update();
            break;
        default:
            break;
    }
    return false;
}

void HelpTab::keep_top_line_across_rewrap(const QResizeEvent& event) {
    // A change of height alone does not move any line break, and a view scrolled to the very top
    // stays there without help.
    if (event.oldSize().width() == event.size().width() || text_->verticalScrollBar()->value() == 0) {
        return;
    }
    // This runs before the view wraps the manual to its new width. The line at the top now, a
    // section's page line after a link, stays at the top once the lines have moved. Over a run of
    // resizes the line is the one at the top before the first of them.
    if (rewrap_top_ >= 0) {
        return;
    }
    // Kept as a position in the text, since a pixel offset would point at a different line after
    // the wrap. The zero timer runs once control is back in the event loop, when the view has
    // taken its new width.
    rewrap_top_ = text_->cursorForPosition(QPoint(0, 0)).position();
    QTimer::singleShot(0, this, [this] {
        // Cleared before scrolling, so that a resize arriving from here on records a fresh line
        // instead of being taken for part of this run.
        const int top = std::exchange(rewrap_top_, -1);
        logged("Help view rewrap failed", [&] {
            scroll_line_to_top(top);
            update_page_status();
        });
    });
}

// Builds the document from front to back with one cursor. Since text is added at the end alone, a
// position noted in marks_ stays right while later sections follow. There is one mark per section
// in the same order, which update_page_status() relies on when it uses one index for both lists.
void HelpTab::populate_manual() {
    QTextDocument* document = text_->document();
    document->clear();
    marks_.clear();
    QTextCursor cursor(document);
    const Tag page_tag = page_num();
    const Tag title_tag = heading1();
    const Tag body_tag = body();
    const int count = static_cast<int>(sections_.size());
    bool first_block = true;
    for (const HelpSection& section : sections_) {
        // The blank line above each section; the document's first block serves for the first.
        if (!first_block) {
            cursor.insertBlock(body_tag.block, body_tag.chars);
        }
        first_block = false;
        cursor.insertBlock(page_tag.block, page_tag.chars);
        // Taken right after the block is opened and before its text goes in, so it is the start of
        // the page line. The first section's mark is 1, because the empty first block takes up
        // position 0.
        marks_.emplace_back(section.id, cursor.block().position());
        cursor.insertText(QStringLiteral("Page %1 of %2").arg(section.page).arg(count), page_tag.chars);
        append_block(cursor, title_tag, to_qstring(section.title));
        // The cover and the contents page are shown without a picture even if one exists for them.
        if (section.id != "cover" && section.id != "toc" && section_has_screenshot(section.id)) {
            logged(fmt::format("Help tab screenshot display failed for {}", section.id), [&] {
                // Without a picture the section simply goes on with its paragraphs.
                const std::optional<QImage> picture = load_screenshot(section.id);
                if (!picture) {
                    return;
                }
                const QUrl name(QStringLiteral("vlhelp-image:%1").arg(to_qstring(section.id)));
                // The image is held by the document under an invented address, and the image
                // format must name exactly that address, or the picture would not be found.
                document->addResource(QTextDocument::ImageResource, name, *picture);
                QTextImageFormat image;
                image.setName(name.toString());
                image.setWidth(picture->width());
                image.setHeight(picture->height());
                // The picture gets a block of its own, and the first paragraph after it opens the
                // next one.
                cursor.insertBlock(block_format(8, 8, 4), body_tag.chars);
                cursor.insertImage(image);
            });
        }
        if (section.id == "toc") {
            append_block(cursor, heading2(), QStringLiteral("Quick links"));
        }
        for (const std::string& paragraph : section.paragraphs) {
            cursor.insertBlock(body_tag.block, body_tag.chars);
            // One paragraph is one block, with its plain and linked pieces set one after another.
            // A piece with an empty target is plain text, the others get the link look and
            // address.
            for (const ParagraphChunk& chunk : parse_paragraph_links(paragraph)) {
                QString text = to_qstring(chunk.text);
                text.replace(QLatin1Char('\n'), QChar::LineSeparator);
                cursor.insertText(text, chunk.target.empty() ? body_tag.chars : link_format(chunk.target));
            }
        }
    }
    cursor.insertBlock(body_tag.block, body_tag.chars);
    // Puts the view's own cursor at the start, so the manual opens on its first section.
    text_->moveCursor(QTextCursor::Start);
}

// Searches from the front, so if an id occurred twice, the first section would be found.
int HelpTab::section_position(const std::string& id) const {
    for (const auto& [mark, position] : marks_) {
        if (mark == id) {
            return position;
        }
    }
    return -1;
}

void HelpTab::jump_to_section(const std::string& id) {
    const int position = section_position(id);
    if (position < 0) {
        return;
    }
    QTextCursor cursor(text_->document());
    cursor.setPosition(position);
    // Setting the cursor may scroll the view by itself, just far enough to show it. The exact
    // scroll has to come after it, or it would be undone.
    text_->setTextCursor(cursor);
    // The section's page line goes to the top of the view (as far as the scroll range allows).
    scroll_line_to_top(position);
    update_page_status();
}

// Works on a single line and not the whole block, because after a resize the line to keep may be
// in the middle of a long wrapped paragraph. A position outside the document gives an invalid
// block and leaves the view where it is.
void HelpTab::scroll_line_to_top(int position) {
    const QTextBlock block = text_->document()->findBlock(position);
    if (!block.isValid()) {
        return;
    }
    // Asking for the block's rectangle lays the document out up to it.
    const QRectF rect = text_->document()->documentLayout()->blockBoundingRect(block);
    // The layout counts characters from the start of its block and line heights from the block's
    // top. In a block that starts at position 200 and height 500, position 260 is looked up as 60;
    // if that line lies 36 down, the target is 536.
    const QTextLine line = block.layout()->lineForTextPosition(position - block.position());
    const qreal top = rect.top() + (line.isValid() ? line.y() : 0.0);
    // Lines may start at a fraction of a pixel; rounding down would leave the top of the view in
    // the margin of the block before, and the page status would name the section before.
    text_->verticalScrollBar()->setValue(static_cast<int>(std::ceil(top)));
}

QString HelpTab::page_status() const {
    return page_status_->text();
}

QString HelpTab::search_status() const {
    return search_status_->text();
}

void HelpTab::schedule_page_status_update() {
    page_timer_->start();
}

// The marks rise through the document, so the last one at or before the top position is the
// section being read. With marks 1, 400 and 900 and the top at 650, the loop ends on the second
// section. The page line itself counts as part of its section, as the comparison includes
// equality.
void HelpTab::update_page_status() {
    const int top = text_->cursorForPosition(QPoint(0, 0)).position();
    const int count = static_cast<int>(sections_.size());
    const HelpSection* current = nullptr;
    for (std::size_t i = 0; i < marks_.size() && i < sections_.size(); ++i) {
        if (marks_[i].second <= top) {
            current = &sections_[i];
        }
    }
    // The top lies before the first mark, in the empty block at the start, or there are no
    // sections. The status then has no title.
    if (current == nullptr) {
        page_status_->setText(QStringLiteral("Page 1 of %1").arg(count));
        return;
    }
    page_status_->setText(page_status_text(*current, count));
}

// Emptying the field takes the highlights and the result text away at once. While it still holds a
// word, typing changes nothing until Enter, Up or Down, so the old matches may stay visible beside
// a new word.
void HelpTab::on_key_release() {
    if (search_->text().trimmed().isEmpty() && (!matches_.empty() || !search_status_->text().isEmpty())) {
        rebuild_search_matches();
    }
}

// Leaves matches_ in text order with no current match; the callers choose one through
// show_search_match(). The query is remembered even when nothing was found, so the step functions
// can tell whether the field has changed since.
void HelpTab::rebuild_search_matches() {
    matches_.clear();
    match_pos_ = -1;
    const QString query = search_->text().trimmed();
    built_query_ = query;
    search_status_->clear();
    if (!query.isEmpty()) {
        const bool ok = logged("Help manual search rebuild failed", [&] {
            QTextDocument* document = text_->document();
            QTextCursor found = document->find(query, 0);
            while (!found.isNull()) {
                matches_.emplace_back(found.selectionStart(), found.selectionEnd());
                // Going on from the end of a match keeps matches from overlapping: "aa" in "aaaa"
                // gives 0 to 2 and 2 to 4. It also moves the search forward each time, which ends
                // the loop.
                found = document->find(query, found.selectionEnd());
            }
            if (matches_.empty()) {
                search_status_->setText(QStringLiteral("0 matches"));
            }
        });
        // Matches collected before the failure are dropped, so a partial list is not counted or
        // stepped through.
        if (!ok) {
            matches_.clear();
            search_status_->setText(QStringLiteral("search error"));
        }
    }
    // Also runs for an empty query and for no matches, where the empty list removes the old
    // highlights.
    paint_matches();
}

// The highlights are extra selections laid over the text, so the document keeps its contents and
// the stored positions stay valid. The whole list is replaced at each call. While match_pos_ is -1
// no index equals it, and all matches get the dark colour.
void HelpTab::paint_matches() {
    QList<QTextEdit::ExtraSelection> selections;
    selections.reserve(static_cast<qsizetype>(matches_.size()));
    QTextCharFormat hit;
    hit.setBackground(QColor(0x3d, 0x32, 0x00));
    hit.setForeground(ui_colour(G_UI_HELP_BODY));
    QTextCharFormat current;
    current.setBackground(QColor(0xff, 0xc1, 0x07));
    current.setForeground(QColor(0, 0, 0));
    for (std::size_t i = 0; i < matches_.size(); ++i) {
        QTextCursor cursor(text_->document());
        cursor.setPosition(matches_[i].first);
        cursor.setPosition(matches_[i].second, QTextCursor::KeepAnchor);
        selections.push_back({cursor, static_cast<int>(i) == match_pos_ ? current : hit});
    }
    text_->setExtraSelections(selections);
}

// Accepts an index one step outside the list at either end and wraps it round, which lets the step
// functions add or subtract 1 without a check.
void HelpTab::show_search_match(int index) {
    logged("Help manual search highlight failed", [&] {
        const int count = static_cast<int>(matches_.size());
        if (count == 0) {
            return;
        }
        // In C++ the remainder of a negative number is not positive, so count is added before the
        // second remainder. With 5 matches, -1 gives 4, the last one, and 5 gives 0, the first.
        match_pos_ = ((index % count) + count) % count;
        paint_matches();
        QTextCursor cursor(text_->document());
        // The cursor is set without a selection, as selection colours would cover the highlight of
        // the current match.
        cursor.setPosition(matches_[static_cast<std::size_t>(match_pos_)].first);
        text_->setTextCursor(cursor);
        text_->ensureCursorVisible();
        search_status_->setText(QStringLiteral("%1 of %2").arg(match_pos_ + 1).arg(count));
        // Scrolling done by the program sends no wheel or key event to the filter, so the status
        // is brought up to date here.
        update_page_status();
    });
}

// Enter searches afresh even for an unchanged word and goes back to the first match.
void HelpTab::search_first() {
    rebuild_search_matches();
    if (!matches_.empty()) {
        show_search_match(0);
    }
}

void HelpTab::search_next() {
    const QString query = search_->text().trimmed();
    // The list is reused while it belongs to the word in the field; otherwise it is built again,
    // and stepping starts over. This lets Down work straight after typing, without Enter.
    if (query.isEmpty() || query != built_query_ || matches_.empty()) {
        rebuild_search_matches();
        if (matches_.empty()) {
            return;
        }
    }
    // After a new search there is no current match, so Down starts at the first. Past the last
    // one, show_search_match() wraps to the front.
    show_search_match(match_pos_ < 0 ? 0 : match_pos_ + 1);
}

void HelpTab::search_prev() {
    const QString query = search_->text().trimmed();
    if (query.isEmpty() || query != built_query_ || matches_.empty()) {
        rebuild_search_matches();
        if (matches_.empty()) {
            return;
        }
    }
    // The mirror image of search_next(): with 8 matches and none current, Up starts at index 7.
    // From index 0 it passes -1, which wraps to the last.
    show_search_match(match_pos_ < 0 ? static_cast<int>(matches_.size()) - 1 : match_pos_ - 1);
}

// Failure to make the folder ends in the log alone, and a cancelled dialog ends without a message.
// A failed export is shown to the user, and the viewer is called after a successful one.
void HelpTab::print_pdf() {
    const std::filesystem::path folder = get_print_dir();
    std::error_code ec;
    // An existing folder is no error here, so this stops just when the folder cannot be made.
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        log_warning(fmt::format("Help manual: PRINT folder {} cannot be made: {}", path_to_utf8(folder), ec.message()));
        return;
    }
    QString chosen = ask_save_as_file(QStringLiteral("Print Help Manual to PDF"), to_qstring(path_to_utf8(folder)),
                                      to_qstring(default_help_pdf_filename()),
                                      QStringLiteral("PDF files (*.pdf);;All files (*.*)"), main_root());
    if (chosen.isEmpty()) {
        return;
    }
    // The suffix is read from the file name, so a dot in a folder name does not count:
    // "v1.2/manual" becomes "v1.2/manual.pdf". A name that has a suffix, even another one, is kept
    // as typed.
    if (!chosen.contains(QLatin1Char('.')) || QFileInfo(chosen).suffix().isEmpty()) {
        chosen += QStringLiteral(".pdf");
    }
    const std::filesystem::path target = path_from_utf8(chosen.toStdString());
    if (!export_help_manual_pdf(target)) {
        show_error(QStringLiteral("Help Manual"),
                   QStringLiteral("Could not create PDF.\nSee vesperline.log for details."), main_root());
        return;
    }
    show_info(QStringLiteral("Help Manual"), QStringLiteral("Saved PDF:\n") + chosen, main_root());
    // The result is ignored, since the PDF is already saved and a viewer that fails to open is
    // logged there.
    open_report_pdf(target);
}

// The frame owns the tab as its QObject parent and deletes it when it goes; the global pointer is
// a QPointer and turns null then, so users of it must check.
HelpTab* build_help_tab(QWidget* frame) {
    auto* tab = new HelpTab(frame);
    G_HelpTab = tab;
    return tab;
}

}  // namespace vl
