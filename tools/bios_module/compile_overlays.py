#!/usr/bin/env python3
"""Builds overlay modules from a capture file: for every captured window not in the cache yet, the
generator prints its C unit and manifest, the chosen compiler builds the shared object, and both are
placed in the cache's tag folder (the manifest first, the module under a temporary name renamed into
place). The last line is the result line the runtime parses:

    PSX_SHARD_RESULT ok=N failed=N skipped=N
"""
import argparse
import base64
import json
import os
import subprocess
import sys
import tempfile
import zlib

ARCH = "linux-x64"
CODEGEN_GENERATION = 18
CODEGEN_IDENTITY = 0x0BEA7895
FLAVOR = 2


def tag_dir(out_dir, game_id, tier, config_hash):
    tag = "cg%d_%08x_gc%08x_f%u" % (CODEGEN_GENERATION, CODEGEN_IDENTITY, config_hash, FLAVOR)
    return os.path.join(out_dir, game_id, tier, ARCH, tag)


def read_tag(recompiler, game_toml):
    out = subprocess.run([recompiler, "overlay-tag", "--game-toml", game_toml], check=True,
                         stdout=subprocess.PIPE, universal_newlines=True).stdout.split()
    if len(out) != 2:
        raise RuntimeError("overlay-tag answered %r" % out)
    return out[0], int(out[1], 16)


def read_windows(path):
    with open(path, "r", encoding="utf-8") as f:
        data = json.load(f)
    if isinstance(data, dict):
        data = data.get("windows", [])
    return [w for w in data if isinstance(w, dict) and "bytes_b64" in w and "load_addr" in w]


def compile_unit(args, source, module):
    if args.compiler == "tcc":
        cmd = [args.tcc or "tcc", "-shared", "-O2", "-I", args.runtime_include, "-o", module, source]
    else:
        cmd = [args.gcc or "gcc", "-x", "c", "-std=gnu99", "-O2", "-fPIC", "-shared", "-fno-strict-aliasing",
               "-I", args.runtime_include, "-o", module, source]
    subprocess.run(cmd, check=True)


def place(path, data_path):
    os.replace(data_path, path)


def build_window(args, window, folder, work):
    raw = base64.b64decode(window["bytes_b64"])
    base = int(window["load_addr"], 16)
    guard = int(window.get("guard_bytes", 0))
    region = base & 0x1FFFFFFF
    crc = zlib.crc32(raw) & 0xFFFFFFFF
    stem = "%08X_%08X" % (region, crc)
    module = os.path.join(folder, stem + ".so")
    if os.path.exists(module) and os.path.exists(os.path.join(folder, stem + ".ranges")):
        return "skipped"
    seeds = set()
    for key in ("dispatch_entry_pcs", "seeds", "function_entry_pcs"):
        for text in window.get(key, []):
            seeds.add(int(text, 16))
    # Code that was only ever called from interpreted code has no dispatch entry: the start of every run
    # of executed words seeds a function too.
    executed = set(int(text, 16) for text in window.get("executed_pcs", []))
    seeds.update(pc for pc in executed if pc - 4 not in executed)
    if not seeds:
        return "skipped"
    bin_path = os.path.join(work, stem + ".bin")
    with open(bin_path, "wb") as f:
        f.write(raw)
    cmd = [args.recompiler, "overlay", "--window", bin_path, "--base", "%08X" % base, "--guard", str(guard),
           "--out-dir", work, "--stem", stem, "--quiet"]
    for s in sorted(seeds):
        cmd += ["--seed", "%08X" % s]
    subprocess.run(cmd, check=True)
    source = os.path.join(work, stem + ".c")
    built = os.path.join(work, stem + ".so")
    compile_unit(args, source, built)
    os.makedirs(folder, mode=0o700, exist_ok=True)
    ranges_tmp = os.path.join(folder, ".%s.ranges.tmp" % stem)
    with open(os.path.join(work, stem + ".ranges"), "rb") as f, open(ranges_tmp, "wb") as out:
        out.write(f.read())
    place(os.path.join(folder, stem + ".ranges"), ranges_tmp)
    module_tmp = os.path.join(folder, ".%s.so.tmp" % stem)
    with open(built, "rb") as f, open(module_tmp, "wb") as out:
        out.write(f.read())
    os.chmod(module_tmp, 0o755)
    place(module, module_tmp)
    return "ok"


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--captures", required=True)
    p.add_argument("--game-toml", required=True)
    p.add_argument("--recompiler", required=True)
    p.add_argument("--runtime-include", required=True)
    p.add_argument("--project-root", default=".")
    p.add_argument("--out-dir", required=True)
    p.add_argument("--cps", action="store_true")
    p.add_argument("--compiler", choices=("gcc", "tcc"), default="gcc")
    p.add_argument("--gcc")
    p.add_argument("--tcc")
    args = p.parse_args(argv)

    counts = {"ok": 0, "failed": 0, "skipped": 0}
    try:
        game_id, config_hash = read_tag(args.recompiler, args.game_toml)
        windows = read_windows(args.captures)
    except Exception as e:  # the whole run fails: no window is built
        print("compile_overlays: %s" % e, file=sys.stderr)
        print("PSX_SHARD_RESULT ok=0 failed=1 skipped=0", flush=True)
        return 1
    folder = tag_dir(args.out_dir, game_id, args.compiler, config_hash)
    os.makedirs(args.out_dir, mode=0o700, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="korvalith-overlay-") as work:
        for window in windows:
            try:
                counts[build_window(args, window, folder, work)] += 1
            except Exception as e:
                print("compile_overlays: window %s: %s" % (window.get("load_addr"), e), file=sys.stderr)
                counts["failed"] += 1
    sys.stderr.flush()
    print("PSX_SHARD_RESULT ok=%d failed=%d skipped=%d" % (counts["ok"], counts["failed"], counts["skipped"]),
          flush=True)
    return 0 if counts["failed"] == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
