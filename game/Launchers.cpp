#include "game/Launchers.h"

int RotItem_Selected = -1;
float RotItem_Angle[kMaxElements] = {};
