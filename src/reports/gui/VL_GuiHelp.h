#pragma once
// The Help tab: the whole operator manual in one read-only view, every section with its page
// line, title, tab picture and paragraphs; the contents entries are links that scroll to their
// section. Find highlights every case-insensitive match and steps through them with Up and Down;
// the page status names the section at the top of the view; "Print to PDF" writes the manual
// into the PRINT folder. UI thread only.

#include <QObject>
#include <QPointer>
#include <QString>

#include <string>
#include <utility>
#include <vector>

#include "reports/VL_HelpManual.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QResizeEvent;
class QTextBrowser;
class QTimer;
class QWidget;

namespace vl {

/// Links in the view point to "vlhelp:" followed by the section id.
inline constexpr const char* HELP_LINK_SCHEME = "vlhelp";
inline constexpr int HELP_PAGE_STATUS_DELAY_MS = 80;

class HelpTab final : public QObject {
    Q_OBJECT
public:
    explicit HelpTab(QWidget* frame);

    QTextBrowser* text_view() const { return text_; }
    QLineEdit* search_entry() const { return search_; }
    QString page_status() const;
    QString search_status() const;
    /// Matches as (start, end) positions of the view's document, in text order.
    const std::vector<std::pair<int, int>>& search_matches() const { return matches_; }
    /// Document position of a section's page line; -1 for an unknown id.
    int section_position(const std::string& id) const;

    /// Scrolls the section's page line into view; an unknown id does nothing.
    void jump_to_section(const std::string& id);
    void search_first();
    void search_next();
    void search_prev();
    void update_page_status();
    void print_pdf();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build(QWidget* frame);
    void populate_manual();
    void rebuild_search_matches();
    void show_search_match(int index);
    void paint_matches();
    void scroll_line_to_top(int position);
    void keep_top_line_across_rewrap(const QResizeEvent& event);
    void schedule_page_status_update();
    void on_key_release();

    std::vector<HelpSection> sections_;
    std::vector<std::pair<std::string, int>> marks_;
    QTextBrowser* text_ = nullptr;
    QLineEdit* search_ = nullptr;
    QLabel* search_status_ = nullptr;
    QLabel* page_status_ = nullptr;
    QTimer* page_timer_ = nullptr;
    std::vector<std::pair<int, int>> matches_;
    int match_pos_ = -1;
    QString built_query_;
    /// Document position of the line to keep at the top once the view has wrapped anew; -1 for none.
    int rewrap_top_ = -1;
};

/// The tab once built (UI thread).
inline QPointer<HelpTab> G_HelpTab;

/// Builds the tab into its notebook page (which has no layout yet).
HelpTab* build_help_tab(QWidget* frame);

}  // namespace vl
