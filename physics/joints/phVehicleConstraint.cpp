// The vehicle joint: its chassis compound, its tires and their shapes, the
// collection of the tires' contacts out of the chassis's contact joints,
// and the per-step update around the vehicle's own force solve.
#include "joints/phVehicleConstraint.h"

#include "collision/phCompoundCollision.h"
#include "collision/phTireCollision.h"
#include "contacts/phContact.h"
#include "contacts/phWorldCollision.h"
#include "core/phScratch.h"
#include "joints/phLink.h"
#include "joints/phVehicleForceMiniSolver.h"
#include "world/phBody.h"
#include "world/phWorld.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kQuarterTurn = 1.5707964f;

// The fourth component has other uses here, such as the 1 in m_upDir or the sort key in a contact
// normal, so it is cleared before a vector serves as a plain direction.
phVector Dir(const phVector& v) { return phVector(v.x, v.y, v.z, 0.0f); }

bool Finite(float x) { return std::isfinite(x); }
bool Finite(const phVector& v) { return Finite(v.x) && Finite(v.y) && Finite(v.z) && Finite(v.w); }
bool Finite(const phMatrix& m) {
    for (int i = 0; i < 4; i++)
        if (!Finite(m[i])) return false;
    return true;
}

// Walks the closed ring of the body's links, where the next link is the twin's m_next, until the
// first one comes round again. The null test must come first because the loop reads the link
// before it checks for the end.
bool CarriesVehicle(const phBody* body) {
    if (!body->m_firstLink) return false;
    const phLink* link = body->m_firstLink;
    do {
        if (link->m_joint && link->m_joint->m_typeId == phConstraint::kVehicle) return true;
        link = link->m_twin->m_next;
    } while (link != body->m_firstLink);
    return false;
}

// One contact point of a tire, as remembered while collecting.
struct TirePoint {
    phContact* m_contact;
    phContact::EntryNode* m_node;
    // Set once a tire has claimed the point, so that the tires after it in the list pass it over.
    bool m_used;
};

}  // namespace

// ---- creation and removal ---------------------------------------------------------------------

phVehicleConstraint* phVehicleConstraint::Create(phWorld* world) {
    phVehicleConstraint* joint = world->m_vehiclePool.GetElement();
    joint->Init();
    // No rows are reserved because BuildJacobianRows returns 0: the vehicle solves its own forces
    // and hands them on through the bodies.
    joint->m_maxRows = 0;
    joint->m_typeId = kVehicle;
    joint->m_tireCallback = nullptr;
    joint->m_destroyCallback = nullptr;
    joint->m_rowParams = nullptr;
    joint->m_solverWords[0] = joint->m_solverWords[1] = 0;
    // The up direction is kept in the chassis's own frame; this stands until InitChassis replaces
    // it.
    joint->m_upDir = phVector(0.0f, 1.0f, 0.0f, 1.0f);
    return joint;
}

phVehicleConstraint::~phVehicleConstraint() {
    // Removal takes the tires; whatever is left holds only its shape.
    for (TireNode* node = m_tires.GetFirst(); node; node = node->GetNext())
        if (node->GetInfo().m_shape) node->GetInfo().m_shape->Release();
    m_tires.RemoveAll();
}

void phVehicleConstraint::Remove(phWorld* world) {
    if (phVehicleTree::phTreeNode* node = world->m_vehicles.Find(this)) world->m_vehicles.Remove(node);
    // The callback runs while the tires are still on the joint. They must go before the joint
    // does, since RemoveTire works through m_body0 and its compound.
    if (m_destroyCallback) m_destroyCallback(reinterpret_cast<const DynJoint*>(static_cast<phConstraint*>(this)));
    while (TireNode* node = m_tires.GetFirst()) RemoveTire(node);
    world->m_vehiclePool.Release(this);
    phBody* chassis = m_body0;
    if (chassis) {
        if (phBodyTree::phTreeNode* node = world->m_vehicleContactBodies.Find(chassis))
            world->m_vehicleContactBodies.Remove(node);
        // Only the chassis mark is cleared; the other shape flags and the compound itself stay
        // with the body.
        if (chassis->m_collision)
            chassis->m_collision->SetShapeFlags(
                static_cast<unsigned char>(chassis->m_collision->GetShapeFlags() & ~phCollision::kFlagChassis));
    }
}

