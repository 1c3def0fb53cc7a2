// Numbers given on a command line, read strictly: the whole text must be the
// number ("10abc", "", " 5", "nan" and out-of-range values are refused).
#pragma once
#include <cstdint>
#include <string>

// A finite decimal number (sign, fraction and exponent allowed). 1, or 0 and
// *value unchanged.
int ParseNumber(const std::string& text, double* value);
// A whole number of digits only, at most `limit`. 1, or 0 and *value unchanged.
int ParseWhole(const std::string& text, uint64_t limit, uint64_t* value);
