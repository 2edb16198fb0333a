#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace palomir {

// The notice that capture cards need Desktop Video: a download symbol, the text (wrapping) and a
// "Download" link that opens the driver's download page in the browser.
class DesktopVideoNotice : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kTip = "Palomir cannot install this for you — Desktop Video is a system driver. "
                                        "Once it is installed Palomir picks it up with no restart.";

    explicit DesktopVideoNotice(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;
    QPushButton* downloadLink() const { return download_; }

private:
    QLabel* text_;
    QPushButton* download_;
};

} // namespace palomir
