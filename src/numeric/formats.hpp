// The two formats the extended real meets, named once: the binary64 double
// and the x87 80-bit extended real; and the one rule both extended types
// share for carrying infinities and NaNs across.
#pragma once

#include <bit>
#include <cstdint>

namespace pelorand {

// binary64: sign, 11-bit exponent field, 52-bit fraction (the leading bit implicit).
struct DoubleFormat {
  static constexpr int kFractionBits = 52;
  static constexpr int kExponentBits = 11;
  static constexpr uint64_t kSign = uint64_t{1} << 63;
  static constexpr uint64_t kFractionMask = (uint64_t{1} << kFractionBits) - 1;
  static constexpr int32_t kBias = 1023;
  // The largest field value, also the mask of the field: infinities and NaNs.
  static constexpr uint32_t kSpecialField = (1u << kExponentBits) - 1;
  static constexpr uint64_t kQuietBit = uint64_t{1} << (kFractionBits - 1);
};

// x87 extended: sign, 15-bit exponent field, 64-bit significand whose top bit
// is the explicit integer bit.
struct ExtendedFormat {
  static constexpr int kSignificandBits = 64;
  static constexpr int kExponentBits = 15;
  static constexpr uint64_t kIntegerBit = uint64_t{1} << 63;
  static constexpr uint64_t kQuietBit = uint64_t{1} << 62;
  static constexpr int32_t kBias = 16383;
  static constexpr uint32_t kSpecialField = (1u << kExponentBits) - 1;
  // The significand bits a double does not keep.
  static constexpr int kDroppedBits = kSignificandBits - 1 - DoubleFormat::kFractionBits;
};

// A double's fraction as an extended significand: under the integer bit, the
// bits it lacks zero. Exact; for a NaN it keeps the payload and the quiet bit.
constexpr uint64_t widened_fraction(double d) {
  // Sign and exponent shifted out, the fraction back down under bit 63.
  constexpr int kAboveFraction = 1 + DoubleFormat::kExponentBits;
  return ExtendedFormat::kIntegerBit | ((std::bit_cast<uint64_t>(d) << kAboveFraction) >> 1);
}

// An extended infinity or NaN as a double, as the x87 stores one: the sign,
// and the significand's top fraction bits. A NaN whose kept bits are all
// zero would read as infinity, so it becomes the quiet NaN.
constexpr double special_to_double(bool negative, uint64_t significand) {
  uint64_t fraction = (significand >> ExtendedFormat::kDroppedBits) & DoubleFormat::kFractionMask;
  if ((significand << 1) != 0 && fraction == 0) fraction = DoubleFormat::kQuietBit;
  constexpr uint64_t kSpecial = uint64_t{DoubleFormat::kSpecialField} << DoubleFormat::kFractionBits;
  return std::bit_cast<double>((negative ? DoubleFormat::kSign : 0) | kSpecial | fraction);
}

}  // namespace pelorand
