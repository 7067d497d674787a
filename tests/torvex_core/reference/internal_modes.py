#!/usr/bin/python3
"""Natural frequencies of one TORVEX_CORE n-type die (NCELL = 1e5, every other
parameter at its default, 27 C) over its free nodes, from the independent
transcription in torvex_core_reference.py (not from the C++), with the drift
region's field-driven depletion VDEPF as written everywhere
(torvex_core_reference.WRITTEN_DEPLETION), not in the form the models build.

The free nodes are the five internal nodes CORE_B1, CORE_B2, CORE_ID,
IB_DIODE1, IB_DIODE3 and the gate G, whose only outside connection is a 5 ohm
resistor to a fixed source. D, S, B, TINT and TEXT are held. With i(V) the
static current and q(V) the charge that leave each free node into the die,
    i(V) + d q(V) / dt + V(G) / 5 ohm [gate row] = 0,
and a small deviation v e^(s t) from a state obeys (G + s C) v = 0 with
G = di/dV (plus 1/5 ohm at G) and C = dq/dV, both by central differences.
A mode with Re s > 0 grows.

Node charges, as the transcription loads its charge rows: a row (a, b) of
value x adds x to the charge of node a and -x to that of node b.
    row 0  (CORE_ID, G)         +QIG
    row 1  (G, S)               -QGS
    row 2  (G, CORE_B1)         -QGB1
    row 3  (CORE_ID, IB_DIODE1) +QJ1
    row 4  (D, CORE_B2)         +QJ2
    row 5  (D, IB_DIODE3)       +QJ3
    row 6  (S, CORE_B2)         +VSB2 CSRC  (QSRC below)
so q(CORE_ID) = QIG + QJ1, q(G) = -QIG - QGS - QGB1, q(CORE_B1) = QGB1,
q(CORE_B2) = -QJ2 - QSRC, q(IB_DIODE1) = -QJ1, q(IB_DIODE3) = -QJ3. The
static rows 0 to 9 (channel IDS, avalanche, drift IDRIFT, the base, well and
epi resistors) load the same way; rows 10 to 16 carry no static current and
17 to 19 belong to the held thermal nodes.

Per state the script prints the modes, the fastest growing mode's
eigenvector, how much of its s each static row and each charge carries
(first-order sensitivities from the left and right eigenvectors u and v:
scaling row k's conductances by 1 + e moves s by e times the row's share, and
the shares sum to s; a charge's capacitance fraction is its part of u* C v,
and the fractions sum to 1), the fastest s again with C cut to its diagonal,
with XDEP1 = 0, and with the drift row's dependence on the channel removed,
every node's self capacitance C_ii (C_11 is CORE_B1's capacitance with the
other free nodes shorted to their held values), the charges' partials with
respect to V(CORE_B1), V(G) and V(CORE_ID), the parts of CORE_ID's self
conductance, and the drift region's field-driven depletion voltage VDEPF
beside its voltage VDRIFT.

The states: the accepted points of one switching edge of the low-side die in
the synchronous buck circuit; direct-current states for contrast (internal
nodes solved, terminals held); a scan of V(CORE_ID) at the edge's first
state; a summary table.

Run from the repository root:
    /usr/bin/python3 tests/torvex_core/reference/internal_modes.py \
        > tests/torvex_core/reference/internal_modes.txt
"""
import os
import sys

import numpy as np
import scipy.linalg
import scipy.optimize

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import torvex_core_reference as ref  # noqa: E402

TSIM = 300.15  # 27 C
H = 1e-7  # volts; the modes agree to about 1e-3 between 1e-6 and 1e-8
RGATE = 5.0
PARAMS = dict(ref.DEFAULTS, NCELL=1e5)
# Without the depletion share of the gate charge that the transcription
# balances on the drain-end charge (QGS when V(CORE_ID, S) < 0); the static
# currents do not depend on XDEP1.
NO_XDEP1 = dict(PARAMS, XDEP1=0.0)

