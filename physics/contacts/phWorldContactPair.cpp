// Placeholder: see phWorldContactPair.h. No contact is built yet.
#include "contacts/phWorldContactPair.h"

void phWorldContactPair(phWorld*, phBody*, phBody*) {}
