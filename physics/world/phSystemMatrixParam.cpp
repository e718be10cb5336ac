// Placeholder: see phSystemMatrixParam.h. The sizes give the broad phase's
// force pass its stack room; the solver's blocks are far larger.
#include "world/phSystemMatrixParam.h"

int phSystemMatrixParam::GetSize() { return 64 * 1024; }
int phSystemMatrixParamSSE::GetSize() { return 64 * 1024; }
