#!/usr/bin/env python3
"""Lists the functions of the app library that run from launch to the sign-in page, for the linker to
lay them side by side (app/start_order.txt). Start code scattered over the library's 8 MB of text maps
far more of it than it runs; side by side it maps a few hundred KiB.

    tools/start_order.py build/release/bench/bundle > app/start_order.txt

The bundle is the release install (./zv bench lays one out). The app runs offscreen under callgrind
with a home of its own, as the start bench launches it; run this on a private session bus with an empty
keyring, as the bench does (the session services of ./zv). A list that has grown old only lays out less
well: names that are gone are passed over.
"""
import os
import subprocess
import sys
import tempfile
import time

MARK = b"zv-start-mark page=zvLoginScreen"


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    bundle = os.path.abspath(sys.argv[1])
    app = os.path.join(bundle, "zelvoran")
    if not os.path.exists(app):
        print(f"no app at {app}", file=sys.stderr)
        return 2
    with tempfile.TemporaryDirectory() as home:
        run = os.path.join(home, "run")
        os.mkdir(run, 0o700)
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update(HOME=home, XDG_RUNTIME_DIR=run, QT_QPA_PLATFORM="offscreen", ZELVORAN_START_MARK="1")
        out = os.path.join(home, "callgrind.out")
        log = os.path.join(home, "stderr")
        with open(log, "wb") as err:
            process = subprocess.Popen(
                ["valgrind", "--tool=callgrind", "--demangle=no", "--dump-instr=no", "--compress-strings=no",
                 "--compress-pos=no", f"--callgrind-out-file={out}", app],
                env=env, stdout=subprocess.DEVNULL, stderr=err)
            deadline = time.monotonic() + 300
            while time.monotonic() < deadline and process.poll() is None:
                with open(log, "rb") as seen:
                    if MARK in seen.read():
                        break
                time.sleep(0.5)
            else:
                process.kill()
                print("the app did not reach its sign-in page", file=sys.stderr)
                return 1
            subprocess.run(["callgrind_control", "--dump", str(process.pid)], stdout=subprocess.DEVNULL, check=False)
            time.sleep(2)
            process.kill()
            process.wait()
        names = set()
        for name in os.listdir(home):
            if not name.startswith("callgrind.out."):
                continue
            objects = None
            with open(os.path.join(home, name), errors="replace") as dump:
                for line in dump:
                    if line.startswith("ob="):
                        objects = line[3:].strip()
                    elif line.startswith("fn=") and objects and objects.endswith("/app.so"):
                        fn = line[3:].strip()
                        if not fn.startswith("0x"):
                            names.add(fn)
        if not names:
            print("callgrind saw no function of app.so", file=sys.stderr)
            return 1
        sys.stdout.write("".join(f"{n}\n" for n in sorted(names)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
