#pragma once

#include "UI/Design/FileChooser.h"

class QFileDialog;

namespace palomir {

// The production chooser: Qt's own file dialog (never the platform's, so it looks and behaves the
// same on every desktop), window-modal over the parent and answering when it closes.
class DialogFileChooser : public FileChooser {
public:
    void choose(QWidget* parent, const Request& request, Answer answer) override;

    // The dialog choose() opens, built but not yet open; it deletes itself when closed.
    static QFileDialog* dialog(QWidget* parent, const Request& request);
};

} // namespace palomir
