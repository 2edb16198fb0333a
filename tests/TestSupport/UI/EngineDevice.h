#pragma once

#include <QPaintDevice>
#include <QSize>

class QPaintEngine;

namespace palomir::test {

// A paint device of a size at 96 dpi and one device pixel a point that paints through an engine a
// test gives it, to note what a painter asks of it. The engine must outlive the device.
class EngineDevice : public QPaintDevice {
public:
    EngineDevice(QPaintEngine& engine, QSize size) : engine_(engine), size_(size) {}
    QPaintEngine* paintEngine() const override { return &engine_; }

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    QPaintEngine& engine_;
    QSize size_;
};

} // namespace palomir::test
