#!/usr/bin/python3
"""Writes the seed sessions of the session-file fuzz target into
fuzz/corpus/session/. Every byte is laid out here by hand from the format
(big-endian chunks, sections closed by their end tags), independently of the
program's own writer; gemmi supplies the space-group operators.

Run from anywhere: /usr/bin/python3 scripts/gen_session_samples.py
"""
import math
import os
import struct

import gemmi

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fuzz", "corpus", "session")

TERMS = {(1, 0, 0): 0, (-1, 0, 0): 1, (0, 1, 0): 2, (0, -1, 0): 3,
         (0, 0, 1): 4, (0, 0, -1): 5, (1, -1, 0): 6, (-1, 1, 0): 7}
TRANSLATIONS = {0: 0, 4: 1, 6: 2, 8: 3, 12: 4, 16: 5, 18: 6, 20: 7}  # in 24ths


def u8(v): return struct.pack(">B", v)
def u16(v): return struct.pack(">H", v & 0xFFFF)
def s16(v): return struct.pack(">h", v)
def u32(v): return struct.pack(">I", v & 0xFFFFFFFF)
def s32(v): return struct.pack(">i", v)
def f32(*vs): return b"".join(struct.pack(">f", v) for v in vs)
def boolean(v): return b"\xff" if v else b"\x00"
def wide(text): return b"".join(u16(ord(c)) for c in text)


def chunk(tag, payload):
    return tag.encode("ascii") + u32(len(payload)) + payload


def section(tag, *parts):
    body = b"".join(parts)
    return tag.encode("ascii") + u32(len(body) + 4) + body + ("_" + tag[:3]).encode("ascii")


def color16(argb):
    return f32(((argb >> 16) & 255) / 255.0, ((argb >> 8) & 255) / 255.0, (argb & 255) / 255.0, (argb >> 24) / 255.0)


def color6(argb):
    return u16(((argb >> 16) & 255) * 256) + u16(((argb >> 8) & 255) * 256) + u16((argb & 255) * 256)


def header(version="1.0.0", platform=b"W", level=1):
    sig = b"Zephyrolancia for Windows Session File\x00"
    prog = version.encode("ascii").ljust(10, b"\x00")[:10] + platform
    return chunk("VeVO", sig) + chunk("PROG", prog) + chunk("FILE", u16(level))


def session(title, *chunks):
    return header() + chunk("TITL", wide(title)) + b"".join(chunks) + b"STOP"


