#pragma once

#include <QWidget>

namespace palomir {

// A page of the main window, or the Control page of the Control window. The page host builds a new
// page on every change of tab and deletes the old one, so a page's steps run on every switch:
// appear() right after the page is placed, leave() before it is deleted or its window closes
// (never rely on hideEvent during destruction for it). Each runs once per placement. A page starts
// and stops its own work there (picture pulls, the programme frame loop, discovery); the defaults do
// nothing. Main thread only.
class Page : public QWidget {
    Q_OBJECT

public:
    explicit Page(QWidget* parent = nullptr) : QWidget(parent) {}

    virtual void appear() {}
    virtual void leave() {}
    // The height of the visible page area in a scrolling host, told only when it changes; 0 where
    // the page does not scroll (the Control page, the Control window), which is also the start.
    virtual void setViewportHeight(int) {}
    // A row of the page a scrolling host keeps in view above the scrolled rest (controls the
    // operator must reach at any scroll position), spaced from it by the page's own spacing; none
    // by default. Elsewhere it stays in the page.
    virtual QWidget* pinnedTop() const { return nullptr; }
};

} // namespace palomir