// Call this before AddTire, which refuses a chassis without a compound and builds each tire's
// quarter turn from m_upDir. The chassis must already have a collision, as it is read without a
// null test.
void phVehicleConstraint::InitChassis(const phVector& upDir) {
    phBody* chassis = m_body0;
    phVector up = Dir(upDir);
    const float len2 = up.Dot(up);
    up = (len2 > 1.0e-12f && Finite(len2)) ? up.Scale(1.0f / std::sqrt(len2)) : phVector(0.0f, 1.0f, 0.0f, 0.0f);
    const phMatrix& m = chassis->m_matrix;
    // The dot products with the three chassis axes bring the global direction into the chassis
    // frame, and GetWorldUp turns it back with the matrix of the moment. An upDir of (0, 2, 0) on
    // an unrotated chassis is stored as (0, 1, 0).
    m_upDir = phVector(up.Dot(m.m_front), up.Dot(m.m_up), up.Dot(m.m_right), 1.0f);

    // The chassis's parts become the children of a compound of its own.
    phCollision* present = chassis->m_collision;
    const bool compound = present->GetTypeCode() == phCollision::kCompound;
    const int count = compound ? static_cast<phCompoundCollision*>(present)->GetCount() : 1;
    phScratchArray<phCollision*, 16> parts(std::max(count, 1));
    for (int i = 0; i < count; i++) {
        parts[i] = compound ? static_cast<phCompoundCollision*>(present)->GetChild(i) : present;
        // This extra reference keeps the part alive while the chassis changes from its old
        // collision to the new one; the loop after SetCollision gives it back.
        parts[i]->AddRef();
    }
    phCollision* rebuilt = phWorldCreateCompound(m_body0->m_world, count, parts.Get());
    rebuilt->SetShapeFlags(static_cast<unsigned char>(rebuilt->GetShapeFlags() | phCollision::kFlagChassis));
    chassis->SetCollision(rebuilt);
    for (int i = 0; i < count; i++) phWorldReleaseCollision(m_body0->m_world, parts[i]);
    // The reference from creation goes back last, leaving the compound in the chassis's keeping.
    phWorldReleaseCollision(m_body0->m_world, rebuilt);
}

// ---- tires ------------------------------------------------------------------------------------

phVector phVehicleConstraint::GetWorldUp() const { return Dir(m_body0->m_matrix.RotateVector(m_upDir)); }

// Compares addresses only and never reads the node passed in, so a node that has already been
// removed is simply not found.
bool phVehicleConstraint::OwnsTire(const TireNode* tire) const {
    for (const TireNode* node = m_tires.GetFirst(); node; node = node->GetNext())
        if (node == tire) return true;
    return false;
}

