#!/usr/bin/python3
"""Writes crystallography/SpaceGroupTable.cpp, the table of the 529 space-group
settings, from the general positions that python3-gemmi holds.

Run with Debian's interpreter from the source root:
    /usr/bin/python3 scripts/gen_space_groups.py
The output depends only on the rows below and on gemmi's tables (written with
gemmi 0.5.7), so a rerun reproduces the file byte for byte. The build never
runs this script.

Each row is matched to gemmi's setting by IT number, Hermann-Mauguin symbol
and origin choice (hexagonal or rhombohedral axes for the R groups). Rows that
gemmi does not hold are derived:
  - the centred triclinic cells (A 1 ... F -1) hold the coset representatives
    of P 1 and P -1;
  - the six rows of IT 17 and of IT 20 come from the standard setting by the
    axis permutation their setting code names (two rows share each symbol and
    differ in origin); every gemmi setting of those numbers must be one of them;
  - "A 2/a 1 1" (IT 15, code 11) is no valid symbol; the row is kept so that
    the row indices stay as numbered and is the group of "B 2/b 1 1", the
    valid setting with the same code, in every respect: its operators and its
    B centring (the lattice field), under its own text.
Among rows that share a symbol and differ in origin, the one gemmi picks for
the symbol without an origin (the International Tables setting: the standard
origin of IT 17 and 20, origin choice 1 elsewhere) is marked as the symbol's
default; every row that shares its symbol with none is its own default.
Rows whose operators are fixed in order (ROW_ORDER) keep that order; every other
row keeps gemmi's order with the identity first. The script checks that every
row is a group together with its centring translations.
"""

import os
import re
import sys

import gemmi

