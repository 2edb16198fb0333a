#pragma once

#include <QPointF>
#include <QString>
#include <QWidget>

#include <optional>

namespace palomir {

// A key over a large value with an optional suffix on the value's baseline. The key shows
// upper-cased; key() keeps the string as passed.
class StatTile : public QWidget {
    Q_OBJECT
public:
    StatTile(const QString& key, const QString& value, std::optional<QString> suffix = std::nullopt,
        QWidget* parent = nullptr);

    void setValue(const QString& value);
    void setSuffix(std::optional<QString> suffix);
    const QString& key() const { return key_; }
    const QString& value() const { return value_; }

    // Where each text's baseline starts, and the size the tile needs.
    struct Layout {
        QPointF keyOrigin;
        QPointF valueOrigin;
        std::optional<QPointF> suffixOrigin;
        QSize size;
    };
    Layout layout() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void tellValue();

    QString key_;
    QString value_;
    std::optional<QString> suffix_;
};

} // namespace palomir