phVehicleConstraint::TireNode* phVehicleConstraint::AddTire(const phMatrix& localMatrix, const phVector& pin,
                                                            float mass, float width, float radius,
                                                            float suspensionShock, float suspensionSpring,
                                                            float suspensionLength, void* userData,
                                                            unsigned collisionId) {
    // Every refusal comes before the list or the compound is touched, so a null result leaves the
    // vehicle as it was.
    if (m_tires.GetCount() >= kMaxTires) return nullptr;
    const float values[6] = {mass, width, radius, suspensionShock, suspensionSpring, suspensionLength};
    for (float v : values)
        if (!Finite(v)) return nullptr;
    // Sizes that are 0 would be divided by.
    if (mass == 0.0f || width == 0.0f || radius == 0.0f) return nullptr;
    if (!Finite(localMatrix) || !Finite(Dir(pin))) return nullptr;
    phVector axle = Dir(pin);
    const float pin2 = axle.Dot(axle);
    // A pin shorter than about 1e-6 gives no usable direction and would blow up in the division
    // below.
    if (!(pin2 > 1.0e-12f)) return nullptr;
    axle = axle.Scale(1.0f / std::sqrt(pin2));
    axle.w = pin.w;
    phBody* chassis = m_body0;
    if (!chassis->m_collision || chassis->m_collision->GetTypeCode() != phCollision::kCompound) return nullptr;

    TireNode* node = m_tires.Append();
    phTire& tire = node->GetInfo();
    tire = phTire();
    tire.m_vehicle = this;
    tire.m_localMatrix = localMatrix;
    // The unsteered rotation is kept apart from m_localMatrix, which steering overwrites, so that
    // each steer angle can start from it again.
    tire.m_localRotation = phQuaternion(localMatrix);
    tire.m_quarterTurn = phMatrix(phQuaternion(Dir(m_upDir), kQuarterTurn), phVector(0.0f, 0.0f, 0.0f, 1.0f));
    tire.m_pin = axle;
    // Negative sizes and suspension values are taken by their magnitude; the zeros that would be
    // divided by were refused above.
    tire.m_mass = std::fabs(mass);
    tire.m_width = std::fabs(width);
    tire.m_radius = std::fabs(radius);
    tire.m_suspensionShock = std::fabs(suspensionShock);
    tire.m_suspensionSpring = std::fabs(suspensionSpring);
    tire.m_suspensionLength = std::fabs(suspensionLength);
    tire.m_chassisReaction = phVector(0.0f, 0.0f, 0.0f, 0.0f);
    // Two fifths of mass times radius squared, as for a solid ball. A mass of 20 and a radius of
    // 0.5 give 0.4 * 20 * 0.25 = 2, and so an inverse of 0.5.
    tire.m_inertia = 0.4f * tire.m_mass * tire.m_radius * tire.m_radius;
    tire.m_invMass = 1.0f / tire.m_mass;
    tire.m_invInertia = 1.0f / tire.m_inertia;
    tire.m_userData = userData;
    tire.m_collisionId = collisionId;
    tire.m_longitudinalSlideSpeed = 0.5f;
    tire.m_lateralSlideSpeed = 0.5f;

    // The shape comes last because GetTireMatrix reads the fields filled in above. It is given the
    // address of the tire inside its list node, so the node must not go away before the shape is
    // detached.
    tire.m_shape =
        new phTireCollision(chassis->m_world, &tire, tire.m_width, tire.m_radius, GetTireMatrix(tire), collisionId);
    static_cast<phCompoundCollision*>(chassis->m_collision)->AddCollision(tire.m_shape);
    // The compound's cached child boxes take the new tire in.
    chassis->SetMatrix(chassis->m_matrix);
    return node;
}

// A null node or one from another vehicle is ignored. The shape pointer is held in a local because
// the node goes before the shape is released.
void phVehicleConstraint::RemoveTire(TireNode* node) {
    if (!node || !OwnsTire(node)) return;
    phTireCollision* shape = node->GetInfo().m_shape;
    node->GetInfo().m_shape = nullptr;
    phBody* chassis = m_body0;
    if (shape && chassis->m_collision && chassis->m_collision->GetTypeCode() == phCollision::kCompound)
        static_cast<phCompoundCollision*>(chassis->m_collision)->RemoveCollision(shape);
    m_tires.Remove(node);
    if (shape) phWorldReleaseCollision(chassis->m_world, shape);
}

// Only the state of motion is cleared. The shapes keep their present offsets until a row pass on a
// non-static chassis sets them from GetTireMatrix.
void phVehicleConstraint::ResetTires() {
    for (TireNode* node = m_tires.GetFirst(); node; node = node->GetNext()) {
        phTire& tire = node->GetInfo();
        tire.m_suspensionPosit = 0.0f;
        tire.m_angle = 0.0f;
        tire.m_suspensionSpeed = 0.0f;
        tire.m_spin = 0.0f;
    }
}

