#!/usr/bin/env python3
"""Cold build cost of the test configuration (sanitizers, Debug, no benchmarks, as ./zv test builds it).

Each tree is copied or exported into a temporary folder, configured there and built with the compiler
cache off. Prints the CPU time (user+sys of the whole build), the wall time and the slowest steps.

  tools/build_time.py                          # the working tree as it is
  tools/build_time.py --rev f401ffa --rev HEAD # two revisions, one after the other, on this machine
  tools/build_time.py --src /path/to/tree --release --count-tests
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def start(cmd, **kw):
    return subprocess.Popen(cmd, **kw), time.monotonic()


def finish(started):
    """Waits for a started command; (cpu seconds of it and everything it ran, wall seconds)."""
    proc, wall0 = started
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        raise subprocess.CalledProcessError(proc.returncode, proc.args)
    return usage.ru_utime + usage.ru_stime, time.monotonic() - wall0


def run(cmd, **kw):
    return finish(start(cmd, **kw))


def export_rev(rev, dest):
    archive = subprocess.run(["git", "-C", ROOT, "archive", "--format=tar", rev],
                             check=True, stdout=subprocess.PIPE).stdout
    subprocess.run(["tar", "-x", "-C", dest], input=archive, check=True)


def copy_tree(src, dest):
    # Only what git would see: no build folders, no editor files.
    files = subprocess.run(["git", "-C", src, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                           check=True, stdout=subprocess.PIPE).stdout.split(b"\0")
    for f in files:
        if not f:
            continue
        rel = f.decode()
        s = os.path.join(src, rel)
        if not os.path.isfile(s):
            continue
        d = os.path.join(dest, rel)
        os.makedirs(os.path.dirname(d), exist_ok=True)
        shutil.copy2(s, d)


def ninja_steps(build):
    """(seconds, output) of every step of the last ninja run, from .ninja_log."""
    steps = {}
    with open(os.path.join(build, ".ninja_log")) as f:
        for line in f:
            if line.startswith("#"):
                continue
            parts = line.rstrip("\n").split("\t")
            if len(parts) < 4:
                continue
            start, end, out = int(parts[0]), int(parts[1]), parts[3]
            steps[out] = (end - start) / 1000.0
    return sorted(((t, o) for o, t in steps.items()), reverse=True)


def kind(output):
    if output.endswith(".o"):
        return "compile"
    if "_autogen" in output:
        return "moc"
    if output.endswith(".gch") or output.endswith(".pch"):
        return "pch"
    if output.endswith(".a"):
        return "archive"
    if "/" not in output or output.endswith(".so") or "." not in os.path.basename(output):
        return "link"
    return "other"


def count_tests(build):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    out = subprocess.run(["ctest", "--test-dir", build, "-N"], env=env, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True).stdout
    for line in out.splitlines():
        if line.startswith("Total Tests:"):
            return int(line.split(":")[1])
    return None


def configure(src, work, args):
    build = os.path.join(work, "build")
    cfg = ["-DCMAKE_BUILD_TYPE=Release", "-DZV_BUILD_TESTS=OFF"] if args.release else \
          ["-DCMAKE_BUILD_TYPE=Debug", "-DZV_SANITIZE=ON", "-DZV_BUILD_BENCH=OFF"]
    cfg += ["-D" + d for d in args.defs]
    env = dict(os.environ, CCACHE_DISABLE="1")
    npm = os.path.join(ROOT, "build", "deps")
    conf_cpu, _ = run(["cmake", "-S", src, "-B", build, "-G", "Ninja", "-DZV_NPM_DIR=" + npm] + cfg,
                      env=env, stdout=subprocess.DEVNULL)
    return build, conf_cpu


def start_build(build, args):
    env = dict(os.environ, CCACHE_DISABLE="1")
    build_cmd = ["cmake", "--build", build, "-j", str(args.jobs)]
    if args.target:
        build_cmd += ["--target"] + args.target
    quiet = {} if args.verbose else {"stdout": subprocess.DEVNULL}
    return start(["taskset", "-c", args.cpus] + build_cmd if args.cpus else build_cmd, env=env, **quiet)


def results(label, build, conf_cpu, cpu, wall, args):
    steps = ninja_steps(build)
    sums = {}
    for t, o in steps:
        sums[kind(o)] = sums.get(kind(o), 0.0) + t
    res = {"label": label, "cpu": cpu, "wall": wall, "conf_cpu": conf_cpu, "steps": steps, "sums": sums,
           "files": sum(1 for _, o in steps if o.endswith(".o"))}
    if args.count_tests and not args.release:
        res["tests"] = count_tests(build)
    return res


def mmss(s):
    return "%d:%02d" % (int(s) // 60, int(s) % 60)


def report(res, top):
    print("== %s" % res["label"])
    print("  build CPU time (user+sys): %8.0f s  (%s)" % (res["cpu"], mmss(res["cpu"])))
    print("  build wall time:           %8.0f s  (%s)" % (res["wall"], mmss(res["wall"])))
    print("  configure CPU time:        %8.1f s" % res["conf_cpu"])
    print("  objects compiled: %d;  step time by kind: %s" % (
        res["files"], ", ".join("%s %.0f s" % (k, v) for k, v in sorted(res["sums"].items()))))
    if "tests" in res:
        print("  tests (ctest -N): %s" % res["tests"])
    print("  slowest steps (wall seconds):")
    for t, o in res["steps"][:top]:
        print("    %7.1f  %s" % (t, o))
    sys.stdout.flush()


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--rev", action="append", default=[], help="a git revision to build (repeatable)")
    p.add_argument("--src", action="append", default=[], help="a source tree to build (repeatable)")
    p.add_argument("--release", action="store_true", help="the release configuration (./zv run) instead")
    p.add_argument("--jobs", "-j", type=int, default=os.cpu_count())
    p.add_argument("--cpus", help="run the build under taskset -c CPUS, e.g. 0,1")
    p.add_argument("--target", action="append", help="build only these targets")
    p.add_argument("-D", dest="defs", action="append", default=[], metavar="VAR=VALUE",
                   help="an extra CMake setting, e.g. -D ZV_UNITY=OFF")
    p.add_argument("--parallel", action="store_true",
                   help="build the trees at the same time, so a busy machine weighs on all alike")
    p.add_argument("--count-tests", action="store_true", help="list the tests with ctest -N after the build")
    p.add_argument("--top", type=int, default=10, help="how many slowest steps to show")
    p.add_argument("--keep", action="store_true", help="keep the temporary folders")
    p.add_argument("--verbose", action="store_true", help="show the build's output")
    args = p.parse_args()

    extra = "".join(" -D" + d for d in args.defs)
    trees = [("rev " + r + extra, r, None) for r in args.rev] + \
            [("tree " + s + extra, None, os.path.abspath(s)) for s in args.src]
    if not trees:
        trees = [("working tree" + extra, None, ROOT)]
    done, works = [], []
    try:
        prepared = []
        for label, rev, src in trees:
            work = tempfile.mkdtemp(prefix="zv-build-time-")
            works.append(work)
            tree = os.path.join(work, "src")
            os.makedirs(tree)
            if rev:
                export_rev(rev, tree)
            else:
                copy_tree(src, tree)
            build, conf_cpu = configure(tree, work, args)
            prepared.append((label, work, build, conf_cpu))
        if args.parallel:
            # All at once: each sees the same load from the rest of the machine.
            print("zv: building %s at the same time ..." % ", ".join(p[0] for p in prepared), file=sys.stderr)
            running = {}
            for p in prepared:
                proc, wall0 = start_build(p[2], args)
                running[proc.pid] = (p, proc, wall0)
            ended = {}
            while len(ended) < len(running):
                pid, status, usage = os.wait4(-1, 0)
                if pid not in running:
                    continue
                proc = running[pid][1]
                proc.returncode = os.waitstatus_to_exitcode(status)
                if proc.returncode != 0:
                    raise subprocess.CalledProcessError(proc.returncode, proc.args)
                ended[pid] = (usage.ru_utime + usage.ru_stime, time.monotonic() - running[pid][2])
            for pid, ((label, work, build, conf_cpu), _, _) in running.items():
                cpu, wall = ended[pid]
                done.append(results(label, build, conf_cpu, cpu, wall, args))
                report(done[-1], args.top)
        else:
            for label, work, build, conf_cpu in prepared:
                print("zv: building %s in %s ..." % (label, work), file=sys.stderr)
                cpu, wall = finish(start_build(build, args))
                done.append(results(label, build, conf_cpu, cpu, wall, args))
                report(done[-1], args.top)
    finally:
        for work in works:
            if args.keep:
                print("zv: kept %s" % work, file=sys.stderr)
            else:
                shutil.rmtree(work, ignore_errors=True)
    if len(done) > 1:
        base = done[0]["cpu"]
        print("== summary (CPU time, relative to the first)")
        for r in done:
            print("  %-40s %7.0f s  %5.1f %%  wall %s" % (r["label"], r["cpu"], 100.0 * r["cpu"] / base, mmss(r["wall"])))


if __name__ == "__main__":
    main()
