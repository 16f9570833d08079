/*
 * Checks StateLock, which runs a section on the guarded Cache under a lock. An error returned as a
 * value leaves the lock usable and keeps the section's changes. A thrown fault passes on to the
 * caller and poisons the lock, so each later run returns the I18N_COMPILER_POISONED error without
 * calling its section.
 */
#include <gtest/gtest.h>

#include <map>
#include <new>
#include <string>

#include "velmo_i18n/compiler/state_lock.h"

using namespace velmo;
using namespace velmo::i18n;

namespace {

using Cache = std::map<std::string, int>;
using Result = Expected<int, I18nError>;

// Adds one to the count under key k and returns it, so the value shows what earlier sections left:
// after the failed section stored 10, it returns 11.
Result count(StateLock<Cache>& lock) {
  return lock.run([](Cache& c) -> Result {
    c["k"] += 1;
    return c["k"];
  });
}

TEST(StateLock, ErrorValuePoisonsNothing) {
  StateLock<Cache> lock;
  Result failed = lock.run([](Cache& c) -> Result {
    c["k"] = 10;
    return unexpected(I18nError("I18N_REQUEST_JSON", "bad"));
  });
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().code, "I18N_REQUEST_JSON");
  EXPECT_FALSE(lock.poisoned());
  // The state the failed section left is kept and usable.
  EXPECT_EQ(count(lock).value(), 11);
}

template <class Fault>
void expect_fault_poisons(Fault fault) {
  StateLock<Cache> lock;
  EXPECT_EQ(count(lock).value(), 1);
  bool ran_after = false;
  EXPECT_THROW(lock.run([&](Cache&) -> Result { throw fault; }), Fault);
  EXPECT_TRUE(lock.poisoned());
  // Two runs show that the poisoning stays after the first rejected call.
  for (int i = 0; i < 2; ++i) {
    Result r = lock.run([&](Cache&) -> Result {
      ran_after = true;
      return 0;
    });
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code, "I18N_COMPILER_POISONED");
    EXPECT_EQ(r.error().message, "i18n compiler state mutex is poisoned");
    EXPECT_FALSE(r.error().path.has_value());
  }
  EXPECT_FALSE(ran_after);
}

TEST(StateLock, FaultPoisonsForGood) {
  expect_fault_poisons(InternalFault("broken invariant"));
  expect_fault_poisons(std::bad_alloc());
}

TEST(StateLock, LockIsReleasedAfterFaultAndError) {
  // A second run after either outcome must not deadlock.
  StateLock<Cache> lock;
  (void)lock.run([](Cache&) -> Result { return unexpected(I18nError("I18N_REQUEST_JSON", "x")); });
  EXPECT_EQ(count(lock).value(), 1);
  EXPECT_THROW(lock.run([](Cache&) -> Result { throw InternalFault("x"); }), InternalFault);
  EXPECT_FALSE(count(lock).has_value());
}

}  // namespace