// Gives the tire's place in the chassis frame: the quarter turn and the spin about the pin turn
// the wheel, the local matrix mounts it, and the suspension then shifts it along the chassis's up.
phMatrix phVehicleConstraint::GetTireMatrix(const phTire& tire) const {
    const phMatrix spin(phQuaternion(Dir(tire.m_pin), tire.m_angle), phVector(0.0f, 0.0f, 0.0f, 1.0f));
    phMatrix m = tire.m_quarterTurn * spin * tire.m_localMatrix;
    m.m_posit += Dir(m_upDir).Scale(tire.m_suspensionPosit);
    return m;
}

// The angle is absolute, not added to the last one: steering by 0.2 and then by 0.3 leaves 0.3,
// and 0 sets the wheel straight. An angle that is not finite changes nothing.
void phVehicleConstraint::SetTireSteerAngle(phTire& tire, float angle) {
    if (!Finite(angle)) return;
    const phMatrix steer(phQuaternion(Dir(m_upDir), angle), phVector(0.0f, 0.0f, 0.0f, 1.0f));
    const phMatrix base(tire.m_localRotation, tire.m_localMatrix.m_posit);
    phMatrix turned = base * steer;
    // The mounting point is put back so that the wheel turns in place and does not swing about the
    // chassis origin.
    turned.m_posit = tire.m_localMatrix.m_posit;
    tire.m_localMatrix = turned;
}

// ---- contact collection -----------------------------------------------------------------------

