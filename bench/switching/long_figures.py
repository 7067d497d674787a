#!/usr/bin/python3
"""The model reference's figures that only long runs give, measured again with
one build and set against the text of docs/models.md: the two-die buck's
print-step agreement, heat and row (sync_buck_torvex_en_row.cir), the
avalanche clamp's table, energy, cost, sawtooth window and damping, the
leakage over TORVEX_CORE's clamp, and the undamped turn-off at every print
step and method. The CI figure test (r160.vxrsim.docs.figures) checks the
short runs' figures; these take minutes.

Usage, from anywhere:
    bench/switching/long_figures.py BUILD [--jobs N] [--groups G,G,...]
        [--prescribed DIR] [--keep DIR]

BUILD holds host/vxrsim and the libraries (the targets vxrsim TORVEX_CORE
TORVEX_EN fixdiode_187 fixdiode_160). Groups (default all but steps):
    buck     the two-die buck at 1, 2, 3 and 0.02 ns print steps (the last
             the longest run of all) and the bench's sync_buck_torvex_en_n
    clamp    the four turn-offs of the clamp table, their energy and cost (the
             undamped run's time set against the window's)
    window   the clamp window at a 2 fs print step, its pulses
    damping  330, 470 and 680 pF from gate to ground (a few minutes each)
    leakage  TORVEX_CORE's clamp with its internal nodes, its clamp states
    steps    the undamped turn-off to 16 us at five print steps and three
             methods, also with the gate 1 ps later and at reltol 1e-4 (45
             runs of one to three minutes each)
--prescribed DIR adds the figures "as prescribed" and "without the window at
the high point": DIR is a build of the transistor libraries with the high
point's window left out (the kernel's condition `if (CHDIR != DRDIR)` made
`if (CHDIR < DRDIR)`); when DIR holds no TORVEX_EN.so the script copies the
work tree's tracked sources there, changes that line and builds TORVEX_CORE
TORVEX_EN TORVEX (a few minutes). The runs use BUILD's vxrsim with DIR's
libraries. --keep DIR keeps every run's files there.

Runs go JOBS at a time (default: the processors), longest first; each
prints its wall time as it ends. Then one line per figure: the text's value,
the value measured now and "agrees" when each measured value, written with
the text's digits (its decimals; its significant digits where it has an
exponent; a count exactly), is the text's, or lies within the range the text
gives for two builds; "MOVED" when not, "TEXT GONE" when the words around it
are no longer in the reference. The seconds the text gives are not compared.
The exit status is 1 when a figure moved or its text is gone.
"""
import argparse
import functools
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor
from types import SimpleNamespace

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
DOC = os.path.join(ROOT, "docs", "models.md")
sys.path.insert(0, HERE)
import compare_runs  # noqa: E402
import die_heat  # noqa: E402
import uis_avalanche  # noqa: E402
import uis_avalanche_currents  # noqa: E402
import uis_avalanche_runs  # noqa: E402
import uis_sawtooth_end  # noqa: E402

GROUPS = ("buck", "clamp", "window", "damping", "leakage", "steps")
DEFAULT_GROUPS = ("buck", "clamp", "window", "damping", "leakage")
L = uis_avalanche.L
ROW_TIME = 170.052e-6  # the two-die buck's row that is not a solution as prescribed
# The window at the high point left out of the kernel's depletion.
CONDITION = "if (CHDIR != DRDIR) {"
PRESCRIBED_HIGH = "if (CHDIR < DRDIR) {"


# ---- The runs ---------------------------------------------------------------

def bench(name):
    return open(os.path.join(HERE, name)).read()


def edited(name, pattern, replacement):
    text, n = re.subn(pattern, replacement, bench(name), flags=re.M)
    if n != 1:
        sys.exit(f"{name}: no line matches {pattern!r}")
    return text


INTERNAL_NODES = (".print tran v(d) v(g) v(tj) i(VMD) i(L1) V(N1.CORE_ID) V(N1.CORE_B1) V(N1.CORE_B2) "
                  "V(N1.IB_DIODE1) V(N1.IB_DIODE3)")


