#!/usr/bin/python3
"""Writes the bundled sample crystals (resources/samples/*.qvdf, *.qvd5) and the
seed inputs of the crystal-file fuzz targets (fuzz/corpus/<target>/seed_*).

Every byte is laid out here with struct, following the native crystal data
file layout (header, tagged chunks, file map, optional "CRCK" trailer) and the
legacy record layout, so the files are fixtures that do not depend on our own
C++ code. Structures are real: cells and sites as published (sources below);
the atom positions in the cell are expanded with the general positions of
gemmi's space-group tables, and each structure is checked for its Wyckoff
multiplicities and a characteristic bond length before anything is written.

Run with Debian's python3-gemmi:  /usr/bin/python3 scripts/gen_samples.py
Rerunning it reproduces the committed files byte for byte.

Sources
- Rock salt, NaCl: a = 5.6402 A. Swanson, H. E. & Fuyat, R. K. (1953). NBS
  Circular 539, Vol. II, p. 41 (halite). Na 4a (0,0,0), Cl 4b (1/2,1/2,1/2).
- Silicon: a = 5.431020511 A, the CODATA 2018 recommended lattice parameter of
  silicon (Tiesinga et al., Rev. Mod. Phys. 93, 025010, 2021). Si 8a of
  Fd-3m, origin choice 2: (1/8,1/8,1/8).
- Corundum, Al2O3: a = 4.7602, c = 12.9933 A; Al 12c z = 0.35216,
  O 18e x = 0.30624. Lewis, J., Schwarzenbach, D. & Flack, H. D. (1982).
  Acta Cryst. A38, 733-739. Hexagonal axes, obverse setting.
- Rutile, TiO2: a = 4.5937, c = 2.9587 A; Ti 2a, O 4f x = 0.30478.
  Howard, C. J., Sabine, T. M. & Dickson, F. (1991). Acta Cryst. B47, 462-468.
- Alpha-quartz, SiO2: a = 4.916, c = 5.4054 A; Si (0.4697, 0, 0),
  O (0.4135, 0.2669, 0.1191) and anisotropic U. Levien, L., Prewitt, C. T. &
  Weidner, D. J. (1980). Am. Mineral. 65, 920-930 (AMCSD 0000789). The paper's
  P 32 2 1 operators (y,x,2/3-z ...) place the origin 1/3 c above that of
  International Tables, so z is shifted by -1/3 here: Si then sits on 3a
  (x,0,2/3) of the standard setting.
- Calcium Tschermak pyroxene, CaAl(AlSi)O6, C 1 2/c 1, anisotropic U,
  with Si and Al sharing the T site: Okamura, F. P., Ghose, S. & Ohashi, H.
  (1974). Am. Mineral. 59, 549-557 (AMCSD 0000406).
- Kyanite, Al2SiO5, P -1, anisotropic U: Yang, H., Downs, R. T., Finger,
  L. W., Hazen, R. M. & Prewitt, C. T. (1997). Am. Mineral. 82, 467-474
  (AMCSD 0001892), sample at 0.0 GPa in air.
"""
import math
import os
import struct
import sys

import gemmi

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# ---------------------------------------------------------------- helpers

def crc32_bzip2(data):
    """CRC-32 with polynomial 0x04C11DB7, MSB first, init 0xFFFFFFFF, final xor."""
    table = []
    for i in range(256):
        c = i << 24
        for _ in range(8):
            c = ((c << 1) ^ 0x04C11DB7) if c & 0x80000000 else (c << 1)
            c &= 0xFFFFFFFF
        table.append(c)
    crc = 0xFFFFFFFF
    for b in data:
        crc = ((crc << 8) & 0xFFFFFFFF) ^ table[(crc >> 24) ^ b]
    return crc ^ 0xFFFFFFFF


assert crc32_bzip2(b"123456789") == 0xFC891918


