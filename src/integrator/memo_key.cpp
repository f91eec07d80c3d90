#include "integrator/memo_key.hpp"

#include <climits>
#include <cstring>

namespace pelorand {

namespace {

// Two ints of at most 11 characters each, and the hyphen.
constexpr Py_ssize_t kMaxKeyLength = 23;

// |value| as unsigned, so that INT_MIN has one too.
unsigned magnitude_of(int value) {
  return value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
}

// Length of the decimal text of `value`, sign included.
Py_ssize_t decimal_length(int value) {
  Py_ssize_t length = value < 0 ? 2 : 1;
  for (unsigned rest = magnitude_of(value); rest >= 10; rest /= 10) ++length;
  return length;
}

// Writes the decimal text of `value` so that it ends just before `end`;
// returns where it starts.
Py_UCS1* write_decimal_backwards(Py_UCS1* end, int value) {
  unsigned rest = magnitude_of(value);
  do {
    *--end = static_cast<Py_UCS1>('0' + rest % 10);
    rest /= 10;
  } while (rest);
  if (value < 0) *--end = '-';
  return end;
}

Py_ssize_t key_length(int m, int k) { return decimal_length(m) + 1 + decimal_length(k); }

// The format itself: the key of (m, k), ending just before `end`.
void write_key(Py_UCS1* end, int m, int k) {
  Py_UCS1* start = write_decimal_backwards(end, k);
  *--start = '-';
  write_decimal_backwards(start, m);
}

}  // namespace

PyObject* memo_key_new(int m, int k) {
  const Py_ssize_t length = key_length(m, k);
  // Written straight into the str: no general formatting.
  PyObject* key = PyUnicode_New(length, 127);
  if (key) write_key(PyUnicode_1BYTE_DATA(key) + length, m, k);
  return key;
}

long long memo_key_level(PyObject* key) {
  if (!PyUnicode_CheckExact(key) || !PyUnicode_IS_ASCII(key)) return -1;
  const Py_ssize_t length = PyUnicode_GET_LENGTH(key);
  const Py_UCS1* text = PyUnicode_1BYTE_DATA(key);
  // The level its leading digits spell, if it is an int; then the key must
  // be what write_key() writes for that level.
  long long level = 0;
  Py_ssize_t digits = 0;
  for (; digits < length && text[digits] >= '0' && text[digits] <= '9'; ++digits) {
    level = level * 10 + (text[digits] - '0');
    if (level > INT_MAX) return -1;
  }
  if (digits == 0 || length != key_length(static_cast<int>(level), 0)) return -1;
  Py_UCS1 written[kMaxKeyLength];
  write_key(written + length, static_cast<int>(level), 0);
  return std::memcmp(written, text, length) == 0 ? level : -1;
}

}  // namespace pelorand
