#!/usr/bin/python3
"""Cost and end value of a mains half-wave rectifier behind a line impedance,
by tolerance, line resistance and inductance, diode capacitance and the
mains' shape (a sine source or a finely sampled PWL of it).

Usage:
    bench/step_control/line_rectifier.py VXRSIM LIBDIR [--jobs N]

VXRSIM is the vxrsim binary, LIBDIR the directory holding fixdiode_187.so
(the fixture libraries of the same build). The circuit:

    V1 vs 0 SIN(0 10 60)            (or PWL of it, 200 points a period)
    RS vs vx RS                      RS = 0.1, 1, 5 ohm
    LS vx in LS                      LS = 100u, 1m, 10m
    N1 in out fixdiode IS=1e-14 N=1 CJ=CJ   CJ = 1p, 10p, 100p
    C1 out 0 1m
    R1 out 0 50
    .tran 0.000333333 0.5

every combination at the defaults and at reltol 1e-4 ... 1e-7 with vntol
1e-3 times reltol; N runs at a time (default 8), each stopped (SIGTERM, the
rows kept) after 300 s. Per run: accepted steps (points), rejected steps, the
analysis's seconds as vxrsim -s prints them, the exit status, whether it said
that it damped a ring, V(out) at 0.5 s, its relative difference from the
reltol 1e-7 run's (the 1e-7 run's from the reltol 1e-6 run's) and from the
exact answer of the sine mains, and the largest of the last by tolerance.
Then the criteria, PASS or FAIL with the failing variants:

 (1) V(out) within 0.5 / 0.05 / 0.01 % of the exact answer at the defaults,
     reltol 1e-5 and reltol 1e-7 (the PWL mains, whose chords move the
     answer, against their own 1e-7 run at the first two and the 1e-6 run
     at the last);
 (2) the ring's fate the same at every tolerance: said damped at all of
     them or at none;
 (3) at most 100,000 points at the defaults where the ring is damped
     (150,000 with the PWL mains);
 (4) RS 1, LS 1m, CJ 1p and RS 0.1, LS 10m, CJ 1p with the sine mains:
     at most 20,000 / 100,000 / 300,000 points at the defaults, 1e-5, 1e-7,
     and no tighter tolerance taking fewer points than 0.9 of the looser
     one's (the other variants where one does are listed, not judged).

Then one run of LS 1m, RS 1, CJ 1p to 2 s at the defaults. Exit status 1
when a criterion fails.
"""
import argparse
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ProcessPoolExecutor

TIMEOUT = 300.0
STATS = re.compile(r"\.tran: (\d+) points, .*?(\d+) accepted and (\d+) rejected steps, ([0-9.]+) s")
RS = ("0.1", "1", "5")
LS = ("100u", "1m", "10m")
CJ = ("1p", "10p", "100p")
SOURCES = ("SIN", "PWL")
TOLS = (("def", ""), ("1e-4", "reltol=1e-4 vntol=1e-7"), ("1e-5", "reltol=1e-5 vntol=1e-8"),
        ("1e-6", "reltol=1e-6 vntol=1e-9"), ("1e-7", "reltol=1e-7 vntol=1e-10"))
MAINS_F, MAINS_V, PWL_PER_PERIOD = 60.0, 10.0, 200
# V(out) at 0.5 s with the sine mains, by (RS, LS), from
# tests/host_convergence/reference/line_rectifier.py.
EXACT = {("0.1", "1m"): 7.946093580932, ("0.1", "10m"): 6.559652517680, ("1", "1m"): 7.130149537405,
         ("1", "10m"): 6.284109555831, ("5", "1m"): 5.332609538775, ("5", "10m"): 5.221799123243,
         ("0.1", "100u"): 7.430834253269, ("1", "100u"): 6.838901326204, ("5", "100u"): 5.287555043070}
DAMPED = "damped a ring"


