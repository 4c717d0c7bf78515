// The row rules of a day's payload: the accounting identities and limits of
// merchant, rider, voucher and lodging-stay rows, each violation one problem
// text, and the readers of row counts and amounts that the node's lines use.
// Pure: no I/O, no clock.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "witness/core/json/json_value.h"

namespace witness {

// Rates used when the payload has no number under their key.
inline constexpr double kDefaultCommissionRateMax = 0.06;
inline constexpr double kDefaultVoucherRate = 0.03;
inline constexpr double kDefaultStayRate = 0.05;

// The problem texts of one day's rows, in order: merchant, rider, voucher,
// then stay rows, each kind in array order. Empty when every row is clean.
// A rows element that is not an object is itself a problem ("商家行 #N: 不是对象",
// N counted from 1 within its kind).
// REQUIRES: payload.isObject().
std::vector<std::string> verifyRows(jsonValue payload);

// Element count of the array under key; 0 when the key is absent or does not
// hold an array (or payload is not an object).
std::size_t rowCount(jsonValue payload, std::string_view key);

// The number under key when it is a JSON number; 0 in every other case
// (absent, null, text, boolean, array, object, or object not an object).
double amountOf(jsonValue object, std::string_view key);

}  // namespace witness
