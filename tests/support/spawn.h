// Starting a child as a shell starts a job, and ending the group it leads:
// what a run and a helper beside a test share.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace test {

// Pointers into `strings`, ended by a null, as exec takes them.
std::vector<char*> c_strings(std::vector<std::string>& strings);

// Opens a file for a child's stream, closed by the exec of any other child.
int open_in_child(const char* path, int flags);

// In the child, between fork and exec: only async-signal-safe calls.
// Each stream goes to the given descriptor, or stays closed for -1.
[[noreturn]] void exec_child(const std::array<int, 3>& streams, char* const* argv, char* const* envp);

// Ends a child and the group it leads: one that outlived its deadline, or
// a helper left when its test binary died (kill() alone: safe in the reaper).
void kill_group(int pid);

} // namespace test
