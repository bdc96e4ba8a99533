#pragma once
// The widget style under the theme's style sheet: Fusion, with the check-box and radio-button
// indicators drawn in the colours their option set chose (a light panel's indicator is not the
// dark one) and no dotted focus frame on tabs. Drawn with vectors, so it stays sharp when scaled.

#include <QProxyStyle>

namespace vl {

/// Dynamic properties a check box or radio button carries for its indicator: the fill and the
/// mark colour ("#rrggbb"). Without them the palette's Base and Text are used.
inline constexpr const char* VL_INDICATOR_FILL_PROPERTY = "vlIndicatorFill";
inline constexpr const char* VL_INDICATOR_MARK_PROPERTY = "vlIndicatorMark";

class VesperlineStyle final : public QProxyStyle {
    Q_OBJECT
public:
    explicit VesperlineStyle(QStyle* base) : QProxyStyle(base) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override;
};

}  // namespace vl
