#pragma once

#include "Scenes/CameraGrid.h"

#include <memory>

namespace palomir::test {
class UIFixture;
}

namespace palomir::screens {

// NDI cameras where the NDI runtime is not installed, one with a source and one without: both
// show the not-installed notice with its remedy, which comes before any word on the source.
class NoNDICameraViews : public CameraGrid {
    Q_OBJECT
public:
    explicit NoNDICameraViews(const QSize& size);
    ~NoNDICameraViews() override;

    // Both views show the notice.
    static bool ready();

private:
    std::unique_ptr<test::UIFixture> fixture_;
};

} // namespace palomir::screens
