#!/usr/bin/env python3
"""Independent reference for the golden scenes: renders a scene's GP0/GP1 word list with a small,
separately written model of the drawing rules the scenes use (fills, flat and textured rectangles,
flat and gouraud triangles and quads, lines and polylines, uploads, 15- and 24-bit display), and writes
the displayed area as a PNG. Single-precision steps are reproduced by rounding every float operation.

    reference.py SCENE.txt DISPLAY.png [VRAM.png]

The expected images under tests/gpu/scenes/ were produced with this script, compared with gpu_replay's
output and checked by eye; the ctest golden test compares gpu_replay against them.
"""
import struct
import sys
import zlib


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def trunc(x):
    return int(x)


def sext11(v):
    v &= 0x7FF
    return v - 0x800 if v & 0x400 else v


def c15(c):
    return ((c >> 3) & 31) | (((c >> 11) & 31) << 5) | (((c >> 19) & 31) << 10)


class Gpu:
    def __init__(self):
        self.vram = [0] * (1024 * 512)
        self.area = [0, 0, 0, 0]  # left, top, right, bottom (inclusive)
        self.off = [0, 0]
        self.page = 0  # texpage attribute bits 0-8
        self.tw = 0
        self.mask_set = 0
        self.mask_check = 0
        self.hres1 = 0
        self.vres = 0
        self.pal = 0
        self.depth24 = 0
        self.disp_x = 0
        self.disp_y = 0
        self.hr = [512, 3072]
        self.vr = [16, 256]
        self.pending = []
        self.upload = None
        self.poly = None

    # ---- pixel pipeline ----
    def inside(self, x, y):
        l, t, r, b = self.area
        return l <= x <= r and t <= y <= b and 0 <= x < 1024 and 0 <= y < 512

    def blend(self, b, f):
        mode = (self.page >> 5) & 3
        out = 0
        for sh in (0, 5, 10):
            bc, fc = (b >> sh) & 31, (f >> sh) & 31
            if mode == 0:
                v = (bc + fc) >> 1
            elif mode == 1:
                v = min(31, bc + fc)
            elif mode == 2:
                v = max(0, bc - fc)
            else:
                v = min(31, bc + (fc >> 2))
            out |= v << sh
        return out

    def plot(self, x, y, colour, semi):
        if not self.inside(x, y):
            return
        i = y * 1024 + x
        if self.mask_check and self.vram[i] & 0x8000:
            return
        if semi:
            colour = self.blend(self.vram[i], colour)
        self.vram[i] = (colour & 0x7FFF) | (0x8000 if self.mask_set else 0)

    def texel(self, u, v, clut_x, clut_y):
        mx, my, ox, oy = self.tw & 31, (self.tw >> 5) & 31, (self.tw >> 10) & 31, (self.tw >> 15) & 31
        u = (u & ~(mx * 8) & 0xFF) | ((mx & ox) * 8)
        v = (v & ~(my * 8) & 0xFF) | ((my & oy) * 8)
        bx, by, depth = (self.page & 15) * 64, 256 if self.page & 16 else 0, (self.page >> 7) & 3
        row = ((v + by) & 511) * 1024
        if depth == 0:
            idx = (self.vram[row + ((bx + u // 4) & 1023)] >> (4 * (u & 3))) & 15
        elif depth == 1:
            idx = (self.vram[row + ((bx + u // 2) & 1023)] >> (8 * (u & 1))) & 255
        else:
            return self.vram[row + ((bx + u) & 1023)]
        return self.vram[(clut_y & 511) * 1024 + ((clut_x + idx) & 1023)]

    # ---- primitives ----
    def rect(self, x, y, w, h, colour, semi):
        for yy in range(y, y + h):
            for xx in range(x, x + w):
                self.plot(xx, yy, colour, semi)

    def tex_rect(self, x, y, w, h, u, v, clut_x, clut_y, mod, raw, semi):
        for j in range(h):
            for i in range(w):
                t = self.texel((u + i) & 0xFF, (v + j) & 0xFF, clut_x, clut_y)
                if t == 0:
                    continue
                if raw:
                    c = t & 0x7FFF
                else:
                    c = 0
                    for k, sh in enumerate((0, 5, 10)):
                        c |= min(31, (((t >> sh) & 31) * mod[k]) >> 4) << sh
                self.plot(x + i, y + j, c, semi and (t & 0x8000))

    @staticmethod
    def edge_x(xa, ya, xb, yb, y):
        dx, dy = xb - xa, yb - ya
        if dx == 0:
            step = 0
        else:
            bias = dy - 1 if dx > 0 else -(dy - 1)
            n = dx * (1 << 32) + bias
            step = abs(n) // dy * (1 if n >= 0 else -1)  # truncating division
        acc = xa * (1 << 32) + 0xFFFFF800 + step * (y - ya)
        return acc >> 32

    def triangle(self, vs, shade):
        """vs: three (x, y, (r, g, b) 5-bit); shade: interpolate colours, else flat vs[0] colour."""
        top, mid, bot = sorted(vs, key=lambda p: p[1])
        if top[1] == bot[1]:
            return
        semi = self.tri_semi
        for y in range(top[1], bot[1]):
            xl = self.edge_x(top[0], top[1], bot[0], bot[1], y)
            tl = f32(f32(y - top[1]) / f32(bot[1] - top[1]))
            a, b = (top, mid) if y < mid[1] else (mid, bot)
            xs = self.edge_x(a[0], a[1], b[0], b[1], y)
            ts = f32(f32(y - a[1]) / f32(b[1] - a[1]))
            cl = [top[2][k] + trunc(f32(f32(bot[2][k] - top[2][k]) * tl)) for k in range(3)]
            cs = [a[2][k] + trunc(f32(f32(b[2][k] - a[2][k]) * ts)) for k in range(3)]
            (left, c_left), (right, c_right) = sorted([(xl, cl), (xs, cs)], key=lambda e: e[0])
            for x in range(left, right):
                if shade:
                    t = f32(f32(x - left) / f32(right - left))
                    ch = [min(31, max(0, c_left[k] + trunc(f32(f32(c_right[k] - c_left[k]) * t)))) for k in range(3)]
                    colour = ch[0] | (ch[1] << 5) | (ch[2] << 10)
                else:
                    colour = self.tri_colour
                self.plot(x, y, colour, semi)

    def line(self, xa, ya, ca, xb, yb, cb, semi):
        dx, dy = abs(xb - xa), abs(yb - ya)
        sx, sy = (1 if xa < xb else -1), (1 if ya < yb else -1)
        n = max(dx, dy) or 1
        err, x, y, k = dx - dy, xa, ya, 0
        while True:
            c = 0
            for sh in (0, 5, 10):
                a, b = (ca >> sh) & 31, (cb >> sh) & 31
                c |= (a + int((k * (b - a)) / n)) << sh
            self.plot(x, y, c, semi)
            if x == xb and y == yb:
                break
            e2 = 2 * err
            if e2 >= -dy:
                err -= dy
                x += sx
            if e2 <= dx:
                err += dx
                y += sy
            k += 1

    # ---- ports ----
    WORDS = {0x02: 3, 0x20: 4, 0x22: 4, 0x28: 5, 0x2A: 5, 0x30: 6, 0x38: 8, 0x40: 3, 0x42: 3, 0x50: 4,
             0x60: 3, 0x62: 3, 0x64: 4, 0x65: 4, 0x66: 4, 0x68: 2, 0x70: 2, 0x78: 2, 0x7C: 3, 0xA0: 3}

    def vertex(self, w):
        return sext11(w) + self.off[0], sext11(w >> 16) + self.off[1]

    def gp0(self, w):
        if self.upload is not None:
            x, y, ww, hh, i = self.upload
            for half in (w & 0xFFFF, w >> 16):
                if i < ww * hh:
                    self.vram[((y + i // ww) & 511) * 1024 + ((x + i % ww) & 1023)] = half | (
                        0x8000 if self.mask_set else 0)
                    i += 1
            self.upload = None if i >= ww * hh else (x, y, ww, hh, i)
            return
        if self.poly is not None:
            self.poly_word(w)
            return
        self.pending.append(w)
        op = self.pending[0] >> 24
        if op in (0x48, 0x58):
            self.poly = {"shaded": op == 0x58, "semi": (self.pending[0] >> 25) & 1, "c": c15(self.pending[0]),
                         "prev": None, "phase": 0, "pc": c15(self.pending[0])}
            self.pending = []
            return
        if op >= 0xE0:
            self.env(self.pending[0])
            self.pending = []
            return
        if len(self.pending) < self.WORDS[op]:
            return
        words, self.pending = self.pending, []
        self.execute(op, words)

    def poly_word(self, w):
        p = self.poly
        term = (w & 0xF000F000) == 0x50005000
        if not p["shaded"]:
            if p["prev"] is not None and p["n"] >= 2 and term:
                self.poly = None
                return
            x, y = self.vertex(w)
            if p["prev"] is not None:
                self.line(p["prev"][0], p["prev"][1], p["c"], x, y, p["c"], p["semi"])
                p["n"] += 1
            else:
                p["n"] = 1
            p["prev"] = (x, y)
            return
        if p["phase"] == 0:
            p["prev"] = self.vertex(w)
            p["phase"] = 1
        elif p["phase"] in (1, 3):
            if p["phase"] == 3 and term:
                self.poly = None
                return
            p["c"] = c15(w)
            p["phase"] = 2
        else:
            x, y = self.vertex(w)
            self.line(p["prev"][0], p["prev"][1], p["pc"], x, y, p["c"], p["semi"])
            p["prev"], p["pc"], p["phase"] = (x, y), p["c"], 3

    def env(self, w):
        op = w >> 24
        if op == 0xE1:
            self.page = w & 0x1FF
        elif op == 0xE2:
            self.tw = w & 0xFFFFF
        elif op == 0xE3:
            self.area[0], self.area[1] = w & 0x3FF, (w >> 10) & 0x3FF
        elif op == 0xE4:
            self.area[2], self.area[3] = w & 0x3FF, (w >> 10) & 0x3FF
        elif op == 0xE5:
            self.off = [sext11(w), sext11(w >> 11)]
        elif op == 0xE6:
            self.mask_set, self.mask_check = w & 1, (w >> 1) & 1

    def execute(self, op, w):
        semi = (w[0] >> 25) & 1
        if op == 0x02:
            x, y = w[1] & 0x3F0, (w[1] >> 16) & 0x1FF
            ww, hh = ((w[2] & 0x3FF) + 15) & ~15, (w[2] >> 16) & 0x1FF
            for r in range(hh):
                for c in range(ww):
                    self.vram[((y + r) & 511) * 1024 + ((x + c) & 1023)] = c15(w[0])
        elif op in (0x20, 0x22, 0x28, 0x2A):
            pts = [self.vertex(v) for v in w[1:]]
            self.tri_colour, self.tri_semi = c15(w[0]), semi
            quad = len(pts) == 4
            xs, ys = [p[0] for p in pts], [p[1] for p in pts]
            if quad and semi and sorted(set(xs)) == [min(xs), max(xs)] and sorted(set(ys)) == [min(ys), max(ys)]:
                self.rect(min(xs), min(ys), max(xs) - min(xs), max(ys) - min(ys), c15(w[0]), semi)
                return
            tris = [(0, 1, 2), (2, 1, 3)] if quad else [(0, 1, 2)]
            for t in tris:
                self.triangle([(pts[i][0], pts[i][1], (0, 0, 0)) for i in t], False)
        elif op in (0x30, 0x38):
            n = 3 if op == 0x30 else 4
            pts = []
            for k in range(n):
                c = c15(w[2 * k])
                x, y = self.vertex(w[2 * k + 1])
                pts.append((x, y, (c & 31, (c >> 5) & 31, (c >> 10) & 31)))
            self.tri_semi = semi
            for t in ([(0, 1, 2)] if n == 3 else [(0, 1, 2), (2, 1, 3)]):
                self.triangle([pts[i] for i in t], True)
        elif op in (0x40, 0x42):
            (xa, ya), (xb, yb) = self.vertex(w[1]), self.vertex(w[2])
            self.line(xa, ya, c15(w[0]), xb, yb, c15(w[0]), semi)
        elif op == 0x50:
            (xa, ya), (xb, yb) = self.vertex(w[1]), self.vertex(w[3])
            self.line(xa, ya, c15(w[0]), xb, yb, c15(w[2]), semi)
        elif op in (0x60, 0x62, 0x68, 0x70, 0x78):
            x, y = self.vertex(w[1])
            size = {0x68: (1, 1), 0x70: (8, 8), 0x78: (16, 16)}.get(op)
            ww, hh = size if size else (w[2] & 0x3FF, (w[2] >> 16) & 0x1FF)
            self.rect(x, y, ww, hh, c15(w[0]), semi)
        elif op in (0x64, 0x65, 0x66, 0x7C):
            x, y = self.vertex(w[1])
            ww, hh = (16, 16) if op == 0x7C else (w[3] & 0x3FF, (w[3] >> 16) & 0x1FF)
            clut = w[2] >> 16
            mod = [(w[0] & 0xFF) >> 3, ((w[0] >> 8) & 0xFF) >> 3, ((w[0] >> 16) & 0xFF) >> 3]
            self.tex_rect(x, y, ww, hh, w[2] & 0xFF, (w[2] >> 8) & 0xFF, (clut & 0x3F) * 16, (clut >> 6) & 0x1FF,
                          mod, (w[0] >> 24) & 1, semi)
        elif op == 0xA0:
            ww, hh = (w[2] & 0x3FF) or 1024, ((w[2] >> 16) & 0x1FF) or 512
            self.upload = (w[1] & 0x3FF, (w[1] >> 16) & 0x1FF, ww, hh, 0)

    def gp1(self, w):
        cmd = (w >> 24) & 0x3F
        if cmd == 0x05:
            self.disp_x, self.disp_y = w & 0x3FF, (w >> 10) & 0x1FF
        elif cmd == 0x06:
            self.hr = [w & 0xFFF, (w >> 12) & 0xFFF]
        elif cmd == 0x07:
            self.vr = [w & 0x3FF, (w >> 10) & 0x3FF]
        elif cmd == 0x08:
            self.hres1, self.vres, self.pal, self.depth24 = w & 3, (w >> 2) & 1, (w >> 3) & 1, (w >> 4) & 1

    # ---- display ----
    def display(self):
        clocks = [10, 8, 5, 4][self.hres1]
        width = min(640, (((self.hr[1] - self.hr[0]) // clocks) + 2) & ~3) if self.hr[0] < self.hr[1] else \
            [256, 320, 512, 640][self.hres1]
        top, end, frame = (20, 308, 288) if self.pal else (16, 256, 240)
        y1, y2 = self.vr
        c1, c2 = min(max(y1, top), end), min(max(y2, top), end)
        lines = c2 - c1 if c1 < c2 else 0
        out = []
        if not self.depth24:
            for y in range(lines):
                row = self.vram[((self.disp_y + y) & 511) * 1024:][:1024]
                out.append([self.rgb15(row[(self.disp_x + x) & 1023]) for x in range(width)])
            return width, out
        frame_top, skip = c1 - top, (top - y1 if y1 < top else 0)
        out = [[(0, 0, 0)] * width for _ in range(frame)]
        for y in range(min(lines, frame - frame_top)):
            line = ((self.disp_y + skip + y) & 511) * 1024
            data = b"".join(struct.pack("<H", p) for p in self.vram[line:line + 1024])
            for x in range(width):
                B = 2 * self.disp_x + 3 * x
                out[frame_top + y][x] = tuple(data[B:B + 3]) if B + 2 <= 2047 else (0, 0, 0)
        return width, out

    @staticmethod
    def rgb15(p):
        return tuple(((p >> sh & 31) << 3) | ((p >> sh & 31) >> 2) for sh in (0, 5, 10))


def write_png(path, width, rows):
    raw = b"".join(b"\x00" + bytes(v for px in row for v in px) for row in rows)
    chunk = lambda kind, data: struct.pack(">I", len(data)) + kind + data + struct.pack(
        ">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, len(rows), 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    gpu = Gpu()
    for line in open(sys.argv[1]):
        line = line.split("#")[0].strip()
        if not line:
            continue
        if line.lower().startswith("gp1:"):
            gpu.gp1(int(line[4:], 16))
        else:
            gpu.gp0(int(line, 16))
    width, rows = gpu.display()
    write_png(sys.argv[2], width, rows)
    if len(sys.argv) > 3:
        write_png(sys.argv[3], 1024, [[gpu.rgb15(p) for p in gpu.vram[y * 1024:(y + 1) * 1024]] for y in range(512)])


if __name__ == "__main__":
    main()
