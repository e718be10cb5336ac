// Placeholder: the contact solver's entry the world calls at creation; the
// contacts task replaces it with the Minkowski-difference solver.
#ifndef PH_CONTACTS_CONTACT_SOLVER_H
#define PH_CONTACTS_CONTACT_SOLVER_H

#include "core/phVector.h"

class phContactSolver {
public:
    // Fills the table of 14 search directions the solver starts from.
    static void InitSearchDirections();
    static phVector s_searchDirections[14];
};

#endif
