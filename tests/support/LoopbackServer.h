// A TCP server on 127.0.0.1 for tests of the network clients: it takes one
// connection at a time, reads the request header (up to the empty line),
// records it and lets the test's handler answer on the socket.
#ifndef ZIBRO_TESTS_SUPPORT_LOOPBACKSERVER_H
#define ZIBRO_TESTS_SUPPORT_LOOPBACKSERVER_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Answers network clients from one background thread, which the constructor starts once the socket
// is listening. For each connection that thread gathers the header, stores it under the lock,
// calls the handler and closes the socket before it takes the next. The test's thread may read the
// stored requests meanwhile, hence the mutex and the atomic stop flag. The destructor sets the
// flag and joins, so a handler that waits for long has to watch stopping() or it holds up the
// destructor.
class LoopbackServer {
public:
    // fd: the accepted connection; request: the header as received. The
    // handler's return closes the connection.
    using Handler = std::function<void(int fd, const std::string& request)>;

    explicit LoopbackServer(Handler handler) : handler_(std::move(handler)) {
        listen_ = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel pick a free port, which getsockname reads back below.
        a.sin_port = 0;
        bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        listen(listen_, 16);
        thread_ = std::thread([this] { Run(); });
    }
    ~LoopbackServer() {
        stop_ = true;
        thread_.join();
        close(listen_);
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }
    std::string hostPort() const { return "127.0.0.1:" + std::to_string(port_); }
    std::vector<std::string> requests() const {
        std::lock_guard<std::mutex> hold(lock_);
        return requests_;
    }
    bool stopping() const { return stop_; }

    static void Send(int fd, const std::string& data) {
        size_t done = 0;
        while (done < data.size()) {
            // send may take only part of the data, so the loop goes on from done. MSG_NOSIGNAL
            // turns a closed peer into an error return instead of a SIGPIPE.
            const ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return;
            done += static_cast<size_t>(n);
        }
    }
    // A port on which nothing listens: connections to it are refused.
    static int RefusedPort() {
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
        close(s);
        return ntohs(a.sin_port);
    }

private:
    void Run() {
        while (!stop_) {
            pollfd p{listen_, POLLIN, 0};
            // The 20 ms timeout brings the loop back to stop_; a bare accept could block the join
            // in the destructor.
            if (poll(&p, 1, 20) <= 0) continue;
            const int fd = accept(listen_, nullptr, nullptr);
            if (fd < 0) continue;
            std::string request;
            char c;
            // Single-byte reads leave whatever follows the empty line in the socket for the
            // handler. A silent client is given up after 100 empty polls of 20 ms, about 2 seconds
            // in total, as a received byte does not reset idle.
            for (int idle = 0; !stop_ && request.find("\r\n\r\n") == std::string::npos && idle < 100;) {
                pollfd q{fd, POLLIN, 0};
                if (poll(&q, 1, 20) <= 0) {
                    idle++;
                    continue;
                }
                if (recv(fd, &c, 1, 0) != 1) break;
                request += c;
            }
            {
                // Stored before the handler answers, so a test that has its reply also finds the
                // request. A header cut short is stored and handled too.
                std::lock_guard<std::mutex> hold(lock_);
                requests_.push_back(request);
            }
            handler_(fd, request);
            close(fd);
        }
    }

    Handler handler_;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex lock_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

#endif
