#!/usr/bin/python3
"""Natural frequencies of an unclamped inductive turn-off held in drift-region
avalanche (bench/switching/uis_avalanche_torvex_en.cir) at its clamp state,
from the independent transcriptions (not from the C++): the intrinsic
transistor of torvex_core_reference.py and, for TORVEX_EN, the outer network
of ../../torvex_en/reference/torvex_en_outer_reference.py around it.

The circuit: the die (NCELL = 1e4, RTHCALC = 2, RTH = 1 K/W, CTH = 1e-4 J/K,
A1DR = 5e13, A2DR = 3000, every other parameter at its default, 27 C) with
its drain fed by 100 uH from 48 V and its gate through RGATE to 0 V, source
and B at ground. The clamp state is the direct-current state with ICLAMP
forced into the drain (the inductor as a current source) and the thermal
node held at TRISE, the rise the run shows at that current. The modes are
those of the circuit around it with the inductor in place.

Free unknowns: every node of the die but the held ones (TINT, TEXT, B; the
monitor outputs VIDS and IIDS feed nothing back), TORVEX_EN's six line
branches (shorts at INDUCON = 0) and the inductor's current. With F(x) the
static currents leaving each node (and each branch's equation) and Q(x) the
charges (fluxes), a small deviation w e^(s t) obeys (G + s C) w = 0 with
G = dF/dx and C = dQ/dx. Everything runs at DIGITS significant digits: the
transcriptions' own multiple-precision arithmetic, the intrinsic partials by
central differences of step H, the outer network (linear) by unit steps, the
eigenvalues as s = SHIFT - 1/l from the eigenvalues l of
(G + SHIFT C)^-1 C (l = 0 is an algebraic unknown: no mode). In double
precision the differences of the drain's potential (290 V across metal of
1e-8 ohm) leave the slower modes to rounding.

The direct-current state is solved on the transcription by Newton from the
host's operating point of the same circuit (HOST_OP); the largest current
residual at the host's point and at the solved one are printed.

Per case: the modes with Re s above SHOWN, and for each growing one its
eigenvector's largest entries and each element's share of s (first-order
sensitivities from the left and right eigenvectors u and w: scaling an
element's conductances by 1 + e moves s by e times its share, the shares
summing to s; an element's capacitance fraction is its part of u C w, the
fractions summing to 1). Then the drain impedance Z = V(D) / I into D over
frequency at the clamp state, for the host's small-signal analysis of the
models' own Jacobians to be set beside (the .ac of the same netlist); scans
of the gate network (a capacitor from gate to ground, the gate resistance)
and of a capacitor from drain to ground for the growing modes of TORVEX_EN;
and the clamp's currents from 0.5 A to 4.5 A (each state solved from the one
before), with and without 1 nF from gate to ground.

Run from the repository root (about eleven minutes):
    /usr/bin/python3 tests/torvex_core/reference/avalanche_clamp_modes.py \\
        > tests/torvex_core/reference/avalanche_clamp_modes.txt
"""
import os
import sys

import mpmath as mp

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, '..', '..', 'torvex_en', 'reference'))
import torvex_core_reference as ref  # noqa: E402
import torvex_en_outer_reference as outer  # noqa: E402

DIGITS = 50
mp.mp.dps = DIGITS
ref.MP = mp  # the intrinsic transcription's arithmetic at DIGITS digits

TSIM = mp.mpf('300.15')  # 27 C
LOAD = mp.mpf('100e-6')  # the inductor
RGATE = 10
ICLAMP = mp.mpf('2.5')
TRISE = 11  # K: the rise at 2.5 A in the run at default options
DEVICE = {'NCELL': 1e4, 'RTHCALC': 2, 'RTH': 1.0, 'CTH': 1e-4,
          'A1DR': 5e13, 'A2DR': 3000.0}
CIGD = ('CIGD11', 'CIGD12', 'CIGD2', 'CIGD3', 'CIGD4')
H = mp.mpf('1e-20')  # volts: the intrinsic partials' step
SHIFT = mp.mpf(-1e6)  # 1/s, not a mode of any case
FLOOR = 1e3  # 1/s: a mode grows above this
SHOWN = -1e12  # 1/s: modes printed
FREQUENCIES = (1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11)

