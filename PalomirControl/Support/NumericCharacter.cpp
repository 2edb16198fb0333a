/*
 * Answers both questions from ICU's character property tables.
 */
#include "Support/NumericCharacter.h"

#include <unicode/uchar.h>

namespace palomir {

bool NumericCharacter::isInNumberCategory(char32_t c)
{
    // The mask has one bit per category, so one AND tests the three together.
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_N_MASK) != 0;
}

bool NumericCharacter::hasNumericValue(char32_t c)
{
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

} // namespace palomir
