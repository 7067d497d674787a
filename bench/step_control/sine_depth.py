#!/usr/bin/python3
"""Error of sine-driven RC and RL transients against their exact solutions,
by the depth of the circuit's time constant in periods of the drive.

Usage:
    bench/step_control/sine_depth.py VXRSIM [--jobs N] [--keep DIR] [--quick]

VXRSIM is the vxrsim binary to measure. Each run is `vxrsim -s -q -o NAME.csv`
on a generated netlist, N at a time (default 8), each stopped after 120 s
(a named case after 300 s) and then reported as TIMEOUT. --keep DIR keeps the netlists and CSV files there; --quick runs
only the named cases.

Circuits: V1 a 0 SIN(vo va f 0 0 phase), R1 a b R, then C1 b 0 C (v(b)
printed) or L1 b 0 L (I(L1) printed). The run starts from the operating
point, x0 = vs(0) (the capacitor charged to it, or the inductor carrying
vs(0) / R), so with tau = RC or L / R, w = 2 pi f, H = 1 / sqrt(1 + (w tau)^2)
and th = atan(w tau):

    forced(t) = vo + va H sin(w t + phase - th)
    x(t)      = forced(t) + (x0 - forced(0)) exp(-t / tau)

divided by R for the inductor's current. The forced ripple's amplitude is
va H (va H / R). Per run: over the rows of the last quarter of the run, the
largest |sim - exact| and the mean of sim - exact, each in % of that
amplitude; accepted steps per period of the drive, rejected steps and
Newton iterations per point, from the -s statistics.

Named cases: a table each. Random set (fixed seed): RC and RL circuits of
depth tau f from 0.3 to 1000 periods, 10 Hz to 10 MHz, each at a print step
commensurate with the period and at one that is not, at reltol 1e-3 ... 1e-7
(vntol and abstol scaled alongside) and at the plain defaults, in two groups.
The relative tolerance is relative to the node's own magnitude, so a ripple
far smaller than an offset on its node is held only to reltol times that
offset; the two groups are measured accordingly.

Group A, the ripple is the signal: no offset, phase 0, and for RC an
amplitude giving a forced ripple of at least 10 mV. Four criteria, each PASS
or FAIL with its failing cases: the max error at most 5 % at defaults, at
most 0.5 % at reltol 1e-5, no tighter reltol raising it more than twofold
(when above 0.05 %), at most 40 accepted steps a period at defaults.

Group B, ripple on an offset: offsets, phases and small ripples. The max
error also in units of the tolerance scale reltol M + vntol (RC) or abstol
(RL), M the node's largest |exact| over the last quarter, with its largest
value per circuit; one criterion, B3: no tighter reltol raises the max error
more than twofold when above 0.05 % of M.

Exit status 1 when a criterion of group A or B3 fails.
"""
import argparse
import math
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ProcessPoolExecutor

import numpy as np

TIMEOUT = 120.0  # a random-set run
TIMEOUT_NAMED = 300.0  # a named case (the 1 MHz run at reltol 1e-7 takes 7e7 steps)
STATS = re.compile(r"\.tran: (\d+) points, (\d+) Newton iterations .*?(\d+) accepted and (\d+) rejected steps")


def tol(reltol, vntol=None, abstol=None):
    """A tolerance setting: None is the plain defaults (no .options line)."""
    return (reltol, vntol, abstol)


DEFAULTS = None
DEFAULT_TOL = (1e-3, 1e-6, 1e-12)  # reltol, vntol, abstol of the plain defaults


def scaled(reltol):
    """reltol with vntol and abstol scaled from their defaults alongside it."""
    k = reltol / 1e-3
    return tol(reltol, 1e-6 * k, 1e-12 * k)


def tol_label(t):
    if t is None:
        return "defaults"
    return " ".join("%s %g" % (n, v) for n, v in zip(("reltol", "vntol", "abstol"), t) if v is not None)


def fmt(x):
    return "%.17g" % x


# ---------------------------------------------------------------- circuits