def run_list(groups, prescribed):
    """(name, group, netlist text, prescribed libraries, rough seconds) of
    every run the groups need; the steps group's runs are uis_avalanche_runs'
    own."""
    row = "sync_buck_torvex_en_row.cir"
    uis = "uis_avalanche_torvex_en%s.cir"
    damped = uis % "_damped"
    runs = [
        ("row", "buck", bench(row), False, 60),
        ("row1", "buck", edited(row, r"^\.tran 2n 200u$", ".tran 1n 200u"), False, 80),
        ("row3", "buck", edited(row, r"^\.tran 2n 200u$", ".tran 3n 200u"), False, 50),
        ("row002", "buck", edited(row, r"^\.tran 2n 200u$", ".tran 0.02n 170.2u 170u"), False, 400),
        ("en_n", "buck", bench("sync_buck_torvex_en_n.cir"), False, 30),
        ("uis", "clamp", bench(uis % ""), False, 150),
        ("damped", "clamp", bench(damped), False, 1),
        ("negative_gate", "clamp", bench(uis % "_negative_gate"), False, 2),
        ("core", "clamp", bench("uis_avalanche_torvex_core.cir"), False, 2),
        ("window", "window", bench(uis % "_window"), False, 60),
        ("c330", "damping", edited(damped, r" 1n$", " 330p"), False, 200),
        ("c470", "damping", edited(damped, r" 1n$", " 470p"), False, 150),
        ("c680", "damping", edited(damped, r" 1n$", " 680p"), False, 20),
        ("core_nodes", "leakage", edited("uis_avalanche_torvex_core.cir", r"^\.print tran .*$", INTERNAL_NODES),
         False, 2),
        ("state_4785", "leakage", edited("uis_avalanche_clamp_state.cir", r"^I2 0 dc DC 2\.5$", "I2 0 dc DC 4.785"),
         False, 2),
        ("state_256", "leakage", edited("uis_avalanche_clamp_state.cir", r"^I2 0 dc DC 2\.5$", "I2 0 dc DC 2.56"),
         False, 2),
    ]
    if prescribed:
        runs += [
            ("row_p", "buck", bench(row), True, 60),
            ("uis_p", "clamp", bench(uis % ""), True, 150),
            ("damped_p", "clamp", bench(damped), True, 1),
            ("negative_gate_p", "clamp", bench(uis % "_negative_gate"), True, 2),
            ("core_p", "clamp", bench("uis_avalanche_torvex_core.cir"), True, 2),
            ("window_p", "clamp", bench(uis % "_window"), True, 60),
        ]
    if "clamp" in groups and "window" not in groups:  # the undamped run's time and points are set against it
        runs.append(("window", "clamp", bench(uis % "_window"), False, 60))
    return [r for r in runs if r[1] in groups]


STATS = re.compile(r"vxrsim: \.tran: (\d+) points, .*?(\d+) load passes, .*?([\d.]+) s")


def simulate(args, work, name, text, prescribed):
    """Runs one netlist with -q -s; its rows' files (NAME.tran.csv, NAME.op.csv,
    ...), exit status, points, load passes and seconds."""
    path = os.path.join(work, name)
    with open(path + ".cir", "w") as f:
        f.write(text)
    libs = args.prescribed_libs if prescribed else args.libs
    began = time.monotonic()
    done = subprocess.run([args.vxrsim, "-q", "-s", "-o", path] + [a for d in libs for a in ("-L", d)]
                          + [path + ".cir"], capture_output=True, text=True, env=dict(os.environ, VXR_LIBRARY_PATH=""))
    wall = time.monotonic() - began
    stats = STATS.search(done.stderr)
    result = SimpleNamespace(name=name, path=path, rc=done.returncode, wall=wall, stderr=done.stderr,
                             points=int(stats.group(1)) if stats else None,
                             loads=int(stats.group(2)) if stats else None,
                             seconds=float(stats.group(3)) if stats else None)
    print(f"  {name}: {wall:.0f} s" + ("" if done.returncode == 0 else f", exit {done.returncode}: "
                                      + done.stderr.strip().splitlines()[-1][:160] if done.stderr.strip() else ""),
          flush=True)
    return result


# The steps group's three tables: reltol, the gate pulse's delay moved by.
STEP_TABLES = {"default": (None, 0.0), "delay": (None, 1e-12), "reltol": (1e-4, 0.0)}


def step_jobs(args, work):
    """The steps group's 45 runs: ((table, step, method), options, directory)
    for uis_avalanche_runs.run, each table's files in a directory of its own."""
    jobs = []
    for table, (reltol, delay) in STEP_TABLES.items():
        own = os.path.join(work, "steps_" + table)
        os.makedirs(own, exist_ok=True)
        options = SimpleNamespace(vxrsim=args.vxrsim, lib=args.libs[0], reltol=reltol, delay=delay)
        for step in uis_avalanche_runs.STEPS:
            for method in uis_avalanche_runs.METHODS:
                jobs.append(((table, step, method), options, own))
    return jobs