FREE = ('CORE_B1', 'CORE_B2', 'CORE_ID', 'IB_DIODE1', 'IB_DIODE3', 'G')
STATIC_ROWS = (('IDS', 'CORE_ID', 'S'), ('IAVCH', 'CORE_ID', 'CORE_B1'),
               ('IAVCH-', 'S', 'CORE_B1'), ('IDRIFT', 'D', 'CORE_ID'),
               ('IAVDR', 'D', 'B'), ('IAVDR-', 'CORE_ID', 'B'),
               ('RBB', 'CORE_B1', 'CORE_B2'), ('RPW', 'CORE_B2', 'B'),
               ('RDIO1', 'B', 'IB_DIODE1'), ('RDIO3', 'B', 'IB_DIODE3'))
CHARGE_ROWS = (('QIG', 'CORE_ID', 'G'), ('QGS', 'G', 'S'),
               ('QGB1', 'G', 'CORE_B1'), ('QJ1', 'CORE_ID', 'IB_DIODE1'),
               ('QJ2', 'D', 'CORE_B2'), ('QJ3', 'D', 'IB_DIODE3'),
               ('QSRC', 'S', 'CORE_B2'))
# Charge rows 1 and 2 carry -QGS and -QGB1; the partials printed are the
# charges' own.
CHARGE_SIGN = (1, -1, -1, 1, 1, 1, 1)

