#!/usr/bin/python3
"""The undamped avalanche clamp (uis_avalanche_torvex_en.cir) to 16 us at
every print step and integration method, and the cost of each run.

Usage, from the repository root, after the build:
    bench/switching/uis_avalanche_runs.py [--jobs N] [--reltol R] [--delay D] [--steps S,S,...]
        [--methods M,M,...] [--vxrsim build/host/vxrsim] [--lib build/models/torvex/en] [--keep DIR]

Runs the netlist with .tran STEP 16u for each print step (0.5n 1n 2n 5n 10n)
and method (trap, be, gear: .options method=), N at a time (default 4), each
with vxrsim -s, and prints per run: the time of its last row (16 us when it
ran to its end), its points and load passes, the analysis's seconds (as -s
prints them: with N runs sharing the processor), the energy at the drain over
the clamp from the rows' V(d) I(VMD) and from the balance
1/2 L (I0^2 - I^2) + VDD times the charge (uis_avalanche.py clamp), each
energy's change from the 10 ns trapezoidal run's of the same table, and the
die's highest rise V(tj). A run that failed shows the start of its message.
--reltol sets .options reltol; --delay moves the gate pulse's delay (1u) by
D seconds. uis_avalanche_runs.txt holds its output as given, with
--delay 1e-12 and with --reltol 1e-4.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import uis_avalanche  # noqa: E402

NETLIST = os.path.join(HERE, "uis_avalanche_torvex_en.cir")
STOP = "16u"
STEPS = ("0.5n", "1n", "2n", "5n", "10n")
METHODS = ("trap", "be", "gear")
REFERENCE = ("10n", "trap")  # the run the energies are set against
DELAY = 1e-6  # the gate pulse's delay in the netlist


def netlist(step, method, reltol, delay):
    text = open(NETLIST).read()
    text = re.sub(r"(?m)^\.tran .*$", f".tran {step} {STOP}", text)
    if delay:
        text = text.replace("PULSE(0 10 1u ", f"PULSE(0 10 {DELAY + delay!r} ")
    options = [f"method={method}"] + ([f"reltol={reltol}"] if reltol else [])
    return text.replace("\n.end", f"\n.options {' '.join(options)}\n.end")


def run(args, step, method, work):
    name = os.path.join(work, f"run_{step}_{method}")
    with open(name + ".cir", "w") as f:
        f.write(netlist(step, method, args.reltol, args.delay))
    done = subprocess.run([args.vxrsim, "-q", "-s", "-L", args.lib, "-o", name, name + ".cir"],
                          capture_output=True, text=True)
    stats = re.search(r"\.tran: (\d+) points, .*?(\d+) load passes, .*?([\d.]+) s", done.stderr)
    result = {"step": step, "method": method, "ok": done.returncode == 0,
              "points": int(stats.group(1)) if stats else 0, "loads": int(stats.group(2)) if stats else 0,
              "seconds": float(stats.group(3)) if stats else float("nan"), "message": ""}
    if not result["ok"]:
        result["message"] = next((line for line in done.stderr.splitlines() if "vxrsim:" in line), done.stderr)
    csv = name + (".tran.csv" if result["ok"] else ".tran.incomplete.csv")
    result["end"] = result["rows"] = result["balance"] = result["rise"] = float("nan")
    if os.path.exists(csv):
        a = np.genfromtxt(csv, delimiter=",", names=True)
        result["end"] = a["time"][-1]
        result["rise"] = a["vtj"].max()
        try:
            _, _, _, _, _, e_rows, e_balance = uis_avalanche.clamp_rows(a)
            if a["iL1"][-1] <= 0.0:  # the clamp ended within the rows
                result["rows"], result["balance"] = e_rows[-1], e_balance[-1]
        except (IndexError, ValueError, ZeroDivisionError):
            pass
    return result


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--jobs", type=int, default=4)
    p.add_argument("--reltol", type=float)
    p.add_argument("--delay", type=float, default=0.0)
    p.add_argument("--steps", default=",".join(STEPS))
    p.add_argument("--methods", default=",".join(METHODS))
    p.add_argument("--vxrsim", default="build/host/vxrsim")
    p.add_argument("--lib", default="build/models/torvex/en")
    p.add_argument("--keep", help="write the runs' files here and keep them")
    args = p.parse_args()
    cases = [(s, m) for s in args.steps.split(",") for m in args.methods.split(",")]
    with tempfile.TemporaryDirectory() as tmp:
        work = args.keep or tmp
        os.makedirs(work, exist_ok=True)
        with ThreadPoolExecutor(args.jobs) as pool:
            results = list(pool.map(lambda c: run(args, c[0], c[1], work), cases))
    ref = next((r for r in results if (r["step"], r["method"]) == REFERENCE), None)
    print(f"{os.path.basename(NETLIST)}, .tran STEP {STOP}"
          + (f", reltol {args.reltol:g}" if args.reltol else "")
          + (f", gate delay {DELAY + args.delay!r} s" if args.delay else "") + f", {args.jobs} at a time")
    print("step  method  end (us)    points   load passes  seconds  energy rows, balance (mJ)  "
          "change from 10n trap (%)  rise (K)")
    for r in results:
        change = " " * 15
        if ref and np.isfinite(ref["balance"]) and np.isfinite(r["balance"]):
            change = (f"{100 * (r['rows'] / ref['rows'] - 1):+7.3f} {100 * (r['balance'] / ref['balance'] - 1):+7.3f}")
        print(f"{r['step']:>5} {r['method']:>6} {r['end'] * 1e6:9.4f} {r['points']:9d} {r['loads']:13d} "
              f"{r['seconds']:8.1f}   {r['rows'] * 1e3:8.4f} {r['balance'] * 1e3:8.4f}       {change}  {r['rise']:8.3f}"
              + (f"  {r['message'][:160]}" if r["message"] else ""))


if __name__ == "__main__":
    main()