def op_code(op):
    code = 0
    for row in range(3):
        coeffs = tuple(v // gemmi.Op.DEN for v in op.rot[row])
        term = TERMS[coeffs]
        trans = TRANSLATIONS[op.tran[row] % gemmi.Op.DEN]
        code = (code << 8) | (trans << 4) | term
    return code


def crystal_section(symbol, cell, sites, positions, reflexions, statuses=True, adps=None):
    group = gemmi.find_spacegroup_by_name(symbol)
    ops = [op_code(o) for o in group.operations().sym_ops]
    a, b, c, al, be, ga = cell
    uc = gemmi.UnitCell(*cell)
    rc = uc.reciprocal()
    parts = [
        chunk("LTYP", u8(ord(group.hm[0]))),
        chunk("SPGR", group.hm.encode("ascii")[:20] + b"\x00"),
        chunk("#ORG", u8(0)),
        chunk("OSHF", f32(0, 0, 0)),
        chunk("ASYM", boolean(group.is_centrosymmetric())),
        chunk("SYMM", u16(len(ops)) + b"".join(u32(x) for x in ops)),
        chunk("DCEL", f32(*cell)),
        chunk("RCEL", f32(rc.a, rc.b, rc.c, rc.alpha, rc.beta, rc.gamma)),
        chunk("DVOL", f32(uc.volume)),
        chunk("DENS", f32(2165.0)),
        chunk("ADP?", boolean(adps is not None)),
    ]
    auni = s32(len(sites))
    first = 0
    for species, label, xyz, count in sites:
        auni += u16(len(species)) + b"".join(u16(code) + f32(occ) for code, occ in species)
        auni += u8(len(label) + 1) + label.encode("ascii") + b"\x00"
        auni += f32(*xyz) + s32(first) + s32(0) + s32(count) + boolean(True)
        first += count
    parts.append(chunk("AUNI", auni))
    if adps is not None:
        body = s32(len(adps))
        for kind, B, tensor in adps:
            body += u16(kind) + f32(B) + (f32(*tensor) if kind in (2, 3) else b"")
        parts.append(chunk("ADPs", body))
    parts.append(chunk("ATOM", s32(len(positions)) + b"".join(f32(*p) for p in positions)))
    refs = s32(len(reflexions))
    imax, strongest = 0.0, 0
    for i, (h, k, l, inty, status) in enumerate(reflexions):
        dstar = math.sqrt(uc.calculate_1_d2([h, k, l]))
        refs += s16(h) + s16(k) + s16(l) + f32(dstar, inty, math.sqrt(inty), 0.0, 0.1 * h, 0.1 * k, 0.1 * l)
        refs += boolean(i == 1)
        if status == 2 and inty > imax:
            imax, strongest = inty, i
    parts.append(chunk("REFS", refs))
    if statuses:
        parts.append(chunk("REFT", s32(len(reflexions)) + b"".join(u8(r[4]) for r in reflexions)))
    identity = f32(1, 0, 0, 0, 1, 0, 0, 0, 1)
    parts += [
        chunk("IMAX", u32(strongest) + f32(imax)),
        chunk("VIEW", f32(0, 0, 1)),
        chunk("LVL#", u16(1)),
        chunk("DMTR", f32(a * a, 0, 0, 0, b * b, 0, 0, 0, c * c)),
        chunk("RMTR", identity),
        chunk("DOMX", identity),
        chunk("ROMX", identity),
        chunk("XROT", f32(0, 0, 0)),
        chunk("VECS", u32(1) + s32(1) + s32(2)),
        chunk("ANGS", u32(1) + s32(1) + s32(2) + s32(-1)),
    ]
    return section("XTL_", *parts)


def nacl_crystal(statuses=True):
    a = 5.64
    na = [(0, 0, 0), (0, 0.5, 0.5), (0.5, 0, 0.5), (0.5, 0.5, 0)]
    cl = [(0.5, 0.5, 0.5), (0.5, 0, 0), (0, 0.5, 0), (0, 0, 0.5)]
    refs = [(0, 0, 0, 1000.0, 1), (1, 1, 1, 10.0, 2), (2, 0, 0, 400.0, 2), (1, 0, 0, 0.0, 3),
            (2, 2, 0, 250.0, 2), (1, 1, 0, 0.0, 3), (3, 1, 1, 5.0, 2), (2, 2, 2, 150.0, 2)]
    return crystal_section("F m -3 m", (a, a, a, 90, 90, 90),
                           [([(0x4E61, 1.0)], "Na1", na[0], 4), ([(0x436C, 1.0)], "Cl1", cl[0], 4)],
                           na + cl, refs, statuses=statuses,
                           adps=[(1, 1.2, None), (3, 0.8, (0.01, 0.01, 0.01, 0, 0, 0))])


def monoclinic_crystal():
    refs = [(0, 0, 0, 50.0, 1), (1, 0, 0, 12.0, 2), (0, 1, 0, 0.0, 4), (0, 2, 0, 8.0, 2),
            (-1, 1, 1, 3.0, 2), (1, 0, 1, 0.0, 4), (2, 1, -1, 1e-30, 5)]
    return crystal_section("P 1 21/c 1", (5.1, 6.2, 7.3, 90, 104.5, 90),
                           [([(0x4665, 0.75), (0x4D6E, 0.25)], "M 1", (0.1, 0.2, 0.3), 4)],
                           [(0.1, 0.2, 0.3), (-0.1, 0.7, 0.2), (-0.1, -0.2, -0.3), (0.1, 0.3, 0.8)], refs,
                           statuses=False)


def plot_section(legacy_abs=False):
    parts = [
        chunk("PLT#", u16(4)), chunk("RAD#", u16(2)), chunk("*HKL", boolean(True)),
    ]
    if legacy_abs:
        parts.append(chunk("*ABS", boolean(True)))
    else:
        parts += [chunk("*LAB", boolean(True)), chunk("*SAB", boolean(False)), chunk("*OAB", boolean(True))]
    parts += [
        chunk("COL#", u16(2)), chunk("PRO#", u16(3)), chunk("LABS", boolean(True)), chunk("*MIN", boolean(False)),
        chunk("LFON", wide("Courier New")), chunk("LSIZ", u16(10)), chunk("OUTL", boolean(False)),
        chunk("BCOL", color6(0xFF203040)), chunk("RCOL", color6(0xFF102030)), chunk("SCOL", color6(0xFFFFFF00)),
        chunk("LCOL", color6(0xFF0000FF)), chunk("OCOL", color6(0xFFFFFFFF)), chunk("RSIZ", f32(0.03)),
        chunk("CTEM", f32(0.5)), chunk("SCAL", f32(600)), chunk("OFFS", f32(12.5, 7.25)), chunk("ISAT", f32(80)),
        chunk("ANGL", f32(0.5)), chunk("WXRD", f32(0.7107)), chunk("WTEM", f32(0.0251)),
        chunk("WLAU", f32(0.4, 3.0)), chunk("LPOL", boolean(True)), chunk("DMIN", f32(0.7)),
        chunk("NMAX", boolean(True) + u32(15000)), chunk("THCK", f32(150)), chunk("LMIN", f32(0.02)),
        chunk("XSRT", u16(3)), chunk("GAMM", f32(1.8)),
    ]
    return section("PLT_", *parts)


def tool_sections():
    return (section("SXH_", chunk("*XHs", boolean(True)), chunk("Colr", color16(0xFF4080C0))) +
            section("SGR_", chunk("*Grd", boolean(True)), chunk("xCen", f32(10.5, -20.25)), chunk("LenX", f32(150)),
                    chunk("LenY", f32(120)), chunk("AngX", f32(330)), chunk("Beta", f32(75)),
                    chunk("DivX", u16(5)), chunk("DivY", u16(3)), chunk("Colr", color16(0x80336699))) +
            section("SPR_", chunk("*Pro", boolean(True)), chunk("Lock", boolean(True)), chunk("xCen", f32(-5, 6)),
                    chunk("LenL", f32(180)), chunk("LenR", f32(160)), chunk("AngL", f32(330)),
                    chunk("AngR", f32(60)), chunk("Colr", color16(0x99ABCDEF))) +
            section("SRU_", chunk("*Rul", boolean(True)), chunk("Lock", boolean(False)), chunk("xCen", f32(3, -4)),
                    chunk("RLen", f32(250)), chunk("Angl", f32(160)), chunk("NDiv", u16(10)),
                    chunk("Uni?", u8(3)), chunk("Dsp?", u8(1)), chunk("Colr", color16(0xCC010203))))


def png_bytes():
    # A 2 x 1 PNG: signature, IHDR, one IDAT, IEND (CRCs computed).
    import zlib

    def png_chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"\x00" + b"\xff\x00\x00\x00\xff\x00"
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", 2, 1, 8, 2, 0, 0, 0)) +
            png_chunk(b"IDAT", zlib.compress(raw)) + png_chunk(b"IEND", b""))