# Accepted points approaching the failing time t* of one high-side turn-on,
# as the host printed them (dl is D, gl is G, t_L is TINT, textl is TEXT;
# S and B are ground; VDL#branch is the drain current into D). The last two
# lie beyond t*.
EDGE = """\
t=5.010744705820815e-05 dl=0.324020448705221 gl=-0.0137251231049909 t_L=7.49811451916139e-09 textl=0 NL.CORE_B1=5.36808476844157e-05 NL.CORE_B2=5.43517802039456e-05 NL.CORE_ID=-0.250217447468641 NL.IB_DIODE1=2.29851919998384e-12 NL.IB_DIODE3=3.45547268111424e-10 sw=0.324020448705221 VDL#branch=2.31410658097807
t=5.010744843091775e-05 dl=0.341794400879175 gl=-0.0139192517082143 t_L=7.95839530418412e-09 textl=0 NL.CORE_B1=5.14011107773806e-05 NL.CORE_B2=5.24880305409219e-05 NL.CORE_ID=-0.250101454864851 NL.IB_DIODE1=3.67464722867165e-12 NL.IB_DIODE3=3.46582236840079e-10 sw=0.341794400879175 VDL#branch=2.32845556735246
t=5.010744877409515e-05 dl=0.346264276221094 gl=-0.0139948942054493 t_L=8.08302243287033e-09 textl=0 NL.CORE_B1=4.98328900070628e-05 NL.CORE_B2=5.11906236935333e-05 NL.CORE_ID=-0.250057056797706 NL.IB_DIODE1=4.57238069004929e-12 NL.IB_DIODE3=3.46825610455022e-10 sw=0.346264276221094 VDL#branch=2.33439724424465
t=5.010744946044995e-05 dl=0.355186689033925 gl=-0.0142773376781413 t_L=8.34657052340924e-09 textl=0 NL.CORE_B1=3.62205530303315e-05 NL.CORE_B2=3.97906090026097e-05 NL.CORE_ID=-0.249896718864494 NL.IB_DIODE1=1.19389216980609e-11 NL.IB_DIODE3=3.44032012668983e-10 sw=0.355186689033925 VDL#branch=2.35001044976808
t=5.010744961689182e-05 dl=0.357174556463409 gl=-0.0144908926793101 t_L=8.46653642695597e-09 textl=0 NL.CORE_B1=1.14017860505055e-05 NL.CORE_B2=1.89883312526654e-05 NL.CORE_ID=-0.249783877904283 NL.IB_DIODE1=2.54878412247995e-11 NL.IB_DIODE3=3.37037698401689e-10 sw=0.357174556463409 VDL#branch=2.37069156373768
t=5.010744964050067e-05 dl=0.35747058994221 gl=-0.0145340191101714 t_L=8.51186655169247e-09 textl=0 NL.CORE_B1=2.42322018845824e-06 NL.CORE_B2=1.15095193211557e-05 NL.CORE_ID=-0.249763153297893 NL.IB_DIODE1=3.10177572455116e-11 NL.IB_DIODE3=3.32478256751931e-10 sw=0.35747058994221 VDL#branch=2.38175621882808
t=5.010744968771836e-05 dl=0.358032698075715 gl=-0.0147000811337372 t_L=8.80595633552596e-09 textl=0 NL.CORE_B1=-5.72836814862795e-05 NL.CORE_B2=-3.81418950457082e-05 NL.CORE_ID=-0.249696373293506 NL.IB_DIODE1=6.89261440600993e-11 NL.IB_DIODE3=2.9874767428261e-10 sw=0.358032698075715 VDL#branch=2.46272601026882
t=5.010744969524067e-05 dl=0.358108799787858 gl=-0.0147622985431277 t_L=9.03867355602987e-09 textl=0 NL.CORE_B1=-8.95185676100853e-05 NL.CORE_B2=-6.46531838667904e-05 NL.CORE_ID=-0.249676447471786 NL.IB_DIODE1=9.35914104449735e-11 NL.IB_DIODE3=2.68187309160016e-10 sw=0.358108799787858 VDL#branch=2.53297824773193
t=5.010744969656322e-05 dl=0.35812172065672 gl=-0.0147745639377178 t_L=9.09787000896615e-09 textl=0 NL.CORE_B1=-9.62421029587064e-05 NL.CORE_B2=-7.01320709360958e-05 NL.CORE_ID=-0.249672709581265 NL.IB_DIODE1=9.98570324751934e-11 NL.IB_DIODE3=2.58979885260264e-10 sw=0.35812172065672 VDL#branch=2.55329754740165
t=5.010744969920834e-05 dl=0.358146232144171 gl=-0.014802790003889 t_L=9.26928585275645e-09 textl=0 NL.CORE_B1=-0.000112695333133459 NL.CORE_B2=-8.34279162698964e-05 NL.CORE_ID=-0.249664612232366 NL.IB_DIODE1=1.16461089871146e-10 NL.IB_DIODE3=2.32314317546195e-10 sw=0.358146232144171 VDL#branch=2.61223579217385
t=5.010744970449857e-05 dl=0.358174547873854 gl=-0.0149164133411335 t_L=1.04227140011509e-08 textl=0 NL.CORE_B1=-0.000193991733982819 NL.CORE_B2=-0.000147975122812948 NL.CORE_ID=-0.249639764930023 NL.IB_DIODE1=2.15428083596964e-10 NL.IB_DIODE3=5.14569868081691e-11 sw=0.358174547873854 VDL#branch=3.00881189707761
t=5.010744970513217e-05 dl=0.358174259180067 gl=-0.0149410068767067 t_L=1.07418734450572e-08 textl=0 NL.CORE_B1=-0.00021336719718635 NL.CORE_B2=-0.000163172050270482 NL.CORE_ID=-0.249635302629943 NL.IB_DIODE1=2.48824673363592e-10 NL.IB_DIODE3=-1.20754873066541e-11 sw=0.358174259180067 VDL#branch=3.14062391144051
t=5.010744970639938e-05 dl=0.358166460148383 gl=-0.015015697456043 t_L=1.19763046002084e-08 textl=0 NL.CORE_B1=-0.000275937668877744 NL.CORE_B2=-0.000211050967508401 NL.CORE_ID=-0.249623668347395 NL.IB_DIODE1=3.99913301958055e-10 NL.IB_DIODE3=-3.14202176423455e-10 sw=0.358166460148383 VDL#branch=3.74856179893654
t=5.010744970669171e-05 dl=0.358161057041945 gl=-0.0150465114439188 t_L=1.25797154903206e-08 textl=0 NL.CORE_B1=-0.000303201343258277 NL.CORE_B2=-0.000231798245111327 NL.CORE_ID=-0.249619614721079 NL.IB_DIODE1=4.89892702773595e-10 NL.IB_DIODE3=-4.8992305488226e-10 sw=0.358161057041945 VDL#branch=4.09035765975368
t=5.010744970720415e-05 dl=0.358145596209017 gl=-0.0151293941948412 t_L=1.42524827871308e-08 textl=0 NL.CORE_B1=-0.000378979306079658 NL.CORE_B2=-0.000291827512019494 NL.CORE_ID=-0.249609971955817 NL.IB_DIODE1=8.39720478273838e-10 NL.IB_DIODE3=-1.10959879126257e-09 sw=0.358145596209017 VDL#branch=5.22858521608263
t=5.010744970731690e-05 dl=0.358139701988096 gl=-0.0151600552756903 t_L=1.48827607144723e-08 textl=0 NL.CORE_B1=-0.000407734312656242 NL.CORE_B2=-0.000315111339583659 NL.CORE_ID=-0.249606777627959 NL.IB_DIODE1=1.00081351911897e-09 NL.IB_DIODE3=-1.38560816279707e-09 sw=0.358139701988096 VDL#branch=5.71904156785527
t=5.010744970753272e-05 dl=0.358125474963957 gl=-0.0152350076351447 t_L=1.6413232435002e-08 textl=0 NL.CORE_B1=-0.000478699279271578 NL.CORE_B2=-0.000374198659214375 NL.CORE_ID=-0.24959931917147 NL.IB_DIODE1=1.44098172435066e-09 NL.IB_DIODE3=-2.10917109944689e-09 sw=0.358125474963957 VDL#branch=6.9858594089946
t=5.010744970796436e-05 dl=0.358060473530182 gl=-0.0155780301773084 t_L=2.36189644673759e-08 textl=0 NL.CORE_B1=-0.000809558503067883 NL.CORE_B2=-0.000641226284810885 NL.CORE_ID=-0.249568405456173 NL.IB_DIODE1=3.61924771731458e-09 NL.IB_DIODE3=-5.87447528306275e-09 sw=0.358060473530182 VDL#branch=13.5283699220743
t=5.010744970796436e-05 dl=0.357692372741175 gl=-0.0174195608014028 t_L=6.57133910431682e-08 textl=0 NL.CORE_B1=-0.00260617798233674 NL.CORE_B2=-0.00202506340510423 NL.CORE_ID=-0.249415616541197 NL.IB_DIODE1=1.50340590270518e-08 NL.IB_DIODE3=-2.65991718542088e-08 sw=0.357692372741175 VDL#branch=50.4029093693788
t=5.010745070796436e-05 dl=0.118137932501305 gl=-0.25415211000718 t_L=2.51392349716473e-08 textl=0 NL.CORE_B1=-0.0103373622819783 NL.CORE_B2=-0.00879229041116872 NL.CORE_ID=0.110110497919452 NL.IB_DIODE1=1.13270782905765e-08 NL.IB_DIODE3=-6.65394458229243e-09 sw=0.118137932501305 VDL#branch=19.7664668667219
"""
EDGE_NODES = (('D', 'dl'), ('G', 'gl'), ('TINT', 't_L'), ('TEXT', 'textl'),
              ('CORE_B1', 'NL.CORE_B1'), ('CORE_B2', 'NL.CORE_B2'),
              ('CORE_ID', 'NL.CORE_ID'), ('IB_DIODE1', 'NL.IB_DIODE1'),
              ('IB_DIODE3', 'NL.IB_DIODE3'))


