// The software real's one fast path, for the integrand loop: the sample point
// i -> i * h + a for ints i and fixed h and a, rounded as the x87 rounds it
// (the product to 64 bits, the sum to 64 bits, then to double), in one pass
// over integers.
//
// The frame. Every quantity is an integer count of a unit u: h's last place,
// or 2^-32 of it (the fine frame) when a is below 2^31 h. The fused path
// takes h normal, a zero or normal and below 2^63 h, and i from 1 to
// 2^30 - 1; elsewhere the general operations (unfused).
//
// The steps, and why each rounding is the x87's:
//   1. i * h. In units of u it is sig(h) * i * 2^32 (fine) or sig(h) * i, below
//      2^126: exact in 128 bits.
//   2. The product rounded to 64 significant bits, to nearest even. Its low
//      bits are zero up to h's trailing zeros (and the 32 of the fine frame),
//      so while it has no more significant bits than that allows, it is
//      already exact and nothing is done; otherwise it is rounded here, on
//      the integer.
//   3. a in units of u: sig(a) shifted into the frame, exact when a's last
//      place is not below u. Below it (fine frame only, a below 2^-31 h) its
//      lost bits are jammed into bit 0: the sum is then at least h, that is
//      2^95 units, so both later roundings act at bit 31 or above, where a
//      sticky bit rounds as the lost bits would.
//   4. The sum or difference of the magnitudes, exact in 128 bits (each is
//      below 2^126). A difference below 2^64 units, where the frame would not
//      hold the precision a subnormal double needs, goes unfused.
//   5. The one exit, pack_double: rounded to 64 bits as the x87 stores the
//      sum, then to double, both to nearest even, with the exponent of the
//      frame's bit 127 less the normalising shift; the frame's bounds keep
//      every such sum a normal double or an overflow to infinity.
// The only rounding outside the shared exit is step 2's, which the x87 does
// too; steps 1, 3 and 4 are exact.
#pragma once

#include <bit>
#include <cstdint>

#include "numeric/soft_extended.hpp"

namespace pelorand {

template <class Limbs>
class SoftExtended<Limbs>::MulAddToDouble {
 public:
  MulAddToDouble(SoftExtended h, SoftExtended a) : h_(h), a_(a) {
    const uint32_t ch = h.code(), ca = a.code();
    // Step 3's shift: how far a's significand moves into the frame.
    int32_t up = static_cast<int32_t>(ca) - static_cast<int32_t>(ch) + 32;
    const bool fine = ca == 0 || up < 63;
    if (!fine) up -= 32;
    const int32_t field = static_cast<int32_t>(ch) + (fine ? 32 : 64) - kDoubleOffset;
    if (!h.is_normal() || field < 64 || field > static_cast<int32_t>(DoubleFormat::kSpecialField)) {
      return;
    }
    if (ca != 0) {
      if (!a.is_normal() || up >= 63) return;
      a_lo_ = a.sig_;
      if (up > 0) {
        a_hi_ = a_lo_ >> (64 - up);
        a_lo_ <<= up;
      } else {
        shift_right_jam(a_hi_, a_lo_, static_cast<uint32_t>(-up));
      }
    }
    const bool subtract = ca != 0 && ((a.se_ ^ h.se_) & kSign) != 0;
    shape_ = fine ? (subtract ? kSubtractFine : kAddFine) : (subtract ? kSubtract : kAdd);
    sign_exponent_ = ((ca != 0 ? a.se_ : h.se_) & kSign) |
                     (static_cast<uint64_t>(field - 1) << DoubleFormat::kFractionBits);
    // Step 2 has nothing to do while the product's high word, less one, is
    // below this: the bits it would drop are zeros of h's significand. Small
    // enough that a zero or negative i, or one of 2^30 and above, falls outside.
    const int zeros = std::countr_zero(h.sig_);
    exact_ = (uint64_t{1} << ((fine ? 32 : 0) + (zeros < 29 ? zeros : 29))) - 1;
  }

  PELORAND_ALWAYS_INLINE double operator()(int i) const {
    if (shape_ == kAddFine) return framed<false, true>(i);
    if (shape_ == kSubtractFine) return framed<true, true>(i);
    if (shape_ == kAdd) return framed<false, false>(i);
    if (shape_ == kSubtract) return framed<true, false>(i);
    return unfused(i);
  }

 private:
  // Whether |a| and |i * h| add or subtract, as in add_ and
  // subtract_magnitudes, and in which frame.
  enum Shape { kAddFine, kSubtractFine, kAdd, kSubtract, kUnfused };

  SoftExtended h_;
  SoftExtended a_;
  Shape shape_ = kUnfused;
  uint64_t a_hi_ = 0;  // a's magnitude in frame units, 128 bits
  uint64_t a_lo_ = 0;
  uint64_t exact_ = 0;
  // a's sign (h's when a is zero), and the double's exponent field less one
  // for a sum whose top bit is the frame's bit 127
  uint64_t sign_exponent_ = 0;

  template <bool subtract, bool fine>
  PELORAND_ALWAYS_INLINE double framed(int i) const {
    // Step 1, in the fine frame for both: one product of a loop's counter,
    // which the compiler may turn into a running sum.
    uint64_t lo;
    uint64_t hi = Limbs::mul(h_.sig_, static_cast<uint64_t>(static_cast<uint32_t>(i)) << 32, lo);
    if constexpr (!fine) {
      lo = (lo >> 32) | (hi << 32);
      hi >>= 32;
    }
    // Step 2.
    if (hi - 1 >= exact_) [[unlikely]] {
      if (static_cast<uint32_t>(i) - 1 >= (uint32_t{1} << 30) - 1) return unfused(i);
      // 64 + k significant bits: to nearest even at bit k, all of it in lo.
      // In the coarse frame a product below 2^64 (i is 1) drops no bit.
      const uint64_t step = uint64_t{1} << std::bit_width(hi);
      const uint64_t t = lo + (step / 2 - 1) + ((lo & step) != 0);
      if (hi != 0) {
        hi += t < lo;
        lo = t & (0 - step);
      }
    }
    // Step 4 (step 3 is in the constructor).
    uint64_t sign_exponent = sign_exponent_;
    if constexpr (!subtract) {
      lo += a_lo_;
      hi += a_hi_ + (lo < a_lo_);
    } else {
      hi = a_hi_ - (hi + (a_lo_ < lo));
      lo = a_lo_ - lo;
      // Below 2^126 in magnitude. One test for a negative difference (its
      // high word at least 2^64 - 2^62) and for a zero high word, which the
      // general operations take.
      if (static_cast<int64_t>(hi - 1) < 0) {
        if (hi != 0) {
          hi = ~hi + (lo == 0);
          lo = 0 - lo;
          sign_exponent ^= kSign;
        }
        if (hi == 0) return unfused(i);
      }
    }
    // Step 5.
    const int s = normalize(hi, lo);
    return pack_double(sign_exponent - (static_cast<uint64_t>(s) << DoubleFormat::kFractionBits), hi,
                       lo);
  }

  PELORAND_NOINLINE double unfused(int i) const {
    return static_cast<double>(a_ + SoftExtended(i) * h_);
  }
};

}  // namespace pelorand
