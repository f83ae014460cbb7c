#include "thread.h"

#include <csignal>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <pthread.h>
#include <utility>

namespace {

// The sound libraries make threads of their own (libpulse's main loop), with
// the process's default stack, which is RLIMIT_STACK and may be far too
// small for them.  So the default is never less than the worker's.
void raise_default_stack(std::size_t stack_bytes)
{
    pthread_attr_t defaults{};
    std::size_t default_bytes = 0;
    if (pthread_getattr_default_np(&defaults) != 0) {
        return;
    }
    if (pthread_attr_getstacksize(&defaults, &default_bytes) == 0 && default_bytes < stack_bytes &&
        pthread_attr_setstacksize(&defaults, stack_bytes) == 0) {
        pthread_setattr_default_np(&defaults);
    }
    pthread_attr_destroy(&defaults);
}

using Body = std::function<void()>;

std::optional<pthread_t> create(std::unique_ptr<Body> body, std::size_t stack_bytes)
{
    pthread_attr_t attributes{};
    if (pthread_attr_init(&attributes) != 0) {
        return std::nullopt;
    }
    std::optional<pthread_t> thread;
    pthread_t id{};
    Body* const given = body.release(); // the thread's own once it runs
    if (pthread_attr_setstacksize(&attributes, stack_bytes) == 0 &&
        pthread_create(
            &id, &attributes,
            [](void* start) -> void* {
                const std::unique_ptr<Body> owned(static_cast<Body*>(start));
                (*owned)();
                return nullptr;
            },
            given) == 0) {
        thread = id;
    } else {
        const std::unique_ptr<Body> unstarted(given);
    }
    pthread_attr_destroy(&attributes);
    return thread;
}

} // namespace

std::optional<pthread_t> start_thread(std::function<void()> run, std::size_t stack_bytes)
{
    raise_default_stack(stack_bytes);
    auto body = std::make_unique<Body>(std::move(run));
    // A new thread inherits the mask of the one that makes it; the caller's
    // own is given back on every way out.
    sigset_t continue_signal{};
    sigset_t before{};
    sigemptyset(&continue_signal);
    sigaddset(&continue_signal, SIGCONT);
    pthread_sigmask(SIG_BLOCK, &continue_signal, &before);
    std::optional<pthread_t> thread = create(std::move(body), stack_bytes);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return thread;
}