def atom_code(symbol):
    """The 16-bit atom type: first letter upper case in the high byte, second
    letter lower case in the low byte (0 for one-letter symbols)."""
    hi = ord(symbol[0].upper())
    lo = ord(symbol[1].lower()) if len(symbol) > 1 else 0
    return (hi << 8) | lo


TERMS = {(1, 0, 0): 0, (-1, 0, 0): 1, (0, 1, 0): 2, (0, -1, 0): 3,
         (0, 0, 1): 4, (0, 0, -1): 5, (1, -1, 0): 6, (-1, 1, 0): 7}
# translations in 24ths: none, 1/6, 1/4, 1/3, 1/2, 2/3, 3/4, 5/6
TRANSLATIONS = {0: 0, 4: 1, 6: 2, 8: 3, 12: 4, 16: 5, 18: 6, 20: 7}
TERM_TEXT = ["+x", "-x", "+y", "-y", "+z", "-z", "+x-y", "-x+y"]
TRANSLATION_TEXT = ["   ", "1/6", "1/4", "1/3", "1/2", "2/3", "3/4", "5/6"]


def op_code(op):
    """SymOpCode: one byte per output row (x in bits 16-23), term index in the
    low nibble, translation index in the high nibble."""
    code = 0
    for row in range(3):
        term = TERMS[tuple(v // gemmi.Op.DEN for v in op.rot[row])]
        tran = TRANSLATIONS[op.tran[row] % gemmi.Op.DEN]
        code |= (tran << 4 | term) << (8 * (2 - row))
    return code


def op_text(code):
    """The fixed-column operator text "%3s%-4s  %3s%-4s  %3s%-4s"."""
    fields = []
    for row in range(3):
        byte = (code >> (8 * (2 - row))) & 0xFF
        fields.append("%3s%-4s" % (TRANSLATION_TEXT[byte >> 4], TERM_TEXT[byte & 15]))
    return "  ".join(fields)


assert op_text(0x000204) == "   +x       +y       +z  "
assert op_text(0x014205) == "   -x    1/2+y       -z  "


def metric(cell):
    a, b, c, al, be, ga = cell
    ca, cb, cg = (math.cos(math.radians(v)) for v in (al, be, ga))
    return [[a * a, a * b * cg, a * c * cb],
            [a * b * cg, b * b, b * c * ca],
            [a * c * cb, b * c * ca, c * c]]


def det3(m):
    return (m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1])
            - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0])
            + m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]))


def mat_vec(m, v):
    return [sum(m[i][k] * v[k] for k in range(3)) for i in range(3)]


def inverse3(m):
    d = det3(m)
    return [[(m[(j + 1) % 3][(i + 1) % 3] * m[(j + 2) % 3][(i + 2) % 3]
              - m[(j + 1) % 3][(i + 2) % 3] * m[(j + 2) % 3][(i + 1) % 3]) / d
             for j in range(3)] for i in range(3)]


def orientation(view, g):
    """U for a view direction: the view frame's z points at the viewer."""
    w = [-v for v in view]
    w = [v / math.sqrt(sum(w[i] * mat_vec(g, w)[i] for i in range(3))) for v in w]
    gw = mat_vec(g, w)
    t = [0.0, gw[2], -gw[1]] if abs(gw[0]) <= 1e-5 else [-gw[1], gw[0], 0.0]
    t = [v / math.sqrt(sum(t[i] * mat_vec(g, t)[i] for i in range(3))) for v in t]
    gt = mat_vec(g, t)
    cross = [gw[1] * gt[2] - gw[2] * gt[1], gw[2] * gt[0] - gw[0] * gt[2], gw[0] * gt[1] - gw[1] * gt[0]]
    s = [-v / math.sqrt(det3(g)) for v in cross]
    b = [[s[i], t[i], w[i]] for i in range(3)]
    # rounding noise and negative zeros would only obscure the stored bytes
    return [[0.0 if abs(x) < 1e-9 else x for x in row] for row in inverse3(b)]


