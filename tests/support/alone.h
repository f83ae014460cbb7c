// The test under way, alone, in a fresh copy of its binary: a fork of this
// one would carry the threads that earlier tests left behind.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace test {

// The argument that runs the test under way alone in a copy of its binary
// ("/proc/self/exe"); the copy tells itself apart by a variable of the
// test's choice.
inline std::string this_test_alone()
{
    const testing::TestInfo& info = *testing::UnitTest::GetInstance()->current_test_info();
    return std::string("--gtest_filter=") + info.test_suite_name() + "." + info.name();
}

} // namespace test
