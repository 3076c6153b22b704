#!/usr/bin/python3
"""Writes tests/common/ZoneCellReference.h: the cells of zones of the reciprocal
lattice as an independent library (Debian's python3-gemmi) gives them, for the
zone-axis tests (tests/files/SampleZoneCells_test.cpp) and the grid fit's
closed loop (tests/tools/GridFit_test.cpp).

A zone's cell is a reduced basis of the two-dimensional lattice spanned by the
zone's seen reflexions: those (h k l) with hu + kv + lw = 0 and indices from -9
to 9 that gemmi does not find systematically absent and whose structure factor
(X-rays, gemmi's IT92 form factors) does not vanish. Every seen reflexion is an
integer combination of the two cell vectors. gemmi classifies and computes; the
lattice and its Gauss reduction are worked out here with integers.

The header holds
  - for a few zones of each crystal: d*1 <= d*2 (the lattice's successive
    minima, 1/Å), the angle between the two vectors taken at least 90 degrees,
    and the ratio d*2/d*1;
  - for every direction of the zone-axis list of some samples, in the list's
    order (U, V, W from 0 to 9, the sign variants [U V W], [-U -V W], [U -V W],
    [-U V W], common divisors skipped): the index of the seen lattice in the
    zone's plane of all integer (h k l), one character each ("0" no seen
    reflexion, "1" to "9" and then "a" for 10 and so on, "-" a single row).

The structures come from scripts/gen_samples.py (imported, so the published
data live in one place). Run with Debian's interpreter from anywhere:
    /usr/bin/python3 scripts/gen_zone_cells.py
Rerunning it reproduces the header byte for byte (with the same gemmi).
"""
import math
import os
import sys

import gemmi

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import gen_samples  # noqa: E402
import gen_sample_references  # noqa: E402

ROOT = os.path.dirname(HERE)
OUT = os.path.join(ROOT, "tests", "common", "ZoneCellReference.h")

RANGE = 9
# A reflexion is seen when |F|^2 exceeds a small fraction of the table's
# largest (the program takes 1.19e-7 of its strongest reflexion's intensity).
# Each lattice is made with 1e-9 and with 1e-6 and must come out the same, so
# that reflexions near that threshold (corundum has some) cannot decide it.
WEAK = (1e-9, 1e-6)

# The grid fit test's own primitive monoclinic crystal: one atom at the origin.
MONOCLINIC = ((4.1, 5.3, 6.7, 90, 103.5, 90), "P 1 2/m 1")

CELLS = [
    ("NaCl.qvd5", (0, 0, 1)),
    ("NaCl.qvd5", (1, 1, 1)),
    ("NaCl.qvd5", (1, 1, 3)),
    ("NaCl.qvd5", (1, 1, 0)),
    ("Silicon.qvdf", (1, 1, 0)),
    ("Silicon.qvdf", (0, 0, 1)),
    ("Corundum.qvdf", (0, 1, 1)),
    ("Corundum.qvdf", (1, 2, 0)),
    ("Corundum.qvdf", (1, -2, 0)),
    ("Corundum.qvdf", (1, 0, 0)),
    ("Corundum.qvdf", (2, -1, 3)),
    ("CaTschermak.qvdf", (1, 2, 0)),
    ("CaTschermak.qvdf", (0, 0, 1)),
    ("CaTschermak.qvdf", (1, 1, 1)),
    ("Monoclinic", (1, 2, 3)),
    ("Monoclinic", (1, -2, 3)),
]

INDEX_LISTS = ["Corundum.qvdf", "CaTschermak.qvdf", "Silicon.qvdf"]


class Crystal:
    """The cell, and the seen reflexions of the index table by either threshold."""

    def __init__(self, cell, seen):
        self.cell = cell
        self.seen = seen
        rc = cell.reciprocal()
        ca, cb, cg = (math.cos(math.radians(v)) for v in (rc.alpha, rc.beta, rc.gamma))
        self.gstar = [[rc.a * rc.a, rc.a * rc.b * cg, rc.a * rc.c * cb],
                      [rc.a * rc.b * cg, rc.b * rc.b, rc.b * rc.c * ca],
                      [rc.a * rc.c * cb, rc.b * rc.c * ca, rc.c * rc.c]]

    def dot(self, p, q):
        return sum(p[i] * self.gstar[i][j] * q[j] for i in range(3) for j in range(3))


def table():
    return [(h, k, l) for h in range(-RANGE, RANGE + 1) for k in range(-RANGE, RANGE + 1)
            for l in range(-RANGE, RANGE + 1) if (h, k, l) != (0, 0, 0)]


def seen_reflexions(cell, group, structure):
    ops = group.operations()
    calc = gemmi.StructureFactorCalculatorX(cell)
    allowed = [hkl for hkl in table() if not ops.is_systematically_absent(list(hkl))]
    f2 = {hkl: abs(calc.calculate_sf_from_small_structure(structure, list(hkl))) ** 2 for hkl in allowed}
    top = max(f2.values())
    return [[hkl for hkl in allowed if f2[hkl] > weak * top] for weak in WEAK]


def sample_crystal(file):
    sample = next(s for s in gen_samples.SAMPLES if s.file == file)
    gen_samples.prepare(sample)
    structure = gen_sample_references.small_structure(sample)
    return Crystal(structure.cell, seen_reflexions(structure.cell, gemmi.SpaceGroup(sample.gemmi), structure))


def monoclinic_crystal():
    lengths, symbol = MONOCLINIC
    structure = gemmi.SmallStructure()
    structure.cell = gemmi.UnitCell(*lengths)
    structure.spacegroup_hm = symbol
    structure.setup_cell_images()
    site = gemmi.SmallStructure.Site()
    site.label = "Fe1"
    site.type_symbol = "Fe"
    site.element = gemmi.Element("Fe")
    site.fract = gemmi.Fractional(0, 0, 0)
    site.occ = 1.0
    structure.add_site(site)
    return Crystal(structure.cell, seen_reflexions(structure.cell, gemmi.SpaceGroup(symbol), structure))