class Circuit:
    def __init__(self, name, kind, f, va, R, X, vo=0.0, phase=0.0):
        self.name, self.kind, self.f, self.va, self.R, self.X = name, kind, f, va, R, X
        self.vo, self.phase = vo, phase
        self.tau = R * X if kind == "RC" else X / R
        self.depth = self.tau * f

    def amplitude(self):
        h = 1.0 / math.hypot(1.0, 2 * math.pi * self.f * self.tau)
        return self.va * h / (self.R if self.kind == "RL" else 1.0)

    def exact(self, t):
        wt = 2 * math.pi * self.f * self.tau
        h, th = 1.0 / math.hypot(1.0, wt), math.atan(wt)
        ph = math.radians(self.phase)
        cyc = np.mod(self.f * t, 1.0)  # the drive's phase without the rounding of a large w t
        forced = self.vo + self.va * h * np.sin(2 * math.pi * cyc + ph - th)
        x0 = self.vo + self.va * math.sin(ph)
        f0 = self.vo + self.va * h * math.sin(ph - th)
        x = forced + (x0 - f0) * np.exp(-t / self.tau)
        return x / self.R if self.kind == "RL" else x

    def netlist(self, tstep, tstop, t):
        el = "C1 b 0 " if self.kind == "RC" else "L1 b 0 "
        lines = ["%s %s" % (self.kind, self.name),
                 "V1 a 0 SIN(%s %s %s 0 0 %s)" % (fmt(self.vo), fmt(self.va), fmt(self.f), fmt(self.phase)),
                 "R1 a b " + fmt(self.R), el + fmt(self.X)]
        if t is not None:
            lines.append(".options " + " ".join("%s=%s" % (n, fmt(v))
                                                for n, v in zip(("reltol", "vntol", "abstol"), t) if v is not None))
        lines += [".tran %s %s" % (fmt(tstep), fmt(tstop)),
                  ".print tran " + ("V(b)" if self.kind == "RC" else "I(L1)"), ".end", ""]
        return "\n".join(lines)


# ---------------------------------------------------------------- one run

def run_one(job):
    """Runs one netlist and measures it; returns a dict of figures."""
    vxrsim, workdir, key, circuit, tstep, tstop, t, keep = job
    limit = TIMEOUT_NAMED if key.startswith("n") else TIMEOUT
    cir = os.path.join(workdir, key + ".cir")
    with open(cir, "w") as fh:
        fh.write(circuit.netlist(tstep, tstop, t))
    out = {"status": "ok"}
    start = time.monotonic()
    try:
        p = subprocess.run([vxrsim, "-s", "-q", "-o", key + ".csv", key + ".cir"], cwd=workdir,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, timeout=limit)
    except subprocess.TimeoutExpired:
        out["status"] = "TIMEOUT"
        p = None
    out["seconds"] = time.monotonic() - start
    csv = os.path.join(workdir, key + ".tran.csv")
    if p is not None:
        m = STATS.search(p.stderr)
        if m:
            pts, newton, acc, rej = (int(g) for g in m.groups())
            out.update(accepted=acc, rejected=rej, newton=newton / max(pts, 1),
                       per_period=acc / (tstop * circuit.f))
        if p.returncode != 0:
            first = next((l for l in p.stderr.splitlines() if "vxrsim:" in l and ".tran:" not in l), "")
            out["status"] = "EXIT %d" % p.returncode
            out["message"] = first[:160]
        elif not os.path.exists(csv):
            out["status"] = "NO CSV"
    if out["status"] == "ok":
        data = np.loadtxt(csv, delimiter=",", skiprows=1, ndmin=2)
        tt, x = data[:, 0], data[:, 1]
        tail = tt >= 0.75 * tstop
        err = x[tail] - circuit.exact(tt[tail])
        amp = circuit.amplitude()
        out["max"] = 100.0 * np.max(np.abs(err)) / amp
        out["mean"] = 100.0 * np.mean(err) / amp
        out["abs"] = float(np.max(np.abs(err)))
        out["M"] = float(np.max(np.abs(circuit.exact(tt[tail]))))
        rt, vn, at = t if t is not None else DEFAULT_TOL
        out["units"] = out["abs"] / (rt * out["M"] + (vn if circuit.kind == "RC" else at))
    if not keep:
        for name in os.listdir(workdir):
            if name.startswith(key + "."):
                os.remove(os.path.join(workdir, name))
    return key, out


def run_all(vxrsim, workdir, jobs, todo, keep):
    """todo: {key: (circuit, tstep, tstop, tol)}; returns {key: figures}."""
    work = [(vxrsim, workdir, k, c, ts, tp, t, keep) for k, (c, ts, tp, t) in sorted(todo.items())]
    # the longest runs first, so that they do not come last alone
    work.sort(key=lambda w: -w[5] * w[3].f * (1e-3 / (w[6][0] if w[6] else 1e-3)) ** (1 / 3))
    with ProcessPoolExecutor(max_workers=jobs) as pool:
        return dict(pool.map(run_one, work, chunksize=1))


