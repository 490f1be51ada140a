#!/usr/bin/env python3
"""Lays out the app's fonts in one folder: Inter from the system, PlusJakartaSans converted from the
npm package's WOFF files to TrueType (family renamed to one word), and the Font Awesome 6 Free
solid and regular icon fonts."""
import glob
import os
import shutil
import sys

from fontTools.ttLib import TTFont


def main(npm_dir: str, inter_dir: str, out_dir: str) -> int:
    os.makedirs(out_dir, exist_ok=True)
    for weight in ("Regular", "Medium", "SemiBold", "Bold", "ExtraBold", "Italic"):
        src = os.path.join(inter_dir, f"Inter-{weight}.otf")
        if not os.path.exists(src):
            print(f"fonts: missing {src}", file=sys.stderr)
            return 1
        shutil.copyfile(src, os.path.join(out_dir, f"Inter-{weight}.otf"))

    jakarta = os.path.join(npm_dir, "node_modules/@fontsource/plus-jakarta-sans/files")
    for weight in (400, 500, 600, 700, 800):
        src = os.path.join(jakarta, f"plus-jakarta-sans-latin-{weight}-normal.woff")
        if not os.path.exists(src):
            print(f"fonts: missing {src}", file=sys.stderr)
            return 1
        font = TTFont(src)
        font.flavor = None
        for record in font["name"].names:
            if record.nameID in (1, 16):
                record.string = "PlusJakartaSans"
        font.save(os.path.join(out_dir, f"PlusJakartaSans-{weight}.ttf"))

    webfonts = os.path.join(npm_dir, "node_modules/@fortawesome/fontawesome-free/webfonts")
    for name in ("fa-solid-900.ttf", "fa-regular-400.ttf"):
        src = os.path.join(webfonts, name)
        if not os.path.exists(src):
            print(f"fonts: missing {src}", file=sys.stderr)
            return 1
        shutil.copyfile(src, os.path.join(out_dir, name))
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