def wrap(v):
    v = v - math.floor(v)
    return 0.0 if v > 1 - 1e-9 else v


def expand(sg, xyz):
    """Distinct images of a site in the unit cell, in the order of the group's
    operations (centring inside each coset)."""
    out = []
    for op in sg.operations():
        p = [wrap(v) for v in op.apply_to_xyz(list(xyz))]
        if not any(all(abs((p[i] - q[i] + 0.5) % 1.0 - 0.5) < 1e-5 for i in range(3)) for q in out):
            out.append(p)
    return out


def shortest(g, p, q):
    best = 1e9
    for dx in (-1, 0, 1):
        for dy in (-1, 0, 1):
            for dz in (-1, 0, 1):
                d = [q[0] - p[0] + dx, q[1] - p[1] + dy, q[2] - p[2] + dz]
                best = min(best, math.sqrt(sum(d[i] * mat_vec(g, d)[i] for i in range(3))))
    return best


# ---------------------------------------------------------------- the structures

class Site:
    def __init__(self, label, species, xyz, mult, u=None):
        self.label, self.species, self.xyz, self.mult, self.u = label, species, xyz, mult, u


class Sample:
    def __init__(self, **kw):
        self.__dict__.update(kw)


SAMPLES = [
    Sample(name="NaCl", file="NaCl.qvd5", magic=b"QVD5", level=8, version=b"5.1.2",
           layout="old", trailer=True, cell=(5.6402, 5.6402, 5.6402, 90, 90, 90),
           symbol="F m -3 m", gemmi="F m -3 m", view=(0, 0, 1),
           note="Halite, NaCl. Swanson & Fuyat (1953), NBS Circular 539 II, 41.",
           sites=[Site("Na1", [("Na", 1.0)], (0, 0, 0), 4),
                  Site("Cl1", [("Cl", 1.0)], (0.5, 0.5, 0.5), 4)],
           bond=("Na1", "Cl1", 2.815, 2.825)),
    Sample(name="Silicon", file="Silicon.qvdf", magic=b"QVDF", level=8, version=b"6.2.1",
           layout="old", trailer=False, cell=(5.431020511,) * 3 + (90, 90, 90),
           symbol="F d -3 m [2]", gemmi="F d -3 m:2", view=(1, 1, 0), note=None,
           sites=[Site("Si1", [("Si", 1.0)], (0.125, 0.125, 0.125), 8)],
           bond=("Si1", "Si1", 2.350, 2.353)),
    Sample(name="Corundum", file="Corundum.qvdf", magic=b"QVDF", level=9, version=b"7.0.3",
           layout="v7", trailer=True, cell=(4.7602, 4.7602, 12.9933, 90, 90, 120),
           symbol="R -3 c", gemmi="R -3 c:H", view=(0, 0, 1),
           note="Corundum, Al2O3. Lewis, Schwarzenbach & Flack (1982), Acta Cryst. A38, 733.",
           sites=[Site("Al1", [("Al", 1.0)], (0, 0, 0.35216), 12),
                  Site("O1", [("O", 1.0)], (0.30624, 0, 0.25), 18)],
           bond=("Al1", "O1", 1.84, 1.87)),
    Sample(name="Rutile", file="Rutile.qvdf", magic=b"QVDF", level=9, version=b"7.0.3",
           layout="v7", trailer=True, cell=(4.5937, 4.5937, 2.9587, 90, 90, 90),
           symbol="P 42/m n m", gemmi="P 42/m n m", view=(0, 0, 1), note=None,
           sites=[Site("Ti1", [("Ti", 1.0)], (0, 0, 0), 2),
                  Site("O1", [("O", 1.0)], (0.30478, 0.30478, 0), 4)],
           bond=("Ti1", "O1", 1.94, 1.96)),
    Sample(name="Quartz", file="Quartz.qvdf", magic=b"QVDF", level=9, version=b"7.0.3",
           layout="v7", trailer=True, cell=(4.916, 4.916, 5.4054, 90, 90, 120),
           symbol="P 32 2 1", gemmi="P 32 2 1", view=(0, 0, 1),
           note="Alpha-quartz, SiO2. Levien, Prewitt & Weidner (1980), Am. Mineral. 65, 920.",
           sites=[Site("Si1", [("Si", 1.0)], (0.4697, 0, 0.0 - 1 / 3), 3,
                       u=(0.00854, 0.00716, 0.00725, 0.00358, -0.00001, -0.00002)),
                  Site("O1", [("O", 1.0)], (0.4135, 0.2669, 0.1191 - 1 / 3), 6,
                       u=(0.01745, 0.01322, 0.01229, 0.00973, -0.00291, -0.00408))],
           bond=("Si1", "O1", 1.60, 1.62)),
    Sample(name="CaTschermak", file="CaTschermak.qvdf", magic=b"QVDF", level=9, version=b"7.0.3",
           layout="v7", trailer=True, cell=(9.609, 8.652, 5.274, 90, 106.06, 90),
           symbol="C 1 2/c 1", gemmi="C 1 2/c 1", view=(0, 1, 0),
           note="Calcium Tschermak pyroxene. Okamura, Ghose & Ohashi (1974), Am. Mineral. 59, 549.",
           sites=[Site("T", [("Si", 0.5), ("Al", 0.5)], (0.28802, 0.09693, 0.21337), 8,
                       u=(0.00570, 0.00561, 0.00848, -0.00016, 0.00154, -0.00044)),
                  Site("M1", [("Al", 1.0)], (0, 0.90934, 0.25), 4,
                       u=(0.00674, 0.00637, 0.00916, 0, 0.00052, 0)),
                  Site("M2", [("Ca", 1.0)], (0, 0.31117, 0.25), 4,
                       u=(0.00985, 0.00683, 0.01020, 0, 0.00119, 0)),
                  Site("O1", [("O", 1.0)], (0.10519, 0.08210, 0.12264), 8,
                       u=(0.01045, 0.00982, 0.01090, 0.00263, 0.00289, 0.00093)),
                  Site("O2", [("O", 1.0)], (0.36571, 0.26707, 0.30988), 8,
                       u=(0.01175, 0.00842, 0.01451, -0.00081, 0.00330, -0.00020)),
                  Site("O3", [("O", 1.0)], (0.35524, 0.01881, 0.97977), 8,
                       u=(0.00786, 0.01145, 0.01232, 0.00020, 0.00218, 0.00009))],
           bond=("T", "O2", 1.64, 1.72)),
    Sample(name="Kyanite", file="Kyanite.qvdf", magic=b"QVDF", level=9, version=b"7.0.3",
           layout="v7", trailer=True, cell=(7.1200, 7.8479, 5.5738, 89.974, 101.117, 106.000),
           symbol="P -1", gemmi="P -1", view=(0, 0, 1),
           note="Kyanite, Al2SiO5. Yang, Downs, Finger, Hazen & Prewitt (1997), Am. Mineral. 82, 467.",
           sites=[Site(l, [(l.rstrip("0123456789"), 1.0)], xyz, 2, u=u) for l, xyz, u in [
               ("Al1", (0.32533, 0.70412, 0.45812), (0.00326, 0.00408, 0.00308, 0.00097, 0.00074, 0.00079)),
               ("Al2", (0.29740, 0.69882, 0.95040), (0.00385, 0.00285, 0.00317, 0.00097, 0.00091, 0.00000)),
               ("Al3", (0.09980, 0.38615, 0.64043), (0.00358, 0.00230, 0.00408, 0.00084, 0.00095, 0.00067)),
               ("Al4", (0.11205, 0.91750, 0.16469), (0.00383, 0.00273, 0.00417, 0.00138, 0.00104, 0.00058)),
               ("Si1", (0.29625, 0.06488, 0.70657), (0.00260, 0.00233, 0.00331, 0.00072, 0.00091, 0.00002)),
               ("Si2", (0.29102, 0.33168, 0.18937), (0.00278, 0.00241, 0.00296, 0.00082, 0.00050, 0.00010)),
               ("O1", (0.10933, 0.14685, 0.12866), (0.00517, 0.00345, 0.00571, 0.00100, 0.00052, -0.00021)),
               ("O2", (0.12287, 0.68535, 0.18113), (0.00405, 0.00276, 0.00452, 0.00102, 0.00117, 0.00044)),
               ("O3", (0.27507, 0.45443, 0.95474), (0.00512, 0.00371, 0.00455, 0.00130, 0.00058, 0.00040)),
               ("O4", (0.28353, 0.93570, 0.93567), (0.00490, 0.00351, 0.00480, 0.00169, 0.00184, 0.00069)),
               ("O5", (0.10836, 0.15210, 0.66671), (0.00369, 0.00420, 0.00518, 0.00133, 0.00161, 0.00067)),
               ("O6", (0.12192, 0.63063, 0.63939), (0.00401, 0.00385, 0.00370, 0.00138, 0.00087, 0.00004)),
               ("O7", (0.28226, 0.44512, 0.42868), (0.00499, 0.00422, 0.00438, 0.00161, 0.00174, -0.00044)),
               ("O8", (0.29156, 0.94684, 0.46574), (0.00533, 0.00402, 0.00435, 0.00197, 0.00091, -0.00021)),
               ("O9", (0.50074, 0.27519, 0.24405), (0.00403, 0.00552, 0.00424, 0.00200, 0.00115, 0.00031)),
               ("O10", (0.50154, 0.23099, 0.75595), (0.00378, 0.00474, 0.00394, 0.00200, 0.00095, 0.00029))]],
           bond=("Si1", "O5", 1.58, 1.66)),
]


