#include "render/Scene.h"

// Placeholder: the water, ball and golfer drawing, the wait picture and the
// debug view replace this; until then a long load shows nothing new.
void ShowWaitScreen() {}
