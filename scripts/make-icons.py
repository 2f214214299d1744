#!/usr/bin/env python3
"""Writes our own monogram icons (assets/services/*.svg and the application icons) from a small
stroke alphabet: a rounded tile in the provider's colour with a white letter. Run by hand after
changing the table; the build draws the PNG files from the SVG files."""
import os

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets")

# Letters on a 10 x 10 grid, y downwards: M/L x y, A r large sweep x y, C x1 y1 x2 y2 x y, Z.
LETTERS = {
    "A": [("M", 0.5, 10), ("L", 5, 0), ("L", 9.5, 10), ("M", 2.4, 6.4), ("L", 7.6, 6.4)],
    "C": [("M", 9, 2), ("A", 5, 1, 0, 9, 8)],
    "D": [("M", 1, 0), ("L", 4, 0), ("A", 5, 0, 1, 4, 10), ("L", 1, 10), ("Z",)],
    "F": [("M", 9, 0), ("L", 1.5, 0), ("L", 1.5, 10), ("M", 1.5, 5), ("L", 7, 5)],
    "G": [("M", 9, 2), ("A", 5, 1, 0, 10, 5), ("L", 6, 5)],
    "I": [("M", 5, 4), ("L", 5, 10), ("M", 5, 0.4), ("L", 5, 0.5)],
    "J": [("M", 8, 0), ("L", 8, 7), ("A", 3, 0, 1, 2, 7)],
    "M": [("M", 0.5, 10), ("L", 0.5, 0), ("L", 5, 6), ("L", 9.5, 0), ("L", 9.5, 10)],
    "O": [("M", 5, 0), ("A", 5, 1, 0, 5, 10), ("A", 5, 1, 0, 5, 0), ("Z",)],
    "P": [("M", 1.5, 10), ("L", 1.5, 0), ("L", 6, 0), ("A", 3, 0, 1, 6, 6), ("L", 1.5, 6)],
    "Q": [("M", 5, 0), ("A", 5, 1, 0, 5, 10), ("A", 5, 1, 0, 5, 0), ("Z",), ("M", 6.5, 6.5), ("L", 10, 10)],
    "S": [("M", 9, 1.5), ("C", 7, -0.5, 1, -0.5, 1, 2.7), ("C", 1, 5.5, 9, 4.5, 9, 7.3),
          ("C", 9, 10.5, 3, 10.5, 1, 8.5)],
    "T": [("M", 0.5, 0), ("L", 9.5, 0), ("M", 5, 0), ("L", 5, 10)],
    "W": [("M", 0, 0), ("L", 2.5, 10), ("L", 5, 3), ("L", 7.5, 10), ("L", 10, 0)],
    "Y": [("M", 0.5, 0), ("L", 5, 5), ("L", 9.5, 0), ("M", 5, 5), ("L", 5, 10)],
    "Z": [("M", 0.5, 0), ("L", 9.5, 0), ("L", 0.5, 10), ("L", 9.5, 10)],
    "+": [("M", 5, 0), ("L", 5, 10), ("M", 0, 5), ("L", 10, 5)],
    # Pictures of the sidebar's own buttons: a bell, a bell struck through, a moon, a gear.
    "bell": [("M", 2, 7.6), ("L", 2, 4.5), ("A", 3, 0, 1, 8, 4.5), ("L", 8, 7.6), ("L", 9.2, 8.6),
             ("L", 0.8, 8.6), ("Z",), ("M", 4, 10), ("L", 6, 10)],
    "moon": [("M", 6.5, 0.3), ("A", 5, 1, 0, 9.8, 7), ("A", 4.2, 0, 1, 6.5, 0.3), ("Z",)],
}
LETTERS["bell-off"] = LETTERS["bell"] + [("M", 0, 0), ("L", 10, 10)]
GEAR = [("M", 7.2, 5), ("A", 2.2, 1, 0, 7.2, 5.01)]
for k in range(8):
    import math
    a = k * math.pi / 4
    GEAR += [("M", 5 + 3.6 * math.cos(a), 5 + 3.6 * math.sin(a)), ("L", 5 + 5 * math.cos(a), 5 + 5 * math.sin(a))]