def prepare(s):
    """Expands the sites and checks multiplicities, bond length and ADPs."""
    sg = gemmi.find_spacegroup_by_name(s.gemmi)
    assert sg is not None, s.gemmi
    s.sg = sg
    s.g = metric(s.cell)
    s.positions = []
    for site in s.sites:
        site.xyz = tuple(wrap(v) for v in site.xyz)
        site.images = expand(sg, site.xyz)
        assert len(site.images) == site.mult, (s.name, site.label, len(site.images))
        s.positions.extend(site.images)
        if site.u:
            u11, u22, u33, u12, u13, u23 = site.u
            minors = (u11, u11 * u22 - u12 * u12,
                      det3([[u11, u12, u13], [u12, u22, u23], [u13, u23, u33]]))
            assert all(m > 0 for m in minors), (s.name, site.label)
    # A characteristic bond (cation-anion, or Si-Si in silicon) must come out
    # with its known length: a wrong origin or setting breaks it at once.
    a, b, lo, hi = s.bond
    sa = next(x for x in s.sites if x.label == a)
    sb = next(x for x in s.sites if x.label == b)
    d = min(shortest(s.g, p, q) for p in sa.images[:1] for q in sb.images
            if sa is not sb or q != p)
    assert lo <= d <= hi, (s.name, d, lo, hi)
    s.codes = [op_code(op) for op in sg.operations().sym_ops]