# Rows by IT number: Schoenflies symbol of the first row, operator count, then
# for each row its full symbol, its short symbol in parentheses ("=" when it is
# the full one, nothing when the row has none) and in brackets its setting code
# and origin choice (o1, o2, with the origin text when the row has one).
ROWS = """
1 C1(1), 1 ops: P 1 (=); A 1 (=); B 1 (=); C 1 (=); I 1 (=); F 1 (=).
2 Ci(1), 2 ops: P -1 (=); A -1 (=); B -1 (=); C -1 (=); I -1 (=); F -1 (=).
3 C2(1), 2 ops: P 1 2 1 (P 2) [20]; P 1 1 2 [30]; P 2 1 1 [10].
4 C2(2), 2 ops: P 1 21 1 (P 21) [20]; P 1 1 21 [30]; P 21 1 1 [10].
5 C2(3), 2 ops: C 1 2 1 (C 2) [21]; A 1 2 1 (A 2) [22]; I 1 2 1 (I 2) [23]; A 1 1 2 [31]; B 1 1 2 [32]; I 1 1 2 [33]; B 2 1 1 [11]; C 2 1 1 [12]; I 2 1 1 [13].
6 Cs(1), 2 ops: P 1 m 1 (P m) [20]; P 1 1 m [30]; P m 1 1 [10].
7 Cs(2), 2 ops: P 1 c 1 (P c) [21]; P 1 n 1 (P n) [22]; P 1 a 1 (P a) [23]; P 1 1 a [31]; P 1 1 n [32]; P 1 1 b [33]; P b 1 1 [11]; P n 1 1 [12]; P c 1 1 [13].
8 Cs(3), 2 ops: C 1 m 1 (C m) [21]; A 1 m 1 (A m) [22]; I 1 m 1 (I m) [23]; A 1 1 m [31]; B 1 1 m [32]; I 1 1 m [33]; C m 1 1 [12]; I m 1 1 [13].
9 Cs(4), 2 ops: C 1 c 1 (C c) [21]; A 1 n 1 (A n) [22]; I 1 a 1 (I a) [23]; A 1 1 a [31]; B 1 1 n [32]; I 1 1 b [33]; B b 1 1 [11]; C n 1 1 [12]; I b 1 1 [13].
10 C2h(1), 4 ops: P 1 2/m 1 (P 2/m) [20]; P 1 1 2/m [30]; P 2/m 1 1 [10].
11 C2h(2), 4 ops: P 1 21/m 1 (P 21/m) [20]; P 1 1 21/m [30]; P 21/m 1 1 [10].
12 C2h(3), 4 ops: C 1 2/m 1 (C 2/m) [21]; A 1 2/m 1 (A 2/m) [22]; I 1 2/m 1 (I 2/m) [23]; A 1 1 2/m [31]; B 1 1 2/m [32]; I 1 1 2/m [33]; B 2/m 1 1 [11]; C 2/m 1 1 [12]; I 2/m 1 1 [13].
13 C2h(4), 4 ops: P 1 2/c 1 (P 2/c) [21]; P 1 2/n 1 (P 2/n) [22]; P 1 2/a 1 (P 2/a) [23]; P 1 1 2/a [31]; P 1 1 2/n [32]; P 1 1 2/b [33]; P 2/b 1 1 [11]; P 2/n 1 1 [12]; P 2/c 1 1 [13].
14 C2h(5), 4 ops: P 1 21/c 1 (P 21/c) [21]; P 1 21/n 1 (P 21/n) [22]; P 1 21/a 1 (P 21/a) [23]; P 1 1 21/a [31]; P 1 1 21/n [32]; P 1 1 21/b [33]; P 21/b 1 1 [11]; P 21/n 1 1 [12]; P 21/c 1 1 [13].
15 C2h(6), 4 ops: C 1 2/c 1 (C 2/c) [21]; B 1 1 2/b [31]; A 2/a 1 1 [11]; A 1 2/n 1 (A 2/n) [22]; I 1 2/a 1 (I 2/a) [23]; I 1 2/c 1 (I 2/c) [23]; A 1 1 2/a [31]; B 1 1 2/n [32]; I 1 1 2/b [33]; B 2/b 1 1 [11]; C 2/n 1 1 [12]; I 2/c 1 1 [13].
16 D2(1), 4 ops: P 2 2 2 (=).
17 D2(2), 4 ops: P 2 2 21 (=) [101, o1 2 1 21]; P 2 2 21 (=) [102, o2 1 2 21]; P 2 21 2 (=) [103, o1 2 21 1]; P 2 21 2 (=) [104, o2 1 21 2]; P 21 2 2 (=) [105, o1 21 1 2]; P 21 2 2 (=) [106, o2 21 2 1].
18 D2(3), 4 ops: P 21 21 2 (=) [101]; P 21 2 21 (=) [104]; P 2 21 21 (=) [105].
19 D2(4), 4 ops: P 21 21 21 (=).
20 D2(5), 4 ops: C 2 2 21 (=) [101, o1 2 1 21]; C 2 2 21 (=) [102, o2 1 2 21]; B 2 21 2 (=) [103, o1 2 21 1]; B 2 21 2 (=) [104, o2 1 21 2]; A 21 2 2 (=) [105, o1 21 1 2]; A 21 2 2 (=) [106, o2 21 2 1].
21 D2(6), 4 ops: C 2 2 2 (=); A 2 2 2 (=); B 2 2 2 (=).
22 D2(7), 4 ops: F 2 2 2 (=).
23 D2(8), 4 ops: I 2 2 2 (=).
24 D2(9), 4 ops: I 21 21 21 (=).
25 C2v(1), 4 ops: P m m 2 (=) [101]; P m 2 m (=) [103]; P 2 m m (=) [105].
26 C2v(2), 4 ops: P m c 21 (=) [101]; P c m 21 (=) [102]; P m 21 b (=) [103]; P b 21 m (=) [104]; P 21 a m (=) [105]; P 21 m a (=) [106].
27 C2v(3), 4 ops: P c c 2 (=) [101]; P b 2 b (=) [103]; P 2 a a (=) [105].
28 C2v(4), 4 ops: P m a 2 (=) [101]; P b m 2 (=) [102]; P m 2 a (=) [103]; P c 2 m (=) [104]; P 2 c m (=) [105]; P 2 m b (=) [106].
29 C2v(5), 4 ops: P c a 21 (=) [101]; P b c 21 (=) [102]; P b 21 a (=) [103]; P c 21 b (=) [104]; P 21 c a (=) [105]; P 21 a b (=) [106].
30 C2v(6), 4 ops: P n c 2 (=) [101]; P c n 2 (=) [102]; P n 2 b (=) [103]; P b 2 n (=) [104]; P 2 a n (=) [105]; P 2 n a (=) [106].
31 C2v(7), 4 ops: P m n 21 (=) [101]; P n m 21 (=) [102]; P m 21 n (=) [103]; P n 21 m (=) [104]; P 21 n m (=) [105]; P 21 m n (=) [106].
32 C2v(8), 4 ops: P b a 2 (=) [101]; P c 2 a (=) [103]; P 2 c b (=) [105].
33 C2v(9), 4 ops: P n a 21 (=) [101]; P b n 21 (=) [102]; P n 21 a (=) [103]; P c 21 n (=) [104]; P 21 c n (=) [105]; P 21 n b (=) [106].
34 C2v(10), 4 ops: P n n 2 (=) [101]; P n 2 n (=) [103]; P 2 n n (=) [105].
35 C2v(11), 4 ops: C m m 2 (=) [101]; B m 2 m (=) [103]; A 2 m m (=) [105].
36 C2v(12), 4 ops: C m c 21 (=) [101]; C c m 21 (=) [102]; B m 21 b (=) [103]; B b 21 m (=) [104]; A 21 a m (=) [105]; A 21 m a (=) [106].
37 C2v(13), 4 ops: C c c 2 (=) [101]; B b 2 b (=) [103]; A 2 a a (=) [105].
38 C2v(14), 4 ops: A m m 2 (=) [101]; B m m 2 (=) [102]; A m 2 m (=) [103]; C m 2 m (=) [104]; C 2 m m (=) [105]; B 2 m m (=) [106].
39 C2v(15), 4 ops: A b m 2 (=) [101]; B m a 2 (=) [102]; A c 2 m (=) [103]; C m 2 a (=) [104]; C 2 m b (=) [105]; B 2 c m (=) [106].
40 C2v(16), 4 ops: A m a 2 (=) [101]; B b m 2 (=) [102]; A m 2 a (=) [103]; C c 2 m (=) [104]; C 2 c m (=) [105]; B 2 m b (=) [106].
41 C2v(17), 4 ops: A b a 2 (=) [101]; B b a 2 (=) [102]; A c 2 a (=) [103]; C c 2 a (=) [104]; C 2 c b (=) [105]; B 2 c b (=) [106].
42 C2v(18), 4 ops: F m m 2 (=) [101]; F m 2 m (=) [103]; F 2 m m (=) [105].
43 C2v(19), 4 ops: F d d 2 (=) [101]; F d 2 d (=) [103]; F 2 d d (=) [105].
44 C2v(20), 4 ops: I m m 2 (=) [101]; I m 2 m (=) [103]; I 2 m m (=) [105].
45 C2v(21), 4 ops: I b a 2 (=) [101]; I c 2 a (=) [103]; I 2 c b (=) [105].
46 C2v(22), 4 ops: I m a 2 (=) [101]; I b m 2 (=) [102]; I m 2 a (=) [103]; I c 2 m (=) [104]; I 2 c m (=) [105]; I 2 m b (=) [106].
47 D2h(1), 8 ops: P 2/m 2/m 2/m (P m m m).
48 D2h(2), 8 ops: P 2/n 2/n 2/n (P n n n) [o1 2 2 2]; P 2/n 2/n 2/n (P n n n) [o2 -1].
49 D2h(3), 8 ops: P 2/c 2/c 2/m (P c c m) [101]; P 2/b 2/m 2/b (P b m b) [103]; P 2/m 2/a 2/a (P m a a) [105].
50 D2h(4), 8 ops: P 2/b 2/a 2/n (P b a n) [101, o1 2 2 2/n]; P 2/b 2/a 2/n (P b a n) [101, o2 -1]; P 2/c 2/n 2/a (P c n a) [103, o1]; P 2/c 2/n 2/a (P c n a) [103, o2]; P 2/n 2/c 2/b (P n c b) [105, o1]; P 2/n 2/c 2/b (P n c b) [105, o2].
51 D2h(5), 8 ops: P 21/m 2/m 2/a (P m m a) [101]; P 2/m 21/m 2/b (P m m b) [102]; P 21/m 2/a 2/m (P m a m) [103]; P 2/m 2/c 21/m (P m c m) [104]; P 2/c 2/m 21/m (P c m m) [105]; P 2/b 21/m 2/m (P b m m) [106].
52 D2h(6), 8 ops: P 2/n 21/n 2/a (P n n a) [101]; P 21/n 2/n 2/b (P n n b) [102]; P 2/n 2/a 21/n (P n a n) [103]; P 21/n 2/c 2/n (P n c n) [104]; P 2/c 21/n 2/n (P c n n) [105]; P 2/b 2/n 21/n (P b n n) [106].
53 D2h(7), 8 ops: P 2/m 2/n 21/a (P m n a) [101]; P 2/n 2/m 21/b (P n m b) [102]; P 2/m 21/a 2/n (P m a n) [103]; P 2/n 21/c 2/m (P n c m) [104]; P 21/c 2/n 2/m (P c n m) [105]; P 21/b 2/m 2/n (P b m n) [106].
54 D2h(8), 8 ops: P 21/c 2/c 2/a (P c c a) [101]; P 2/c 21/c 2/b (P c c b) [102]; P 21/b 2/a 2/b (P b a b) [103]; P 2/b 2/c 21/b (P b c b) [104]; P 2/c 2/a 21/a (P c a a) [105]; P 2/b 21/a 2/a (P b a a) [106].
55 D2h(9), 8 ops: P 21/b 21/a 2/m (P b a m) [101]; P 21/c 2/m 21/a (P c m a) [103]; P 2/m 21/c 21/b (P m c b) [105].
56 D2h(10), 8 ops: P 21/c 21/c 2/n (P c c n) [101]; P 21/b 2/n 21/b (P b n b) [103]; P 2/n 21/a 21/a (P n a a) [105].
57 D2h(11), 8 ops: P 2/b 21/c 21/m (P b c m) [101]; P 21/c 2/a 21/m (P c a m) [102]; P 2/c 21/m 21/b (P c m b) [103]; P 21/b 21/m 2/a (P b m a) [104]; P 21/m 21/a 2/b (P m a b) [105]; P 21/m 2/c 21/a (P m c a) [106].
58 D2h(12), 8 ops: P 21/n 21/n 2/m (P n n m) [101]; P 21/n 2/m 21/n (P n m n) [103]; P 2/m 21/n 21/n (P m n n) [105].
59 D2h(13), 8 ops: P 21/m 21/m 2/n (P m m n) [101, o1 m m 2/n]; P 21/m 21/m 2/n (P m m n) [101, o2 -1]; P 21/m 2/n 21/m (P m n m) [103, o1]; P 21/m 2/n 21/m (P m n m) [103, o2]; P 2/n 21/m 21/m (P n m m) [105, o1]; P 2/n 21/m 21/m (P n m m) [105, o2].
60 D2h(14), 8 ops: P 21/b 2/c 21/n (P b c n) [101]; P 2/c 21/a 21/n (P c a n) [102]; P 21/c 21/n 2/b (P c n b) [103]; P 2/b 21/n 21/a (P b n a) [104]; P 21/n 2/a 21/b (P n a b) [105]; P 21/n 21/c 2/a (P n c a) [106].
61 D2h(15), 8 ops: P 21/b 21/c 21/a (P b c a) [101]; P 21/c 21/a 21/b (P c a b) [102].
62 D2h(16), 8 ops: P 21/n 21/m 21/a (P n m a) [101]; P 21/m 21/n 21/b (P m n b) [102]; P 21/n 21/a 21/m (P n a m) [103]; P 21/m 21/c 21/n (P m c n) [104]; P 21/c 21/m 21/n (P c m n) [105]; P 21/b 21/n 21/m (P b n m) [106].
63 D2h(17), 8 ops: C 2/m 2/c 21/m (C m c m) [101]; C 2/c 2/m 21/m (C c m m) [102]; B 2/m 21/m 2/b (B m m b) [103]; B 2/b 21/m 2/m (B b m m) [104]; A 21/m 2/a 2/m (A m a m) [105]; A 21/m 2/m 2/a (A m m a) [106].
64 D2h(18), 8 ops: C 2/m 2/c 21/a (C m c a) [101]; C 2/c 2/m 21/b (C c m b) [102]; B 2/m 21/a 2/b (B m a b) [103]; B 2/b 21/c 2/m (B b c m) [104]; A 21/c 2/a 2/m (A c a m) [105]; A 21/b 2/m 2/a (A b m a) [106].
65 D2h(19), 8 ops: C 2/m 2/m 2/m (C m m m) [101]; B 2/m 2/m 2/m (B m m m) [103]; A 2/m 2/m 2/m (A m m m) [105].
66 D2h(20), 8 ops: C 2/c 2/c 2/m (C c c m) [101]; B 2/b 2/m 2/b (B b m b) [103]; A 2/m 2/a 2/a (A m a a) [105].
67 D2h(21), 8 ops: C 2/m 2/m 2/a (C m m a) [101]; C 2/m 2/m 2/b (C m m b) [102]; B 2/m 2/a 2/m (B m a m) [103]; B 2/m 2/c 2/m (B m c m) [104]; A 2/c 2/m 2/m (A c m m) [105]; A 2/b 2/m 2/m (A b m m) [106].
68 D2h(22), 8 ops: C 2/c 2/c 2/a (C c c a) [101, o1 2 2 2]; C 2/c 2/c 2/a (C c c a) [101, o2 -1]; C 2/c 2/c 2/b (C c c b) [102, o1]; C 2/c 2/c 2/b (C c c b) [102, o2]; B 2/b 2/a 2/b (B b a b) [103, o1]; B 2/b 2/a 2/b (B b a b) [103, o2]; B 2/b 2/c 2/b (B b c b) [104, o1]; B 2/b 2/c 2/b (B b c b) [104, o2]; A 2/c 2/a 2/a (A c a a) [105, o1]; A 2/c 2/a 2/a (A c a a) [105, o2]; A 2/b 2/a 2/a (A b a a) [106, o1]; A 2/b 2/a 2/a (A b a a) [106, o2].
69 D2h(23), 8 ops: F 2/m 2/m 2/m (F m m m).
70 D2h(24), 8 ops: F 2/d 2/d 2/d (F d d d) [o1 2 2 2]; F 2/d 2/d 2/d (F d d d) [o2 -1].
71 D2h(25), 8 ops: I 2/m 2/m 2/m (I m m m).
72 D2h(26), 8 ops: I 2/b 2/a 2/m (I b a m) [101]; I 2/c 2/m 2/a (I c m a) [103]; I 2/m 2/c 2/b (I m c b) [105].
73 D2h(27), 8 ops: I 21/b 21/c 21/a (I b c a).
74 D2h(28), 8 ops: I 21/m 21/m 21/a (I m m a) [101]; I 21/m 21/m 21/b (I m m b) [102]; I 21/m 21/a 21/m (I m a m) [103]; I 21/m 21/c 21/m (I m c m) [104]; I 21/c 21/m 21/m (I c m m) [105]; I 21/b 21/m 21/m (I b m m) [106].
75 C4(1), 4 ops: P 4 (=) [30].
76 C4(2), 4 ops: P 41 (=) [30].
77 C4(3), 4 ops: P 42 (=) [30].
78 C4(4), 4 ops: P 43 (=) [30].
79 C4(5), 4 ops: I 4 (=) [30].
80 C4(6), 4 ops: I 41 (=) [30].
81 S4(1), 4 ops: P -4 (=) [30].
82 S4(2), 4 ops: I -4 (=) [30].
83 C4h(1), 8 ops: P 4/m (=) [30].
84 C4h(2), 8 ops: P 42/m (=) [30].
85 C4h(3), 8 ops: P 4/n (=) [30, o1 -4 on n]; P 4/n (=) [30, o2 -1 on n].
86 C4h(4), 8 ops: P 42/n (=) [30, o1 -4]; P 42/n (=) [30, o2 -4 on n].
87 C4h(5), 8 ops: I 4/m (=) [30].
88 C4h(6), 8 ops: I 41/a (=) [30, o1 -4]; I 41/a (=) [30, o2 -1].
89 D4(1), 8 ops: P 4 2 2 (=) [30].
90 D4(2), 8 ops: P 4 21 2 (=) [30].
91 D4(3), 8 ops: P 41 2 2 (=) [30].
92 D4(4), 8 ops: P 41 21 2 (=) [30].
93 D4(5), 8 ops: P 42 2 2 (=) [30].
94 D4(6), 8 ops: P 42 21 2 (=) [30].
95 D4(7), 8 ops: P 43 2 2 (=) [30].
96 D4(8), 8 ops: P 43 21 2 (=) [30].
97 D4(9), 8 ops: I 4 2 2 (=) [30].
98 D4(10), 8 ops: I 41 2 2 (=) [30].
99 C4v(1), 8 ops: P 4 m m (=) [30].
100 C4v(2), 8 ops: P 4 b m (=) [30].
101 C4v(3), 8 ops: P 42 c m (=) [30].
102 C4v(4), 8 ops: P 42 n m (=) [30].
103 C4v(5), 8 ops: P 4 c c (=) [30].
104 C4v(6), 8 ops: P 4 n c (=) [30].
105 C4v(7), 8 ops: P 42 m c (=) [30].
106 C4v(8), 8 ops: P 42 b c (=) [30].
107 C4v(9), 8 ops: I 4 m m (=) [30].
108 C4v(10), 8 ops: I 4 c m (=) [30].
109 C4v(11), 8 ops: I 41 m d (=) [30].
110 C4v(12), 8 ops: I 41 c d (=) [30].
111 D2d(1), 8 ops: P -4 2 m (=) [30].
112 D2d(2), 8 ops: P -4 2 c (=) [30].
113 D2d(3), 8 ops: P -4 21 m (=) [30].
114 D2d(4), 8 ops: P -4 21 c (=) [30].
115 D2d(5), 8 ops: P -4 m 2 (=) [30].
116 D2d(6), 8 ops: P -4 c 2 (=) [30].
117 D2d(7), 8 ops: P -4 b 2 (=) [30].
118 D2d(8), 8 ops: P -4 n 2 (=) [30].
119 D2d(9), 8 ops: I -4 m 2 (=) [30].
120 D2d(10), 8 ops: I -4 c 2 (=) [30].
121 D2d(11), 8 ops: I -4 2 m (=) [30].
122 D2d(12), 8 ops: I -4 2 d (=) [30].
123 D4h(1), 16 ops: P 4/m 2/m 2/m (P 4/m m m) [30].
124 D4h(2), 16 ops: P 4/m 2/c 2/c (P 4/m c c) [30].
125 D4h(3), 16 ops: P 4/n 2/b 2/m (P 4/n b m) [30, o1 4 2 2]; P 4/n 2/b 2/m (P 4/n b m) [30, o2 -1 (2/m)].
126 D4h(4), 16 ops: P 4/n 2/n 2/c (P 4/n n c) [30, o1 4 2 2/n]; P 4/n 2/n 2/c (P 4/n n c) [30, o2 -1].
127 D4h(5), 16 ops: P 4/m 21/b 2/m (P 4/m b m) [30].
128 D4h(6), 16 ops: P 4/m 21/n 2/c (P 4/m n c) [30].
129 D4h(7), 16 ops: P 4/n 21/m 2/m (P 4/n m m) [30, o1 -4 m 2]; P 4/n 21/m 2/m (P 4/n m m) [30, o2 centre (2/m)].
130 D4h(8), 16 ops: P 4/n 21/c 2/c (P 4/n c c) [30, o1 -4/n c n]; P 4/n 21/c 2/c (P 4/n c c) [30, o2 -1].
131 D4h(9), 16 ops: P 42/m 2/m 2/c (P 42/m m c) [30].
132 D4h(10), 16 ops: P 42/m 2/c 2/m (P 42/m c m) [30].
133 D4h(11), 16 ops: P 42/n 2/b 2/c (P 42/n b c) [30, o1 -4 1 21/c]; P 42/n 2/b 2/c (P 42/n b c) [30, o2 -1].
134 D4h(12), 16 ops: P 42/n 2/n 2/m (P 42/n n m) [30, o1 -4 2 m]; P 42/n 2/n 2/m (P 42/n n m) [30, o2 centre (2/m)].
135 D4h(13), 16 ops: P 42/m 21/b 2/c (P 42/m b c) [30].
136 D4h(14), 16 ops: P 42/m 21/n 2/m (P 42/m n m) [30].
137 D4h(15), 16 ops: P 42/n 21/m 2/c (P 42/n m c) [30, o1 -4 m 2/n]; P 42/n 21/m 2/c (P 42/n m c) [30, o2 -1].
138 D4h(16), 16 ops: P 42/n 21/c 2/m (P 42/n c m) [30, o1 -4 c g]; P 42/n 21/c 2/m (P 42/n c m) [30, o2 centre (2/m)].
139 D4h(17), 16 ops: I 4/m 2/m 2/m (I 4/m m m) [30].
140 D4h(18), 16 ops: I 4/m 2/c 2/m (I 4/m c m) [30].
141 D4h(19), 16 ops: I 41/a 2/m 2/d (I 41/a m d) [30, o1 -4 m 2]; I 41/a 2/m 2/d (I 41/a m d) [30, o2 centre (2/m)].
142 D4h(20), 16 ops: I 41/a 2/c 2/d (I 41/a c d) [30, o1 -4 c 21]; I 41/a 2/c 2/d (I 41/a c d) [30, o2 -1].
143 C3(1), 3 ops: P 3 (=).
144 C3(2), 3 ops: P 31 (=).
145 C3(3), 3 ops: P 32 (=).
146 C3(4), 3 ops: R 3 (=) [112]; R 3 (=) [111].
147 C3i(1), 6 ops: P -3 (=).
148 C3i(2), 6 ops: R -3 (=) [112]; R -3 (=) [111].
149 D3(1), 6 ops: P 3 1 2 (=).
150 D3(2), 6 ops: P 3 2 1 (=).
151 D3(3), 6 ops: P 31 1 2 (=).
152 D3(4), 6 ops: P 31 2 1 (=).
153 D3(5), 6 ops: P 32 1 2 (=).
154 D3(6), 6 ops: P 32 2 1 (=).
155 D3(7), 6 ops: R 3 2 (=) [112]; R 3 2 (=) [111].
156 C3v(1), 6 ops: P 3 m 1 (=).
157 C3v(2), 6 ops: P 3 1 m (=).
158 C3v(3), 6 ops: P 3 c 1 (=).
159 C3v(4), 6 ops: P 3 1 c (=).
160 C3v(5), 6 ops: R 3 m (=) [112]; R 3 m (=) [111].
161 C3v(6), 6 ops: R 3 c (=) [112]; R 3 c (=) [111].
162 D3d(1), 12 ops: P -3 1 2/m (P -3 1 m).
163 D3d(2), 12 ops: P -3 1 2/c (P -3 1 c).
164 D3d(3), 12 ops: P -3 2/m 1 (P -3 m 1).
165 D3d(4), 12 ops: P -3 2/c 1 (P -3 c 1).
166 D3d(5), 12 ops: R -3 2/m (R -3 m) [112]; R -3 2/m (R -3 m) [111].
167 D3d(6), 12 ops: R -3 2/c (R -3 c) [112]; R -3 2/c (R -3 c) [111].
168 C6(1), 6 ops: P 6 (=).
169 C6(2), 6 ops: P 61 (=).
170 C6(3), 6 ops: P 65 (=).
171 C6(4), 6 ops: P 62 (=).
172 C6(5), 6 ops: P 64 (=).
173 C6(6), 6 ops: P 63 (=).
174 C3h(1), 6 ops: P -6 (=).
175 C6h(1), 12 ops: P 6/m (=).
176 C6h(2), 12 ops: P 63/m (=).
177 D6(1), 12 ops: P 6 2 2 (=).
178 D6(2), 12 ops: P 61 2 2 (=).
179 D6(3), 12 ops: P 65 2 2 (=).
180 D6(4), 12 ops: P 62 2 2 (=).
181 D6(5), 12 ops: P 64 2 2 (=).
182 D6(6), 12 ops: P 63 2 2 (=).
183 C6v(1), 12 ops: P 6 m m (=).
184 C6v(2), 12 ops: P 6 c c (=).
185 C6v(3), 12 ops: P 63 c m (=).
186 C6v(4), 12 ops: P 63 m c (=).
187 D3h(1), 12 ops: P -6 m 2 (=).
188 D3h(2), 12 ops: P -6 c 2 (=).
189 D3h(3), 12 ops: P -6 2 m (=).
190 D3h(4), 12 ops: P -6 2 c (=).
191 D6h(1), 24 ops: P 6/m 2/m 2/m (P 6/m m m).
192 D6h(2), 24 ops: P 6/m 2/c 2/c (P 6/m c c).
193 D6h(3), 24 ops: P 63/m 2/c 2/m (P 63/m c m).
194 D6h(4), 24 ops: P 63/m 2/m 2/c (P 63/m m c).
195 T(1), 12 ops: P 2 3 (=).
196 T(2), 12 ops: F 2 3 (=).
197 T(3), 12 ops: I 2 3 (=).
198 T(4), 12 ops: P 21 3 (=).
199 T(5), 12 ops: I 21 3 (=).
200 Th(1), 24 ops: P 2/m -3 (P m -3).
201 Th(2), 24 ops: P 2/n -3 (P n -3) [o1 2 3]; P 2/n -3 (P n -3) [o2 centre (-3)].
202 Th(3), 24 ops: F 2/m -3 (F m -3).
203 Th(4), 24 ops: F 2/d -3 (F d -3) [o1 2 3]; F 2/d -3 (F d -3) [o2 centre (-3)].
204 Th(5), 24 ops: I 2/m -3 (I m -3).
205 Th(6), 24 ops: P 21/a -3 (P a -3).
206 Th(7), 24 ops: I 21/a -3 (I a -3).
207 O(1), 24 ops: P 4 3 2 (=).
208 O(2), 24 ops: P 42 3 2 (=).
209 O(3), 24 ops: F 4 3 2 (=).
210 O(4), 24 ops: F 41 3 2 (=).
211 O(5), 24 ops: I 4 3 2 (=).
212 O(6), 24 ops: P 43 3 2 (=).
213 O(7), 24 ops: P 41 3 2 (=).
214 O(8), 24 ops: I 41 3 2 (=).
215 Td(1), 24 ops: P -4 3 m (=).
216 Td(2), 24 ops: F -4 3 m (=).
217 Td(3), 24 ops: I -4 3 m (=).
218 Td(4), 24 ops: P -4 3 n (=).
219 Td(5), 24 ops: F -4 3 c (=).
220 Td(6), 24 ops: I -4 3 d (=).
221 Oh(1), 48 ops: P 4/m -3 2/m (P m -3 m).
222 Oh(2), 48 ops: P 4/n -3 2/n (P n -3 n) [o1 4 3 2]; P 4/n -3 2/n (P n -3 n) [o2 centre (-3)].
223 Oh(3), 48 ops: P 42/m -3 2/n (P m -3 n).
224 Oh(4), 48 ops: P 42/n -3 2/m (P n -3 m) [o1 -4 3 m]; P 42/n -3 2/m (P n -3 m) [o2 centre (-3m)].
225 Oh(5), 48 ops: F 4/m -3 2/m (F m -3 m).
226 Oh(6), 48 ops: F 4/m -3 2/c (F m -3 c).
227 Oh(7), 48 ops: F 41/d -3 2/m (F d -3 m) [o1 -4 3 m]; F 41/d -3 2/m (F d -3 m) [o2 centre (-3m)].
228 Oh(8), 48 ops: F 41/d -3 2/c (F d -3 c) [o1 2 3]; F 41/d -3 2/c (F d -3 c) [o2 centre (-3)].
229 Oh(9), 48 ops: I 4/m -3 2/m (I m -3 m).
230 Oh(10), 48 ops: I 41/a -3 2/d (I a -3 d).
"""

