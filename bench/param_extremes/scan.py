#!/usr/bin/python3
"""Runs each real parameter of the model libraries at extreme values (tiny,
subnormal, huge) on a small op/ac/tran circuit and sorts the outcome: a finite
run, a refusal naming the parameter, or a failure (or non-finite number) that
names no parameter.

usage: scan.py BUILD_DIR [LIBRARY ...] [--param NAME ...] [--values V,V,...]
scan_table.txt beside it is its output over every library and parameter.
The transistor circuit runs .op and .ac (a transient of each case would take
hours); LAMBRET's also a short .tran.
prints one line per (library, parameter, value): outcome and the first message.
"""
import math
import os
import re
import subprocess
import sys
import tempfile

VALUES = ["5e-324", "1e-310", "1e-300", "1e-30", "1e30", "1e300", "1.7976931348623157e308"]

LIBS = {
    "LAMBRET": ("models/lambret/LAMBRET.so", "N1 ext int 0 LAMBRET {p}\n",
                "VIN src 0 DC 1 AC 1 PULSE(0 1 1n 100p 100p 5n 10n)\nRSRC src ext 50\nRLOAD int 0 1k\n",
                ".op\n.ac lin 1 1g 1g\n.tran 1n 20n\n.print op v(int)\n.print ac vr(int) vi(int)\n"
                ".print tran v(int)\n"),
    "TORVEX_CORE": ("models/torvex/core/TORVEX_CORE.so", "N1 d g 0 0 t 0 TORVEX_CORE RTHCALC=2 RTH=1 CTH=1e-6 {p}\n",
                    "VD dd 0 DC 10\nRD dd d 10\nVG g 0 DC 5 AC 1 PULSE(0 5 0 10n 10n 100n 200n)\n", None),
    "TORVEX_EN": ("models/torvex/en/TORVEX_EN.so", "N1 d g 0 t 0 v i TORVEX_EN RTHCALC=2 RTH=1 CTH=1e-6 {p}\n",
                  "VD dd 0 DC 10\nRD dd d 10\nVG g 0 DC 5 AC 1 PULSE(0 5 0 10n 10n 100n 200n)\nVI i 0 DC 0\n", None),
    "TORVEX": ("models/torvex/en/TORVEX.so", "N1 d g 0 t 0 TORVEX RTHCALC=2 RTH=1 CTH=1e-6 {p}\n",
               "VD dd 0 DC 10\nRD dd d 10\nVG g 0 DC 5 AC 1 PULSE(0 5 0 10n 10n 100n 200n)\n", None),
}
TRANSISTOR_ANALYSES = ".op\n.ac lin 1 1meg 1meg\n.print op v(d) v(t) i(VD)\n.print ac vr(d) vi(d)\n"
SKIP = {"$xposition", "$yposition", "$angle"}


def real_params(vxrsim, lib):
    out = subprocess.run([vxrsim, "describe", lib], capture_output=True, text=True).stdout
    names = []
    for line in out.splitlines():
        m = re.match(r"\s+(\S+)\s+real\s", line)
        if m and m.group(1) not in SKIP:
            names.append(m.group(1))
    return names


def classify(rc, out, err, name):
    text = err.strip()
    first = next((l for l in text.splitlines() if "rror" in l or "fail" in l or "refus" in l or "out" in l),
                 text.splitlines()[0] if text else "")
    if rc == 0:
        nums = re.findall(r"[-+]?(?:nan|inf|\d[\d.]*(?:e[-+]?\d+)?)", out.lower())
        if any(n.lstrip("+-") in ("nan", "inf") for n in nums):
            return "NONFINITE", first
        return "ok", ""
    if re.search(r"(?<![A-Za-z0-9_$])" + re.escape(name) + r"(?![A-Za-z0-9_])", text):
        return "refused", first
    return "UNNAMED", first


def main():
    args = sys.argv[1:]
    build = os.path.abspath(args.pop(0))  # the runs start in a scratch directory
    vxrsim = os.path.join(build, "host/vxrsim")
    libs, params, values = [], [], VALUES
    while args:
        a = args.pop(0)
        if a == "--param":
            params.append(args.pop(0))
        elif a == "--values":
            values = args.pop(0).split(",")
        else:
            libs.append(a)
    with tempfile.TemporaryDirectory() as tmp:
        for libname in libs or list(LIBS):
            path, inst, rest, analyses = LIBS[libname]
            lib = os.path.join(build, path)
            for name in params or real_params(vxrsim, lib):
                for v in values:
                    cir = os.path.join(tmp, "c.cir")
                    with open(cir, "w") as f:
                        f.write("* scan\n.lib %s\n%s%s%s.end\n" % (lib, rest, inst.format(p="%s=%s" % (name, v)),
                                                                   analyses or TRANSISTOR_ANALYSES))
                    try:
                        r = subprocess.run([vxrsim, cir], capture_output=True, text=True, timeout=20)
                        kind, msg = classify(r.returncode, r.stdout, r.stderr.replace(cir, "c.cir"), name)
                    except subprocess.TimeoutExpired:
                        kind, msg = "TIMEOUT", ""
                    print("%-12s %-14s %-24s %-9s %s" % (libname, name, v, kind, msg[:160]), flush=True)


if __name__ == "__main__":
    main()
