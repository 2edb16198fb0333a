#pragma once

#include <QComboBox>

namespace palomir {

// A picker whose shown choice, when too long for its box, loses its middle to an ellipsis: names
// that share a long beginning ("Simulated Card 1 Input 1", "… Input 2") stay apart by their ends.
// With no choice, the placeholder (a stored source's name and " (unavailable)") loses its end
// instead, so two such names stay apart by what follows their shared beginning. The list it pops up
// shows each choice whole where it has the room, else elided the same way.
class ElidedComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit ElidedComboBox(QWidget* parent = nullptr);

    // The current choice (or, with none, the placeholder) as the box draws it.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int textRoom() const;
    QString elided(const QString& text) const;
};

} // namespace palomir