def picture_section(with_image=True):
    parts = [chunk("*Pic", boolean(True)), chunk("Invt", boolean(False)), chunk("AScl", boolean(False)),
             chunk("Scal", f32(1.5)), chunk("Offs", f32(4, -8)), chunk("Opcy", f32(0.6)), chunk("Rotn", f32(270))]
    if with_image:
        png = png_bytes()
        parts.append(chunk("PICT", b"PNGf" + u32(len(png)) + u32(2) + u32(1) + png))
    return section("PIC_", *parts)


def window_sections():
    win = section("WIN_", chunk("RECT", s16(40) + s16(30) + s16(640) + s16(830)), chunk("*TBr", boolean(True)),
                  chunk("WTl#", u16(4)))
    stg = section("STG_", chunk("VIS?", boolean(True)), chunk("Wdth", u16(280)), chunk("*NET", boolean(False)),
                  chunk("*Sth", boolean(True)), chunk("LSth", boolean(False)), chunk("*RLv", boolean(True)),
                  chunk("*RLt", boolean(True)), chunk("cXst", color6(0xFFFF0000)), chunk("cYst", color6(0xFF009900)),
                  chunk("cZst", color6(0xFF0000FF)))
    return win + stg


def pole_section():
    poles = [((0, 0, 1), False, True, True, True, 0xFF0000FF), ((1, -1, 0), True, True, False, True, 0xFF009900),
             ((1, 1, 1), False, False, True, False, 0xFFFF0000)]
    parts = [chunk("nPOL", u32(len(poles)))]
    for (h, k, l), vec, pol, trc, lbl, col in poles:
        parts += [chunk("hkl ", s32(h) + s32(k) + s32(l)), chunk("Vec?", boolean(vec)), chunk("*Pol", boolean(pol)),
                  chunk("*Trc", boolean(trc)), chunk("*Lbl", boolean(lbl)), chunk("pCol", color6(col))]
    return section("STD_", *parts)


def main():
    os.makedirs(OUT, exist_ok=True)
    samples = {
        # Every section, in the writer's order.
        "seed_complete.zpdf": session("Rock salt", window_sections(), plot_section(), tool_sections(),
                                      picture_section(), chunk("nPAT", u32(1)), nacl_crystal(), pole_section()),
        # Statuses left to the reader; the legacy single absence flag; no picture image.
        "seed_legacy.zpdf": session("Monoclinic", plot_section(legacy_abs=True), picture_section(False),
                                    chunk("nPAT", u32(1)), monoclinic_crystal()),
        "seed_title_only.zpdf": session("Empty"),
    }
    for name, data in samples.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
        print(name, len(data), "bytes")


if __name__ == "__main__":
    main()