# Rows whose operators are fixed in this order (a prefix for row 501).
ROW_ORDER = {
    0: ["x,y,z"],
    6: ["x,y,z", "-x,-y,-z"],
    15: ["x,y,z", "-x,y+1/2,-z"],
    102: ["x,y,z", "-x,-y,z+1/2", "-x,y,-z+1/2", "x,-y,-z"],
    103: ["x,y,z", "-x,-y,z+1/2", "x,-y,-z+1/2", "-x,y,-z"],
    227: ["x,y,z", "-x,-y,z", "-x,y,-z", "x,-y,-z", "-x+1/2,-y+1/2,-z+1/2",
          "x+1/2,y+1/2,-z+1/2", "x+1/2,-y+1/2,z+1/2", "-x+1/2,y+1/2,z+1/2"],
    431: ["x,y,z", "-y,x-y,z", "-x+y,-x,z"],
    432: ["x,y,z", "z,x,y", "y,z,x"],
    100: ["x,y,z", "x,-y,-z+1/2", "-x,-y,-z", "-x,y,z+1/2"],
    461: ["x,y,z", "-y,x-y,z+1/3", "-x+y,-x,z+2/3", "-x,-y,z+1/2", "y,-x+y,z+5/6",
          "x-y,x,z+1/6"],
    501: ["x,y,z", "z,x,y", "y,z,x", "-y,x,z", "-x,z,y", "-z,y,x", "x,-y,-z", "z,-x,-y"],
}

