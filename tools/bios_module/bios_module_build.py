#!/usr/bin/env python3
"""Builds a native BIOS module from a user's BIOS dump.

The runtime starts this script once per recognised dump, without a shell, and reads its standard
output line by line: lines starting with "dump:", "emit:", "compile:", "self-check:" and
"PSX_BIOS_MODULE_PUBLISHED" mark the steps. The module is published atomically at --out; on any
failure nothing is left there and the exit status is not 0.

The toolchain folder holds the generator (korvalith-bios), the runtime headers (include/) and, per
revision stem, its BIOS profile and seeds (profiles/<stem>.toml, profiles/<stem>.seeds).
Environment: KORVALITH_BIOS_MODULE_CFLAGS replaces the optimisation flags (default -O2).
"""
import argparse
import concurrent.futures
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
        fail("the compiled BIOS is C++, which tcc cannot build; install gcc (g++)", 4)
    compiler = a.gcc or shutil.which("g++") or shutil.which("c++")
    if not compiler:
        fail("no C++ compiler found", 4)

    out_dir = os.path.dirname(os.path.abspath(a.out))
    os.makedirs(out_dir, exist_ok=True)
    work = tempfile.mkdtemp(prefix=".bios_module_", dir=out_dir)
    try:
        src = os.path.join(work, "src")
        step(f"emit: {a.stem} from the dump")
        units = 4
        run([generator, "--profile", profile, "--rom", a.dump, "--seeds", seeds, "--out-dir", src, "--stem",
             a.stem, "--units", str(units), "--module", "--quiet"], "the generator")
        sources = sorted(os.path.join(src, f) for f in os.listdir(src) if f.endswith(".cpp"))
        flags = shlex.split(os.environ.get("KORVALITH_BIOS_MODULE_CFLAGS", "-O2"))
        step(f"compile: {len(sources)} units with {os.path.basename(compiler)}")

        def compile_one(source):
            obj = source[:-4] + ".o"
            run([compiler, "-x", "c++", "-std=c++20", *flags, "-fPIC", "-fvisibility=hidden", "-w", "-g0",
                 "-I", include, "-I", src, "-c", source, "-o", obj], f"compiling {os.path.basename(source)}")
            return obj

        jobs = max(1, min(len(sources), os.cpu_count() or 1, 8))
        with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
            objects = list(pool.map(compile_one, sources))
        staged = os.path.join(work, "module.so")
        run([compiler, "-shared", "-o", staged, *objects], "linking")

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