# ---------------------------------------------------------------- native layout

class Writer:
    def __init__(self, big):
        self.e = ">" if big else "<"
        self.b = bytearray()

    def raw(self, data):
        self.b += data

    def u8(self, v):
        self.b += struct.pack("B", v)

    def u16(self, v):
        self.b += struct.pack(self.e + "H", v)

    def u32(self, v):
        self.b += struct.pack(self.e + "I", v & 0xFFFFFFFF)

    def s16(self, v):
        self.b += struct.pack(self.e + "h", v)

    def f32(self, *vs):
        for v in vs:
            self.b += struct.pack(self.e + "f", v)

    def fixed(self, text, width):
        data = text.encode("ascii")
        assert len(data) <= width
        self.b += data + b"\0" * (width - len(data))


def native_file(s):
    w = Writer(big=s.level < 9)
    w.raw(s.magic)
    w.raw(b"Quorvandelix")
    w.raw(b"W")
    w.u8(s.level)
    w.raw(s.version + b"\0" * (10 - len(s.version)))
    w.u32(0)                                   # the file-map offset, patched below
    offsets = []

    def chunk(tag):
        offsets.append(len(w.b))
        w.raw(tag)

    chunk(b"CELL")                             # before SYMM: an R symbol needs the cell
    w.f32(*s.cell)
    chunk(b"VIEW")
    w.f32(*s.view)
    u = orientation(s.view, s.g)
    for row in u:
        w.f32(*row)
    if s.note:                                 # a chunk the reader has no handler for
        chunk(b"NOTE")
        text = s.note.encode("ascii")
        w.u32(len(text))
        w.raw(text)
    chunk(b"SYMM")
    w.fixed(s.symbol, 21)
    w.u8(0)
    w.f32(0, 0, 0)
    w.u16(len(s.codes))
    for c in s.codes:
        w.u32(c)
    if s.layout == "old":
        chunk(b"AUNI")
        w.u16(len(s.sites))
        for site in s.sites:
            w.u8(len(site.species))
            for el, occ in site.species:
                w.u16(atom_code(el))
                w.f32(occ)
            w.u8(0)
            w.fixed(site.label, 6)
            w.raw(b"\0\0\0")
            w.f32(*site.xyz)
            w.u16(0)
            w.u16(0)
            w.u16(site.mult)
            w.u8(0)
        chunk(b"ATOM")
        w.u16(0)
        for site in s.sites:
            w.u16(site.mult)
        n = 0
        for site in s.sites:
            for p in site.images:
                w.u16(n)
                w.raw(b"\0\0")
                w.f32(*p)
                w.u8(0)                        # k
                w.u8(0)
                n += 1
    else:
        chunk(b"AUN7")
        w.u32(len(s.sites))
        for site in s.sites:
            w.u8(len(site.species))
            for el, occ in site.species:
                w.u16(atom_code(el))
                w.f32(occ)
            w.u32(0)
            label = site.label.encode("ascii")
            w.u8(len(label))
            w.raw(label)
            w.u32(0)
            w.raw(b"\0\0")
            w.f32(*site.xyz)
            w.u32(0)
            w.u32(0)
            w.u32(site.mult)
            w.u8(0)
        chunk(b"ATO7")
        w.u32(len(s.positions))                # records
        w.u32(len(s.positions))                # positions
        w.u32(0)
        w.u32(0)
        w.u32(0)
        n = 0
        for index, site in enumerate(s.sites):
            for p in site.images:
                w.u32(n)
                w.u32(index)
                w.u32(0)
                w.u8(0)
                w.f32(*p)
                w.u32(0)                       # k
                n += 1
        if any(site.u for site in s.sites):
            chunk(b"AUEL")
            w.u32(len(s.sites))
            for site in s.sites:
                w.u16(0)
                if site.u:
                    u11, u22, u33, u12, u13, u23 = site.u
                    w.u16(2)
                    w.f32(8 * math.pi ** 2 * (u11 + u22 + u33) / 3)
                    # the stored order of the components: 11, 22, 33, 23, 13, 12
                    w.f32(u11, u22, u33, u23, u13, u12)
                else:
                    w.u16(0)
                    w.f32(0, 0, 0, 0, 0, 0, 0)
    chunk(b"FMAP")
    fmap = offsets[-1]
    w.u16(len(offsets))
    for o in offsets:
        w.u32(o)
    w.b[28:32] = struct.pack(w.e + "I", fmap)
    if s.trailer:
        crc = crc32_bzip2(bytes(w.b))
        w.raw(b"CRCK")
        w.u32(crc)
    return bytes(w.b)