# Axis permutations of the setting codes 101-106: new axis i is old axis PERM[i].
PERM = {101: (0, 1, 2), 102: (1, 0, 2), 103: (0, 2, 1), 104: (1, 2, 0), 105: (2, 1, 0),
        106: (2, 0, 1)}

CENTRING = {
    "P": [(0, 0, 0)],
    "A": [(0, 0, 0), (0, 12, 12)],
    "B": [(0, 0, 0), (12, 0, 12)],
    "C": [(0, 0, 0), (12, 12, 0)],
    "I": [(0, 0, 0), (12, 12, 12)],
    "F": [(0, 0, 0), (0, 12, 12), (12, 12, 0), (12, 0, 12)],
    "R": [(0, 0, 0), (16, 8, 8), (8, 16, 16)],
}

TERMS = {(1, 0, 0): 0, (-1, 0, 0): 1, (0, 1, 0): 2, (0, -1, 0): 3, (0, 0, 1): 4,
         (0, 0, -1): 5, (1, -1, 0): 6, (-1, 1, 0): 7}
# Translations in 24ths.
TRANSLATIONS = {0: 0, 4: 1, 6: 2, 8: 3, 12: 4, 16: 5, 18: 6, 20: 7}
D = 24  # gemmi's denominator of translations


class Row:
    def __init__(self, number, schoenflies, count, full, short, setting, origin, text):
        self.number, self.schoenflies, self.count = number, schoenflies, count
        self.full, self.short, self.setting = full, short, setting
        self.origin, self.origin_text = origin, text
        self.ops = None