def edge_states():
    out = []
    for n, line in enumerate(EDGE.splitlines()):
        f = dict(kv.split('=') for kv in line.split())
        v = dict.fromkeys(ref.NODES, 0.0)
        for node, key in EDGE_NODES:
            v[node] = float(f[key])
        label = 'edge %d%s' % (n + 1, ' (beyond t*)' if n >= 18 else '')
        out.append((label, 't = %s s, VDL#branch = %.4g A'
                    % (f['t'], float(f['VDL#branch'])), v))
    return out


def evaluate(v, params=None):
    return ref.evaluate(params or PARAMS, TSIM, v, ref.ZERO_DDT,
                        depletion_form=ref.WRITTEN_DEPLETION,
                        junction_form=ref.WRITTEN_DEPLETION)


def node_sums(rows, values, nodes):
    """Row values (a, b, x) summed into what leaves each node."""
    s = dict.fromkeys(nodes, 0.0)
    for (_, a, b), x in zip(rows, values):
        s[a] += x
        s[b] -= x
    return s


def row_partials(v, nodes, h=H, params=None):
    """d(static row k)/dV(n) and d(charge row k)/dV(n), rows as loaded."""
    di = np.zeros((len(STATIC_ROWS), len(nodes)))
    dq = np.zeros((len(CHARGE_ROWS), len(nodes)))
    for j, n in enumerate(nodes):
        up, dn = dict(v), dict(v)
        up[n] += h
        dn[n] -= h
        ru, qu, _ = evaluate(up, params)
        rd, qd, _ = evaluate(dn, params)
        di[:, j] = (np.array(ru[:10]) - np.array(rd[:10])) / (2 * h)
        dq[:, j] = (np.array(qu[:7]) - np.array(qd[:7])) / (2 * h)
    return di, dq