def cross(p, q):
    return (p[1] * q[2] - p[2] * q[1], p[2] * q[0] - p[0] * q[2], p[0] * q[1] - p[1] * q[0])


def lattice_basis(vectors):
    """An integer basis (Hermite normal form, rows) of the lattice the vectors span."""
    rows = []
    for v in vectors:
        x = list(v)
        for c in range(3):
            if x[c] == 0:
                continue
            r = next((i for i, row in enumerate(rows) if row[1] == c), None)
            if r is None:
                rows.append((x if x[c] > 0 else [-t for t in x], c))
                rows.sort(key=lambda row: row[1])
                break
            row = rows[r][0]
            while x[c] != 0:
                q = row[c] // x[c]
                row, x = x, [row[i] - q * x[i] for i in range(3)]
            rows[r] = (row if row[c] > 0 else [-t for t in row], c)
    return [tuple(row) for row, _ in rows]


def zone_basis(crystal, uvw):
    """The seen lattice of the zone, the same by either threshold."""
    bases = [lattice_basis([hkl for hkl in seen if hkl[0] * uvw[0] + hkl[1] * uvw[1] + hkl[2] * uvw[2] == 0])
             for seen in crystal.seen]
    assert all(b == bases[0] for b in bases), (uvw, bases)
    return bases[0]


def gauss_reduce(crystal, p, q):
    while True:
        if crystal.dot(p, p) > crystal.dot(q, q):
            p, q = q, p
        mu = crystal.dot(p, q) / crystal.dot(p, p)
        if abs(mu) <= 0.5:
            return p, q
        m = round(mu)
        q = tuple(q[i] - m * p[i] for i in range(3))


def cell_of(crystal, uvw):
    basis = zone_basis(crystal, uvw)
    assert len(basis) == 2, (uvw, basis)
    p, q = gauss_reduce(crystal, *basis)
    d1, d2 = math.sqrt(crystal.dot(p, p)), math.sqrt(crystal.dot(q, q))
    cos = crystal.dot(p, q) / (d1 * d2)
    angle = math.degrees(math.acos(-abs(cos)))  # the obtuse one of the pair (p, q), (p, -q)
    return d1, d2, angle


def index_of(crystal, uvw):
    """The seen lattice's index in the zone's plane lattice; 0 none, -1 one row."""
    basis = zone_basis(crystal, uvw)
    if not basis:
        return 0
    if len(basis) == 1:
        return -1
    c = cross(*basis)
    g = math.gcd(math.gcd(abs(uvw[0]), abs(uvw[1])), abs(uvw[2]))
    n = [v // g for v in uvw]
    k = next(c[i] // n[i] for i in range(3) if n[i] != 0)
    assert all(c[i] == k * n[i] for i in range(3)), (uvw, c)
    return abs(k)


def directions():
    """The zone-axis list's directions in its order."""
    for u in range(RANGE + 1):
        for v in range(RANGE + 1):
            for w in range(RANGE + 1):
                if math.gcd(math.gcd(u, v), w) != 1:
                    continue
                yield (u, v, w)
                if u and v and w:
                    yield (-u, -v, w)
                if v and (u or w):
                    yield (u, -v, w)
                if u and (v or w):
                    yield (-u, v, w)


DIGITS = "0123456789abcdefghijklmnopqrstuvwxyz"


def main():
    crystals = {}

    def get(name):
        if name not in crystals:
            crystals[name] = monoclinic_crystal() if name == "Monoclinic" else sample_crystal(name)
        return crystals[name]

    out = [
        "// Generated by scripts/gen_zone_cells.py with gemmi %s: do not edit." % gemmi.__version__,
        "// Zone cells: reduced bases of the lattice of each zone's seen reflexions.",
        "#pragma once",
        "",
        "struct ZoneCellReference {",
        "    const char* crystal;  // a sample file, or the grid fit test's \"Monoclinic\"",
        "    int u, v, w;",
        "    double dStar1, dStar2;  // 1/Å, the shortest and the next shortest not parallel",
        "    double ratio;           // dStar2 / dStar1",
        "    double angle;           // degrees, at least 90",
        "};",
        "",
        "inline const ZoneCellReference kZoneCells[] = {",
    ]
    for name, uvw in CELLS:
        d1, d2, angle = cell_of(get(name), uvw)
        out.append('    {"%s", %d, %d, %d, %.7f, %.7f, %.7f, %.5f},' % (name, *uvw, d1, d2, d2 / d1, angle))
    out += [
        "};",
        "",
        "// Per direction of the zone-axis list, in its order: the index of the seen",
        "// lattice in the zone's plane of integer (h k l); '0' no seen reflexion,",
        "// '-' a single row, '1' to '9' then 'a' for 10 and on.",
        "struct ZoneIndexReference {",
        "    const char* crystal;",
        "    const char* indices;",
        "};",
        "",
        "inline const ZoneIndexReference kZoneIndices[] = {",
    ]
    for name in INDEX_LISTS:
        crystal = get(name)
        text = "".join("-" if i < 0 else DIGITS[i] for i in (index_of(crystal, d) for d in directions()))
        out.append('    {"%s",' % name)
        for start in range(0, len(text), 96):
            out.append('     "%s"' % text[start:start + 96])
        out[-1] += "},"
    out.append("};")
    with open(OUT, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(out) + "\n")
    print("wrote", os.path.relpath(OUT, ROOT), file=sys.stderr)


if __name__ == "__main__":
    main()
