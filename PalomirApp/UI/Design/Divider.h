#pragma once

#include <QFrame>

namespace palomir {

// A horizontal rule one point high in the `line` colour, across the width it is given.
class Divider : public QFrame {
    Q_OBJECT
public:
    static constexpr int kHeight = 1;

    explicit Divider(QWidget* parent = nullptr);
};

} // namespace palomir