def stamp(rows, partials, k):
    """Row k's share of the free-node matrix."""
    m = np.zeros((len(FREE), len(FREE)))
    _, a, b = rows[k]
    for node, sign in ((a, 1.0), (b, -1.0)):
        if node in FREE:
            m[FREE.index(node), :] += sign * partials[k]
    return m


def matrices(v, h=H, frozen_field=False, params=None):
    """G, C and their shares per row. frozen_field: the drift row with the
    channel's part taken out (IDRIFT through V(D, CORE_ID) and V(CORE_ID, B)
    only)."""
    di, dq = row_partials(v, FREE, h, params)
    if frozen_field:
        own, _ = row_partials(v, ('D', 'B'), h, params)
        di[3, :] = 0.0
        di[3, FREE.index('CORE_ID')] = -own[3, 0] - own[3, 1]
    gk = [stamp(STATIC_ROWS, di, k) for k in range(len(STATIC_ROWS))]
    ck = [stamp(CHARGE_ROWS, dq, k) for k in range(len(CHARGE_ROWS))]
    gate = np.zeros((len(FREE), len(FREE)))
    gate[FREE.index('G'), FREE.index('G')] = 1 / RGATE
    gk.append(gate)
    return sum(gk), sum(ck), gk, ck


def modes(g, c):
    w, vl, vr = scipy.linalg.eig(-g, c, left=True, right=True)
    keep = np.isfinite(w)
    w, vl, vr = w[keep], vl[:, keep], vr[:, keep]
    order = np.argsort(-w.real)
    return w[order], vl[:, order], vr[:, order]


def drift_depletion(v):
    """VDEPF, the field-driven depleted voltage of the drift region, read from
    the one smoothing of width 5e-5 (HDR = hypf(VDRIFT - VDEPF))."""
    seen = []
    plain = ref.hypf

    def spy(x, e):
        if e == 5e-5:
            seen.append(x)
        return plain(x, e)

    ref.hypf = spy
    try:
        evaluate(v)
    finally:
        ref.hypf = plain
    vdrift = abs(v['D'] - v['CORE_ID'])
    return vdrift - seen[0], vdrift


def fmt_c(z):
    if abs(z.imag) < 1e-9 * max(abs(z.real), 1.0):
        return '%+.4e' % z.real
    return '%+.4e%+.4ej' % (z.real, z.imag)