void phVehicleConstraint::CollectTireContacts(phVehicleConstraint* vehicle) {
    // Gathers the points first and moves them only later, because step 4 reorders the very contact
    // lists that this walk follows.
    phBody* chassis = vehicle->m_body0;
    if (!chassis || !chassis->m_firstLink) return;

    // 1. Every active point of the chassis's contacts that a tire shape
    // touches on a body that is not another vehicle.
    phLocalStack<TirePoint, 64> points;
    const phLink* first = chassis->m_firstLink;
    const phLink* link = first;
    do {
        phConstraint* joint = link->m_joint;
        if (joint && joint->m_typeId == kContact) {
            phContact* contact = static_cast<phContact*>(joint);
            int i = 0;
            // Only the first m_rowCount nodes of a contact are active; those behind them are left
            // alone.
            for (phContact::EntryNode* node = contact->GetFirst(); node && i < contact->m_rowCount;
                 node = node->GetNext(), i++) {
                const phContactMaterial& entry = node->GetInfo();
                const bool chassis0 = entry.m_body0 == chassis;
                const phCollision* own = chassis0 ? entry.m_collision0 : entry.m_collision1;
                const phBody* other = chassis0 ? entry.m_body1 : entry.m_body0;
                if (!own || !(own->GetShapeFlags() & phCollision::kFlagTire)) continue;
                // Points against another vehicle stay with the general solver. A static body is
                // accepted without a walk through its links.
                if (other && !other->IsStatic() && CarriesVehicle(other)) continue;
                points.Push(TirePoint{contact, node, false});
            }
        }
        link = link->m_twin->m_next;
    } while (link != first);
    if (points.GetCount() == 0) return;

    // 2. and 3. Per tire, its points sorted by how much they face down.
    const phVector upW = vehicle->GetWorldUp();
    const phMatrix& chassisMatrix = chassis->m_matrix;
    phLocalStack<int, 64> sorted;
    phLocalStack<float, 64> keys;
    for (TireNode* node = vehicle->m_tires.GetFirst(); node; node = node->GetNext()) {
        phTire& tire = node->GetInfo();
        phTireCollision* shape = tire.m_shape;
        if (!shape) continue;
        sorted.Clear();
        keys.Clear();
        const phMatrix& offset = shape->GetOffsetMatrix();
        for (int p = 0; p < points.GetCount(); p++) {
            TirePoint& point = points[p];
            phContactMaterial& entry = point.m_node->GetInfo();
            if (point.m_used || (entry.m_collision0 != shape && entry.m_collision1 != shape)) continue;
            // The direction from the tire into the other body.
            const float sign = entry.m_body0 == chassis ? -1.0f : 1.0f;
            phVector dir = Dir(entry.m_normal).Scale(sign);
            phVector local = chassisMatrix.UntransformVector(entry.m_point) - offset.m_posit;
            // The point is now relative to the tire's centre and in the tire's own axes, so its
            // squared length can be held against the inner radius. Points farther in keep the
            // contact's own normal, turned to face outwards.
            local = Dir(offset.UnrotateVector(local));
            if (local.Dot(local) + 1.0e-12f > shape->m_innerRadius2) {
                // On the tread: from the tire's centre out through the point.
                const phVector unit = local.Scale(1.0f / std::sqrt(local.Dot(local) + 1.0e-12f));
                dir = Dir(chassisMatrix.RotateVector(offset.RotateVector(unit)));
            }
            // For unit vectors this is the cosine of the angle to straight down: 1 under the tire,
            // 0 level with it and -1 on top. It travels in the normal's fourth component.
            const float key = -upW.Dot(dir);
            entry.m_normal = phVector(dir.x, dir.y, dir.z, key);
            // An insertion sort, highest key first; the strict comparison keeps equal keys in the
            // order found. With 0.9 and 0.4 in place, a key of 0.7 gets index 1 and 0.4 moves to
            // index 2.
            int at = sorted.GetCount();
            while (at > 0 && keys[at - 1] < key) at--;
            // The placeholders lengthen both stacks before the shift, which has to move them in
            // step so that each key stays with its point.
            sorted.Push(0);
            keys.Push(0.0f);
            for (int k = sorted.GetCount() - 1; k > at; k--) {
                sorted[k] = sorted[k - 1];
                keys[k] = keys[k - 1];
            }
            sorted[at] = p;
            keys[at] = key;
            point.m_used = true;
        }

        // 4. The first six are the tire's; every point leaves the general
        // solver (moved behind the contact's counted points).
        shape->m_selectedCount = 0;
        shape->m_pairCount = 0;
        shape->m_contactCount = 0;
        for (int k = 0; k < sorted.GetCount(); k++) {
            TirePoint& point = points[sorted[k]];
            phContactMaterial& entry = point.m_node->GetInfo();
            if (shape->m_selectedCount < phTireCollision::kMaxContacts) {
                // This is a pointer into the contact's node, not a copy; the node is relinked
                // below but stays the same node.
                shape->m_selected[shape->m_selectedCount++] = &entry;
                const void* pair[4] = {entry.m_body0, entry.m_collision0, entry.m_body1, entry.m_collision1};
                bool known = false;
                for (int q = 0; q < shape->m_pairCount; q++) {
                    const void* const* seen = shape->m_pairs[q];
                    // Two points count as one pair when their bodies match in either order; the
                    // shapes are not compared. Six points on the same ground body therefore give
                    // one pair, with the shapes of the first of them.
                    if ((seen[0] == pair[0] && seen[2] == pair[2]) || (seen[0] == pair[2] && seen[2] == pair[0]))
                        known = true;
                }
                if (!known && shape->m_pairCount < phTireCollision::kMaxContacts) {
                    for (int w = 0; w < 4; w++) shape->m_pairs[shape->m_pairCount][w] = pair[w];
                    shape->m_pairCount++;
                }
                phTireContact& out = shape->m_contacts[shape->m_contactCount++];
                const bool chassis0 = entry.m_body0 == chassis;
                // The record has a fixed order whichever way round the contact was: the other body
                // is body 0 and the chassis is body 1. The normal copied below already points from
                // the tire into the other body.
                out.m_body0 = chassis0 ? entry.m_body1 : entry.m_body0;
                out.m_collision0 = chassis0 ? entry.m_collision1 : entry.m_collision0;
                out.m_body1 = chassis;
                out.m_collision1 = shape;
                out.m_position = entry.m_point;
                out.m_normal = entry.m_normal;
                out.m_staticFriction0 = entry.m_staticFriction0;
                out.m_staticFriction1 = entry.m_staticFriction1;
                out.m_kineticFriction0 = entry.m_kineticFriction0;
                out.m_kineticFriction1 = entry.m_kineticFriction1;
                out.m_penetration = entry.m_penetration;
            }
            // Moving the node and lowering the count belong together. With A, B, C, D and a count
            // of 4, taking B gives A, C, D, B and a count of 3, so exactly B drops out. Points
            // beyond the tire's limit leave in the same way.
            point.m_contact->Unlink(point.m_node);
            point.m_contact->AppendNode(point.m_node);
            point.m_contact->m_rowCount--;
        }
    }
}

