#pragma once
// A grid of widgets that chooses its arrangement by its own width: below a threshold one
// arrangement (two columns, a second row of buttons), from it on another. It lays itself out again
// whenever a resize crosses the threshold, and once when the UI is first idle after it was built;
// before each layout every child is taken off the grid and the columns are reset. UI thread only.

#include <QGridLayout>
#include <QWidget>

#include <functional>
#include <vector>

namespace vl {

class WidthGrid final : public QWidget {
public:
    /// `arrange` puts `items` on the grid for the narrow (`wide` false) or wide arrangement.
    using Arrange = std::function<void(QGridLayout& grid, const std::vector<QWidget*>& items, bool wide)>;

    /// The wide arrangement is used from `threshold_px` on, and only where `wide_columns` of the
    /// widest item fit side by side, so that no button text is cut.
    WidthGrid(QWidget* parent, int threshold_px, int wide_columns, Arrange arrange);

    /// Adds a child to be arranged (in order).
    void add(QWidget* item);
    QGridLayout& grid() { return *grid_; }
    const std::vector<QWidget*>& items() const { return items_; }
    /// The arrangement now in use: true wide, false narrow; none before the first layout.
    std::optional<bool> wide() const { return wide_; }
    /// Lays out for the current width; a width of 1 px or less (not yet shown) tries again when
    /// the UI is next idle.
    void relayout();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange_for(bool wide);
    bool wide_at(int width) const;

    int threshold_;
    int wide_columns_;
    Arrange arrange_;
    QGridLayout* grid_;
    std::vector<QWidget*> items_;
    std::optional<bool> wide_;
};

/// One row of equal columns at least `min_column_px` wide, `hspace` apart.
void arrange_in_columns(QGridLayout& grid, const std::vector<QWidget*>& items, int columns, int hspace, int vspace,
                        int min_column_px = 0, Qt::Alignment align = {});

}  // namespace vl
