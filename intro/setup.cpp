// Scene set-up: the two start-up phases and what is released at the end.
#include "intro/intro.h"

void SetupFirstPhase() {}

void SetupSecondPhase() {}

void ReleaseAtEnd() {}
