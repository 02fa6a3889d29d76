#!/usr/bin/env python3
"""Draws the workbench's panel images and icon as PNG files (RGBA, anti-aliased).

Run once after changing a drawing; the PNGs are committed under shell/images/.
"""
import math
import os
import struct
import zlib

SS = 4  # supersampling per axis


def png(path, w, h, pixels):
    raw = b"".join(b"\x00" + bytes(pixels[y * w * 4:(y + 1) * w * 4]) for y in range(h))

    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


def render(w, h, shade):
    """shade(x, y) -> (r, g, b, a) floats 0..1 or None; averaged over SS*SS samples."""
    out = []
    for y in range(h):
        for x in range(w):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SS):
                for sx in range(SS):
                    c = shade(x + (sx + 0.5) / SS, y + (sy + 0.5) / SS)
                    if c:
                        r, g, b, a = c
                        acc[0] += r * a
                        acc[1] += g * a
                        acc[2] += b * a
                        acc[3] += a
            n = SS * SS
            a = acc[3] / n
            if a > 0:
                px = [acc[i] / acc[3] for i in range(3)]
            else:
                px = [0, 0, 0]
            out += [int(round(px[0] * 255)), int(round(px[1] * 255)), int(round(px[2] * 255)), int(round(a * 255))]
    return out


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(len(a)))


def led(on):
    base = (0.15, 0.85, 0.25) if on else (0.30, 0.32, 0.30)
    hi = (0.85, 1.0, 0.85) if on else (0.55, 0.57, 0.55)

    def shade(x, y):
        cx, cy = 25, 25
        d = math.hypot(x - cx, y - cy)
        if on and d < 24.5:
            glow = max(0.0, 1 - (d - 15) / 10) if d > 15 else 1.0
        else:
            glow = 0
        if d <= 16:
            rim = d > 14.5
            if rim:
                return (0.2, 0.2, 0.2, 1)
            t = min(1.0, math.hypot(x - (cx - 5), y - (cy - 5)) / 14)
            return mix(hi, base, t) + (1,)
        if glow > 0:
            return (0.3, 1.0, 0.4, 0.45 * glow)
        return None
    return shade


def output(on):
    face = (1.0, 0.62, 0.1) if on else (0.55, 0.55, 0.58)

    def shade(x, y):
        if 7 <= x <= 43 and 7 <= y <= 43:
            if x < 9 or x > 41 or y < 9 or y > 41:
                return (0.2, 0.2, 0.22, 1)
            t = (y - 9) / 32
            c = mix(tuple(min(1, v + 0.25) for v in face), face, t)
            # a contact bar that closes when the output is on
            if on and 23 <= y <= 27 and 14 <= x <= 36:
                return (0.25, 0.18, 0.05, 1)
            if not on and 23 <= y <= 27 and (14 <= x <= 22 or 28 <= x <= 36):
                return (0.25, 0.25, 0.27, 1)
            return c + (1,)
        return None
    return shade


def input_(high):
    track = (0.2, 0.45, 0.95) if high else (0.6, 0.6, 0.62)

    def shade(x, y):
        # a slide switch: rounded track with a knob up (high) or down (low)
        cx = 25
        top, bottom = 9, 41
        if abs(x - cx) <= 10 and top <= y <= bottom:
            ky = 17 if high else 33
            if math.hypot(x - cx, y - ky) <= 8:
                return (0.97, 0.97, 0.97, 1) if math.hypot(x - cx, y - ky) <= 7 else (0.3, 0.3, 0.3, 1)
            return track + (1,)
        for ey in (top, bottom):
            if math.hypot(x - cx, y - ey) <= 10 and abs(x - cx) <= 10:
                return track + (1,)
        return None
    return shade


def icon(x, y):
    # the box: a rounded dark case with three LEDs
    if 6 <= x <= 58 and 14 <= y <= 52:
        for i, col in enumerate([(0.2, 0.9, 0.3), (1.0, 0.7, 0.1), (0.3, 0.6, 1.0)]):
            if math.hypot(x - (18 + 14 * i), y - 33) <= 5:
                return col + (1,)
        if x < 8 or x > 56 or y < 16 or y > 50:
            return (0.1, 0.12, 0.15, 1)
        return mix((0.32, 0.36, 0.42), (0.18, 0.2, 0.24), (y - 14) / 38) + (1,)
    if 40 <= x <= 44 and 2 <= y <= 14:  # antenna
        return (0.1, 0.12, 0.15, 1)
    return None


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "shell", "images")
    os.makedirs(out, exist_ok=True)
    for name, shade in [("led_off", led(False)), ("led_on", led(True)),
                        ("output_off", output(False)), ("output_on", output(True)),
                        ("input_low", input_(False)), ("input_high", input_(True))]:
        png(os.path.join(out, name + ".png"), 50, 50, render(50, 50, shade))
    png(os.path.join(out, "corvane.png"), 64, 64, render(64, 64, icon))


if __name__ == "__main__":
    main()
