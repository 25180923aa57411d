// Waiting for a second process to reach a point, without a fixed sleep.
#ifndef ARLIMAT_TESTS_SUPPORT_WAIT_UNTIL_H_
#define ARLIMAT_TESTS_SUPPORT_WAIT_UNTIL_H_

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace testing_support {

// Waits until `done` holds; fails the test after a minute.
inline bool WaitUntil(const std::function<bool()>& done) {
  const auto start = std::chrono::steady_clock::now();
  while (!done()) {
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(60)) {
      ADD_FAILURE() << "waited a minute in vain";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  return true;
}

}  // namespace testing_support

#endif  // ARLIMAT_TESTS_SUPPORT_WAIT_UNTIL_H_