def parse_rows():
    rows = []
    for line in ROWS.strip().splitlines():
        m = re.match(r"(\d+) (\S+), (\d+) ops: (.*)\.$", line)
        if not m:
            sys.exit("bad line: " + line)
        number, schoenflies, count = int(m.group(1)), m.group(2), int(m.group(3))
        for k, item in enumerate(m.group(4).split("; ")):
            im = re.match(r"([^(\[]+?)(?: \(([^)]*)\))?(?: \[(.*)\])?$", item)
            if not im:
                sys.exit("bad item: " + item)
            full, short, bracket = im.group(1), im.group(2), im.group(3)
            short = full if short == "=" else (short or "")
            setting, origin, text = 0, 0, ""
            for part in (bracket.split(", ", 1) if bracket else []):
                om = re.match(r"o([12])(?: (.*))?$", part)
                if om:
                    origin, text = int(om.group(1)), om.group(2) or ""
                else:
                    setting = int(part)
            rows.append(Row(number, schoenflies if k == 0 else "", count, full, short,
                            setting, origin, text))
    # Both rows of an R group carry the Schoenflies symbol.
    for i, r in enumerate(rows):
        if r.setting == 111:
            r.schoenflies = rows[i - 1].schoenflies
    return rows


def op_key(rot, tran):
    return (tuple(tuple(x) for x in rot), tuple(t % D for t in tran))