def e2(x):
    """An error in % to two significant digits."""
    if x is None:
        return "-"
    return "%.2g" % x if abs(x) >= 1e-4 else "%.1e" % x


def cell(r, what="max"):
    if r["status"] != "ok":
        return r["status"]
    return e2(r[what])


# ---------------------------------------------------------------- named cases

def named_cases():
    """[(title, circuit, [(label, tstep, tstop, tol)])]."""
    cases = []
    rl = Circuit("983", "RL", 223.344, 1.0, 0.0696371, 0.30657)
    per = 1 / rl.f
    steps = [("0.0089548 (2 periods)", 0.0089548), ("1.99 periods", 1.99 * per),
             ("0.22 period", 0.22 * per), ("0.022 period", 0.022 * per)]
    tols = [DEFAULTS, tol(1e-5, 1e-8, 1e-14), tol(3e-6, 3e-9, 3e-15), tol(1e-7, 1e-10, 1e-16)]
    cases.append(("RL 983 periods deep: SIN(0 1 223.344), 0.0696371 ohm, 0.30657 H, I(L1), tstop 8.9548",
                  rl, [(s, ts, 8.9548, t) for s, ts in steps for t in tols]))
    rc = Circuit("500", "RC", 50.0, 1.0, 10e3, 1e-3)
    cases.append(("RC 500 periods deep: SIN(0 1 50), 10k, 1m, v(C), tstop 5", rc,
                  [("1m", 1e-3, 5.0, tol(1e-5, 1e-9)), ("1m", 1e-3, 5.0, tol(1e-6, 1e-10)),
                   ("1m", 1e-3, 5.0, DEFAULTS), ("0.37m", 0.37e-3, 5.0, tol(1e-5, 1e-9))]))
    ripple = [DEFAULTS, tol(1e-5, 1e-8, 1e-14), tol(1e-6, 1e-10, 1e-16), tol(1e-7, 1e-12, 1e-18)]
    for title, c, ts, tp, lab in [
            ("1 MHz into 1k / 1u, v(C)", Circuit("1meg", "RC", 1e6, 1.0, 1e3, 1e-6), 1e-3, 0.2, "1m"),
            ("200 kHz into 10k / 100n, v(C)", Circuit("200k", "RC", 200e3, 1.0, 10e3, 100e-9), 0.5e-3, 0.1, "0.5m"),
            ("50 Hz into 1k / 1m, v(C)", Circuit("50rc", "RC", 50.0, 1.0, 1e3, 1e-3), 0.1, 10.0, "100m"),
            ("50 Hz into 1 ohm / 1 H, I(L1)", Circuit("50rl", "RL", 50.0, 1.0, 1.0, 1.0), 0.1, 10.0, "100m")]:
        cases.append(("%s, .tran %s %g" % (title, lab, tp), c, [(lab, ts, tp, t) for t in ripple]))
    return cases


def print_named(cases, res):
    for i, (title, c, runs) in enumerate(cases):
        print("### %s\n" % title)
        print("depth %.4g periods, forced ripple amplitude %.6g\n" % (c.depth, c.amplitude()))
        print("| print step | tolerances | accepted | steps/period | rejected | Newton/point "
              "| max err % | mean err % | s |")
        print("|---|---|--:|--:|--:|--:|--:|--:|--:|")
        for j, (lab, ts, tp, t) in enumerate(runs):
            r = res["n%d_%02d" % (i, j)]
            acc = r.get("accepted")
            print("| %s | %s | %s | %s | %s | %s | %s | %s | %.2f |" % (
                lab, tol_label(t), acc if acc is not None else "-",
                "%.1f" % r["per_period"] if acc is not None else "-",
                r.get("rejected", "-"), "%.2f" % r["newton"] if acc is not None else "-",
                cell(r), cell(r, "mean"), r["seconds"]))
            if r.get("message"):
                print("|  | %s |  |  |  |  |  |  |  |" % r["message"].replace("|", "/"))
        print()


# ---------------------------------------------------------------- random set

