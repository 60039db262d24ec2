#!/usr/bin/env python3
"""Builds a native BIOS module from a user's BIOS dump.

The runtime starts this script once per recognised dump, without a shell, and reads its standard
output line by line: lines starting with "dump:", "emit:", "compile:", "self-check:" and
"PSX_BIOS_MODULE_PUBLISHED" mark the steps. The module is published atomically at --out; on any
failure nothing is left there and the exit status is not 0.

The toolchain folder holds the generator (korvalith-bios), which prints the module as one plain C
unit, include/overlay_module.h, which that unit includes, and, per revision stem, its BIOS profile and
seeds (profiles/<stem>.toml, profiles/<stem>.seeds). gcc or tcc builds the unit.
Environment: KORVALITH_BIOS_MODULE_CFLAGS replaces the optimisation flags (default -O2).
"""
import argparse
import os
import shlex
import shutil
import subprocess
import sys
import tempfile


def fail(message, status=1):
    print(f"bios_module_build: {message}", file=sys.stderr, flush=True)
    sys.exit(status)


def step(text):
    print(text, flush=True)


def run(args, what):
    result = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if result.returncode != 0:
        sys.stderr.write(result.stdout)
        fail(f"{what} failed with status {result.returncode}")
    return result.stdout


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--dump", required=True)
    p.add_argument("--toolchain", required=True)
    p.add_argument("--stem", required=True)
    p.add_argument("--out", required=True)
    p.add_argument("--flavor", type=int, default=2)
    p.add_argument("--arch-abi", default="")
    p.add_argument("--compiler", choices=["gcc", "tcc"], required=True)
    p.add_argument("--gcc")
    p.add_argument("--tcc")
    a = p.parse_args()

    step(f"dump: {a.dump}")
    if not os.path.isfile(a.dump):
        fail(f"the dump {a.dump} is not a file")
    if a.flavor != 2:
        fail(f"flavor {a.flavor} is not built by this script")
    profile = os.path.join(a.toolchain, "profiles", a.stem + ".toml")
    seeds = os.path.join(a.toolchain, "profiles", a.stem + ".seeds")
    for needed in (profile, seeds):
        if not os.path.isfile(needed):
            fail(f"no BIOS profile for {a.stem}: {needed} is missing", 3)
    generator = os.path.join(a.toolchain, "korvalith-bios")
    include = os.path.join(a.toolchain, "include")
    if a.compiler == "tcc":
        compiler = a.tcc or shutil.which("tcc")
    else:
        compiler = a.gcc or shutil.which("gcc") or shutil.which("cc")
    if not compiler:
        fail(f"no {a.compiler} found", 4)

    out_dir = os.path.dirname(os.path.abspath(a.out))
    os.makedirs(out_dir, exist_ok=True)
    work = tempfile.mkdtemp(prefix=".bios_module_", dir=out_dir)
    try:
        src = os.path.join(work, "src")
        step(f"emit: {a.stem} from the dump")
        # A function the module cannot serve fails the generator, which names it.
        run([generator, "--profile", profile, "--rom", a.dump, "--seeds", seeds, "--out-dir", src, "--stem",
             a.stem, "--module", "--quiet"], "the generator")
        source = os.path.join(src, a.stem + "_module.c")
        flags = shlex.split(os.environ.get("KORVALITH_BIOS_MODULE_CFLAGS", "-O2"))
        step(f"compile: 1 unit with {os.path.basename(compiler)}")
        staged = os.path.join(work, "module.so")
        if a.compiler == "tcc":
            cmd = [compiler, "-shared", *flags, "-I", include, "-o", staged, source]
        else:
            cmd = [compiler, "-x", "c", "-std=gnu99", *flags, "-fPIC", "-shared", "-fno-strict-aliasing", "-w",
                   "-g0", "-I", include, "-o", staged, source]
        run(cmd, f"compiling {os.path.basename(source)}")

        step("self-check: module exports")
        with open(staged, "rb") as f:
            if f.read(4) != b"\x7fELF":
                fail("the linked module is not an ELF file")
        data = open(staged, "rb").read()
        for symbol in (b"psx_bios_module_abi", b"psx_bios_module_codegen_hash", b"psx_bios_module_init",
                       b"psx_bios_module_backend"):
            if symbol not in data:
                fail(f"the linked module lacks {symbol.decode()}")
        os.chmod(staged, 0o755)
        os.replace(staged, a.out)
        step(f"PSX_BIOS_MODULE_PUBLISHED {a.out}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
