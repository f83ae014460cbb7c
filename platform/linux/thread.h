// Threads with a stack of their own size, which the sound libraries need
// whatever RLIMIT_STACK says.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <pthread.h>

// A thread that runs `run` on a stack of `stack_bytes`, or none where the
// system will not make one (a container's task limit, a user's process
// limit, an address-space limit): std::thread would throw, and takes its
// stack size from RLIMIT_STACK.  The thread, and every thread that it makes,
// blocks the continue signal: one that landed there would end a wait in a
// sound library early (poll, for one, is not restarted).
std::optional<pthread_t> start_thread(std::function<void()> run, std::size_t stack_bytes);
