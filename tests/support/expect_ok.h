// EXPECT_OK / ASSERT_OK: success read as success, with the error's text on failure.
// Works for velkin::Error (empty means success) and std::expected<T, velkin::Error>.
#pragma once

#include <gtest/gtest.h>

#include <expected>
#include <string>

#include "base/error.h"

namespace velkin::testing {

inline ::testing::AssertionResult IsOk(const Error& err) {
  if (!err) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "error: " << err.Message();
}

template <typename T>
::testing::AssertionResult IsOk(const std::expected<T, Error>& result) {
  if (result) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "error: " << result.error().Message();
}

}  // namespace velkin::testing

#define EXPECT_OK(expr) EXPECT_TRUE(::velkin::testing::IsOk((expr)))
#define ASSERT_OK(expr) ASSERT_TRUE(::velkin::testing::IsOk((expr)))
