#pragma once

#include <QAccessible>
#include <QString>

#include <vector>

class QObject;
class QWidget;

namespace palomir::test {

// What a screen reader reads of a widget and hears of its changes: the widget's text through its
// accessible interface, and every accessibility event the application sends while the spy lives
// (it stands in for the platform's bridge). One spy at a time; main thread only.
class AccessibilitySpy {
public:
    AccessibilitySpy();
    ~AccessibilitySpy();
    AccessibilitySpy(const AccessibilitySpy&) = delete;
    AccessibilitySpy& operator=(const AccessibilitySpy&) = delete;

    // The events of `kind` sent for `object` since the spy began or was last cleared.
    int count(const QObject* object, QAccessible::Event kind) const;
    void clear();

    // What a screen reader says a widget is (its description: SpokenDescription.h).
    static QString name(QWidget& widget);
    static QAccessible::Role role(QWidget& widget);

private:
    struct Sent {
        const QObject* object;
        QAccessible::Event kind;
    };
    static void record(QAccessibleEvent* event);

    static AccessibilitySpy* current_;
    std::vector<Sent> sent_;
    QAccessible::UpdateHandler before_;
    bool wasActive_ = false;
};

} // namespace palomir::test