def print_growing(v, g, c, gk, ck, w, vl, vr):
    """The fastest growing mode: how it changes when parts of the die are
    taken out, its eigenvector, and each row's share of it."""
    print('  fastest s with C replaced by its diagonal %s; with XDEP1 = 0 %s;'
          ' with the drift row\'s channel part taken out %s'
          % (fmt_c(modes(g, np.diag(np.diag(c)))[0][0]),
             fmt_c(modes(*matrices(v, params=NO_XDEP1)[:2])[0][0]),
             fmt_c(modes(*matrices(v, frozen_field=True)[:2])[0][0])))
    s, u, x = w[0], vl[:, 0], vr[:, 0]
    x = x / x[np.argmax(abs(x))]
    print('  fastest growing s = %s, eigenvector:' % fmt_c(s))
    print('    ' + '  '.join('%s %s' % (n, fmt_c(a)) for n, a in zip(FREE, x)))
    ucv = u.conj() @ c @ x
    shares = [-(u.conj() @ m @ x) / ucv for m in gk]
    names = [r[0] for r in STATIC_ROWS] + ['RGATE']
    print('    share of s per static row: ' + '  '.join(
        '%s %s' % (n, fmt_c(a)) for n, a in zip(names, shares)
        if abs(a) > 1e-6 * abs(s)))
    fracs = [(u.conj() @ m @ x) / ucv for m in ck]
    print('    capacitance fraction per charge: ' + '  '.join(
        '%s %s' % (r[0], fmt_c(a)) for r, a in zip(CHARGE_ROWS, fracs)
        if abs(a) > 1e-6))


def print_capacitances(v, c):
    print('  C_ii (F): ' + '  '.join('%s %.4e' % (n, c[i, i])
                                     for i, n in enumerate(FREE)))
    print('  CORE_B1 capacitance, other free nodes shorted: %.4e F' % c[0, 0])
    _, dq = row_partials(v, ('CORE_B1', 'G', 'CORE_ID'))
    print('  charge partials (F)      d/dV(CORE_B1)    d/dV(G)  d/dV(CORE_ID)')
    for k, (name, a, b) in enumerate(CHARGE_ROWS):
        print('    %-5s (%s, %s)%s %+.4e %+.4e %+.4e'
              % (name, a, b, ' ' * (20 - len(a) - len(b)),
                 *(CHARGE_SIGN[k] * dq[k])))


def print_drift(v, g, gk):
    """CORE_ID's self conductance and where the drift row's part of it
    comes from."""
    i = FREE.index('CORE_ID')
    print('  CORE_ID self conductance %+.4e S = IDS row %+.4e + IDRIFT row'
          ' %+.4e + others %+.4e'
          % (g[i, i], gk[0][i, i], gk[3][i, i],
             g[i, i] - gk[0][i, i] - gk[3][i, i]))
    di, _ = row_partials(v, ('D', 'S', 'CORE_ID', 'B', 'G', 'CORE_B1'))
    print('  dIDRIFT/dV (S): D %+.4e  S %+.4e  CORE_ID %+.4e  B %+.4e'
          '  G %+.4e  CORE_B1 %+.4e' % tuple(di[3]))
    vdepf, vdrift = drift_depletion(v)
    up, dn = dict(v), dict(v)
    up['CORE_ID'] += H
    dn['CORE_ID'] -= H
    slope = (drift_depletion(up)[0] - drift_depletion(dn)[0]) / (2 * H)
    print('  VDEPF %.6g V, VDRIFT %.6g V, VDEPF - VDRIFT %+.4e V,'
          ' dVDEPF/dV(CORE_ID) %+.4e' % (vdepf, vdrift, vdepf - vdrift,
                                          slope))
    return vdepf - vdrift


def report(label, info, v):
    out = evaluate(v)[2]
    g, c, gk, ck = matrices(v)
    w, vl, vr = modes(g, c)
    print('== %s: %s' % (label, info))
    print('  V(D) %.6g  V(G) %.6g  V(CORE_ID) %.6g  V(CORE_B1) %.4g'
          '  V(CORE_B2) %.4g  TINT %.3g K' % (v['D'], v['G'], v['CORE_ID'],
                                              v['CORE_B1'], v['CORE_B2'],
                                              v['TINT']))
    print('  CHDIR %+d  DRDIR %+d  IDS %.4g A  IDRIFT %.4g A'
          % (out['CHDIR'], out['DRDIR'], out['IDS'], out['IDRIFT']))
    print('  modes s (1/s): ' + '  '.join(fmt_c(x) for x in w))
    print('  fastest with H/10: %s'
          % fmt_c(modes(*matrices(v, H / 10)[:2])[0][0]))
    print('  det G %+.3e  det C %+.3e' % (np.linalg.det(g), np.linalg.det(c)))
    sym_min = np.linalg.eigvalsh(0.5 * (c + c.T))[0]
    print('  smallest eigenvalue of the symmetric part of C %+.4e F' % sym_min)
    if w[0].real > 0:
        print_growing(v, g, c, gk, ck, w, vl, vr)
    else:
        print('  no growing mode')
    print_capacitances(v, c)
    gap = print_drift(v, g, gk)
    print()
    i = FREE.index('CORE_ID')
    return {'w': w, 'gap': gap, 'gid': g[i, i], 'cid': c[i, i],
            'idrift': out['IDRIFT'], 'sym': sym_min}


