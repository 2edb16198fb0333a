#pragma once

namespace palomir {

// The height a widget or layout item asks for at `width`: its height for that width where its
// height follows its width, else its size hint's.
template <typename Item>
int askedHeight(const Item& item, int width)
{
    return item.hasHeightForWidth() ? item.heightForWidth(width) : item.sizeHint().height();
}

} // namespace palomir
