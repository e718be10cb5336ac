// Placeholder: a convex shape against a polygon soup. Until the soup and
// its scratch convex polygon exist, mesh pairs make no contacts.
#include "contacts/phNarrowPhase.h"

int phWorldCalculateMeshContacts(phWorld*, float&, phBody*, phBody*, phContactPoint*, int) { return 0; }
