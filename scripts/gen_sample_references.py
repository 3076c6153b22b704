#!/usr/bin/python3
"""Writes tests/files/SampleReferences.h: reference reflexions of the bundled
sample crystals, computed by an independent library (Debian's python3-gemmi),
for the end-to-end check in tests/files/SampleCrossCheck_test.cpp (read the
sample with the real reader, recompute with the engine, compare).

Run with Debian's interpreter from anywhere:
    /usr/bin/python3 scripts/gen_sample_references.py
Rerunning it reproduces the header byte for byte (with the same gemmi). The
structures come from scripts/gen_samples.py (imported, so the published data
live in one place), never from the sample files themselves.

For every sample the header holds:
  - the first FAMILIES allowed reflexion families by d-spacing (d >= D_MIN),
    each as its representative in gemmi's reciprocal asymmetric unit plus one
    symmetry equivalent (a different operator for each family, every other
    one with Friedel's sign change), and the HIGH_INDEX highest-angle
    families above D_MIN; for each, d, and |F| with its phase for X-rays and
    for neutrons;
  - a few systematically absent reflexions, each with the status the engine
    must give it (3 lattice absence, 4 space-group absence);
  - the number of reflexions, and of allowed ones, with d >= D_COUNT, a check
    of generation and classification as a whole.

Conventions (those of the program's engine, matched here):
  - F(hkl) = sum over every atom position in the cell of
    occupancy x f x T x exp(+2 pi i (h x + k y + l z)): the phase sign is +,
    phases are given in degrees in [0, 360). gemmi sums its cell images the
    same way; its occupancies are made crystallographic (divided by the
    number of images that coincide on a special position), so that each
    distinct position counts once, as in the engine's position list.
  - A mixed site (the CaTschermak T site, Si 0.5 + Al 0.5) scatters
    sum(occupancy x f) with one displacement factor for the site; here it is
    two gemmi sites on one position, which is the same sum.
  - X-rays: f = sum a_i exp(-b_i s^2) + c with the International Tables
    (1992) four-Gaussian coefficients (gemmi's "it92", which resources/ASF.dat
    holds rounded to single precision), s = sin(theta)/lambda = d*/2 = 1/(2d);
    no anomalous dispersion, so F(-h) is the conjugate of F(h). |F| is in
    electrons.
  - Neutrons: f = the coherent scattering length of Sears (1992) (gemmi's
    "neutron92", the lengths ASF.dat holds), independent of d*; |F| in fm.
  - Electrons are not compared: the engine derives them from the X-ray table
    by its own Mott-Bethe scaling (850 (Z - fX) / s^2), not gemmi's electron
    table, so the X-ray comparison covers the table they share.
  - Displacement: the samples carry either none (T = 1: NaCl, silicon,
    corundum, rutile) or anisotropic U (U_ij of the CIF convention, Å^2:
    quartz, CaTschermak, kyanite). T = exp(-2 pi^2 sum U_ij a*_i a*_j h_i h_j),
    the engine's exp(-h beta h) with beta_ii = 2 pi^2 a*_i^2 U_ii and mixed
    beta_ij = 4 pi^2 a*_i a*_j U_ij. An isotropic B would be
    exp(-B s^2) = exp(-B d*^2 / 4). Each position sees the tensor rotated by
    the operator that generated it (gemmi applies the factor with h rotated
    by the image's matrix); so symmetry equivalents have equal |F|.
  - d = 1/d*, from the cell as published.
"""
import math
import os
import sys

import gemmi

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import gen_samples  # noqa: E402  (the one source of the published structures)

ROOT = os.path.dirname(HERE)
OUT = os.path.join(ROOT, "tests", "files", "SampleReferences.h")

D_MIN = 0.5          # Å: the reference reflexions lie at or above this
ENGINE_D_MIN = 0.49  # Å: the engine recomputes down to this, below every reference
D_COUNT = 1.05       # Å: reflexions with d >= this are counted (none lies within 4e-4 of it)
FAMILIES = 40
HIGH_INDEX = 5
ABSENT_PER_KIND = 4
ZERO = 1e-6          # |F| below this is written as an exact 0 (cancelling terms)


def small_structure(sample):
    st = gemmi.SmallStructure()
    st.name = sample.name
    st.cell = gemmi.UnitCell(*sample.cell)
    st.spacegroup_hm = sample.gemmi
    st.setup_cell_images()
    for site in sample.sites:
        for symbol, occupancy in site.species:
            g = gemmi.SmallStructure.Site()
            g.label = site.label
            g.type_symbol = symbol
            g.element = gemmi.Element(symbol)
            g.fract = gemmi.Fractional(*site.xyz)
            g.occ = occupancy
            g.u_iso = 0.0
            if site.u:
                g.aniso = gemmi.SMat33d(*site.u)  # U11 U22 U33 U12 U13 U23
            st.add_site(g)
    st.change_occupancies_to_crystallographic()
    return st