LETTERS["gear"] = GEAR

# File base name, letter, tile colour (the provider's own colour).
SERVICES = [
    ("gmail", "G", "#ea4335"), ("outlook", "O", "#0078d4"), ("zoho", "Z", "#e42527"),
    ("yahoo", "Y", "#6001d2"), ("discord", "D", "#5865f2"), ("slack", "S", "#4a154b"),
    ("teams", "T", "#6264a7"), ("cliq", "C", "#0c9ae0"), ("messages", "M", "#1a73e8"),
    ("splashtop", "S", "#2f7de1"), ("chatgpt", "G", "#10a37f"), ("fastmail", "F", "#0067b9"),
    ("protonmail", "P", "#6d4aff"), ("monday", "M", "#ff3d57"), ("globalgpt", "G", "#3b82f6"),
    ("jira", "J", "#0052cc"), ("confluence", "C", "#1868db"), ("gitlab", "G", "#fc6d26"),
    ("success-ai", "S", "#6c5ce7"), ("telegram", "T", "#26a5e4"), ("whatsapp", "W", "#25d366"),
    ("calendar", "C", "#e42527"), ("google-calendar", "C", "#4285f4"),
    ("google-chat", "C", "#00ac47"), ("fastmail-calendar", "F", "#0067b9"),
    ("custom", "+", "#7a7f87"), ("icloud", "I", "#3693f3"), ("aol", "A", "#31459b"),
    ("claude", "C", "#d97757"), ("zarvo-calendar", "Z", "#3488d8"), ("office365", "O", "#d83b01"),
    ("google-workspace", "G", "#4285f4"),
    ("add", "+", "#5b6472"), ("notifications", "bell", "#5b6472"),
    ("notifications-muted", "bell-off", "#5b6472"), ("hibernate", "moon", "#5b6472"),
    ("settings", "gear", "#5b6472"),
]


def letter_path(letter, left, top, box):
    scale = box / 10.0
    f = lambda v: ("%.2f" % v).rstrip("0").rstrip(".")
    xy = lambda x, y: f(left + x * scale) + " " + f(top + y * scale)
    parts = []
    for cmd in LETTERS[letter]:
        op = cmd[0]
        if op in "ML":
            parts.append(op + xy(cmd[1], cmd[2]))
        elif op == "A":
            r = f(cmd[1] * scale)
            parts.append("A%s %s 0 %d %d %s" % (r, r, cmd[2], cmd[3], xy(cmd[4], cmd[5])))
        elif op == "C":
            parts.append("C" + " ".join(xy(cmd[i], cmd[i + 1]) for i in (1, 3, 5)))
        else:
            parts.append("Z")
    return " ".join(parts)


def tile_icon(letter, colour):
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100" viewBox="0 0 100 100">\n'
            '  <rect x="0" y="0" width="100" height="100" rx="22" ry="22" fill="%s"/>\n'
            '  <path d="%s" fill="none" stroke="#ffffff" stroke-width="10" stroke-linecap="round"'
            ' stroke-linejoin="round"/>\n</svg>\n' % (colour, letter_path(letter, 28, 28, 44)))


def write(name, text):
    with open(os.path.join(ROOT, name), "w") as out:
        out.write(text)


for base, letter, colour in SERVICES:
    write(os.path.join("services", base + ".svg"), tile_icon(letter, colour))
write("quillora-glass.svg", tile_icon("Q", "#2b5ba8"))
# The tray item's mask: a black letter on nothing (the desktop tints it).
write("quillora-menubar.svg",
      '<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100" viewBox="0 0 100 100">\n'
      '  <path d="%s" fill="none" stroke="#000000" stroke-width="12" stroke-linecap="round"'
      ' stroke-linejoin="round"/>\n</svg>\n' % letter_path("Q", 12, 12, 76))