# The host's operating point of the clamp state, the start of the Newton
# solve on the transcription (bench/switching/uis_avalanche_clamp_state.cir,
# vxrsim -o: its .op file).
HOST_OP = {
    'TORVEX_EN': {
        'D': 289.34489463072885, 'G': 0.0, 'BI2': 6.8847333805780008e-06,
        'CORE_B1': 6.8847333805780008e-06, 'CORE_B2': 6.8847333805780008e-06,
        'CORE_ID': 3.1120069893700282, 'DFIN1': 289.34489463072879,
        'DFIN2': 289.34489463072879, 'DFIN3': 289.34489463072879,
        'DI2': 289.34489453906212, 'DIBAR': 0.0, 'DIFIN': 6.8847371814584604e-06,
        'GFIN1': 0.0, 'GFIN2': 0.0, 'GFIN3': 0.0, 'GI2': 0.0, 'GIBAR': 0.0,
        'GIFIN': 6.8847371814584604e-06, 'GPOLY': 0.0,
        'IB_DIODE1': 6.8847333805780008e-06, 'IB_DIODE3': 6.8847333805780008e-06,
        'S': 6.8847371814584604e-06, 'SH': 6.8847371814584604e-06,
        'br_ind_d1_i': 2.4999999985841583, 'br_ind_d2_i': 2.4999999995742574,
        'br_ind_d3_i': 2.4999999999702971, 'br_ind_g1_i': 0.0, 'br_ind_g2_i': 0.0,
        'br_ind_g3_i': 0.0},
    'TORVEX_CORE': {
        'D': 289.34448033831558, 'G': 0.0, 'CORE_B1': 0.0, 'CORE_B2': 0.0,
        'CORE_ID': 3.1119979717379076, 'IB_DIODE1': 0.0, 'IB_DIODE3': 0.0},
    'TORVEX_EN, gate to -5 V': {
        'D': 291.57552349539486, 'G': -5.0, 'BI2': 6.8847333805780008e-06,
        'CORE_B1': 6.8847333805780008e-06, 'CORE_B2': 6.8847333805780008e-06,
        'CORE_ID': 3.1606251613943672, 'DFIN1': 291.57552349539486,
        'DFIN2': 291.57552349539486, 'DFIN3': 291.57552349539486,
        'DI2': 291.5755234037282, 'DIBAR': 0.0, 'DIFIN': 6.8847365411962777e-06,
        'GFIN1': -5.0, 'GFIN2': -5.0, 'GFIN3': -5.0, 'GI2': -5.0, 'GIBAR': 0.0,
        'GIFIN': 6.8847365411962777e-06, 'GPOLY': -5.0,
        'IB_DIODE1': 6.8847333805780008e-06, 'IB_DIODE3': 6.8847333805780008e-06,
        'S': 6.8847365411962777e-06, 'SH': 6.8847365411962777e-06,
        'br_ind_d1_i': 2.4999999985841583, 'br_ind_d2_i': 2.4999999995742574,
        'br_ind_d3_i': 2.4999999999702971, 'br_ind_g1_i': 0.0, 'br_ind_g2_i': 0.0,
        'br_ind_g3_i': 0.0},
}

# The intrinsic transistor's rows (torvex_core_reference's rhs 0..9 and rhsq
# 0..6), in TORVEX_CORE's node names: a row (a, b) of value x adds x to what
# leaves a and -x to what leaves b.
CORE_STATIC = (('IDS', 'CORE_ID', 'S'), ('IAVCH', 'CORE_ID', 'CORE_B1'),
               ('IAVCH', 'S', 'CORE_B1'), ('IDRIFT', 'D', 'CORE_ID'),
               ('IAVDR', 'D', 'B'), ('IAVDR', 'CORE_ID', 'B'),
               ('RBB', 'CORE_B1', 'CORE_B2'), ('RPW', 'CORE_B2', 'B'),
               ('RDIO1', 'B', 'IB_DIODE1'), ('RDIO3', 'B', 'IB_DIODE3'))
CORE_CHARGE = (('QIG', 'CORE_ID', 'G'), ('QGS', 'G', 'S'),
               ('QGB1', 'G', 'CORE_B1'), ('QJ1', 'CORE_ID', 'IB_DIODE1'),
               ('QJ2', 'D', 'CORE_B2'), ('QJ3', 'D', 'IB_DIODE3'),
               ('QSRC', 'S', 'CORE_B2'))
