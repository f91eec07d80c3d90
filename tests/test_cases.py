"""A fixed set of cases written to one file, float.hex of every result, memo
entry, table entry and difference: the file is the same bytes on every
platform, every supported CPython and with either extended real.

    python test_cases.py            # writes it next to the module and checks its hash
    python test_cases.py --write F  # writes it to F

The integrands use only operations IEEE rounds correctly (+, -, *, /, sqrt,
floor, round), never the maths library's transcendental functions, whose last
bit may differ between platforms.
"""
import hashlib
import itertools
import math
import os
import random
import sys
import unittest

import Pelorand
from Pelorand import Pelorand as P
from support import FloatSub

# sha256 of the file; recorded from the x86-64 hardware build.
EXPECTED = "5a2658665ed1e352c8b6a3a3b1d0a78a7cd988aea81d0d8328690a23e676dc24"
# Calls per method and case: ends the runs whose precision is never met.
BUDGET = 1 << 15
TAU = 6.283185307179586


def cos_series(x):
    """cos by its Taylor series after reduction to [-pi, pi]: oscillation made of + and *."""
    t = x - round(x / TAU) * TAU
    y, term = t * t, 1.0
    for n in range(20, 0, -2):
        term = 1.0 - term * y / (n * (n - 1))
    return term


INTEGRANDS = {
    "x*x": lambda x: x * x,
    "cubic": lambda x: ((x - 0.5) * x + 0.25) * x - 1.0 / 3.0,
    "runge": lambda x: 1.0 / (1.0 + 25.0 * x * x),
    "sqrt|x|": lambda x: math.sqrt(abs(x)),
    "semicircle": lambda x: math.sqrt(max(0.0, 1.0 - x * x)),
    "cos(30x)": lambda x: cos_series(30.0 * x),
    "rational": lambda x: (x + 1.0) / (x * x + 0.1),
    "round(1000x)": lambda x: round(1000.0 * x),
    "floor(4x)": lambda x: math.floor(4.0 * x),
    "FloatSub": lambda x: FloatSub(x * x - x),
}
BOUNDS = [(0.0, 1.0), (1.0, 0.0), (-1.0, 1.0), (0.0, 1.0 / 3.0), (1e-10, 1.0), (-2.5, 7.25),
          (3.0, 3.0), (1e8, 1e8 + 1.0), (1e30, 1e30 + 1e10), (-0.1, 0.7)]
PRECISIONS = [1e-3, 1e-6, 1e-9, 1e-12, 0.0, 0.5]
STEPS = [1, 2, 5, 8, 10, 12, 20]


class OverBudget(Exception):
    pass


class Counted:
    def __init__(self, f):
        self.f, self.calls = f, 0

    def __call__(self, x):
        self.calls += 1
        if self.calls > BUDGET:
            raise OverBudget(f"over {BUDGET} calls")
        return self.f(x)


def cases():
    """(name, a, b, precision, maximum_step): every integrand on every fixed
    interval, then seeded random ones, 300 in all."""
    for i, (name, (a, b)) in enumerate(itertools.product(INTEGRANDS, BOUNDS)):
        yield name, a, b, PRECISIONS[i % len(PRECISIONS)], STEPS[i % len(STEPS)]
    r = random.Random(20261213)
    names = list(INTEGRANDS)
    for _ in range(200):
        # Powers of ten parsed, not computed: the maths library's pow may differ.
        a = (r.random() - 0.5) * float(f"1e{r.randint(-3, 4)}")
        b = a + (r.random() - 0.25) * float(f"1e{r.randint(-6, 3)}")
        yield names[r.randrange(len(names))], a, b, float(f"1e-{r.randint(1, 14)}"), r.randint(0, 16)


def run(lines, method, f, a, b, precision, call):
    integrand = Counted(f)
    obj = P(a, b, precision, integrand)
    try:
        result = call(obj).hex()
    except (OverBudget, ValueError, OverflowError) as error:
        result = f"{type(error).__name__}: {error}"
    lines.append(f"{method} {result} after {integrand.calls} calls")
    return obj


def write(path):
    lines = []
    for number, (name, a, b, precision, steps) in enumerate(cases()):
        f = INTEGRANDS[name]
        lines.append(f"case {number}: {name} on [{a.hex()}, {b.hex()}], precision {precision.hex()}, "
                     f"maximum_step {steps}")
        obj = run(lines, "recursive", f, a, b, precision, P.recursive)
        lines += [f"  {key} {value.hex()}" for key, value in obj.romberg_map.items()]
        obj = run(lines, "dynamic_programming", f, a, b, precision, lambda o: o.dynamic_programming(steps))
        lines += ["  row " + " ".join(value.hex() for value in row) for row in obj.romberg_table]
        lines += ["  differences " + " ".join(value.hex() for value in obj.precision_table)]
    with open(path, "w", encoding="ascii", newline="\n") as out:
        out.write("\n".join(lines) + "\n")


class FixedCases(unittest.TestCase):
    def test_file_is_the_recorded_one(self):
        path = os.path.join(os.path.dirname(os.path.abspath(Pelorand.__file__)), "fixed-cases.txt")
        write(path)
        with open(path, "rb") as f:
            found = hashlib.sha256(f.read()).hexdigest()
        self.assertEqual(found, EXPECTED, f"{path} differs from the recorded file")


if __name__ == "__main__":
    if sys.argv[1:2] == ["--write"]:
        write(sys.argv[2])
    else:
        unittest.main()
