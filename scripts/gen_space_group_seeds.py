#!/usr/bin/python3
"""Writes the seed inputs of the space-group text fuzz target (fuzz_space_group)
into a folder: every symbol of the 529 rows of crystallography/SpaceGroupTable.cpp
in the spellings users and files write (with and without blanks, lower case,
screw subscripts in parentheses or after an underscore, tabs, IT numbers,
Schoenflies symbols, origin suffixes), and operator lists of a selection of
groups from python3-gemmi in the free forms legacy crystal files hold (one
triplet a line, blank-separated, decimals, upper case, fixed columns).

Run with Debian's interpreter from the source root:
    /usr/bin/python3 scripts/gen_space_group_seeds.py [folder]
The folder defaults to build/fuzz-seeds/space_group. The committed corpus,
fuzz/corpus/space_group, is what a minimising merge
    fuzz_space_group -merge=1 fuzz/corpus/space_group <work> <folder>
kept of these seeds and of what the fuzzer found from them.
"""

import hashlib
import os
import re
import sys

import gemmi

TABLE = "crystallography/SpaceGroupTable.cpp"
ROW = re.compile(r'\{(\d+), "([^"]*)", "([^"]*)", "([^"]*)", (\d+), (\d+),')


def rows():
    with open(TABLE, encoding="utf-8") as f:
        found = ROW.findall(f.read())
    if len(found) != 529:
        sys.exit("expected 529 rows in %s, found %d" % (TABLE, len(found)))
    return [(int(n), sch, short, full, int(setting), int(origin))
            for n, sch, short, full, setting, origin in found]


def screw(symbol, style):
    """Screw subscripts ("21", "42") written as "2(1)" or "2_1"."""
    def sub(m):
        return m.group(1) + (("(%s)" if style == "paren" else "_%s") % m.group(2))
    return re.sub(r"(?<![0-9/-])([2346])([1-5])(?![0-9])", sub, symbol)


def symbol_spellings(table):
    out = set()
    for n, sch, short, full, setting, origin in table:
        names = [full] + ([short] if short else [])
        for name in names:
            out.add(name)
            out.add(name.replace(" ", ""))
            out.add(name.lower())
            out.add(screw(name, "paren"))
            out.add(screw(name, "underscore").replace(" ", ""))
            out.add(name.replace(" ", "\t", 1))
            if origin:
                out.add("%s [origin %d]" % (name, origin))
                out.add("%s[%d]" % (name.replace(" ", ""), origin))
        out.add(str(n))
        if origin:
            out.add("%d [%d]" % (n, origin))
        if sch:
            out.add(sch)
            out.add(sch.upper())
    return out


# Groups whose operators make the operator-list seeds: every lattice letter,
# both axes of an R group, both origins, hexagonal terms, the largest groups.
GROUPS = ["P 1", "P -1", "P 1 21/c 1", "C 1 2/c 1", "P 21 21 21", "P n m a",
          "F d d d:1", "F d d d:2", "I 41/a m d:1", "I 41/a m d:2", "P 43 21 2",
          "P 31 2 1", "P 61 2 2", "P 63/m m c", "R 3:H", "R 3:R", "R -3 c:H",
          "R -3 c:R", "P a -3", "F m -3 m", "F d -3 m:1", "F d -3 m:2", "I a -3 d",
          "A m a 2", "B 1 1 2/b", "C m c e", "P -4 21 c", "P 6/m c c"]


def fixed_columns(op):
    """An operator in the fixed-column form of operator lists."""
    rows = []
    for text in op.triplet().split(","):
        m = re.match(r"^([-+xyz]+)([+-]\d/\d)?$", text)
        terms, tran = (m.group(1), m.group(2)) if m else (text, None)
        if not terms.startswith("-"):
            terms = "+" + terms
        fraction = "   "
        if tran:
            num, den = int(tran[1]), int(tran[3])
            if tran[0] == "-":
                num = den - num
            fraction = "%d/%d" % (num, den)
        rows.append("%7s" % (fraction + terms))
    return "  ".join(rows)


def decimals(triplet):
    return re.sub(r"(\d)/(\d)", lambda m: ("%.4f" % (int(m.group(1)) / int(m.group(2))))[1:], triplet)


def operator_lists():
    out = set()
    for name in GROUPS:
        sg = gemmi.find_spacegroup_by_name(name)
        if sg is None:
            sys.exit("gemmi has no group " + name)
        ops = list(sg.operations())
        triplets = [op.triplet() for op in ops]
        out.add("\n".join(triplets) + "\n")
        out.add("; ".join(t.replace(",", " ") for t in triplets))
        out.add("\n".join(decimals(t) for t in triplets))
        out.add("\n".join(t.upper().replace(",", ", ") for t in triplets))
        out.add("\n".join(fixed_columns(op) for op in ops))
        # The coset representatives alone, as a file without centring lists them.
        out.add("\n".join(op.triplet() for op in sg.operations().sym_ops))
        for t in triplets[:6]:
            out.add(t)
            out.add(decimals(t).replace(",", " "))
    return out


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "build/fuzz-seeds/space_group"
    os.makedirs(folder, exist_ok=True)
    seeds = symbol_spellings(rows()) | operator_lists()
    for text in sorted(seeds):
        data = text.encode("utf-8")
        with open(os.path.join(folder, hashlib.sha1(data).hexdigest()), "wb") as f:
            f.write(data)
    print("%d seeds in %s" % (len(seeds), folder))


if __name__ == "__main__":
    main()
