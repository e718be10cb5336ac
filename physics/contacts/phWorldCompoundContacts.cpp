// Placeholder: contacts of compound shapes. Until the compound shape with
// its children's cached world matrices and boxes exists, a compound pair
// makes no contacts; the compound-shape work replaces this file's body with
// the per-child narrow phase and the sweep between two compounds.
#include "contacts/phWorldContactPair.h"

void phWorldCompoundContacts(phWorld*, phBody*, phBody*, phContactMaterial*) {}

#include "contacts/phWorldCollision.h"

int phWorldCompoundClosestPoints(phWorld*, phBody*, phBody*, phTriplex&, phTriplex&, phTriplex&) { return 0; }
int phWorldCompoundCollide(phWorld*, float&, phBody*, phBody*, phContactPoint*, int) { return 0; }