def make_prescribed(directory, jobs):
    """Builds the transistor libraries with the high point's window left out
    into directory, from a copy of the work tree's tracked sources."""
    source = os.path.join(directory, "src")
    files = subprocess.run(["git", "-C", ROOT, "ls-files", "-z"], capture_output=True, check=True).stdout
    os.makedirs(source, exist_ok=True)
    for name in files.decode().split("\0"):
        if name and os.path.isfile(os.path.join(ROOT, name)):
            os.makedirs(os.path.dirname(os.path.join(source, name)), exist_ok=True)
            shutil.copy2(os.path.join(ROOT, name), os.path.join(source, name))
    kernel = os.path.join(source, "models", "torvex", "kernel", "torvex_intrinsic.h")
    text = open(kernel).read()
    if text.count(CONDITION) != 1:
        sys.exit(f"{kernel}: the window's condition {CONDITION!r} is not there once")
    with open(kernel, "w") as f:
        f.write(text.replace(CONDITION, PRESCRIBED_HIGH))
    print(f"building the prescribed libraries in {directory} ...", flush=True)
    for command in (["cmake", "-S", source, "-B", directory, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=RelWithDebInfo"],
                    ["ninja", "-C", directory, f"-j{jobs}", "TORVEX_CORE", "TORVEX_EN", "TORVEX"]):
        done = subprocess.run(command, capture_output=True, text=True)
        if done.returncode != 0:
            sys.exit(done.stdout[-2000:] + done.stderr[-2000:])


# ---- What the runs give -------------------------------------------------------

class NotMeasured(Exception):
    """A figure whose runs are not there (a group not run, a run that failed)."""


class Measures:
    """The figures of the runs, each worked out once."""

    def __init__(self, runs, steps, steps_dirs):
        self.runs, self.steps, self.steps_dirs = runs, steps, steps_dirs

    def done(self, name):
        """A run that went to its end."""
        r = self.runs.get(name)
        if r is None:
            raise NotMeasured(f"no run {name}")
        if r.rc != 0:
            raise NotMeasured(f"{name} failed: " + (r.stderr.strip().splitlines() or [""])[-1][:120])
        return r

    def run(self, name):
        """A run that went to its end, with its points, load passes and
        seconds."""
        r = self.done(name)
        if r.points is None:
            raise NotMeasured(f"{name} printed no statistics")
        return r

    def csv(self, name, kind="tran"):
        return self.done(name).path + f".{kind}.csv"

    @functools.lru_cache(maxsize=None)
    def rows(self, name, kind="tran"):
        return np.genfromtxt(self.csv(name, kind), delimiter=",", names=True)

    @functools.lru_cache(maxsize=None)
    def clamp(self, name):
        return uis_avalanche.clamp_figures(self.rows(name))

    def energy_at(self, name, after):
        """The energy at the drain from the balance (mJ), the given time after
        the clamp's start row."""
        for tt, _, _, _, balance in self.clamp(name)["table"]:
            if abs(tt - after) < 1e-12:
                return balance * 1e3
        raise NotMeasured(f"{name}'s clamp ends before {after * 1e6:g} us")

    def ring(self, name):
        """The drain's least voltage after the clamp."""
        a = self.rows(name)
        return a["vd"][a["time"] > self.clamp(name)["t_end"]].min()

    def count_change(self, name, other, what):
        """The change (%) of a run's points or load passes from another's."""
        return 100 * (getattr(self.run(name), what) / getattr(self.run(other), what) - 1)

    def row_at(self, name, t, column, offset=0):
        """A column of the row printed at time t (offset rows later)."""
        head, a = compare_runs.load(self.csv(name))
        k = int(np.argmin(np.abs(a[:, 0] - t))) + offset
        if abs(a[k - offset, 0] - t) > 1e-14:
            raise NotMeasured(f"{name} printed no row at {t!r} s")
        return a[k, head.index(column)]

    @functools.lru_cache(maxsize=None)
    def heats(self, name):
        return {die: change for die, _, _, change in die_heat.heats(self.csv(name))}

    def step_agreement(self, name):
        """The largest I(VIN) difference (mA) from the 0.02 ns run over
        170.0-170.2 us."""
        _, columns = compare_runs.largest_differences(self.csv("row002"), self.csv(name), 170e-6, 170.2e-6)
        return columns["I(VIN)"][0] * 1e3

    @functools.lru_cache(maxsize=None)
    def window(self, name):
        return uis_avalanche.pulse_figures(self.csv(name))

    @functools.lru_cache(maxsize=None)
    def window_peaks(self, name):
        return uis_avalanche_currents.window_peaks(self.csv(name))

    @functools.lru_cache(maxsize=None)
    def sawtooth_end(self, name):
        """Per gate step, the inductor's current at the last row where the
        gate moves by more than it."""
        a = self.rows(name)
        last = uis_sawtooth_end.last_moves(a, *uis_sawtooth_end.clamp_span(a))
        return {s: (a["iL1"][k] if k is not None else float("nan")) for s, k in last.items()}

    @functools.lru_cache(maxsize=None)
    def leakage(self):
        rows = uis_avalanche_currents.leakage_rows(self.csv("core_nodes"))
        printed, last, past = uis_avalanche_currents.leakage_marks(rows)
        return rows, printed, last, past

    def ratio_row(self):
        """The first printed row of the leakage whose ratio I(L1) / (IDRIFT -
        IDS) is above uis_avalanche_currents.RATIO."""
        _, printed, _, _ = self.leakage()
        return next(r for r in printed if r[2] > 0 and r[1] / r[2] > uis_avalanche_currents.RATIO)

    def most_multiplied(self):
        _, printed, _, _ = self.leakage()
        return max(printed, key=lambda r: r[3])

    def core_id_near(self, current):
        """V(CORE_ID) at the clamp's row whose current is nearest."""
        rows, _, _, _ = self.leakage()
        return min(rows, key=lambda r: abs(r[1] - current))[4]

    def state_core_id(self, name):
        a = self.rows(name, "op")
        return float(np.atleast_1d(a["VN2CORE_ID"])[0])

    def step(self, table, step, method):
        r = self.steps.get((table, step, method))
        if r is None:
            raise NotMeasured("the steps group was not run")
        if not r["ok"]:
            raise NotMeasured(f"{table} {step} {method} failed: {r['message'][:120]}")
        return r

    def step_change(self, table, step, method, energy):
        """The change (%) of an energy from the 10 ns trapezoidal run's of the
        same table."""
        return 100 * (self.step(table, step, method)[energy] / self.step(table, "10n", "trap")[energy] - 1)

    def steps_all(self):
        if not self.steps:
            raise NotMeasured("the steps group was not run")
        return [self.step(*key) for key in self.steps]

    def points_ratio(self, table, method, over=None):
        """The least and greatest ratio of points: a method's against the
        trapezoidal rule's at the same print step (over=None), or a table's
        against another's at the same print step and method."""
        pairs = ([(self.step(table, s, method), self.step(table, s, "trap")) for s in uis_avalanche_runs.STEPS]
                 if over is None else
                 [(self.step(table, s, m), self.step(over, s, m)) for s in uis_avalanche_runs.STEPS
                  for m in (uis_avalanche_runs.METHODS if method is None else (method,))])
        ratios = [a["points"] / b["points"] for a, b in pairs]
        return min(ratios), max(ratios)

    def energy_spread(self):
        """The largest change (%) of either energy of any of the runs from
        the default table's 10 ns trapezoidal run's."""
        ref = self.step("default", "10n", "trap")
        return max(abs(100 * (r[e] / ref[e] - 1)) for r in self.steps_all() for e in ("rows", "balance"))

    def step_mean(self, table, step, method):
        """The mean clamp voltage of one of the steps group's runs."""
        self.step(table, step, method)
        path = os.path.join(self.steps_dirs[table], f"run_{step}_{method}.tran.csv")
        return uis_avalanche.clamp_figures(np.genfromtxt(path, delimiter=",", names=True))["v_mean"]


# ---- The figures ----------------------------------------------------------------

# A figure in the text: a number, its sign where written, thousands
# separators, decimals, an exponent.
NUMBER = r"([-+]?\d[\d,]*(?:\.\d+)?(?:e[-+]?\d+)?)"


class Figure:
    """Words of the reference with "{}" for each figure compared and "{?}" for
    one that is not (a time on the clock, a value the text chose); measure(m)
    gives one value per "{}": a number, or a tuple of numbers each of which
    must agree; within=True: the text gives each figure as "LO-HI", the
    range of two builds, and one number must lie in it."""

    def __init__(self, group, text, measure, within=False):
        self.group, self.text, self.measure, self.within = group, text, measure, within

    def pattern(self):
        out = []
        for p in re.split(r"(\{\??\})", self.text):
            if p == "{}":
                out.append(r"{0}-{0}".format(NUMBER) if self.within else NUMBER)
            elif p == "{?}":
                out.append("(?:%s)" % NUMBER[1:-1])
            else:
                out += [r"\s+" if w.isspace() else re.escape(w) for w in re.split(r"(\s+)", p) if w]
        return "".join(out)


def written(value, token):
    """value written with the digits of the text's token."""
    if not np.isfinite(value):
        return str(value)
    digits = token.lstrip("+-").replace(",", "")
    if "e" in digits:
        mantissa = digits.split("e")[0]
        decimals = len(mantissa.split(".")[1]) if "." in mantissa else 0
        m, e = f"{value:.{decimals}e}".split("e")
        text = f"{m}e{int(e)}"
    elif "," in token:
        text = f"{value:,.0f}"
    else:
        decimals = len(digits.split(".")[1]) if "." in digits else 0
        text = f"{value:.{decimals}f}"
    if re.fullmatch(r"-[0.]+(e0)?", text):
        text = text[1:]
    if token.startswith("+") and not text.startswith("-"):
        text = "+" + text
    return text


def number(token):
    return float(token.replace(",", ""))


def agrees(value, tokens):
    """Whether value, written with the text's digits, is the text's figure
    (tokens one) or lies within its range (tokens two)."""
    if len(tokens) == 1:
        return written(value, tokens[0]) == tokens[0]
    lo, hi = tokens
    return number(lo) <= number(written(value, lo)) <= number(hi)


def figures(m):
    """Every figure of the long runs in the reference."""
    F = Figure
    c = m.clamp
    balance = lambda n: c(n)["e_balance"] * 1e3  # noqa: E731
    table_row = lambda n: (c(n)["tc"] * 1e6, c(n)["v_mean"], *c(n)["drain_inner"], *c(n)["gate_inner"],  # noqa: E731
                           balance(n), m.run(n).points, m.run(n).loads)
    one_gate = lambda n: (c(n)["tc"] * 1e6, c(n)["v_mean"], *c(n)["drain_inner"], c(n)["gate_inner"],  # noqa: E731
                          balance(n), m.run(n).points, m.run(n).loads)
    built_prescribed = lambda n: (m.run(n + "_p").points, m.run(n + "_p").loads,  # noqa: E731
                                  m.count_change(n + "_p", n, "points"), m.count_change(n + "_p", n, "loads"))
    out = [
        # The two-die buck, difference 6.
        F("buck", "runs at 1, 2 and 3 ns print steps agree with a 0.02 ns run in I(VIN) at every shared time over "
                  "170.0-170.2 us within {}, {} and {} mA",
          lambda: [m.step_agreement(n) for n in ("row1", "row", "row3")]),
        F("buck", "and the low side's heat against its terminal energy over 100-200 us is {} %",
          lambda: [m.heats("row")["low side"]]),
        F("buck", "With the window that row shows {} A;", lambda: [m.row_at("row", ROW_TIME, "I(VIN)")]),
        F("buck", "`sync_buck_torvex_en_n.cir`, whose row at 170.05 us shows {} mA from the input",
          lambda: [m.row_at("en_n", 170.05e-6, "i(VIN)") * 1e3]),
        F("buck", "the row at 170.052 us shows {} A from the input (I(VIN)) where the rows beside it show {} A and "
                  "{} A",
          lambda: [m.row_at("row_p", ROW_TIME, "I(VIN)"), m.row_at("row_p", ROW_TIME, "I(VIN)", -1),
                   m.row_at("row_p", ROW_TIME, "I(VIN)", 1)]),
        F("buck", "over 100-200 us is {?} % ({} % as prescribed)", lambda: [m.heats("row_p")["low side"]]),
        F("buck", "other four and {} % for the two-die `sync_buck_torvex_en_row`",
          lambda: [m.count_change("row", "row_p", "loads")]),
        # The avalanche clamp's table and its energy.
        F("clamp", "| `uis_avalanche_torvex_en.cir` | {} us | {} V | {}-{} V ({} to {} V) | {} mJ | {}, {} (",
          lambda: table_row("uis")),
        F("clamp", "| `uis_avalanche_torvex_en_damped.cir`: 1 nF from gate to ground | {} us | {} V | {}-{} V ({} to "
                   "{} V) | {} mJ | {}, {} |", lambda: table_row("damped")),
        F("clamp", "| `uis_avalanche_torvex_en_negative_gate.cir`: the gate driven to -5 V when off | {} us | {} V | "
                   "{}-{} V ({} V) | {} mJ | {}, {} |", lambda: one_gate("negative_gate")),
        F("clamp", "| `uis_avalanche_torvex_core.cir`: `TORVEX_CORE` | {} us | {} V | {}-{} V ({} V) | {} mJ | {}, {} |",
          lambda: one_gate("core")),
        F("clamp", "to I0 = {} A, the gate then switched off through 10 ohm", lambda: [c("uis")["i0"]]),
        F("clamp", "The inductor holds 1/2 L I0^2 = {} mJ", lambda: [0.5 * L * c("uis")["i0"] ** 2 * 1e3]),
        F("clamp", "the drain takes more: {} mJ as given ({} mJ for a constant {} V; the rows' V(d) x I(VMD) "
                   "integrate to {} mJ, the 10 ns rows aliasing the sawtooth) against {} mJ damped, {} % more",
          lambda: [balance("uis"), c("uis")["e_closed"] * 1e3, c("uis")["v_mean"], c("uis")["e_rows"] * 1e3,
                   balance("damped"), 100 * (balance("uis") / balance("damped") - 1)]),
        F("clamp", "the rows interpolated: {} ({}) mJ after 0.5 us, {} ({}) after 1 us, {} ({}) after 1.5 us, {} ({}) "
                   "after 2 us, {} after 2.5 us",
          lambda: [e for t in (0.5e-6, 1e-6, 1.5e-6, 2e-6) for e in (m.energy_at("uis", t), m.energy_at("damped", t))]
          + [m.energy_at("uis", 2.5e-6)]),
        F("clamp", "The sawtooth costs the run {} times the points and {} times the load passes of the damped one",
          lambda: [m.run("uis").points / m.run("damped").points, m.run("uis").loads / m.run("damped").loads]),
        F("clamp", "(the run's own time as `-s` prints it {} times the window run's", within=True,
          measure=lambda: [m.run("uis").seconds / m.run("window").seconds]),
        F("clamp", "{?} ({} times the window run's time) |", within=True,
          measure=lambda: [m.run("uis").seconds / m.run("window").seconds]),
        F("clamp", "uis_avalanche_torvex_en.cir` ({} times the window run's time in the same session",
          within=True, measure=lambda: [m.run("uis").seconds / m.run("window").seconds]),
        F("clamp", "the run as given takes {} points and {} load passes ({} %, {} %), the damped one {} and {} ({} %, "
                   "{} %), `TORVEX_CORE` {} and {} ({} %, {} %), the die driven to -5 V {} and {} ({} %, {} %; its "
                   "drain rings to {} V after the clamp, {} V built) and the window the same {} points",
          lambda: [*built_prescribed("uis"), *built_prescribed("damped"), *built_prescribed("core"),
                   *built_prescribed("negative_gate"), m.ring("negative_gate_p"), m.ring("negative_gate"),
                   (m.run("window").points, m.run("window_p").points)]),
        F("clamp", "the window at the high point changes the load passes by {} % (the sawtooth), {} % (damped gate), "
                   "{} % (`TORVEX_CORE`) and {} % (gate driven to -5 V)",
          lambda: [m.count_change(n, n + "_p", "loads") for n in ("uis", "damped", "core", "negative_gate")]),
        # The sawtooth's window.
        F("window", "the drain runs {}-{} V and the gate {} to {} V, a cycle every {}-{} ps",
          lambda: [*m.window("window")["drain"], *m.window("window")["gate"],
                   min(m.window("window")["apart"]) * 1e12, max(m.window("window")["apart"]) * 1e12]),
        F("window", "within a few femtoseconds the drain falls {} V, {} C leaving as avalanche current into the body "
                    "(peaks of {} to {} A in the window's three falls; {} to {} A at the rows of the `IIDS` peaks; "
                    "`bench/switching/uis_avalanche_currents.py window`) and {} C as drift current into `CORE_ID`, and "
                    "the gate falls {} V below `CORE_ID`",
          lambda: [m.window("window")["pulses"][0]["fall"], m.window("window")["pulses"][0]["IAVDR"],
                   min(p[3] for p in m.window_peaks("window")), max(p[3] for p in m.window_peaks("window")),
                   min(p[2] for p in m.window_peaks("window")), max(p[2] for p in m.window_peaks("window")),
                   m.window("window")["pulses"][0]["IDRIFT"], m.window("window")["pulses"][0]["dV"]]),
        F("window", "that carries {} C, the change of QIG ({} C, {} V of V(`CORE_ID`, GI2)); the channel carries {} C "
                    "of it",
          lambda: [m.window("window")["pulses"][0][k] for k in ("charge", "dQIG", "dV", "IDS")]),
        F("window", "the window {} points for its 400 ps at 2 fs", lambda: [m.run("window").points]),
        # Damping the gate.
        F("damping", "with 330 pF it runs down to about {} A of the {} A", lambda: [m.sawtooth_end("c330")[0.05],
                                                                                  c("c330")["i_start"]]),
        F("damping", "of the {?} A (mean {} V)", lambda: [c("c330")["v_mean"]], within=True),
        F("damping", "with 470 pF down to about {} A", lambda: [m.sawtooth_end("c470")[0.05]]),
        F("damping", "with 470 pF down to about {?} A ({} V)", lambda: [c("c470")["v_mean"]], within=True),
        F("damping", "with 680 pF down to about {} A", lambda: [m.sawtooth_end("c680")[0.05]]),
        F("damping", "with 680 pF down to about {?} A ({} V)", lambda: [c("c680")["v_mean"]], within=True),
        F("damping", "(the last row where it moves by more than 0.05 V is at {},", lambda: [m.sawtooth_end("c330")[0.05]]),
        F("damping", "moves by more than 0.05 V is at {?}, {} and {} A, by more than 0.1 V at {}, {} and {} A;",
          lambda: [m.sawtooth_end("c470")[0.05], m.sawtooth_end("c680")[0.05], m.sawtooth_end("c330")[0.1],
                   m.sawtooth_end("c470")[0.1], m.sawtooth_end("c680")[0.1]], within=True),
        # TORVEX_CORE's clamp.
        F("leakage", "In `TORVEX_CORE` the excess is {} A at the clamp's first row past 48 V, at {} A (the clamp's "
                     "current {} times it), falls to {} A within {} us ({} A), is {} A at {} A (the ratio passes {?} "
                     "at {} A), and turns negative below {} A, where `CORE_ID` discharges; the multiplication IAVDR / "
                     "IDRIFT grows from {} at that row to {} at {} A ({} as the current ends;",
          lambda: (lambda rows, printed, last, past: [
              rows[0][2], rows[0][1], rows[0][1] / rows[0][2], printed[1][2], (printed[1][0] - rows[0][0]) * 1e6,
              printed[1][1], m.ratio_row()[2], m.ratio_row()[1], past[1], last[1], rows[0][3],
              m.most_multiplied()[3], m.most_multiplied()[1], rows[-1][3]])(*m.leakage())),
        F("leakage", "There `CORE_ID` is {} V at {} A, against {} V in the direct-current state at that current, {} V "
                     "against {} V at {?} A",
          lambda: [m.leakage()[0][0][4], m.leakage()[0][0][1], m.state_core_id("state_4785"), m.core_id_near(2.56),
                   m.state_core_id("state_256")]),
        # Every print step and method.
        F("steps", "a 1 ns print step takes {} points to 16 us", lambda: [m.step("default", "1n", "trap")["points"]]),
        F("steps", "a mean of {} V at a 1 ns print step", lambda: [m.step_mean("default", "1n", "trap")]),
        F("steps", "the die rises {}-{} K ({} K at 10 ns, trapezoidal)",
          lambda: [min(r["rise"] for r in m.steps_all()), max(r["rise"] for r in m.steps_all()),
                   m.step("default", "10n", "trap")["rise"]]),
        F("steps", "is within {} % of the 10 ns trapezoidal run's in each of the 45 runs", lambda: [m.energy_spread()]),
        F("steps", "Backward Euler takes {} to {} times the trapezoidal rule's points at the same print step",
          lambda: [*m.points_ratio("default", "be")]),
        F("steps", "`reltol` = 1e-4 takes {} to {} times the points of the default `reltol` at the same print step",
          lambda: [*m.points_ratio("reltol", None, over="default")]),
        F("steps", "(and there backward Euler {} to {} times the trapezoidal rule's;",
          lambda: [*m.points_ratio("reltol", "be")]),
    ]
    names = {"trap": "trapezoidal", "be": "backward Euler", "gear": "Gear"}
    for step in uis_avalanche_runs.STEPS:
        for method in uis_avalanche_runs.METHODS:
            label = f"| {step[:-1]} ns, {names[method]} | {{}} | {{}} | {{?}} | {{}} ({{}}) mJ | "
            reference = (step, method) == uis_avalanche_runs.REFERENCE
            out.append(F("steps", label + ("{} ({}) |" if reference else "{} % ({} %) |"),
                         lambda s=step, k=method: [m.step("default", s, k)["points"], m.step("default", s, k)["loads"],
                                                   m.step("default", s, k)["rows"] * 1e3,
                                                   m.step("default", s, k)["balance"] * 1e3,
                                                   m.step_change("default", s, k, "rows"),
                                                   m.step_change("default", s, k, "balance")]))
    return out


def report(m, doc, groups):
    """Prints each figure of the groups against the text; the number of
    figures that moved or whose text is gone."""
    bad = 0
    group = None
    for f in figures(m):
        if f.group not in groups:
            continue
        if f.group != group:
            group = f.group
            print(f"\n{group}")
        words = re.sub(r"\s+", " ", f.text)
        print(f"  {words[:100]}{'...' if len(words) > 100 else ''}")
        found = re.search(f.pattern(), doc)
        if found is None:
            print("    TEXT GONE: these words are not in docs/models.md")
            bad += 1
            continue
        tokens = found.groups()
        per = 2 if f.within else 1
        try:
            values = f.measure()
        except NotMeasured as e:
            print(f"    not measured: {e}")
            continue
        if len(values) * per != len(tokens):
            sys.exit(f"{words}: {len(tokens) // per} figures in the text, {len(values)} measured")
        for k, value in enumerate(values):
            text = tokens[per * k:per * k + per]
            each = value if isinstance(value, tuple) else (value,)
            ok = all(agrees(float(v), text) for v in each)
            bad += not ok
            now = ", ".join(f"{written(float(v), text[0])} ({float(v):.6g})" for v in each)
            print(f"    text {'-'.join(text):>24}   now {now:<40} {'agrees' if ok else 'MOVED'}")
    return bad


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("build")
    p.add_argument("--jobs", type=int, default=os.cpu_count() or 4)
    p.add_argument("--groups", default=",".join(DEFAULT_GROUPS))
    p.add_argument("--prescribed", help="a build of the libraries without the high point's window (made if empty)")
    p.add_argument("--keep", help="keep the runs' files in this directory")
    args = p.parse_args()
    began = time.monotonic()
    groups = args.groups.split(",")
    unknown = set(groups) - set(GROUPS)
    if unknown:
        sys.exit(f"no group {', '.join(sorted(unknown))}: the groups are {', '.join(GROUPS)}")
    build = os.path.abspath(args.build)
    args.vxrsim = os.path.join(build, "host", "vxrsim")
    args.libs = [os.path.join(build, d) for d in ("models/torvex/en", "models/torvex/core", "tests/host/fixtures")]
    for need in [args.vxrsim, os.path.join(args.libs[0], "TORVEX_EN.so"), os.path.join(args.libs[1], "TORVEX_CORE.so"),
                 os.path.join(args.libs[2], "fixdiode_187.so"), os.path.join(args.libs[2], "fixdiode_160.so")]:
        if not os.path.exists(need):
            sys.exit(f"no {need}: build vxrsim TORVEX_CORE TORVEX_EN fixdiode_187 fixdiode_160")
    args.prescribed_libs = []
    if args.prescribed:
        prescribed = os.path.abspath(args.prescribed)
        if not os.path.exists(os.path.join(prescribed, "models/torvex/en/TORVEX_EN.so")):
            make_prescribed(prescribed, args.jobs)
        args.prescribed_libs = [os.path.join(prescribed, d) for d in ("models/torvex/en", "models/torvex/core")]
        args.prescribed_libs.append(args.libs[2])
    with tempfile.TemporaryDirectory() as tmp:
        work = os.path.abspath(args.keep) if args.keep else tmp
        os.makedirs(work, exist_ok=True)
        runs = run_list(groups, bool(args.prescribed))
        steps = step_jobs(args, work) if "steps" in groups else []
        # Longest first, so that the pool's last runs are short.
        work_items = [(r[4], "run", r) for r in runs] + [(100, "step", s) for s in steps]
        work_items.sort(key=lambda w: -w[0])
        print(f"{len(work_items)} runs, {args.jobs} at a time:", flush=True)

        def do(item):
            _, kind, what = item
            if kind == "run":
                name, _, text, prescribed, _ = what
                return kind, name, simulate(args, work, name, text, prescribed)
            key, options, own = what
            started = time.monotonic()
            result = uis_avalanche_runs.run(options, key[1], key[2], own)
            print(f"  steps {' '.join(key)}: {time.monotonic() - started:.0f} s", flush=True)
            return kind, key, result

        with ThreadPoolExecutor(args.jobs) as pool:
            done = list(pool.map(do, work_items))
        m = Measures({k: r for kind, k, r in done if kind == "run"}, {k: r for kind, k, r in done if kind == "step"},
                     {t: os.path.join(work, "steps_" + t) for t in STEP_TABLES})
        bad = report(m, open(DOC).read(), groups)
    print(f"\n{bad} figure(s) moved or gone; {time.monotonic() - began:.0f} s in all")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