void phVehicleConstraint::CollectAllTireContacts(phTree<phBody*, void*>& chassisBodies) {
    // The tree is emptied as it is worked through. The body is read before its node is removed,
    // and taking the root each time avoids stepping through a tree that is changing.
    while (phTree<phBody*, void*>::phTreeNode* root = chassisBodies.GetRoot()) {
        phBody* body = root->GetInfo();
        chassisBodies.Remove(root);
        if (!body || !body->m_firstLink) continue;
        const phLink* link = body->m_firstLink;
        do {
            // The body must be the vehicle's own chassis, not merely linked to one. The search
            // stops at the first such joint.
            if (link->m_joint && link->m_joint->m_typeId == kVehicle && link->m_joint->m_body0 == body) {
                CollectTireContacts(static_cast<phVehicleConstraint*>(link->m_joint));
                break;
            }
            link = link->m_twin->m_next;
        } while (link != body->m_firstLink);
    }
}

// ---- the step -----------------------------------------------------------------------------------

int phVehicleConstraint::BuildJacobianRows(phJointRowParams& params) {
    phBody* chassis = m_body0;
    const float dt = params.m_timestep;
    // The step is divided by further down, so one that is zero, negative or not a number ends the
    // pass here, before the callback runs.
    if (!chassis || !(dt > 0.0f)) return 0;
    const phVector upW = GetWorldUp();
    const float mass = chassis->m_mass.w;
    // On entry m_accel holds a force, which the inverse mass turns into an acceleration along up.
    // A force of -9800 on a mass of 1000 gives -9.8; a static chassis gives 0.
    const float accelUp = chassis->IsStatic() ? 0.0f : Dir(chassis->m_accel).Dot(upW) * chassis->m_invMass.w;

    // 1. to 3. The inputs start afresh; the caller's callback sets them.
    for (TireNode* node = m_tires.GetFirst(); node; node = node->GetNext()) {
        phTire& tire = node->GetInfo();
        // With -9.8 along up, a tire of mass 20 starts at a load of -196. This and the values
        // below are reset before the callback, so anything it sets lasts for one step only.
        tire.m_load = accelUp * tire.m_mass;
        tire.m_axleTorque = 0.0f;
        tire.m_lateralSoftness = 0.0f;
        tire.m_lateralSlideSpeed = 0.5f;
        tire.m_longitudinalSoftness = 0.0f;
        tire.m_longitudinalSlideSpeed = 0.5f;
        tire.m_brakeAcceleration = 0.0f;
        tire.m_brakeLimit = 0.0f;
    }
    // Points at the caller's parameters, so it holds only during this call, for the callback and
    // the solve, and is cleared before the return.
    m_rowParams = &params;
    if (m_tireCallback) m_tireCallback(reinterpret_cast<const DynJoint*>(static_cast<phConstraint*>(this)));

    if (!chassis->IsStatic()) {
        // 4. The chassis moves inside the vehicle's solve only for the
        // change of motion it yields.
        const phMatrix savedMatrix = chassis->m_matrix;
        // All five saved values go back in step 10, so the solve's motion leaves this method only
        // as a force and a torque.
        const phQuaternion savedRotation = chassis->m_rotation;
        const phVector savedCom = chassis->m_globalCentreOfMass;
        const phVector savedVeloc = chassis->m_veloc;
        const phVector savedOmega = chassis->m_omega;

        // 5. and 6.
        phVehicleForceMiniSolver solverOnStack;
        phVehicleForceMiniSolver* solver = &solverOnStack;
        solver->Solve(this, dt);
        chassis->IntegrateMotion(dt);

        // 7. Reactions on the dynamic bodies the tires touched, scaled down
        // together so that none is thrown harder than 2000 times the
        // chassis's weight acceleration allows.
        float s = 0.1f;
        // Compared with a squared acceleration: for accelUp of -9.8 it is about 192080, which caps
        // a body at roughly 438. If accelUp is 0 the cap is 0 too, and the scale shrinks to
        // nothing.
        const float limit = 2000.0f * accelUp * accelUp;
        for (int i = solver->GetFirstTouched(); i < solver->GetBodyCount(); i++) {
            phBody* body = solver->GetBody(i);
            const phVehicleForceMiniSolver::BodyVector& a = solver->GetAccumulator(i);
            const float im = body->m_invMass.w;
            const float f2 = a.m_linear.Dot(a.m_linear);
            // A body whose sums are not finite is skipped before it can reach the scale, which
            // carries over from body to body and only ever shrinks.
            if (!std::isfinite(f2) || !std::isfinite(a.m_angular.Dot(a.m_angular))) continue;
            int guard = 0;
            while (s * s * im * im * f2 > limit && guard++ < 400) s *= 0.9f;
            // The guard ends the loop after 400 steps; if the body is still over the limit, it and
            // those after it get nothing.
            if (s * s * im * im * f2 > limit) s = 0.0f;
            body->m_accel += a.m_linear.Scale(s);
            body->m_alpha += a.m_angular.Scale(s);
        }

        // 8. The tire shapes follow their tires.
        for (TireNode* node = m_tires.GetFirst(); node; node = node->GetNext())
            if (node->GetInfo().m_shape) node->GetInfo().m_shape->SetTireMatrix(GetTireMatrix(node->GetInfo()));

        // 9. and 10.
        const float invDt = 1.0f / dt;
        // The change of velocity over the step, expressed as a force: 0.1 gained in 0.02 by a mass
        // of 1000 gives 5000.
        phVector force = (chassis->m_veloc - savedVeloc).Scale(mass * invDt);
        force.w = chassis->m_veloc.w;
        const phVector dOmega = Dir(chassis->m_omega - savedOmega);
        // The inertia is held per chassis axis, so the change of spin is brought into the chassis
        // frame, scaled axis by axis and turned back. The saved matrix is used because the solve
        // has since turned the chassis.
        phVector local = savedMatrix.UnrotateVector(dOmega);
        local = phVector(local.x * chassis->m_mass.x, local.y * chassis->m_mass.y, local.z * chassis->m_mass.z, 0.0f);
        phVector torque = savedMatrix.RotateVector(local).Scale(invDt);
        torque.w = 1.0f;
        chassis->m_matrix = savedMatrix;
        chassis->m_rotation = savedRotation;
        chassis->m_globalCentreOfMass = savedCom;
        chassis->m_veloc = savedVeloc;
        chassis->m_omega = savedOmega;
        // Assigned, not added: the force and torque that stood here on entry are replaced by the
        // solve's result.
        chassis->m_accel = force;
        chassis->m_alpha = torque;
    }

    // 11. Contacts are collected afresh each step; a vehicle in the air and
    // at rest is pressed down so that it does not hang.
    bool airborne = true;
    for (TireNode* node = m_tires.GetFirst(); node; node = node->GetNext()) {
        phTire& tire = node->GetInfo();
        // One tire on the ground is enough to clear this; a vehicle without tires counts as
        // airborne.
        if (!tire.m_airborne) airborne = false;
        if (tire.m_shape) {
            // Cleared here because CollectTireContacts returns early when it finds no points and
            // would otherwise leave the last step's contacts standing.
            tire.m_shape->m_contactCount = 0;
            tire.m_shape->m_selectedCount = 0;
        }
    }
    // m_accel is a force by now, so its squared length is measured against the mass squared: for a
    // mass of 1000 the bound is 10000, a force under 100 or an acceleration under 0.1.
    const float small = 0.01f * mass * mass;
    if (airborne && !chassis->IsStatic() && Dir(chassis->m_accel).Length2() < small &&
        Dir(chassis->m_alpha).Length2() < small && Dir(chassis->m_veloc).Length2() < small &&
        Dir(chassis->m_omega).Length2() < small)
        chassis->m_accel = phVector(-mass * upW.x, -mass * upW.y, -mass * upW.z, 1.0f);
    m_rowParams = nullptr;
    return 0;
}
