/*
 * Picks a narrow or wide form from the room the child widgets need side by side. relayout() and
 * resizeEvent() both ask wide_at() and pass the answer to arrange_for(), which clears the grid
 * before running the callback. A resize acts only on a changed answer; relayout() always arranges
 * once the width is known.
 */
#include "las/gui/VL_GuiWidthGrid.h"

#include <QResizeEvent>
#include <QTimer>

#include <algorithm>

namespace vl {

WidthGrid::WidthGrid(QWidget* parent, int threshold_px, int wide_columns, Arrange arrange)
    : QWidget(parent),
      threshold_(threshold_px),
      wide_columns_(wide_columns),
      arrange_(std::move(arrange)),
      grid_(new QGridLayout(this)) {
    grid_->setContentsMargins(0, 0, 0, 0);
    // Queued, so items added before the event loop runs again share the first layout.
    QTimer::singleShot(0, this, [this] { relayout(); });
}

void WidthGrid::add(QWidget* item) {
    item->setParent(this);
    items_.push_back(item);
}

void WidthGrid::relayout() {
    if (width() <= 1) {
        QTimer::singleShot(0, this, [this] { relayout(); });
        return;
    }
    arrange_for(wide_at(width()));
}

bool WidthGrid::wide_at(int width) const {
    int widest = 0;
    for (const QWidget* item : items_) {
        widest = std::max(widest, item->sizeHint().width());
    }
    const QMargins m = grid_->contentsMargins();
    // With two columns, a widest item of 120 px, 6 px spacing and no margins this is 246, which
    // overrides a threshold of 200.
    const int needed =
        wide_columns_ * widest + (wide_columns_ - 1) * std::max(1, grid_->horizontalSpacing()) + m.left() + m.right();
    return width >= std::max(threshold_, needed);
}

void WidthGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (event->size().width() > 1) {
        const bool wide = wide_at(event->size().width());
        if (wide_ != wide) {
            arrange_for(wide);
        }
    }
}

void WidthGrid::arrange_for(bool wide) {
    for (QWidget* item : items_) {
        grid_->removeWidget(item);
    }
    // Stretch and minimum width belong to columns, not widgets, so they would outlast a change to
    // fewer columns.
    for (int c = 0; c < grid_->columnCount(); ++c) {
        grid_->setColumnStretch(c, 0);
        grid_->setColumnMinimumWidth(c, 0);
    }
    wide_ = wide;
    arrange_(*grid_, items_, wide);
}

void arrange_in_columns(QGridLayout& grid, const std::vector<QWidget*>& items, int columns, int hspace, int vspace,
                        int min_column_px, Qt::Alignment align) {
    grid.setHorizontalSpacing(hspace);
    grid.setVerticalSpacing(vspace);
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
        grid.addWidget(items[static_cast<size_t>(i)], i / columns, i % columns, align);
    }
    for (int c = 0; c < columns; ++c) {
        grid.setColumnStretch(c, 1);
        grid.setColumnMinimumWidth(c, min_column_px);
    }
}

}  // namespace vl
