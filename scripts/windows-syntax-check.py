#!/usr/bin/env python3
"""Compiles every source of src/ for syntax with Windows as the target, so that the Windows-only code
(data protection, common application data, version resource, console and session-end events...) is at
least compiled on every change. Debian's MinGW-w64 cross compiler, Qt's own headers, and each source's
compile definitions and include paths as the build's compile_commands.json gives them.

    windows-syntax-check.py BUILD_DIR SRC_DIR [RESOURCE.rc ...]

Sources that hold Windows-only code (Q_OS_WIN, _WIN32 or WIN32 in them or in a header of src/ they
include) are compiled exactly as they are. The others, which the native build already compiles, share
one precompiled header of the Qt and standard headers they include: it takes the time down to about a
minute on two cores. Exit status 1 when any source or resource fails, with the compiler's messages.
"""
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile
import time

COMPILER = "x86_64-w64-mingw32-g++-posix"  # posix threads: std::thread and std::mutex, as the program uses
WINDRES = "x86_64-w64-mingw32-windres"
# Headers of libraries a Windows build takes from its own kit; here from the Linux packages, which share them.
THIRD_PARTY_HEADERS = {"qrencode.h": "libqrencode", "archive.h": "libarchive", "archive_entry.h": "libarchive"}
WINDOWS_CODE = re.compile(r"\bQ_OS_WIN\b|\b_WIN32\b|\bWIN32\b")
LOCAL_INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SYSTEM_INCLUDE = re.compile(r"^\s*#\s*include\s+<([^>.]+)>", re.M)  # Qt class and standard headers
DROP_WITH_VALUE = {"-o", "-c", "-MT", "-MF", "-MQ"}
DROP = re.compile(r"^(-MD|-MMD|-fPIC|-fPIE|-g.*|-O.*|-fsanitize.*|-fno-sanitize.*|-fno-omit-frame-pointer)$")


def fail(message):
    print("windows-syntax-check: " + message, file=sys.stderr)
    sys.exit(1)


def windows_flags(entry):
    """The entry's options for a syntax-only Windows compile: no output, no code generation options, and not
    the Linux mkspec of Qt."""
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    kept, i = [], 1
    while i < len(args):
        a = args[i]
        if a in DROP_WITH_VALUE:
            i += 2
            continue
        if a in ("-isystem", "-I") and "/mkspecs/" in args[i + 1]:
            i += 2
            continue
        if DROP.match(a) or (a.startswith("-I") and "/mkspecs/" in a) or os.path.abspath(
                os.path.join(entry["directory"], a)) == entry["file"]:
            i += 1
            continue
        kept.append(a)
        i += 1
    return kept


def include_dirs(flags):
    dirs, i = [], 0
    while i < len(flags):
        if flags[i] in ("-I", "-isystem"):
            dirs.append(flags[i:i + 2])
            i += 2
            continue
        if flags[i].startswith("-I"):
            dirs.append([flags[i]])
        i += 1
    return dirs


def holds_windows_code(source, src_dir):
    text = open(source, encoding="utf-8", errors="replace").read()
    if WINDOWS_CODE.search(text):
        return True
    for header in LOCAL_INCLUDE.findall(text):
        path = os.path.join(src_dir, header)
        if os.path.isfile(path) and WINDOWS_CODE.search(open(path, encoding="utf-8", errors="replace").read()):
            return True
    return False


def run(command, cwd):
    result = subprocess.run(command, cwd=cwd, capture_output=True, text=True)
    return result.returncode, (result.stdout + result.stderr).strip()


def main():
    if len(sys.argv) < 3:
        fail("usage: windows-syntax-check.py BUILD_DIR SRC_DIR [RESOURCE.rc ...]")
    build_dir, src_dir = (os.path.realpath(p) for p in sys.argv[1:3])
    resources = [os.path.abspath(p) for p in sys.argv[3:]]
    for tool in (COMPILER, WINDRES):
        if subprocess.run(["sh", "-c", "command -v " + tool], capture_output=True).returncode != 0:
            fail(tool + " is missing: scripts/deps.sh installs it (make test runs it)")
    database = os.path.join(build_dir, "compile_commands.json")
    if not os.path.isfile(database):
        fail(database + " is missing: configure the build with CMAKE_EXPORT_COMPILE_COMMANDS (the project sets it)")

    entries = {}
    for entry in json.load(open(database)):
        path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
        if path.startswith(src_dir + os.sep) and path not in entries:
            entry["file"] = path
            entries[path] = entry
    if not entries:
        fail("no source of " + src_dir + " in " + database)

    started = time.monotonic()
    with tempfile.TemporaryDirectory(prefix="windows-syntax-") as scratch:
        shim = os.path.join(scratch, "include")
        os.mkdir(shim)
        for header, package in THIRD_PARTY_HEADERS.items():
            folder = subprocess.run(["pkg-config", "--variable=includedir", package], capture_output=True,
                                    text=True).stdout.strip() or "/usr/include"
            os.symlink(os.path.join(folder, header), os.path.join(shim, header))
        common = [COMPILER, "-isystem", shim]

        jobs, shared_headers, dirs, defines = [], set(), [], None
        for path, entry in sorted(entries.items()):
            flags = windows_flags(entry)
            exact = holds_windows_code(path, src_dir)
            jobs.append((path, flags, exact, entry["directory"]))
            if exact:
                continue
            shared_headers.update(SYSTEM_INCLUDE.findall(open(path, encoding="utf-8", errors="replace").read()))
            for d in include_dirs(flags):
                if d not in dirs:
                    dirs.append(d)
            own = {f for f in flags if f.startswith("-D")}
            defines = own if defines is None else defines & own

        # One precompiled header, with the definitions every source shares; GCC takes it for a source that
        # defines more only when those extra macros do not touch it (otherwise it parses the headers, and
        # says so through -Winvalid-pch).
        pch = os.path.join(scratch, "shared.h")
        with open(pch, "w") as f:
            f.writelines("#include <%s>\n" % h for h in sorted(shared_headers))
        language = [f for f in jobs[0][1] if f.startswith("-std=")]
        code, out = run(common + sorted(defines or ()) + [x for d in dirs for x in d] + language +
                        ["-x", "c++-header", pch, "-o", pch + ".gch"], scratch)
        use_pch = code == 0
        if not use_pch:
            print("windows-syntax-check: no precompiled header, every source parses its headers:\n" + out)

        def compile_one(job):
            path, flags, exact, directory = job
            extra = [] if exact or not use_pch else ["-Winvalid-pch", "-include", pch]
            return (path,) + run(common + ["-fsyntax-only"] + flags + extra + [path], directory)

        workers = len(os.sched_getaffinity(0))
        with concurrent.futures.ThreadPoolExecutor(workers) as pool:
            results = list(pool.map(compile_one, jobs))
        for rc in resources:
            code, out = run([WINDRES, "--input", rc, "--output", os.path.join(scratch, "resource.res"),
                             "--output-format", "coff"], scratch)
            results.append((rc, code, out))

    failed = [r for r in results if r[1] != 0]
    for path, code, out in results:
        if out:
            print("%s %s:\n%s\n" % ("FAILED" if code else "warnings in", os.path.relpath(path, build_dir), out))
    exact = sum(1 for j in jobs if j[2])
    print("windows-syntax-check: %d sources (%d with Windows-only code, compiled without the shared header) and "
          "%d resource(s) for Windows, %d failed, %.0f s on %d cores"
          % (len(jobs), exact, len(resources), len(failed), time.monotonic() - started, workers))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