def dc_state(vd, vg):
    """Terminals held, internal nodes at their direct-current solution: the
    base, well and epi nodes sit at B (no avalanche at defaults), CORE_ID
    where the channel and drift currents balance."""
    def residual(vid):
        v = ref.volts(D=vd, G=vg, S=0.0, B=0.0, ID=vid)
        rhs = evaluate(v)[0]
        return rhs[0] + rhs[1] - rhs[3] - rhs[5]  # leaving CORE_ID
    lo, hi = min(vd, 0.0) - 1e-9, max(vd, 0.0) + 1e-9
    vid = scipy.optimize.brentq(residual, lo, hi, xtol=1e-15, rtol=1e-15)
    v = ref.volts(D=vd, G=vg, S=0.0, B=0.0, ID=vid)
    i = node_sums(STATIC_ROWS, evaluate(v)[0][:10], ref.NODES)
    worst = max(abs(i[n]) for n in FREE if n != 'G')
    return v, worst


def scan(v0):
    print('== V(CORE_ID) scan at edge 1 (every other node held)')
    print('  %10s %5s %12s %12s %12s %12s'
          % ('V(CORE_ID)', 'CHDIR', 'IDRIFT A', 'G_ID,ID S', 'VDEPF V',
             'fastest s'))
    for vid in (-0.4, -0.3, -0.26, -0.25, -0.245, -0.24, -0.23, -0.2, -0.1,
                -0.01, 0.01, 0.1, 0.2, 0.3):
        v = dict(v0, CORE_ID=vid)
        out = evaluate(v)[2]
        g, c = matrices(v)[:2]
        i = FREE.index('CORE_ID')
        print('  %10.3f %5d %12.4e %+12.4e %12.5g %12s'
              % (vid, out['CHDIR'], out['IDRIFT'], g[i, i],
                 drift_depletion(v)[0], fmt_c(modes(g, c)[0][0])))
    print()


def main():
    print('# natural frequencies of the die over its free nodes, '
          'written by internal_modes.py')
    print()
    summary = []
    edge = edge_states()
    for label, info, v in edge:
        summary.append((label, report(label, info, v)))
    for vd, vg in ((12.0, 0.0), (24.0, 0.0), (48.0, 0.0), (12.0, 10.0),
                   (24.0, 10.0), (48.0, 10.0), (0.358, -0.015),
                   (-0.5, 0.0), (-0.5, 10.0)):
        v, worst = dc_state(vd, vg)
        label = 'dc VDS %g VGS %g' % (vd, vg)
        summary.append((label, report(
            label, 'direct-current internal nodes, largest residual %.1e A'
            % worst, v)))
    scan(edge[0][2])
    print('== summary')
    print('  %-24s %11s %12s %12s %11s %12s %12s %7s %10s'
          % ('state', 'IDRIFT A', 'VDEPF-VDRIFT', 'G_ID,ID S', 'C_ID,ID F',
             'min sym C F', 'fastest s', 'growing', '1/s s'))
    for label, r in summary:
        w = r['w']
        print('  %-24s %11.4e %+12.4e %+12.4e %11.4e %+12.4e %12s %7d %10s'
              % (label, r['idrift'], r['gap'], r['gid'], r['cid'], r['sym'],
                 fmt_c(w[0]), (w.real > 0).sum(),
                 '%.3e' % (1 / w[0].real) if w[0].real > 0 else '-'))


if __name__ == '__main__':
    main()
