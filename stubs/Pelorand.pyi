"""Romberg integration of a Python callable, in x87 80-bit extended precision."""

from typing import Callable, SupportsFloat, SupportsIndex, SupportsInt

from typing_extensions import disjoint_base

_Real = SupportsFloat | SupportsIndex

@disjoint_base
class Pelorand:
    """Integrates `integrand` over [a, b] by Romberg's method: trapezoid sums
    on successively halved steps, improved by Richardson extrapolation.

    Bounds, steps, sample points and extrapolation products are held in x87
    80-bit extended precision; every value that crosses into Python is a
    float. Results are the same bits on every platform. Instances cannot be
    pickled or copied.
    """

    def __new__(
        cls,
        a: _Real,
        b: _Real,
        precision: _Real,
        integrand: Callable[[float], float],
    ) -> Pelorand:
        """An integrator; nothing is validated here.

        Args:
            a: The lower bound, any real number (taken as a float). It may
                exceed `b` (the integral's sign turns) or equal it.
            b: The upper bound, likewise.
            precision: The stopping threshold: a method returns once two
                successive estimates differ by strictly less than this. It is
                a difference between estimates, not a bound on the error.
            integrand: Called with one float; it may return any number.

        Raises:
            TypeError: A wrong call, or a bound or precision that is not a
                real number.
            OverflowError: An int too large for a float.
        """
    def recursive(self) -> float:
        """Integrates by memoised Romberg entries T(m, 0), m = 1, 2, ...

        Returns the first T(m, 0) that differs from T(m - 1, 0) by less than
        the precision. Every entry T(m, k) computed on the way stays in
        `romberg_map` under "m-k", so a second call makes no integrand call.
        There is no iteration limit: the work doubles with each level.

        Raises:
            ValueError: The precision is not greater than zero, or a level
                became NaN or infinite with no later level in `romberg_map`,
                so that the run could never end.
            OverflowError: A level would need 2**31 intervals: the precision
                is below the rounding noise (the message says the last
                difference reached).
            RecursionError: The C stack is nearly exhausted (entries placed
                in `romberg_map` that nest, or integrands that call
                integrators).
            TypeError: The integrand's results cannot be added or made floats.
            Exception: Whatever the integrand raises, propagated unchanged.
        """
    def dynamic_programming(self, maximum_step: SupportsInt = 20) -> float:
        """Integrates by building the Romberg table row by row.

        Row m comes from the trapezoid with 2**m intervals; `romberg_table`
        holds the rows and `precision_table` the differences of successive
        diagonal entries, both emptied first. Returns, whichever comes first:
        the new diagonal entry once it differs from the previous one by less
        than the precision (converged); the previous diagonal entry once that
        difference grows (it will not converge further); the last diagonal
        entry after `maximum_step` rows (rows ran out). `precision_table`
        tells them apart.

        Args:
            maximum_step: The most rows to build, converted like a C int
                (`__int__`; 5.9 gives 5). 1 or less builds row 0 only.

        Raises:
            OverflowError: `maximum_step` beyond 32 bits, or a row that would
                need 2**31 intervals.
            TypeError: `maximum_step` is not an integer, or the integrand's
                results cannot be combined.
            RuntimeError: The tables were changed during the call (by the
                integrand, a nested call or another thread).
            RecursionError: The C stack is nearly exhausted (integrands that
                call integrators).
            Exception: Whatever the integrand raises, propagated unchanged.
        """
    @property
    def romberg_map(self) -> dict[str, float]:
        """The memo of recursive(): T(m, k) under the key "m-k", in the order
        computed. The live dict: values placed here are used as entries."""
    @property
    def romberg_table(self) -> list[list[float]]:
        """The rows of the last dynamic_programming() call, each ending in its
        diagonal entry. The live list."""
    @property
    def precision_table(self) -> list[float]:
        """The differences of successive diagonal entries of the last
        dynamic_programming() call, one fewer than the rows. The live list."""
