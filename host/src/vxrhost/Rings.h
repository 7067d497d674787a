// The circuit's rings: the oscillating modes of its linearisation at a
// point, from one load pass's G and C, searched among the few dozen unknowns
// nearest a given one. A mode of the pencil (G + s C) v = 0 with
// s = -sigma +- i omega rings when it keeps more than e^-pi of its amplitude
// over a period (omega > 2 sigma). It is a ring of the circuit when it
// trades its energy between an inductance and a capacitance (its branches
// keep a fair share of what its nodes keep) and moves a stateful unknown of
// the circuit's own (a netlist node, a built-in element's branch). A
// device's own modes are none: the models' prescribed charges oscillate too,
// and a device in avalanche against its negative resistance, with next to
// no energy in an inductance. Its unknowns are the stateful ones its
// eigenvector moves most, each kind (voltages, currents, derivative
// variables) against the largest of its kind.
#pragma once

#include "vxrhost/EvalContext.h"
#include "vxrhost/SparseMatrix.h"

#include <vector>

namespace vxr {

struct Ring {
    double period = 0.0;      // 2 pi / omega
    std::vector<int> unknowns; // the unknowns it moves, the most first
};

// What an unknown is to a ring.
enum class RingRole : char {
    NONE,     // not stateful: it follows the others algebraically
    INTERNAL, // stateful, a model instance's own
    CIRCUIT,  // stateful, the circuit's own
};

// The rings of the circuit around the unknown `around` (the unknowns
// nearest it through the matrix's entries, a few dozen, the others held
// still) whose period lies in (shortest, longest), the longest period first;
// role: per unknown. J and C per slot of p: a load pass's Jacobian
// J = G + a0 C and its C.
std::vector<Ring> findRings(const MatrixPattern& p, const std::vector<Unknown>& u, const std::vector<RingRole>& role,
                            const std::vector<double>& J, const std::vector<double>& C, double a0, int around,
                            double shortest, double longest);

} // namespace vxr
