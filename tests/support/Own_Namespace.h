// For the tests that end programs by name or start programs that do (the real Quillon, the updater): they
// run only inside the process namespace the shared test main makes when QN_TEST_OWN_NAMESPACE is set, as
// ctest sets it for them. Started by hand without it they would end the user's own programs, so they skip
// (and fail under CI, which always has the namespace).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

// The namespace's first process is this same program, reaping while the tests run in its child.
inline bool In_Own_Namespace()
{
    std::error_code first, self;
    const std::filesystem::path a = std::filesystem::read_symlink("/proc/1/exe", first);
    const std::filesystem::path b = std::filesystem::read_symlink("/proc/self/exe", self);
    return !first && !self && a == b;
}

#define QN_REQUIRE_OWN_NAMESPACE()                                                                           \
    do {                                                                                                     \
        if (!In_Own_Namespace()) {                                                                           \
            if (std::getenv("CI"))                                                                           \
                FAIL()                                                                                       \
                    << "not in a process namespace of its own; ctest sets QN_TEST_OWN_NAMESPACE=1 for this " \
                       "test";                                                                               \
            GTEST_SKIP()                                                                                     \
                << "this test ends programs by name and runs only in a process namespace of its own: "       \
                   "set QN_TEST_OWN_NAMESPACE=1 (as ctest does for it)";                                     \
        }                                                                                                    \
    } while (0)
