// The greetings text typed page by page: 133 lines, 19 pages of 7 lines.
#pragma once

inline constexpr int GreetingLineCount = 133;

// Lines in reading order, from assets/greetings.txt. Characters: space ! # ( ) * + , - . / 0-9 : ?
// and letters; '#' stands for an apostrophe. A line that is a single space is a blank line.
extern const char* const GreetingLines[GreetingLineCount];
