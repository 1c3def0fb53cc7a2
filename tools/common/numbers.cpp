/*
 * Parses command-line numbers strictly. A character check first narrows what strtod and strtoull
 * may see; the conversion must then use the whole text and stay in range, and a double must also
 * be finite.
 */
#include "tools/common/numbers.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

int ParseNumber(const std::string& text, double* value)
{
    // strtod would skip leading blanks and read "inf", "nan" and hex floats.
    if (text.empty() || !(std::isdigit((unsigned char)text[0]) || text[0] == '-' || text[0] == '+' || text[0] == '.'))
        return 0;
    for (char c : text)
        if (!(std::isdigit((unsigned char)c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E')) return 0;
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(text.c_str(), &end);
    // Overflow such as "1e999" sets ERANGE and is refused.
    if (errno != 0 || *end != 0 || !std::isfinite(v)) return 0;
    *value = v;
    return 1;
}

int ParseWhole(const std::string& text, uint64_t limit, uint64_t* value)
{
    if (text.empty()) return 0;
    // Digits only, so "-1" is refused instead of being wrapped by strtoull to a huge value.
    for (char c : text)
        if (!std::isdigit((unsigned char)c)) return 0;
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    // Values past 2^64-1 fail with ERANGE; smaller ones are compared with `limit`.
    if (errno != 0 || *end != 0 || v > limit) return 0;
    *value = v;
    return 1;
}
