// The circuit's rings: the oscillating modes of its linearisation at a
// point, from one load pass's G and C. A mode of the pencil (G + s C) v = 0
// with s = -sigma +- i omega rings when it keeps more than e^-pi of its
// amplitude over a period (omega > 2 sigma). Its unknowns are the stateful
// ones its eigenvector moves most, each kind (voltages, currents, derivative
// variables) against the largest of its kind; it is a ring of the circuit
// when one of them is the circuit's own (a netlist node, a built-in
// element's branch), not only a model instance's internals: the models'
// prescribed charges have fast modes of their own, which are no ring a
// netlist could resolve.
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
