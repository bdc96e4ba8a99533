// The size and pixel ratio a chart's picture was last drawn for, so that a tick can tell whether
// the widget it fills has changed since.
#pragma once

#include <QSize>
#include <QWidget>

namespace vl {

class DrawnCanvas {
public:
    /// Remembers `box`'s present size and pixel ratio.
    void take(const QWidget& box) {
        size_ = box.size();
        ratio_ = box.devicePixelRatioF();
    }
    /// True when `box` has a drawable size (over 1 x 1) that the picture was not drawn for.
    bool differs(const QWidget& box) const {
        const QSize size = box.size();
        return size.width() > 1 && size.height() > 1 && (size != size_ || box.devicePixelRatioF() != ratio_);
    }

private:
    QSize size_;
    double ratio_ = 0.0;
};

}  // namespace vl
