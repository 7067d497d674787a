#!/usr/bin/python3
"""The line-inductance rectifier of line_rectifier.py through ngspice, for
the cost a tolerance-following peer pays on the same circuit.

Usage:
    bench/step_control/line_rectifier_ngspice.py [NGSPICE] [--jobs N] [--timeout S] [--results FILE]

The circuit is line_rectifier.py's with the mains a SIN source and the
diode as ngspice's D model with the fixture diode's law (IS=1e-14 N=1,
CJO=CJ with M=0: a constant junction capacitance). Runs: every LS 1m and
10m variant (RS 0.1/1/5 x CJ 1p/10p/100p) at the defaults, and LS 1m, RS 1,
CJ 1p at reltol 1e-4 to 1e-7 (the last with vntol 1e-10), each stopped
after the timeout (default 900 s). Per run: ngspice's time points, its
analysis seconds and V(out) at 0.5 s, and that value against the exact
answer of tests/host_convergence/reference/line_rectifier.py where it has one.
With --results, the runs' figures are kept in FILE (JSON), and an existing
FILE is printed again without running ngspice.
"""
import argparse
import functools
import json
import os
import re
import subprocess
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

from line_rectifier import EXACT

RS = ("0.1", "1", "5")
LS = ("1m", "10m")
CJ = ("1p", "10p", "100p")
TIGHT = (("1e-4", "reltol=1e-4"), ("1e-5", "reltol=1e-5"), ("1e-6", "reltol=1e-6"),
         ("1e-7", "reltol=1e-7 vntol=1e-10"))


def netlist(rs, ls, cj, options):
    return "\n".join([
        "half-wave rectifier behind a line impedance", "V1 vs 0 SIN(0 10 60)", "RS vs vx " + rs,
        "LS vx in " + ls, "D1 in out dfix", ".model dfix D(IS=1e-14 N=1 CJO=%s M=0)" % cj,
        "C1 out 0 1m", "R1 out 0 50", ".options temp=27 " + options, ".tran 0.000333333 0.5",
        ".control", "run", "rusage tranpoints trantime", "print v(out)[length(v(out))-1]", ".endc", ".end", ""])


def run_one(ngspice, workdir, timeout, job):
    key, text = job
    path = os.path.join(workdir, key + ".cir")
    with open(path, "w") as fh:
        fh.write(text)
    start = time.monotonic()
    out = {"status": "ok", "timeout": timeout}
    try:
        p = subprocess.run([ngspice, "-b", path], capture_output=True, text=True, errors="replace",
                           timeout=timeout)
        text = p.stdout
        if p.returncode != 0:
            out["status"] = "exit %d" % p.returncode
        said = [l.strip() for l in (p.stdout + p.stderr).splitlines()
                if re.search(r"error|too small|abort", l, re.I)]
        if said:
            out["message"] = said[0][:160]
    except subprocess.TimeoutExpired:
        out["status"] = "stopped"
        text = ""
    out["wall"] = time.monotonic() - start
    for name, pattern in (("points", r"Transient timepoints = (\d+)"),
                          ("seconds", r"Transient analysis time = ([0-9.]+)"),
                          ("v", r"v\(out\)\[[^=]*= ([-0-9.e+]+)")):
        m = re.search(pattern, text)
        if m:
            out[name] = float(m.group(1))
    return key, out


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("ngspice", nargs="?", default="ngspice")
    ap.add_argument("--jobs", type=int, default=8)
    ap.add_argument("--timeout", type=float, default=900.0)
    ap.add_argument("--results")
    a = ap.parse_args()
    work = [("1_1m_1p_" + tol, netlist("1", "1m", "1p", opts)) for tol, opts in TIGHT]
    work += [("%s_%s_%s_def" % (rs, ls, cj), netlist(rs, ls, cj, "")) for ls in LS for rs in RS for cj in CJ]
    if a.results and os.path.exists(a.results):
        with open(a.results) as fh:
            res = json.load(fh)
    else:
        with tempfile.TemporaryDirectory(prefix="line_rectifier_ngspice.") as workdir, \
                ThreadPoolExecutor(max_workers=a.jobs) as pool:
            res = dict(pool.map(functools.partial(run_one, a.ngspice, workdir, a.timeout), work))
        if a.results:
            with open(a.results, "w") as fh:
                json.dump(res, fh, indent=1)

    try:
        said = subprocess.run([a.ngspice, "-v"], capture_output=True, text=True, timeout=30).stdout
        version = next((m.group(0) for m in [re.search(r"ngspice-[0-9.]+", said)] if m), "version unknown")
    except (OSError, subprocess.TimeoutExpired):
        version = "version unknown"
    print("# The line-inductance rectifier through ngspice\n")
    timeout = max(r.get("timeout", a.timeout) for r in res.values())
    print("%s (%s), %d runs, %d at a time, each stopped after %g s. Seconds are ngspice's analysis time; "
          "'vs exact' is V(out) at 0.5 s against the reference's.\n" % (a.ngspice, version, len(work), a.jobs, timeout))
    print("| RS | LS | CJ | tolerances | points | s | V(out) at 0.5 s | vs exact |")
    print("|--:|--:|--:|---|--:|--:|--:|--:|")
    for key, _ in work:
        rs, ls, cj, tol = key.split("_")
        r = res[key]
        exact = EXACT.get((rs, ls))
        v = r.get("v")
        err = "-" if v is None or exact is None else "%+.3g %%" % (100 * (v - exact) / exact)
        print("| %s | %s | %s | %s | %s | %s | %s | %s |" % (
            rs, ls, cj, "defaults" if tol == "def" else dict(TIGHT)[tol],
            "%d" % r["points"] if "points" in r else "-",
            "%.2f" % r["seconds"] if "seconds" in r else ("> %.0f (stopped)" % r["wall"] if r["status"] == "stopped"
                                                     else "%.0f wall, %s" % (r["wall"], r["status"])),
            "%.9g" % v if v is not None else "-", err))
    said = [(k, res[k]["message"]) for k, _ in work if res[k].get("message")]
    if said:
        print("\nngspice said:\n")
        for key, message in said:
            print("- %s: %s" % (key, message))


if __name__ == "__main__":
    main()