def index_limits(cell, d_min):
    # |h| <= |a| / d_min, with |a| the direct axis length.
    return [int(math.floor(v / d_min)) + 1 for v in (cell.a, cell.b, cell.c)]


def all_reflexions(cell, d_min):
    hmax, kmax, lmax = index_limits(cell, d_min)
    out = []
    for h in range(-hmax, hmax + 1):
        for k in range(-kmax, kmax + 1):
            for l in range(-lmax, lmax + 1):
                if (h, k, l) == (0, 0, 0):
                    continue
                d = cell.calculate_d([h, k, l])
                if d >= d_min:
                    out.append((h, k, l))
    return out


def by_d(cell):
    return lambda hkl: (-cell.calculate_d(list(hkl)), hkl)


def equivalents(ops, hkl):
    """The images of hkl under the rotations in operator order, each followed
    by its Friedel mate."""
    out = []
    for op in ops.sym_ops:
        e = tuple(op.apply_to_hkl(list(hkl)))
        out.append(e)
        out.append(tuple(-v for v in e))
    return out


def partner(ops, hkl, n):
    """A symmetry equivalent of hkl other than itself: the image under the
    n-th operator (cycling), with the Friedel sign change for odd n."""
    images = equivalents(ops, hkl)
    count = len(images)
    for step in range(count):
        e = images[(2 * n + (n & 1) + step) % count]
        if e != tuple(hkl):
            return e
    raise AssertionError(("no distinct equivalent", hkl))


def lattice_absent(ops, hkl):
    """Absent through the centring translations alone."""
    re = im = 0.0
    for t in ops.cen_ops:
        phase = 2 * math.pi * sum(hkl[i] * t[i] / gemmi.Op.DEN for i in range(3))
        re += math.cos(phase)
        im += math.sin(phase)
    return re * re + im * im < 1e-6


def fmt_f(f):
    """|F| and phase in degrees, [0, 360), as written."""
    a = abs(f)
    if a < ZERO:
        return 0.0, 0.0
    phase = round(math.degrees(math.atan2(f.imag, f.real)), 4) % 360.0
    if phase >= 359.99995:
        phase = 0.0
    return a, phase + 0.0  # + 0.0 turns -0.0 into 0.0


def f000(sample, table):
    """F(000) from the multiplicities: the check on the occupancy convention."""
    total = 0.0
    for site in sample.sites:
        for symbol, occupancy in site.species:
            total += site.mult * occupancy * table(gemmi.Element(symbol))
    return total


def reference(sample):
    gen_samples.prepare(sample)
    st = small_structure(sample)
    sg = gemmi.find_spacegroup_by_name(sample.gemmi)
    ops = sg.operations()
    asu = gemmi.ReciprocalAsu(sg)
    cell = st.cell
    calc_x = gemmi.StructureFactorCalculatorX(cell)
    calc_n = gemmi.StructureFactorCalculatorN(cell)
    sf_x = lambda hkl: calc_x.calculate_sf_from_small_structure(st, list(hkl))
    sf_n = lambda hkl: calc_n.calculate_sf_from_small_structure(st, list(hkl))

    # The occupancy convention: F(000) equals the content of the cell.
    x0 = f000(sample, lambda el: sum(el.it92.a) + el.it92.c)
    n0 = f000(sample, lambda el: el.neutron92.get_coefs()[0])
    assert abs(sf_x((0, 0, 0)).real - x0) < 1e-6 * x0, (sample.name, sf_x((0, 0, 0)), x0)
    assert abs(sf_n((0, 0, 0)).real - n0) < 1e-6 * abs(n0), (sample.name, sf_n((0, 0, 0)), n0)

    hkls = sorted(all_reflexions(cell, D_MIN), key=by_d(cell))
    allowed = [hkl for hkl in hkls if not ops.is_systematically_absent(list(hkl))]
    absent = [hkl for hkl in hkls if ops.is_systematically_absent(list(hkl))]
    families = [hkl for hkl in allowed if asu.is_in(list(hkl))]
    assert len(families) >= FAMILIES + HIGH_INDEX, sample.name

    # Reflexions on the counting boundary would make the counts fragile.
    counted = all_reflexions(cell, D_COUNT * 0.999)
    assert all(abs(cell.calculate_d(list(h)) - D_COUNT) > 1e-4 for h in counted), sample.name
    total = sum(1 for h in counted if cell.calculate_d(list(h)) >= D_COUNT)
    total_allowed = sum(1 for h in counted if cell.calculate_d(list(h)) >= D_COUNT
                        and not ops.is_systematically_absent(list(h)))

    rows = []
    chosen = families[:FAMILIES] + families[-HIGH_INDEX:]
    for n, rep in enumerate(chosen):
        pair = [rep, partner(ops, rep, n)]
        values = []
        for hkl in pair:
            values.append((sf_x(hkl), sf_n(hkl)))
        # Symmetry equivalents must agree in |F|: a check on gemmi's handling
        # of the rotated displacement tensors as much as on our choice.
        for i in (0, 1):
            a, b = abs(values[0][i]), abs(values[1][i])
            assert abs(a - b) <= 1e-9 * max(1.0, a), (sample.name, pair, a, b)
        for hkl, (fx, fn) in zip(pair, values):
            d = cell.calculate_d(list(hkl))
            assert d >= D_MIN
            kind = "high" if n >= FAMILIES else ("family" if hkl == rep else "equivalent")
            rows.append((hkl, d, fmt_f(fx), fmt_f(fn), kind))

    absences = []
    for want_lattice in (True, False):
        picked = [hkl for hkl in absent if asu.is_in(list(hkl)) and lattice_absent(ops, hkl) == want_lattice]
        for hkl in picked[:ABSENT_PER_KIND]:
            absences.append((hkl, 3 if want_lattice else 4))
    return rows, absences, total, total_allowed


