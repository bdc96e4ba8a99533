#pragma once
// The filter that hands the Gas Chart host the pointer, wheel and size events of its chart box and
// image; the host's handling of them is in VL_GuiGasChartInput.cpp. UI thread.

#include <QObject>

namespace vl {

class GasChartHost;

/// Pointer, wheel and size events of the chart box and the image, handed to the host.
class GasChartHostEvents final : public QObject {
public:
    GasChartHostEvents(GasChartHost& host);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    GasChartHost& host_;
};

}  // namespace vl
