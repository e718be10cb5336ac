// Placeholder: see phContactSolver.h.
#include "contacts/phContactSolver.h"

#include "collision/phCollision.h"

phVector phContactSolver::s_searchDirections[14];

void phContactSolver::InitSearchDirections() {
    for (int i = 0; i < 14; i++) s_searchDirections[i] = phConvexCollision::kSearchDirections[i];
}