# TORVEX_EN feeds the intrinsic transistor from DI2, GI2 and BI2; its
# source capacitance QSRC is an outer-network row (rhsq 6).
EN_NAME = {'D': 'DI2', 'G': 'GI2', 'B': 'BI2'}

# TORVEX_EN's outer network, as torvex_en_outer_reference loads it: each RHS
# and RHS-Q row with its pair, and each line branch with its equation row and
# flux row. The line rows carry the eddy resistors and the branch currents.
OUTER_STATIC = {
    17: ('RSOURCE', 'S', 'BI2'), 18: ('RSUB', 'BI2', 'B'),
    20: ('RIGB', 'GIFIN', 'S'), 22: ('RIDB', 'DIFIN', 'S'),
    26: ('RSHIELD', 'SH', 'S'), 27: ('RPOLY', 'GPOLY', 'GI2'),
    29: ('RGBAR', 'GIBAR', 'B'), 30: ('RMETALG', 'GFIN1', 'GPOLY'),
    34: ('GATE LINE', 'G', 'GFIN1'), 35: ('GATE LINE', 'GFIN3', 'GFIN1'),
    36: ('GATE LINE', 'GFIN2', 'GFIN1'), 38: ('RDBAR', 'DIBAR', 'B'),
    39: ('RMETALD', 'DFIN1', 'DI2'), 43: ('DRAIN LINE', 'D', 'DFIN1'),
    44: ('DRAIN LINE', 'DFIN3', 'DFIN1'), 45: ('DRAIN LINE', 'DFIN2', 'DFIN1'),
    52: ('DRAIN LINE', 'DFIN3', 'DFIN2'), 53: ('DRAIN LINE', 'D', 'DFIN3'),
    54: ('GATE LINE', 'GFIN3', 'GFIN2'), 55: ('GATE LINE', 'G', 'GFIN3'),
}
OUTER_CHARGE = {
    6: ('QSRC', 'S', 'CORE_B2'), 7: ('CIGB', 'GPOLY', 'GIFIN'),
    8: ('CIDB', 'DI2', 'DIFIN'), 9: ('CIGD outer', 'GPOLY', 'DI2'),
    10: ('CIGD11', 'GI2', 'DI2'), 11: ('CIGGS', 'GI2', 'SH'),
    12: ('CGBAR', 'G', 'GIBAR'), 16: ('CDBAR', 'D', 'DIBAR'),
}
OUTER_BRANCHES = {  # branch: (equation row, flux row)
    'br_ind_g3_i': (31, 13), 'br_ind_g2_i': (32, 14), 'br_ind_g1_i': (33, 15),
    'br_ind_d3_i': (40, 17), 'br_ind_d2_i': (41, 18), 'br_ind_d1_i': (42, 19),
}


OUTER_CACHE = {}  # the outer network's matrices per parameter set


def zeros(n):
    return mp.zeros(n, n)


