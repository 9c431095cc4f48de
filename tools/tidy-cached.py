#!/usr/bin/env python3
"""clang-tidy over a build's compile commands, in parallel, each translation unit's clean result
kept in a cache so that a file whose input has not changed is not linted again.

    tools/tidy-cached.py -p BUILD [-j JOBS] [--header-filter RE] [--cache DIR] [FILE_RE]

The key of a translation unit is what clang-tidy reads: the file preprocessed with its own flags
(clang++ -E: every header it includes, as it includes them), the flags themselves, every
.clang-tidy of the source tree and clang-tidy's version. Only clean results are kept: a file with
a finding is linted again on every run, so every finding stays an error. Findings go to standard
output; the status is 1 when there was any.
"""

import argparse
import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys


def flags_of(entry):
    """The compile command's words, without the output file and the compiler itself."""
    words = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    out, skip = [], False
    for w in words[1:]:
        if skip:
            skip = False
        elif w == "-o":
            skip = True
        elif w.startswith("-o") and len(w) > 2:
            continue
        elif w == "-c":
            continue
        else:
            out.append(w)
    return out


def preprocessed(entry, clangxx):
    """The translation unit as the compiler front end sees it, or None when it cannot say."""
    # Comments kept: a NOLINT changes what clang-tidy says.
    words = [clangxx] + flags_of(entry) + ["-E", "-C", "-w"]
    try:
        run = subprocess.run(words, cwd=entry["directory"], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, check=False)
    except OSError:
        return None
    return run.stdout if run.returncode == 0 else None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("-p", dest="build", required=True)
    parser.add_argument("-j", dest="jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--header-filter", default=None)
    parser.add_argument("--cache", default=None, help="default: BUILD/clang-tidy-cache")
    parser.add_argument("--clang-tidy", default="clang-tidy")
    parser.add_argument("--clangxx", default="clang++")
    parser.add_argument("--source", default=".", help="the tree whose .clang-tidy files count")
    parser.add_argument("files", nargs="?", default=".*")
    args = parser.parse_args()

    build = os.path.abspath(args.build)
    cache = os.path.abspath(args.cache or os.path.join(build, "clang-tidy-cache"))
    os.makedirs(cache, exist_ok=True)
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
        entries = json.load(f)
    wanted = re.compile(args.files)
    units = {}
    for e in entries:
        path = os.path.normpath(os.path.join(e["directory"], e["file"]))
        if wanted.search(path):
            units.setdefault(path, e)

    # What every key shares: clang-tidy's version, the configurations, the header filter.
    common = hashlib.sha256()
    version = subprocess.run([args.clang_tidy, "--version"], stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, check=True).stdout
    common.update(version)
    common.update(b"\0header-filter=" + (args.header_filter or "").encode() + b"\0")
    configs = []
    for root, dirs, names in os.walk(os.path.abspath(args.source)):
        dirs[:] = sorted(d for d in dirs if not d.startswith(".") and
                         not os.path.exists(os.path.join(root, d, "CMakeCache.txt")))
        if ".clang-tidy" in names:
            configs.append(os.path.join(root, ".clang-tidy"))
    for c in sorted(configs):
        with open(c, "rb") as f:
            common.update(c.encode() + b"\0" + f.read() + b"\0")

    def lint(path):
        entry = units[path]
        key = None
        text = preprocessed(entry, args.clangxx)
        if text is not None:
            h = common.copy()
            h.update(path.encode() + b"\0")
            h.update("\0".join(flags_of(entry)).encode() + b"\0")
            h.update(text)
            key = h.hexdigest()
            if os.path.exists(os.path.join(cache, key)):
                return path, key, True, 0, b""
        words = [args.clang_tidy, "-quiet", "-p", build]
        if args.header_filter:
            words.append("-header-filter=" + args.header_filter)
        run = subprocess.run(words + [path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             check=False)
        found = run.returncode != 0 or re.search(rb"(warning|error): ", run.stdout)
        if key and not found:
            with open(os.path.join(cache, key), "wb") as f:
                f.write(path.encode() + b"\n")
        return path, key, False, 1 if found else 0, run.stdout

    used, cached, failed = set(), 0, 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        for path, key, hit, bad, out in pool.map(lint, sorted(units)):
            if key:
                used.add(key)
            cached += hit
            failed += bad
            if bad:
                sys.stdout.write(f"clang-tidy {path}\n")
                sys.stdout.buffer.write(out)
                sys.stdout.flush()
    # Older results of the files linted now are dropped, so the cache stays the size of the
    # tree; those of other files stay for a later run over them.
    for name in os.listdir(cache):
        if name in used:
            continue
        entry = os.path.join(cache, name)
        try:
            with open(entry, encoding="utf-8", errors="replace") as f:
                owner = f.readline().rstrip("\n")
        except OSError:
            continue
        if owner in units or not owner:
            os.remove(entry)
    print(f"clang-tidy: {len(units)} files, {cached} unchanged since a clean run, "
          f"{failed} with findings")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
