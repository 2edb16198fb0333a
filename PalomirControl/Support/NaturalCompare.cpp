#include "Support/NaturalCompare.h"

#include "Support/ASCIIText.h"

namespace palomir {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Compares the digit runs starting at i and j by value without converting (runs may be longer
// than any integer type); advances both past their runs.
int compareNumbers(std::string_view a, std::size_t& i, std::string_view b, std::size_t& j)
{
    while (i < a.size() && a[i] == '0')
        ++i;
    while (j < b.size() && b[j] == '0')
        ++j;
    std::size_t startA = i, startB = j;
    while (i < a.size() && isDigit(a[i]))
        ++i;
    while (j < b.size() && isDigit(b[j]))
        ++j;
    std::size_t lenA = i - startA, lenB = j - startB;
    if (lenA != lenB)
        return lenA < lenB ? -1 : 1;
    int c = a.substr(startA, lenA).compare(b.substr(startB, lenB));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

} // namespace

int NaturalCompare::compare(std::string_view a, std::string_view b)
{
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            if (int c = compareNumbers(a, i, b, j))
                return c;
            continue;
        }
        char ca = ASCIIText::lowercased(a[i]), cb = ASCIIText::lowercased(b[j]);
        if (ca != cb)
            return static_cast<unsigned char>(ca) < static_cast<unsigned char>(cb) ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

} // namespace palomir