class Case:
    """One circuit: the die, its parameters and the external elements."""

    def __init__(self, name, model='TORVEX_EN', params=None, rgate=RGATE,
                 cgate=0, cdg=0, vgate=0, cdrain=0, op=None):
        self.name, self.model = name, model
        self.op = op or model  # the host's point of its clamp state (HOST_OP)
        self.params = dict(DEVICE, **(params or {}))
        self.core_params = {k: (x if k in ref.INT_PARAMS else mp.mpf(x))
                            for k, x in dict(ref.DEFAULTS, **self.params).items()}
        self.rgate, self.cgate, self.cdg = mp.mpf(rgate), mp.mpf(cgate), mp.mpf(cdg)
        self.vgate = mp.mpf(vgate)  # the gate resistor's far end
        self.cdrain = mp.mpf(cdrain)  # from the drain to ground
        self.en = model == 'TORVEX_EN'
        if self.en:
            self.unknowns = (('D', 'G') + outer.INTERNAL_NODES
                             + tuple(OUTER_BRANCHES) + ('IL',))
            self.names = EN_NAME
        else:
            self.unknowns = ('D', 'G', 'CORE_B1', 'CORE_B2', 'CORE_ID',
                             'IB_DIODE1', 'IB_DIODE3', 'IL')
            self.names = {}
        self.n = len(self.unknowns)
        self.index = {u: k for k, u in enumerate(self.unknowns)}
        self.outer = {}
        if self.en:
            key = tuple(sorted(self.params.items()))
            if key not in OUTER_CACHE:
                OUTER_CACHE[key] = self.outer_network()
            self.outer = OUTER_CACHE[key]

    def voltages(self, x):
        v = dict(zip(self.unknowns, x))
        v.update(B=mp.mpf(0), TINT=mp.mpf(TRISE), TEXT=mp.mpf(0))
        v.setdefault('S', mp.mpf(0))
        return v

    def add(self, parts, name, a, b, value, charge):
        f, q = parts.setdefault(name, (mp.zeros(self.n, 1), mp.zeros(self.n, 1)))
        target = q if charge else f
        for node, sign in ((a, 1), (b, -1)):
            if node in self.index:
                target[self.index[node]] += sign * value

    # ---- the intrinsic transistor: nonlinear -----------------------------

    def intrinsic(self, x):
        """Per element, its currents and charges over the unknowns."""
        v = self.voltages(x)
        cv = {n: v[self.names.get(n, n)] for n in ref.NODES}
        rhs, rhsq, out = ref.evaluate(self.core_params, TSIM, cv,
                                      {k: mp.mpf(0) for k in ref.DDT_NAMES})
        self.out = out
        parts = {}
        for k, (label, a, b) in enumerate(CORE_STATIC):
            self.add(parts, label, self.names.get(a, a), self.names.get(b, b), rhs[k], False)
        for k, (label, a, b) in enumerate(CORE_CHARGE):
            if not (self.en and label == 'QSRC'):
                self.add(parts, label, self.names.get(a, a), self.names.get(b, b), rhsq[k], True)
        return parts

    # ---- the outer network: linear --------------------------------------

    def outer_network(self):
        """Per element, its conductance and capacitance matrices: the outer
        network passes through 0, so column j is its rows at unknown j = 1."""
        mats = {}
        for j, u in enumerate(self.unknowns):
            if u == 'IL':
                continue
            v = {n: mp.mpf(0) for n in outer.TERMINALS + outer.INTERNAL_NODES}
            i = {n: mp.mpf(0) for n in outer.BRANCHES}
            (i if u in i else v)[u] = mp.mpf(1)
            v['TINT'] = mp.mpf(TRISE)
            rhs, rhsq = outer.evaluate(self.params, TSIM, {'v': v, 'i': i}, outer.WideMath)[:2]
            parts = {}
            for row, (label, a, b) in OUTER_STATIC.items():
                self.add(parts, label, a, b, rhs[row], False)
            for row, (label, a, b) in OUTER_CHARGE.items():
                self.add(parts, label, a, b, rhsq[row], True)
            for br, (eq, flux) in OUTER_BRANCHES.items():
                line = 'DRAIN LINE' if '_d' in br else 'GATE LINE'
                self.add(parts, line, br, None, rhs[eq], False)
                self.add(parts, line, br, None, rhsq[flux], True)
            for label, (f, q) in parts.items():
                g, c = mats.setdefault(label, (zeros(self.n), zeros(self.n)))
                for k in range(self.n):
                    g[k, j] = f[k]
                    c[k, j] = q[k]
        return mats

    # ---- the external circuit: linear -----------------------------------

    def external(self, dc):
        """Per element, its conductance and capacitance matrices: the
        inductor (from the held supply; none at direct current, where a
        current source stands for it), the gate resistor and the capacitors
        added."""
        mats = {}

        def entry(label, r, col, value, charge):
            g, c = mats.setdefault(label, (zeros(self.n), zeros(self.n)))
            (c if charge else g)[self.index[r], self.index[col]] += value

        if not dc:
            entry('LOAD', 'D', 'IL', -1, False)
            entry('LOAD', 'IL', 'D', 1, False)
            entry('LOAD', 'IL', 'IL', LOAD, True)
        entry('RGATE', 'G', 'G', 1 / self.rgate, False)
        if self.cgate:
            entry('CGATE', 'G', 'G', self.cgate, True)
        if self.cdrain:
            entry('CDRAIN', 'D', 'D', self.cdrain, True)
        if self.cdg:
            for r, col, sign in (('D', 'D', 1), ('D', 'G', -1), ('G', 'D', -1), ('G', 'G', 1)):
                entry('CDG', r, col, sign * self.cdg, True)
        return mats

    # ---- the state and the linearisation -------------------------------

    def matrices(self, x, dc=False):
        """G, C and per element its part of each."""
        mats = {label: (g.copy(), c.copy()) for label, (g, c) in self.outer.items()}
        for label, (g, c) in self.external(dc).items():
            mg, mc = mats.setdefault(label, (zeros(self.n), zeros(self.n)))
            mats[label] = (mg + g, mc + c)
        for j in range(self.n):
            up, dn = list(x), list(x)
            up[j] += H
            dn[j] -= H
            pu, pd = self.intrinsic(up), self.intrinsic(dn)
            for label in pu:
                g, c = mats.setdefault(label, (zeros(self.n), zeros(self.n)))
                for k in range(self.n):
                    g[k, j] += (pu[label][0][k] - pd[label][0][k]) / (2 * H)
                    c[k, j] += (pu[label][1][k] - pd[label][1][k]) / (2 * H)
        g = sum((m[0] for m in mats.values()), zeros(self.n))
        c = sum((m[1] for m in mats.values()), zeros(self.n))
        return g, c, mats

    def residual(self, x, current):
        """The static currents at direct current (the inductor a current
        source), over every unknown but the inductor's current."""
        xv = mp.matrix(list(x))
        f = sum((p[0] for p in self.intrinsic(x).values()), mp.zeros(self.n, 1))
        for g, _ in list(self.outer.values()) + list(self.external(True).values()):
            f += g * xv
        f[self.index['D']] -= current
        f[self.index['G']] -= self.vgate / self.rgate
        return f

    def dc_state(self, current=ICLAMP, start=None):
        """Newton on the transcription from start (the host's point when
        None); returns the state and the largest current residual at the
        start and at the state."""
        if start is None:
            start = [mp.mpf(0)] * self.n
            for u, value in HOST_OP[self.op].items():
                start[self.index[u]] = mp.mpf(value)
        x = list(start)
        x[self.index['IL']] = mp.mpf(current)
        keep = [k for k, u in enumerate(self.unknowns) if u != 'IL']

        def worst(f):
            return max(abs(f[k]) for k in keep)

        f = self.residual(x, current)
        first = worst(f)
        for _ in range(60):
            g = self.matrices(x, dc=True)[0]
            dx = mp.lu_solve(mp.matrix([[g[r, c] for c in keep] for r in keep]),
                             mp.matrix([-f[k] for k in keep]))
            # Halved until the largest residual falls: the avalanche current
            # changes by amperes per microvolt of CORE_ID.
            step = mp.mpf(1)
            while True:
                trial = list(x)
                for k, d in zip(keep, dx):
                    trial[k] += step * d
                ft = self.residual(trial, current)
                if worst(ft) < worst(f) or step < mp.mpf(2) ** -40:
                    break
                step /= 2
            x, f = trial, ft
            if step == 1 and max(abs(d) for d in dx) < mp.mpf(10) ** (-DIGITS + 15):
                break
        return x, first, worst(f)


