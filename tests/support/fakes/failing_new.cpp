// Operator new for a copy of the countdown that fails on the tone player's
// worker from its Nth allocation there on (counted from 0), N given by
// FAILING_NEW_FROM, as a machine out of memory does: a link seam.  At exit
// it writes how many the worker asked for to the file FAILING_NEW_REPORT
// names, so that a test can try every one of them.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <pthread.h>

// NOLINTBEGIN(cppcoreguidelines-no-malloc): operator new and delete, made of malloc and free

namespace {

std::atomic<long> worker_allocations{0};

// Read at the first allocation: the worker starts before main, perhaps
// before this file's statics are made.
long fail_from()
{
    static const long from = [] {
        const char* given = std::getenv("FAILING_NEW_FROM");
        return given != nullptr ? std::strtol(given, nullptr, 10) : -1;
    }();
    return from;
}

bool on_worker()
{
    std::array<char, 16> name{};
    return pthread_getname_np(pthread_self(), name.data(), name.size()) == 0 &&
           std::strcmp(name.data(), "tone player") == 0;
}

void* allocate(std::size_t size)
{
    if (on_worker()) {
        const long nth = worker_allocations.fetch_add(1);
        if (fail_from() >= 0 && nth >= fail_from()) {
            return nullptr;
        }
    }
    return std::malloc(size == 0 ? 1 : size);
}

// After every exit handler, the player's end among them.
__attribute__((destructor)) void report()
{
    const char* path = std::getenv("FAILING_NEW_REPORT");
    if (path == nullptr) {
        return;
    }
    if (std::FILE* file = std::fopen(path, "w")) {
        static_cast<void>(std::fprintf(file, "%ld\n", worker_allocations.load()));
        static_cast<void>(std::fclose(file));
    }
}

} // namespace

void* operator new(std::size_t size)
{
    if (void* memory = allocate(size)) {
        return memory;
    }
    throw std::bad_alloc();
}

void* operator new[](std::size_t size)
{
    return operator new(size);
}

void* operator new(std::size_t size, const std::nothrow_t& /*tag*/) noexcept
{
    return allocate(size);
}

void* operator new[](std::size_t size, const std::nothrow_t& /*tag*/) noexcept
{
    return allocate(size);
}

void operator delete(void* memory) noexcept
{
    std::free(memory);
}

void operator delete[](void* memory) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, std::size_t /*size*/) noexcept
{
    std::free(memory);
}

void operator delete[](void* memory, std::size_t /*size*/) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, const std::nothrow_t& /*tag*/) noexcept
{
    std::free(memory);
}

void operator delete[](void* memory, const std::nothrow_t& /*tag*/) noexcept
{
    std::free(memory);
}

// NOLINTEND(cppcoreguidelines-no-malloc)
