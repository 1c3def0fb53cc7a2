/*
 * Converts effect source text to and from its stored form: each stored byte is shifted by the
 * offset and a key entry that cycles with position. Unscrambling drops any result at or above the
 * limit.
 */
#include "intro/scramble.h"

const int32_t ScrambleKey[ScrambleKeyLength] = {3, 1, 4, 1, 5, 9, 2, 6};
const int32_t ScrambleOffset = 11;
const int32_t ScrambleLimit = 128;

std::string UnscrambleSource(const std::string& stored)
{
    std::string out;
    out.reserve(stored.size());
    int k = 0;
    for (unsigned char c : stored) {
        int32_t code = int32_t(c) - ScrambleOffset + ScrambleKey[k];
        if (code < ScrambleLimit) out.push_back(char(code));
        k = (k + 1) % ScrambleKeyLength;
    }
    return out;
}

std::string ScrambleSource(const std::string& plain, int chaffEvery)
{
    std::string out;
    int k = 0, sinceChaff = 0;
    for (unsigned char c : plain) {
        // A zero byte or any byte at or above the limit cannot be stored, so the whole result
        // becomes empty.
        if (c == 0 || c >= ScrambleLimit) return std::string();
        out.push_back(char(int32_t(c) + ScrambleOffset - ScrambleKey[k]));
        k = (k + 1) % ScrambleKeyLength;
        if (chaffEvery > 0 && ++sinceChaff == chaffEvery) {
            // A byte whose shifted code lands at or above the limit: it unscrambles to nothing.
            out.push_back(char(0xF0 - (k * 7) % 16));
            k = (k + 1) % ScrambleKeyLength;
            sinceChaff = 0;
        }
    }
    return out;
}