def modes(g, c):
    """Eigenvalues s of (G + s C) w = 0 with left and right eigenvectors."""
    inverse = mp.inverse(g + SHIFT * c)
    e, el, er = mp.eig(inverse * c, left=True, right=True)
    out = []
    scale = max(abs(l) for l in e)
    for k, l in enumerate(e):
        if abs(l) < mp.mpf(10) ** (-DIGITS // 2) * scale:
            continue  # an algebraic unknown
        s = SHIFT - 1 / l
        u = el[k, :] * inverse
        out.append((s, u, er[:, k]))
    out.sort(key=lambda t: -mp.re(t[0]))
    return out


def fmt_c(z):
    z = complex(z)
    if abs(z.imag) < 1e-9 * max(abs(z.real), 1.0):
        return '%+.4e' % z.real
    return '%+.4e%+.4ej' % (z.real, z.imag)


def report(case, x):
    g, c, mats = case.matrices(x)
    found = modes(g, c)
    shown = [m for m in found if mp.re(m[0]) > SHOWN]
    print('  modes with Re s > %.0e 1/s: %s' % (SHOWN, '  '.join(fmt_c(m[0]) for m in shown)))
    for s, u, w in found:
        if mp.re(s) <= FLOOR:
            continue
        big = sorted(range(case.n), key=lambda i: -abs(w[i]))[:6]
        top = w[big[0]]
        print('    growing s = %s; eigenvector (largest): %s' % (fmt_c(s), '  '.join(
            '%s %s' % (case.unknowns[i], fmt_c(w[i] / top)) for i in big)))
        ucw = (u * c * w)[0]
        shares = {n: -(u * m[0] * w)[0] / ucw for n, m in mats.items()}
        fracs = {n: (u * m[1] * w)[0] / ucw for n, m in mats.items()}
        print('      share of s: ' + '  '.join(
            '%s %s' % (n, fmt_c(a)) for n, a in sorted(shares.items(), key=lambda t: -abs(t[1]))
            if abs(a) > 1e-3 * abs(s)))
        print('      capacitance fraction: ' + '  '.join(
            '%s %s' % (n, fmt_c(a)) for n, a in sorted(fracs.items(), key=lambda t: -abs(t[1]))
            if abs(a) > 1e-3))
    return g, c, found


def impedance(case, x, f):
    """V(D) / I with 1 A injected into D at frequency f, the drain fed by a
    current source (the host's operating point of the clamp state)."""
    g, c = case.matrices(x, dc=True)[:2]
    keep = [k for k, u in enumerate(case.unknowns) if u != 'IL']
    y = g + 2j * mp.pi * f * c
    b = mp.zeros(len(keep), 1)
    b[keep.index(case.index['D'])] = 1
    z = mp.lu_solve(mp.matrix([[y[r, k] for k in keep] for r in keep]), b)
    return z[keep.index(case.index['D'])]


def state_line(case, x):
    v = case.voltages(x)
    case.intrinsic(x)
    o = case.out
    d, g = case.names.get('D', 'D'), case.names.get('G', 'G')
    print('  V(D) %.7g V  V(%s) %.7g V  V(G) %.4g V  V(CORE_ID) %.7g V  V(S) %.4g V'
          % (v['D'], d, v[d], v[g], v['CORE_ID'], v['S']))
    print('  CHDIR %+d  DRDIR %+d  IDS %.5e A  IDRIFT %.5e A  IAVDR %.7g A'
          % (o['CHDIR'], o['DRDIR'], o['IDS'], o['IDRIFT'], o['IAVDR']))


def details(case, x):
    """What the loop is made of: the avalanche current's and the drift
    current's partials at the drain node, the capacitances around the gate
    and the drain node."""
    g, c, mats = case.matrices(x, dc=True)
    o = case.out
    d, gate = case.names.get('D', 'D'), case.names.get('G', 'G')
    i = case.index[d]
    print('  avalanche multiplication IAVDR / IDRIFT %.4g' % (o['IAVDR'] / o['IDRIFT']))
    for label in ('IAVDR', 'IDRIFT'):
        print('  d%s/dV (S), the current leaving %s: %s' % (label, d, '  '.join(
            '%s %+.4e' % (n, mats[label][0][i, case.index[n]])
            for n in (d, gate, 'CORE_ID', 'CORE_B1'))))
    print('  self capacitance (every other node held): %s %.4e F, CORE_ID %.4e F, %s %.4e F'
          % (d, c[i, i], c[case.index['CORE_ID'], case.index['CORE_ID']], gate,
             c[case.index[gate], case.index[gate]]))
    if case.en:
        print('  outer network: ' + '  '.join(
            '%s %.4e F' % (label, mats[label][1][case.index[a], case.index[a]])
            for label, a in (('CIGD outer', 'GPOLY'), ('CIGD11', 'GI2'), ('CIGB', 'GPOLY'),
                             ('CIGGS', 'GI2'), ('CIDB', 'DI2'))))


def main():
    print('# modes of the avalanche clamp, written by avalanche_clamp_modes.py')
    print()
    en = Case('TORVEX_EN as built')
    core = Case('TORVEX_CORE as built', model='TORVEX_CORE')
    states = {}
    for base in (en, core):
        x, r0, r1 = base.dc_state()
        states[base.model] = x
        print('== clamp state of %s: %s A forced into the drain, gate through %g ohm to 0 V, rise %g K'
              % (base.model, mp.nstr(ICLAMP, 3), RGATE, TRISE))
        print('  largest current residual at the host\'s point %.3e A, at the solved state %.3e A'
              % (r0, r1))
        state_line(base, x)
        details(base, x)
        print()
    negative = Case('TORVEX_EN, gate through 10 ohm to -5 V', vgate=-5, op='TORVEX_EN, gate to -5 V')
    x, r0, r1 = negative.dc_state()
    states['negative'] = x
    print('== clamp state of TORVEX_EN with the gate through 10 ohm to -5 V')
    print('  largest current residual at the host\'s point %.3e A, at the solved state %.3e A' % (r0, r1))
    state_line(negative, x)
    details(negative, x)
    print()
    cases = (
        (en, 'TORVEX_EN'),
        (Case('TORVEX_EN, CIGD11 = CIGD12 = CIGD2 = CIGD3 = CIGD4 = 0',
              params={n: 0.0 for n in CIGD}), 'TORVEX_EN'),
        (Case('TORVEX_EN, 1 nF from gate to ground', cgate=mp.mpf('1e-9')), 'TORVEX_EN'),
        (Case('TORVEX_EN, gate through 20 ohm', rgate=20), 'TORVEX_EN'),
        (negative, 'negative'),
        (core, 'TORVEX_CORE'),
        (Case('TORVEX_CORE, 1 pF from drain to gate', model='TORVEX_CORE', cdg=mp.mpf('1e-12')),
         'TORVEX_CORE'),
    )
    summary = []
    for case, key in cases:
        print('== %s' % case.name)
        g, c, found = report(case, states[key])
        summary.append((case.name, found))
        if case is en:
            print('  drain impedance Z = V(D) / I(D), the drain fed by a current source:')
            for f in FREQUENCIES:
                z = impedance(case, states[key], f)
                print('    %8.0e Hz  |Z| %.6e ohm  phase %+.4f deg' % (f, abs(z), mp.degrees(mp.arg(z))))
        print()
    print('== summary: fastest mode, growing modes')
    for name, found in summary:
        grow = [m[0] for m in found if mp.re(m[0]) > FLOOR]
        print('  %-58s %s  growing: %s' % (name, fmt_c(found[0][0]),
                                           ', '.join(fmt_c(s) for s in grow) or '-'))
    print()
    print('== gate network of TORVEX_EN (and a drain capacitor): growing modes')
    for rg in (1, 5, 10, 20, 100):
        for cg in ('0', '1e-10', '3.3e-10', '1e-9', '1e-8'):
            case = Case('scan', rgate=rg, cgate=mp.mpf(cg))
            g, c = case.matrices(states['TORVEX_EN'])[:2]
            grow = [m[0] for m in modes(g, c) if mp.re(m[0]) > FLOOR]
            print('  RG %5g ohm  CG %7s F: %s' % (rg, cg, ', '.join(fmt_c(s) for s in grow) or '-'))
    for cd in ('1e-10', '1e-9', '1e-8', '1e-7'):
        case = Case('scan', cdrain=mp.mpf(cd))
        g, c = case.matrices(states['TORVEX_EN'])[:2]
        grow = [m[0] for m in modes(g, c) if mp.re(m[0]) > FLOOR]
        print('  RG %5g ohm  CG       0 F, %7s F from drain to ground: %s'
              % (RGATE, cd, ', '.join(fmt_c(s) for s in grow) or '-'))
    print()
    print('== over the clamp\'s currents (the rise held at %g K): TORVEX_EN, and with 1 nF from gate to ground'
          % TRISE)
    damped = Case('damped', cgate=mp.mpf('1e-9'))
    for currents in (('2', '1.5', '1', '0.5'), ('3', '3.5', '4', '4.5')):  # each from the one before
        x = states['TORVEX_EN']
        for current in currents:
            x, _, r1 = en.dc_state(mp.mpf(current), x)
            line = []
            for case in (en, damped):
                g, c = case.matrices(x)[:2]
                grow = [m[0] for m in modes(g, c) if mp.re(m[0]) > FLOOR]
                line.append(', '.join(fmt_c(s) for s in grow) or '-')
            print('  %4s A  V(D) %.4f V  residual %.1e A  growing: %s;  with 1 nF: %s'
                  % (current, x[en.index['D']], r1, line[0], line[1]))


if __name__ == '__main__':
    main()