def emit(out, sample, rows, absences, total, total_allowed):
    name = sample.name
    out.append(f"// {name}: {sample.gemmi}, cell " + " ".join(repr(float(v)) for v in sample.cell))
    out.append(f"inline const SampleReflexion k{name}Reflexions[] = {{")
    for (h, k, l), d, (fx, px), (fn, pn), kind in rows:
        out.append(f"    {{{h}, {k}, {l}, {d:.6f}, {fx:.6f}, {px:.4f}, {fn:.6f}, {pn:.4f}}},  // {kind}")
    out.append("};")
    if absences:
        out.append(f"inline const SampleAbsence k{name}Absences[] = {{")
        for (h, k, l), status in absences:
            out.append(f"    {{{h}, {k}, {l}, {status}}},")
        out.append("};")
    out.append("")
    span = f"k{name}Absences" if absences else "{}"
    return (f'    {{"{sample.file}", k{name}Reflexions, {span}, {total}, {total_allowed}}},')


def main():
    out = [
        f"// Generated by scripts/gen_sample_references.py with python3-gemmi {gemmi.__version__}: do not edit.",
        "// Reference reflexions of the bundled sample crystals from the published",
        "// structures (scripts/gen_samples.py); the conventions are in the script.",
        "#pragma once",
        "#include <span>",
        "",
        "struct SampleReflexion {",
        "    int h, k, l;",
        "    double d;           // Å",
        "    double fX, phaseX;  // X-rays: |F| in electrons, phase in degrees [0, 360)",
        "    double fN, phaseN;  // neutrons: |F| in fm, phase in degrees",
        "};",
        "",
        "struct SampleAbsence {",
        "    int h, k, l;",
        "    int status;  // 3 lattice absence, 4 space-group absence",
        "};",
        "",
        "struct SampleReference {",
        "    const char* file;  // in resources/samples",
        "    std::span<const SampleReflexion> reflexions;",
        "    std::span<const SampleAbsence> absences;",
        "    int countAbove;         // reflexions with d >= kSampleCountD, the origin not counted",
        "    int allowedCountAbove;  // of which not systematically absent",
        "};",
        "",
        f"inline constexpr double kSampleReferenceDMin = {D_MIN!r};  // Å: every reference lies at or above",
        f"inline constexpr double kSampleEngineDMin = {ENGINE_D_MIN!r};  // Å: the recompute's limit",
        f"inline constexpr double kSampleCountD = {D_COUNT!r};  // Å",
        "",
    ]
    table = []
    for sample in gen_samples.SAMPLES:
        rows, absences, total, total_allowed = reference(sample)
        table.append(emit(out, sample, rows, absences, total, total_allowed))
    out.append("inline const SampleReference kSampleReferences[] = {")
    out.extend(table)
    out.append("};")
    with open(OUT, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(out) + "\n")
    print("wrote", os.path.relpath(OUT, ROOT), file=sys.stderr)


if __name__ == "__main__":
    main()