def gemmi_ops(sg):
    """Coset representatives of a gemmi setting as (rot, tran) with tran in 24ths."""
    result = []
    for op in sg.operations().sym_ops:
        rot = [[v // op.DEN for v in r] for r in op.rot]
        tran = [(t * D // op.DEN) % D for t in op.tran]
        result.append((rot, tran))
    return result


def parse_triplet(triplet):
    op = gemmi.Op(triplet)
    return ([[v // op.DEN for v in r] for r in op.rot], [(t * D // op.DEN) % D for t in op.tran])


def permute(ops, perm):
    """The operators in the basis whose axis i is the old axis perm[i]."""
    out = []
    for rot, tran in ops:
        nrot = [[rot[perm[i]][perm[j]] for j in range(3)] for i in range(3)]
        ntran = [tran[perm[i]] for i in range(3)]
        out.append((nrot, ntran))
    return out


def compose(a, b):
    """a after b."""
    ra, ta = a
    rb, tb = b
    rot = [[sum(ra[i][k] * rb[k][j] for k in range(3)) for j in range(3)] for i in range(3)]
    tran = [(sum(ra[i][k] * tb[k] for k in range(3)) + ta[i]) % D for i in range(3)]
    return rot, tran


def full_set(ops, letter):
    s = set()
    for rot, tran in ops:
        for c in CENTRING[letter]:
            s.add(op_key(rot, [tran[i] + c[i] for i in range(3)]))
    return s


def check_group(ops, letter, what):
    s = full_set(ops, letter)
    if len(s) != len(ops) * len(CENTRING[letter]):
        sys.exit(what + ": operators repeat modulo centring")
    for a in ops:
        for b in ops:
            rot, tran = compose(a, b)
            if op_key(rot, tran) not in s:
                sys.exit(what + ": not closed")


def encode(rot, tran):
    code = 0
    for i in range(3):
        term = TERMS.get(tuple(rot[i]))
        t = TRANSLATIONS.get(tran[i] % D)
        if term is None or t is None:
            raise ValueError("operator cannot be packed")
        code = code << 8 | t << 4 | term
    return code


def squash(symbol):
    return symbol.replace(" ", "").upper()


def main():
    rows = parse_rows()
    if len(rows) != 529:
        sys.exit("%d rows" % len(rows))
    table = list(gemmi.spacegroup_table())

    def find_gemmi(r):
        # For IT 17 and 20 the origin choice only tells apart two rows of one
        # symbol; gemmi's settings of them carry no origin choice.
        origin = r.origin if r.number not in (17, 20) else 0
        want_ext = {111: "R", 112: "H"}.get(r.setting, str(origin) if origin else "\x00")
        names = {squash(r.full)} | ({squash(r.short)} if r.short else set())
        hits = [g for g in table if g.number == r.number and g.ext == want_ext
                and squash(g.hm) in names]
        return hits

    first_of = {}
    for i, r in enumerate(rows):
        first_of.setdefault(r.number, i)

    for i, r in enumerate(rows):
        letter = r.full[0]
        if r.number in (1, 2) and letter != "P":
            r.ops = rows[first_of[r.number]].ops
        elif r.number in (17, 20):
            std = find_gemmi(rows[first_of[r.number]])
            assert len(std) == 1 and rows[first_of[r.number]].setting == 101
            r.ops = permute(gemmi_ops(std[0]), PERM[r.setting])
        elif r.number == 15 and r.full == "A 2/a 1 1":
            continue  # filled below from "B 2/b 1 1"
        else:
            hits = find_gemmi(r)
            if len(hits) != 1:
                sys.exit("row %d %s: %d gemmi settings" % (i, r.full, len(hits)))
            if hits[0].hm[0] != letter:
                sys.exit("row %d: lattice letter differs" % i)
            r.ops = gemmi_ops(hits[0])
    for r in rows:
        r.lattice = r.full[0]
        if r.ops is None:
            twin = [s for s in rows if s.number == 15 and s.full == "B 2/b 1 1"]
            assert len(twin) == 1 and twin[0].setting == r.setting
            r.ops = twin[0].ops
            r.lattice = twin[0].full[0]

    # The default row of each symbol that rows of different origins share.
    for r in rows:
        r.symbol_default = True
    shared = {}
    for i, r in enumerate(rows):
        if r.setting not in (111, 112):
            shared.setdefault((r.number, squash(r.full)), []).append(i)
    for (number, _), members in shared.items():
        if len(members) < 2:
            continue
        if len({rows[i].origin for i in members}) != len(members):
            sys.exit("rows %s share a symbol and an origin" % members)
        first = rows[members[0]]
        # gemmi knows some full symbols (tetragonal ones) only by their short form.
        g = gemmi.find_spacegroup_by_name(first.full) or gemmi.find_spacegroup_by_name(first.short)
        want = full_set(gemmi_ops(g), g.hm[0])
        hits = [i for i in members if full_set(rows[i].ops, rows[i].lattice) == want]
        if len(hits) != 1:
            sys.exit("rows %s: %d match gemmi's setting of the symbol" % (members, len(hits)))
        for i in members:
            rows[i].symbol_default = i == hits[0]

    # Every gemmi setting of IT 17 and 20 is one of the derived rows.
    for g in table:
        if g.number in (17, 20) and g.ext == "\x00" and ")" not in g.hm:
            same = [i for i, r in enumerate(rows) if r.number == g.number
                    and full_set(r.ops, r.full[0]) == full_set(gemmi_ops(g), g.hm[0])]
            if len(same) != 1:
                sys.exit("gemmi %s matches %d derived rows" % (g.hm, len(same)))

    for i, r in enumerate(rows):
        letter = "P" if r.setting == 111 else r.lattice
        ops = [(rot, [t % D for t in tran]) for rot, tran in r.ops]
        ident = ([[1, 0, 0], [0, 1, 0], [0, 0, 1]], [0, 0, 0])
        ops.sort(key=lambda o: op_key(*o) != op_key(*ident))  # stable: identity first
        if i in ROW_ORDER:
            fixed = [parse_triplet(t) for t in ROW_ORDER[i]]
            keys = [op_key(*o) for o in fixed]
            rest = [o for o in ops if op_key(*o) not in keys]
            if len(rest) != len(ops) - len(fixed):
                sys.exit("row %d: fixed operators are not the row's" % i)
            ops = fixed + rest
        if len(ops) != r.count:
            sys.exit("row %d: %d operators, %d expected" % (i, len(ops), r.count))
        check_group(ops, letter, "row %d" % i)
        r.codes = [encode(rot, tran) for rot, tran in ops]
        if r.codes[0] != 0x000204 or len(set(r.codes)) != len(r.codes):
            sys.exit("row %d: bad codes" % i)

    out = ["// Generated by scripts/gen_space_groups.py from the general positions held by",
           "// python3-gemmi; do not edit. One row per space-group setting: IT number,",
           "// Schoenflies symbol, short and full Hermann-Mauguin symbols, setting code,",
           "// origin choice and its text, operator count, operator codes, lattice letter,",
           "// whether a symbol without an origin resolves to the row.",
           "#include \"crystallography/SpaceGroup.h\"",
           "",
           "const SpaceGroupRec kSpaceGroupSettings[kSpaceGroupSettingCount] = {"]
    for i, r in enumerate(rows):
        out.append("    // %d" % i)
        out.append('    {%d, "%s", "%s", "%s", %d, %d, "%s", %d,' % (
            r.number, r.schoenflies, r.short, r.full, r.setting, r.origin, r.origin_text,
            len(r.codes)))
        codes = ["0x%06X" % c for c in r.codes]
        lines = [", ".join(codes[k:k + 8]) for k in range(0, len(codes), 8)]
        tail = ", '%s', %s}," % (r.lattice, "true" if r.symbol_default else "false")
        if len(lines) == 1:
            out[-1] += " {%s}%s" % (lines[0], tail)
        else:
            out.append("     {" + ",\n      ".join(lines) + "}" + tail)
    out.append("};")
    out.append("")
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "crystallography",
                        "SpaceGroupTable.cpp")
    with open(os.path.normpath(path), "w", newline="\n") as f:
        f.write("\n".join(out))


if __name__ == "__main__":
    main()