RELTOLS = (1e-3, 3e-4, 1e-4, 3e-5, 1e-5, 3e-6, 1e-6, 3e-7, 1e-7)
COMMENSURATE = ((1, "1 T"), (2, "2 T"), (5, "5 T"), (0.25, "T/4"), (0.2, "T/5"), (0.5, "T/2"))
INCOMMENSURATE = ((0.6180339887, "0.618.. T"), (1.4142135624, "1.414.. T"), (0.2718281828, "0.2718.. T"),
                  (0.3183098862, "0.3183.. T"), (1.7320508076, "1.732.. T"), (0.4472135955, "0.4472.. T"))
SEED = 1187
COUNT_A = 24  # group A
OLD_COUNT = 24  # the set drawn first from the seed, group B taken from it
GROUP_B = (2, 3, 4, 6, 7, 10, 12, 15, 16, 19, 22, 23)  # its offsets, phases and small ripples
MIN_RIPPLE = 0.01  # V, an RC circuit's forced ripple in group A
MAX_PERIODS = 4000  # at some 400 steps a period at reltol 1e-7, under 2e6 steps


def sig(x, n):
    return float("%.*g" % (n, x))


def sig_up(x, n):
    """x rounded up to n significant digits."""
    e = 10.0 ** (math.floor(math.log10(x)) - n + 1)
    return sig(math.ceil(x / e - 1e-9) * e, n)