# ---------------------------------------------------------------- legacy layout

def legacy_file(s, poly=False):
    w = Writer(big=True)
    w.u32(72)
    w.raw(b"QVDF")
    w.raw(b"\0" * 3)
    w.raw(b"QUORVANDELIX")
    w.raw(b"\0" * 53)
    w.u32(10)
    w.raw(b"4.0.2" + b"\0" * 5)

    def record(tag, payload):
        w.u32(4 + len(payload))
        w.raw(tag)
        w.raw(payload)

    p = Writer(big=True)
    p.f32(*s.cell)
    record(b"CELL", p.b)
    p = Writer(big=True)
    p.f32(*s.view)
    u = orientation(s.view, s.g)
    for col in range(3):
        p.f32(*(u[row][col] for row in range(3)))
    record(b"VIEW", p.b)
    p = Writer(big=True)
    text = (s.note or s.name).encode("ascii")
    p.u32(len(text))
    p.raw(text)
    record(b"NOTE", p.b)
    p = Writer(big=True)
    p.fixed(s.symbol, 20)
    p.u8(0)
    p.f32(0, 0, 0)
    p.u16(len(s.codes))
    for c in s.codes:
        p.fixed(op_text(c), 25)
    record(b"SYMM", p.b)
    p = Writer(big=True)
    p.u16(len(s.sites))
    for site in s.sites:
        assert len(site.species) == 1
        p.u16(atom_code(site.species[0][0]))
        p.u8(0)
        p.fixed(site.label, 6)
        p.u16(0)
        p.raw(b"\0\0\0")
        p.f32(*site.xyz)
        p.u16(0)
        p.u16(0)
        p.s16(site.mult)
        p.u8(0)
    record(b"AUCR", p.b)
    p = Writer(big=True)
    p.u16(0)
    for site in s.sites:
        p.u16(site.mult)
    n = 0
    for site in s.sites:
        for q in site.images:
            p.u32(n)
            p.u16(0)
            p.raw(b"\0\0")
            p.fixed(site.label, 6)
            p.u8(1)                            # k
            p.u16(0)
            p.u16(0)
            p.f32(*q)
            n += 1
    record(b"ATOM", p.b)
    if poly:
        p = Writer(big=True)
        p.u16(1)
        p.u32(6 + 4)                           # one polyhedron of a single square face
        p.raw(bytes([0, 1, 0, 0, 0, 0]))
        p.raw(bytes([0, 1, 2, 3]))
        record(b"POLY", p.b)
    return bytes(w.b)


def main():
    samples_dir = os.path.join(ROOT, "resources", "samples")
    native_seeds = os.path.join(ROOT, "fuzz", "corpus", "native_crystal")
    legacy_seeds = os.path.join(ROOT, "fuzz", "corpus", "legacy_crystal")
    for d in (samples_dir, native_seeds, legacy_seeds):
        os.makedirs(d, exist_ok=True)
    for s in SAMPLES:
        prepare(s)
        data = native_file(s)
        for path in (os.path.join(samples_dir, s.file),
                     os.path.join(native_seeds, "seed_" + s.file)):
            with open(path, "wb") as f:
                f.write(data)
        if all(len(site.species) == 1 for site in s.sites) and s.name in ("NaCl", "Rutile", "Corundum"):
            with open(os.path.join(legacy_seeds, "seed_" + s.name + ".qvdf"), "wb") as f:
                f.write(legacy_file(s, poly=(s.name == "Rutile")))
        print("%-12s %-14s %3d sites %4d positions %6d bytes" %
              (s.name, s.gemmi, len(s.sites), len(s.positions), len(data)))


if __name__ == "__main__":
    sys.exit(main())
