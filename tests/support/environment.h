// A child's environment: the parent's, or one given, with variables set anew.
#pragma once

#include <string>
#include <vector>

namespace test {

// The parent's environment with some variables set anew ("NAME=value").
std::vector<std::string> environment_with(const std::vector<std::string>& overrides);
// An environment with some variables set anew ("NAME=value").
std::vector<std::string> with_variables(std::vector<std::string> environment,
                                        const std::vector<std::string>& overrides);

// The environment with LeakSanitizer's check at exit turned off, the
// address and undefined-behaviour checks kept; a program built without
// sanitizers ignores it.
std::vector<std::string> without_leak_check_at_exit(std::vector<std::string> environment);

// The environment without ThreadSanitizer's pause at exit: it sleeps a
// second there while another thread still runs, to catch races at exit,
// which would count against a run that leaves a stuck thread behind on
// purpose.  A program built without it ignores the variable.
std::vector<std::string> without_pause_at_exit(std::vector<std::string> environment);

} // namespace test
