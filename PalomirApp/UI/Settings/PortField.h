#pragma once

#include <QLineEdit>

#include <cstdint>
#include <functional>
#include <optional>

namespace palomir {

// A 90-point field for a port: a whole number without grouping. A committed entry (Return or the
// end of editing) is handed to `onCommit`, a number outside 0…65535 as 0 (which the listeners
// refuse); text that is no whole number changes nothing and the field shows the port again. Return
// then also runs `onSubmit`.
class PortField : public QLineEdit {
    Q_OBJECT
public:
    static constexpr int kWidth = 90;

    explicit PortField(const QString& placeholder, QWidget* parent = nullptr);

    // Shows `port`, unless the operator is typing.
    void showPort(std::uint16_t port);

    std::function<void(std::uint16_t)> onCommit;
    std::function<void()> onSubmit;

    // The port an entry stands for: a whole number, 0 when outside 0…65535; none for anything else.
    static std::optional<std::uint16_t> port(const QString& text);

private:
    void commit();

    std::uint16_t shown_ = 0;
};

} // namespace palomir
