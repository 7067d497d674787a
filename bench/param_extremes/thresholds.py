#!/usr/bin/python3
"""Runs each real parameter of the model libraries at every decade of
magnitude, 1e-308 .. 1e308, of each sign its range admits, on scan.py's
circuits, and prints per (library, parameter, sign) the decades whose run
fails without naming the parameter.

usage: thresholds.py BUILD_DIR [LIBRARY ...] [--param NAME ...]
"""
import multiprocessing
import os
import subprocess
import sys
import tempfile

import scan

DECADES = [int(d) for d in os.environ.get("DECADES", "").split(",") if d] or list(range(-308, 309))


def run_one(job):
    vxrsim, libname, lib, name, v = job
    path, inst, rest, analyses = scan.LIBS[libname]
    with tempfile.TemporaryDirectory() as tmp:
        cir = os.path.join(tmp, "c.cir")
        with open(cir, "w") as f:
            f.write("* scan\n.lib %s\n%s%s%s.end\n" % (lib, rest, inst.format(p="%s=%s" % (name, v)),
                                                       analyses or scan.TRANSISTOR_ANALYSES))
        try:
            r = subprocess.run([vxrsim, cir], capture_output=True, text=True, timeout=30, cwd=tmp)
            kind, msg = scan.classify(r.returncode, r.stdout, r.stderr.replace(cir, "c.cir"), name)
        except subprocess.TimeoutExpired:
            kind, msg = "TIMEOUT", ""
    return libname, name, v, kind, msg


def main():
    args = sys.argv[1:]
    build = os.path.abspath(args.pop(0))
    vxrsim = os.path.join(build, "host/vxrsim")
    libs, params = [], []
    while args:
        a = args.pop(0)
        if a == "--param":
            params.append(args.pop(0))
        else:
            libs.append(a)
    jobs = []
    for libname in libs or list(scan.LIBS):
        lib = os.path.join(build, scan.LIBS[libname][0])
        for name in params or scan.real_params(vxrsim, lib):
            for sign in ("", "-"):
                for d in DECADES:
                    jobs.append((vxrsim, libname, lib, name, "%s1e%d" % (sign, d)))
    bad = {}
    with multiprocessing.Pool(int(os.environ.get("JOBS", "7"))) as pool:
        for libname, name, v, kind, msg in pool.imap(run_one, jobs, chunksize=8):
            if kind not in ("ok", "refused"):
                key = (libname, name, "-" if v.startswith("-") else "+")
                bad.setdefault(key, []).append((int(v.split("e")[1]), kind, msg))
    for (libname, name, sign), rows in sorted(bad.items()):
        ds = [d for d, _, _ in rows]
        print("%-12s %-14s %s failing decades %s..%s (%d of them); first: 1e%d %s %s" % (
            libname, name, sign, min(ds), max(ds), len(ds), rows[0][0], rows[0][1], rows[0][2][:140]), flush=True)


if __name__ == "__main__":
    main()
