// Velunar DOve2013 Intro.
#include "intro/intro.h"
#include "platform/process.h"

int main()
{
    InitProcess();
    return RunIntro();
}