def pwl(tstop):
    """The mains as PWL corners every 1/200 period up to tstop, continued over lines."""
    n = int(round(tstop * MAINS_F * PWL_PER_PERIOD))
    pairs = ["%.12g %.12g" % (k / (MAINS_F * PWL_PER_PERIOD),
                              MAINS_V * math.sin(2 * math.pi * (k % PWL_PER_PERIOD) / PWL_PER_PERIOD)) for k in range(n + 1)]
    lines = ["+ " + " ".join(pairs[i:i + 8]) for i in range(0, len(pairs), 8)]
    return "V1 vs 0 PWL(\n" + "\n".join(lines) + ")"


def netlist(rs, ls, cj, source, options, tstop="0.5"):
    src = "V1 vs 0 SIN(0 10 60)" if source == "SIN" else pwl(float(tstop))
    return "\n".join([
        "half-wave rectifier behind a line impedance", ".lib fixdiode_187.so", src,
        "RS vs vx " + rs, "LS vx in " + ls, "N1 in out fixdiode IS=1e-14 N=1 CJ=" + cj,
        "C1 out 0 1m", "R1 out 0 50"] + ([".options " + options] if options else []) + [
        ".tran 0.000333333 " + tstop, ".print tran V(out)", ".end", ""])


def run_one(job):
    vxrsim, libdir, workdir, key, text = job
    with open(os.path.join(workdir, key + ".cir"), "w") as fh:
        fh.write(text)
    out = {"status": "ok"}
    start = time.monotonic()
    p = subprocess.Popen([vxrsim, "-s", "-q", "-L", libdir, "-o", key + ".csv", key + ".cir"], cwd=workdir,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        _, err = p.communicate(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        p.terminate()  # the run stops at its next step and keeps its rows
        try:
            _, err = p.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            p.kill()
            _, err = p.communicate()
        out["status"] = "TIMEOUT"
    out["wall"] = time.monotonic() - start
    out["damped"] = DAMPED in err
    m = STATS.search(err)
    if m:
        out.update(accepted=int(m.group(2)), rejected=int(m.group(3)), seconds=float(m.group(4)))
    if out["status"] == "ok" and p.returncode != 0:
        out["status"] = "EXIT %d" % p.returncode
    if out["status"] != "ok":
        out["message"] = next((l for l in err.splitlines() if "vxrsim:" in l and ".tran:" not in l
                               and "rows of the failed" not in l), "")[:200]
    for name in (key + ".tran.csv", key + ".tran.incomplete.csv"):
        path = os.path.join(workdir, name)
        if os.path.exists(path):
            last = None
            with open(path) as fh:
                for line in fh:
                    if line.strip():
                        last = line
            try:
                t, v = (float(x) for x in last.split(","))
                out["t_end"], out["v_end"] = t, v
            except (ValueError, AttributeError):
                pass
    for name in os.listdir(workdir):
        if name.startswith(key + "."):
            os.remove(os.path.join(workdir, name))
    return key, out


def variants():
    return [(rs, ls, cj, src) for src in SOURCES for ls in LS for rs in RS for cj in CJ]


def vkey(v, tol):
    return "%s_%s_%s_%s_%s" % (v[3], v[0], v[1], v[2], tol)


def finished(r):
    """V(out) at 0.5 s, or None when the run did not get there."""
    if r["status"] == "ok" and abs(r.get("t_end", 0) - 0.5) < 1e-12:
        return r["v_end"]
    return None


def rel(a, b):
    return None if a is None or b is None else (a - b) / b


def pct(x):
    return "-" if x is None else "%+.3g %%" % (100 * x)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("vxrsim")
    ap.add_argument("libdir")
    ap.add_argument("--jobs", type=int, default=8)
    a = ap.parse_args()
    vxrsim, libdir = os.path.abspath(a.vxrsim), os.path.abspath(a.libdir)
    workdir = tempfile.mkdtemp(prefix="line_rectifier.")
    start = time.monotonic()
    work = [(vxrsim, libdir, workdir, "long", netlist("1", "1m", "1p", "SIN", "", "2"))]
    for v in variants():
        for tol, opts in TOLS:
            work.append((vxrsim, libdir, workdir, vkey(v, tol), netlist(*v, opts)))
    # the larger inductances first: their runs are the long ones
    order = {"long": 0, "10m": 0, "1m": 1, "100u": 2}
    work.sort(key=lambda w: order[w[3] if w[3] == "long" else w[3].split("_")[2]])
    try:
        with ProcessPoolExecutor(max_workers=a.jobs) as pool:
            res = dict(pool.map(run_one, work, chunksize=1))
    finally:
        shutil.rmtree(workdir, ignore_errors=True)

    print("# Half-wave rectifier behind a line impedance\n")
    print("vxrsim: %s, libraries: %s; %d runs, %d at a time, each stopped after %g s\n"
          % (vxrsim, libdir, len(work), a.jobs, TIMEOUT))
    print("V1 vs 0 SIN(0 10 60) (or its PWL, %d points a period), RS vs vx, LS vx in, "
          "fixdiode IS=1e-14 N=1 CJ from in to out, C1 out 0 1m, R1 out 0 50, .tran 0.000333333 0.5. "
          "Seconds are the analysis's, as vxrsim -s prints them (%d runs sharing the processor). "
          "'vs ref' is V(out) at 0.5 s against the reltol 1e-7 vntol 1e-10 run's; "
          "on that run's row, against the reltol 1e-6 run's.\n" % (PWL_PER_PERIOD, a.jobs))

    print("## Points (accepted steps) by tolerance\n")
    print("| source | RS | LS | CJ | " + " | ".join(t for t, _ in TOLS) + " | V(out) 1e-7 |")
    print("|---|--:|--:|--:|" + "--:|" * len(TOLS) + "--:|")
    for v in variants():
        cells = []
        for tol, _ in TOLS:
            r = res[vkey(v, tol)]
            c = str(r.get("accepted", "-"))
            cells.append(c if r["status"] == "ok" else "%s (%s)" % (c, r["status"]))
        v7 = finished(res[vkey(v, "1e-7")])
        print("| %s | %s | %s | %s | %s | %s |" % (v[3], v[0], v[1], v[2], " | ".join(cells),
                                                  "-" if v7 is None else "%.7g" % v7))
    print()

    print("## Every run\n")
    print("| source | RS | LS | CJ | tolerances | points | rejected | s | exit | damped | V(out) at 0.5 s | vs ref | vs exact |")
    print("|---|--:|--:|--:|---|--:|--:|--:|---|---|--:|--:|--:|")
    worst = {}
    for v in variants():
        ref7 = finished(res[vkey(v, "1e-7")])
        ref6 = finished(res[vkey(v, "1e-6")])
        for tol, opts in TOLS:
            r = res[vkey(v, tol)]
            val = finished(r)
            d = rel(val, ref6) if tol == "1e-7" else rel(val, ref7)
            vtext = "%.9g" % val if val is not None else (
                "last row at t = %.6g" % r["t_end"] if "t_end" in r else "-")
            e = rel(val, EXACT[(v[0], v[1])])
            if e is not None and v[3] == "SIN":
                worst[tol] = max(worst.get(tol, 0.0), abs(e))
            print("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
                v[3], v[0], v[1], v[2], opts or "defaults", r.get("accepted", "-"), r.get("rejected", "-"),
                "%.2f" % r["seconds"] if "seconds" in r else ">%.0f" % r["wall"], r["status"],
                "yes" if r["damped"] else "no", vtext, pct(d), pct(e)))
    print()
    print("## The sine mains against the exact answer: the largest difference\n")
    print("| " + " | ".join(t for t, _ in TOLS) + " |")
    print("|" + "--:|" * len(TOLS))
    print("| " + " | ".join("%.3g %%" % (100 * worst[t]) if t in worst else "-" for t, _ in TOLS) + " |")
    print()
    failed = [(k, r) for k, r in sorted(res.items()) if r.get("message")]
    if failed:
        print("Runs that did not end:\n")
        for k, r in failed:
            print("- %s: %s" % (k, r["message"]))
        print()

    bounds = (("def", 0.005), ("1e-5", 0.0005), ("1e-7", 0.0001))
    named = {("1", "1m", "1p", "SIN"): (20000, 100000, 300000), ("0.1", "10m", "1p", "SIN"): (20000, 100000, 300000)}
    fails = {k: [] for k in range(1, 5)}
    falls = []
    for v in variants():
        name = "%s RS %s LS %s CJ %s" % (v[3], v[0], v[1], v[2])
        runs = {t: res[vkey(v, t)] for t, _ in TOLS}
        for tol, bound in bounds:
            val = finished(runs[tol])
            if v[3] == "SIN":
                ref = EXACT[(v[0], v[1])]
            else:
                ref = finished(runs["1e-6" if tol == "1e-7" else "1e-7"])
            d = rel(val, ref)
            if d is None or abs(d) > bound:
                fails[1].append("%s at %s: %s" % (name, tol, pct(d) if d is not None else runs[tol]["status"]))
        said = [runs[t]["damped"] for t, _ in TOLS]
        if any(said) and not all(said):
            fails[2].append("%s: damped at %s only" % (name, ", ".join(t for (t, _), s in zip(TOLS, said) if s)))
        limit = 100000 if v[3] == "SIN" else 150000
        if runs["def"]["damped"] and runs["def"].get("accepted", limit + 1) > limit:
            fails[3].append("%s: %s points" % (name, runs["def"].get("accepted", "-")))
        pts = [runs[t].get("accepted") for t, _ in TOLS]
        for (t0, _), (t1, _), a0, a1 in zip(TOLS, TOLS[1:], pts, pts[1:]):
            if a0 is None or a1 is None or a1 < 0.9 * a0:
                (fails[4] if v in named else falls).append("%s: %s points at %s, %s at %s" % (name, a0, t0, a1, t1))
        if v in named:
            for (tol, _), most in zip(bounds, named[v]):
                if runs[tol].get("accepted", most + 1) > most:
                    fails[4].append("%s at %s: %s points" % (name, tol, runs[tol].get("accepted", "-")))
    text = {1: "V(out) within 0.5 / 0.05 / 0.01 % at defaults / 1e-5 / 1e-7",
            2: "the ring damped at every tolerance or at none",
            3: "at most 100,000 points at the defaults where damped (150,000 PWL)",
            4: "the two named rectifiers within 20k / 100k / 300k points, never below 0.9 of the looser "
               "tolerance's"}
    print("## Criteria\n")
    for n in sorted(text):
        print("- (%d) %s: **%s**%s" % (n, text[n], "FAIL" if fails[n] else "PASS",
                                       " (%d)" % len(fails[n]) if fails[n] else ""))
        for f in fails[n]:
            print("  - " + f)
    print()
    if falls:
        print("Other variants whose points fall below 0.9 of the looser tolerance's:\n")
        for f in falls:
            print("- " + f)
        print()
    r = res["long"]
    print("## LS 1m, RS 1, CJ 1p, SIN, .tran 0.000333333 2 at the defaults\n")
    print("%s points, %s rejected, %s s, %s, V(out) at the end %s\n" % (
        r.get("accepted", "-"), r.get("rejected", "-"),
        "%.2f" % r["seconds"] if "seconds" in r else ">%.0f" % r["wall"], r["status"],
        "%.9g" % r["v_end"] if "v_end" in r else "-"))
    print("wall time %.0f s" % (time.monotonic() - start))
    return 1 if any(fails.values()) else 0


if __name__ == "__main__":
    sys.exit(main())