def draw(rng, count, prefix, offsets):
    """count circuits, half RC and half RL, depths stratified; offsets: with
    random offsets and phases, else none and an RC ripple of MIN_RIPPLE or more."""
    lo, hi = math.log10(0.3), math.log10(1000.0)
    kinds = ["RC", "RL"] * (count // 2)
    strata = {"RC": list(range(count // 2)), "RL": list(range(count // 2))}
    for s in strata.values():
        rng.shuffle(s)
    out = []
    for k, kind in enumerate(kinds):
        stratum = strata[kind].pop()
        depth = 10 ** (lo + (stratum + rng.random()) / (count // 2) * (hi - lo))
        f = sig(10 ** rng.uniform(1, 7), 4)
        va = sig(10 ** rng.uniform(-1, 1), 3)
        vo = phase = 0.0
        if offsets:
            vo = sig(rng.uniform(-2, 2) * va, 3) if rng.random() < 0.35 else 0.0
            phase = sig(rng.uniform(0, 360), 4) if rng.random() < 0.35 else 0.0
        tau = depth / f
        if kind == "RC":
            R = sig(10 ** rng.uniform(1, 5), 3)
            X = sig(tau / R, 4)
        else:
            R = sig(10 ** rng.uniform(-2, 2), 3)
            X = sig(tau * R, 4)
        c = Circuit("%s%02d" % (prefix, k), kind, f, va, R, X, vo, phase)
        if kind == "RC" and not offsets and c.amplitude() < MIN_RIPPLE:
            c.va = sig_up(MIN_RIPPLE * va / c.amplitude(), 3)
        periods = min(MAX_PERIODS, max(20, math.ceil(2.5 * c.depth)))
        steps = [rng.choice(COMMENSURATE), rng.choice(INCOMMENSURATE)]
        out.append((c, periods, steps))
    return out


def random_set():
    """(group A, group B), each [(circuit, periods, [(ratio, label)] * 2)], the same on every run."""
    rng = random.Random(SEED)
    old = draw(rng, OLD_COUNT, "b", True)
    group_b = [old[i] for i in GROUP_B]
    group_a = draw(rng, COUNT_A, "a", False)
    return group_a, group_b


def random_todo(cases):
    todo = {}
    for c, periods, steps in cases:
        tstop = periods / c.f
        for j, (ratio, _) in enumerate(steps):
            todo["%s_%d_def" % (c.name, j)] = (c, ratio / c.f, tstop, DEFAULTS)
            for k, rt in enumerate(RELTOLS):
                todo["%s_%d_%d" % (c.name, j, k)] = (c, ratio / c.f, tstop, scaled(rt))
    return todo


def row_keys(c, j):
    """The keys of one row, defaults first, then RELTOLS."""
    return ["%s_%d_def" % (c.name, j)] + ["%s_%d_%d" % (c.name, j, k) for k in range(len(RELTOLS))]


def units(r):
    if r["status"] != "ok":
        return r["status"]
    return "%.2g" % r["units"]


def print_circuits(title, cases):
    print("### %s: the circuits (seed %d)\n" % (title, SEED))
    print("| id | kind | f Hz | va | vo | phase deg | R ohm | C F / L H | depth (periods) | run (periods) "
          "| forced ripple |")
    print("|---|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|")
    for c, periods, _ in cases:
        print("| %s | %s | %g | %g | %g | %g | %g | %g | %.3g | %d | %.3g |" % (
            c.name, c.kind, c.f, c.va, c.vo, c.phase, c.R, c.X, c.depth, periods, c.amplitude()))
    print()


def print_max(title, cases, res):
    print("### %s: max error, %% of the forced ripple, by reltol (vntol, abstol scaled)\n" % title)
    head = ["id", "print step", "def"] + ["%g" % r for r in RELTOLS] + ["steps/T def", "rej def"]
    print("| " + " | ".join(head) + " |")
    print("|---|---|" + "--:|" * (len(head) - 2))
    for c, _, steps in cases:
        for j, (_, lab) in enumerate(steps):
            keys = row_keys(c, j)
            d = res[keys[0]]
            row = [c.name, lab] + [cell(res[k]) for k in keys]
            row += ["%.1f" % d["per_period"] if "per_period" in d else "-", str(d.get("rejected", "-"))]
            print("| " + " | ".join(row) + " |")
    print()


def print_by_reltol(title, cases, res, cell_of):
    """A table of one cell per run, a row per circuit and print step."""
    print(f"### {title}\n")
    head = ["id", "print step", "def"] + ["%g" % r for r in RELTOLS]
    print("| " + " | ".join(head) + " |")
    print("|---|---|" + "--:|" * (len(head) - 2))
    for c, _, steps in cases:
        for j, (_, lab) in enumerate(steps):
            print("| " + " | ".join([c.name, lab] + [cell_of(res[k]) for k in row_keys(c, j)]) + " |")
    print()


def print_group_a(cases, res):
    print_circuits("Group A, the ripple is the signal", cases)
    print_max("Group A", cases, res)
    print_by_reltol("Group A: mean signed error, % of the forced ripple", cases, res, lambda d: cell(d, "mean"))
    print_by_reltol("Group A: steps per period and rejected steps, by reltol", cases, res,
                    lambda d: "%.0f/%d" % (d["per_period"], d["rejected"]) if "per_period" in d else d["status"])


def print_group_b(cases, res):
    print_circuits("Group B, ripple on an offset", cases)
    print_max("Group B", cases, res)
    print("### Group B: max error in units of reltol M + vntol (RC) or abstol (RL), by reltol\n")
    head = ["id", "print step", "M", "def"] + ["%g" % r for r in RELTOLS] + ["largest"]
    print("| " + " | ".join(head) + " |")
    print("|---|---|" + "--:|" * (len(head) - 2))
    for c, _, steps in cases:
        for j, (_, lab) in enumerate(steps):
            keys = row_keys(c, j)
            ok = [res[k]["units"] for k in keys if res[k]["status"] == "ok"]
            m = res[keys[0]].get("M")
            row = [c.name, lab, "%.3g" % m if m is not None else "-"] + [units(res[k]) for k in keys]
            row.append("%.2g" % max(ok) if ok else "-")
            print("| " + " | ".join(row) + " |")
    print()


def case_name(c, lab):
    return "%s %s (%s, depth %.3g, %g Hz)" % (c.name, lab, c.kind, c.depth, c.f)


def rises(cases, res, over, unit):
    """The failing cases of 'no tighter reltol raises the max error more than
    twofold', a rise counting when over(result) holds of the tighter run."""
    fails = []
    for c, _, steps in cases:
        for j, (_, lab) in enumerate(steps):
            keys = row_keys(c, j)[1:]
            for k in range(len(RELTOLS) - 1):
                a, b = res[keys[k]], res[keys[k + 1]]
                if a["status"] != "ok" or b["status"] != "ok":
                    if b["status"] != "ok":
                        fails.append("%s: reltol %g -> %g: %s -> %s" % (
                            case_name(c, lab), RELTOLS[k], RELTOLS[k + 1], cell(a), cell(b)))
                    continue
                if b["max"] > 2 * a["max"] and over(b):
                    fails.append("%s: reltol %g -> %g: %s %% -> %s %% of the ripple%s" % (
                        case_name(c, lab), RELTOLS[k], RELTOLS[k + 1], cell(a), cell(b), unit(a, b)))
    return fails


def print_criteria(head, text, fails):
    print("### %s\n" % head)
    for n in text:
        print("- (%s) %s: **%s**%s" % (n, text[n], "FAIL" if fails[n] else "PASS",
                                       " (%d)" % len(fails[n]) if fails[n] else ""))
        for f in fails[n]:
            print("  - " + f)
    print()


def criteria_a(cases, res):
    """Prints each criterion of group A with its failing cases; returns whether all pass."""
    fails = {"1": [], "2": [], "3": [], "4": []}
    for c, _, steps in cases:
        for j, (_, lab) in enumerate(steps):
            keys = row_keys(c, j)
            d = res[keys[0]]
            if d["status"] != "ok" or d["max"] > 5.0:
                fails["1"].append("%s: %s %%" % (case_name(c, lab), cell(d)))
            r5 = res[keys[1 + RELTOLS.index(1e-5)]]
            if r5["status"] != "ok" or r5["max"] > 0.5:
                fails["2"].append("%s: %s %%" % (case_name(c, lab), cell(r5)))
            if "per_period" not in d or d["per_period"] > 40:
                fails["4"].append("%s: %s steps a period" % (
                    case_name(c, lab), "%.1f" % d["per_period"] if "per_period" in d else d["status"]))
    fails["3"] = rises(cases, res, lambda r: r["max"] > 0.05, lambda a, b: "")
    text = {"1": "max error at most 5 % at defaults",
            "2": "max error at most 0.5 % at reltol 1e-5",
            "3": "no tighter reltol raises the max error more than twofold (above 0.05 %)",
            "4": "at most 40 accepted steps a period at defaults"}
    print_criteria("Criteria (group A)", text, fails)
    return not any(fails.values())


def criteria_b(cases, res):
    """Prints group B's largest errors in tolerance units and B3; returns whether B3 passes."""
    largest = []
    for c, _, steps in cases:
        runs = [(res[k]["units"], lab, t) for j, (_, lab) in enumerate(steps)
                for k, t in zip(row_keys(c, j), ["def"] + ["%g" % r for r in RELTOLS]) if res[k]["status"] == "ok"]
        if runs:
            u, lab, t = max(runs)
            largest.append("%s %.2g (%s, %s)" % (c.name, u, lab, t))
        else:
            largest.append("%s -" % c.name)
    print("### Check (group B)\n")
    print("- largest max error in tolerance-scale units, per circuit: " + "; ".join(largest))
    fails = rises(cases, res, lambda r: r["abs"] > 5e-4 * r["M"],
                  lambda a, b: ", %s %% -> %s %% of M" % (e2(100 * a["abs"] / a["M"]), e2(100 * b["abs"] / b["M"])))
    print("- (B3) no tighter reltol raises the max error more than twofold (above 0.05 %% of M): **%s**%s" % (
        "FAIL" if fails else "PASS", " (%d)" % len(fails) if fails else ""))
    for f in fails:
        print("  - " + f)
    print()
    return not fails


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("vxrsim")
    ap.add_argument("--jobs", type=int, default=8)
    ap.add_argument("--keep", metavar="DIR")
    ap.add_argument("--quick", action="store_true", help="the named cases only")
    a = ap.parse_args()
    vxrsim = os.path.abspath(a.vxrsim)
    if a.keep:
        os.makedirs(a.keep, exist_ok=True)
        workdir = os.path.abspath(a.keep)
    else:
        workdir = tempfile.mkdtemp(prefix="sine_depth.")
    start = time.monotonic()
    try:
        named = named_cases()
        todo = {}
        for i, (_, c, runs) in enumerate(named):
            for j, (_, ts, tp, t) in enumerate(runs):
                todo["n%d_%02d" % (i, j)] = (c, ts, tp, t)
        group_a, group_b = ([], []) if a.quick else random_set()
        todo.update(random_todo(group_a + group_b))
        res = run_all(vxrsim, workdir, a.jobs, todo, bool(a.keep))
    finally:
        if not a.keep:
            shutil.rmtree(workdir, ignore_errors=True)
    print("# Sine-driven RC and RL against their exact solutions\n")
    print("vxrsim: %s; %d runs, %d at a time, each stopped after %g s (named cases %g s)\n" % (
        vxrsim, len(todo), a.jobs, TIMEOUT, TIMEOUT_NAMED))
    print("Errors are over the rows of the last quarter of each run, in % of the forced ripple's amplitude; "
          "group B's also in units of reltol M + vntol (RC) or abstol (RL).\n")
    print_named(named, res)
    ok = True
    if group_a:
        print_group_a(group_a, res)
        print_group_b(group_b, res)
        ok = criteria_a(group_a, res)
        ok = criteria_b(group_b, res) and ok
    print("wall time %.0f s" % (time.monotonic() - start))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
