// The physics engine's foundation in one include: objects and type ids,
// memory and pools, containers, maths and geometry, files, hierarchy nodes,
// and the constraint and polygon-soup bases.
#ifndef PH_CORE_CORE_H
#define PH_CORE_CORE_H

#include "core/phArray.h"
#include "core/phBaseNode.h"
#include "core/phCRC.h"
#include "core/phConstraint.h"
#include "core/phFile.h"
#include "core/phGeometry.h"
#include "core/phList.h"
#include "core/phMatrix.h"
#include "core/phMemory.h"
#include "core/phOrientedBox.h"
#include "core/phPolygonSoupDatabase.h"
#include "core/phRef.h"
#include "core/phTree.h"
#include "core/phVector.h"

#endif
