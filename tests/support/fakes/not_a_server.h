// Sockets at PULSE_SERVER that are no sound server, or a relay to one that
// turns bad when told: what a client finds where a server is broken.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace test {

enum class NotAServer {
    refused, // a socket file that nothing listens on
    garbage, // one that answers with noise
    silent, // one that takes the connection and never answers
    relay, // one that passes each connection on to a real server, until told to send garbage
};

inline sockaddr_un address_of(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof(address.sun_path) - 1);
    return address;
}

// Listens at `path` as a NotAServer does, until destroyed.
class FakeServer {
public:
    // `upstream`: the real server's socket, for a relay.
    FakeServer(NotAServer kind, const std::string& path, std::string upstream = {})
        : path_(path), upstream_(std::move(upstream)), listener_(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        const sockaddr_un address = address_of(path);
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API takes any address so
        if (bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
            throw std::runtime_error("cannot bind " + path);
        }
        if (kind != NotAServer::refused) {
            listen(listener_, 8);
            serving_ = std::thread([this, kind] { serve(kind); });
        }
    }
    ~FakeServer()
    {
        // Wakes the accept below.
        shutdown(listener_, SHUT_RDWR);
        stopping_ = true;
        if (serving_.joinable()) {
            serving_.join();
        }
        for (std::thread& passing : relays_) {
            passing.join();
        }
        for (const int fd : clients_) {
            close(fd);
        }
        close(listener_);
        unlink(path_.c_str());
    }
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    // A relay sends garbage from now on, on every connection it holds, and
    // on each new one too, or, `then_silent`, takes new ones and never
    // answers them.
    void turn_to_garbage(bool then_silent = false)
    {
        silent_ = then_silent;
        garbage_ = true;
    }

private:
    void serve(NotAServer kind)
    {
        for (;;) {
            const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                return;
            }
            clients_.push_back(client);
            if (kind == NotAServer::relay && garbage_ && silent_) {
                continue;
            }
            if (kind == NotAServer::garbage || (kind == NotAServer::relay && garbage_)) {
                send_garbage(client);
            } else if (kind == NotAServer::relay) {
                const int server = connect_to(upstream_);
                if (server >= 0) {
                    clients_.push_back(server);
                    relays_.emplace_back([this, client, server] { relay(client, server); });
                }
            }
        }
    }

    static void send_garbage(int fd)
    {
        std::vector<unsigned char> bytes(4096);
        unsigned next = 13;
        std::ranges::generate(bytes, [&] { return static_cast<unsigned char>(next = (next * 167) + 71); });
        static_cast<void>(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL));
    }

    // -1 where the server does not answer.
    static int connect_to(const std::string& path)
    {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return -1;
        }
        const sockaddr_un address = address_of(path);
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API takes any address so
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }

    // Passes bytes both ways until either end closes or garbage is asked
    // for; then the client gets garbage, and the server nothing more.
    void relay(int client, int server)
    {
        std::array<pollfd, 2> ends{
            {{.fd = client, .events = POLLIN, .revents = 0}, {.fd = server, .events = POLLIN, .revents = 0}}};
        std::array<char, 65536> buffer{};
        while (!stopping_) {
            if (garbage_) {
                send_garbage(client);
                return;
            }
            if (poll(ends.data(), ends.size(), 20) <= 0) {
                continue;
            }
            for (std::size_t i = 0; i < ends.size(); ++i) {
                if (ends.at(i).revents == 0) {
                    continue;
                }
                const ssize_t n = read(ends.at(i).fd, buffer.data(), buffer.size());
                if (n <= 0 ||
                    send(ends.at(1 - i).fd, buffer.data(), static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) {
                    return;
                }
            }
        }
    }

    std::string path_;
    std::string upstream_;
    int listener_ = -1;
    std::atomic<bool> garbage_ = false;
    std::atomic<bool> silent_ = false;
    std::atomic<bool> stopping_ = false;
    std::thread serving_;
    std::vector<std::thread> relays_;
    std::vector<int> clients_;
};

} // namespace test
