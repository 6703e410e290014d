// The watch's HTTP side, read-only: /metrics for Prometheus, /cameras.json and
// /events.json?since= for people and scripts. Nothing served here sends
// anything to a camera.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "watch/watch_loop.h"

namespace httplib {
class Server;
}

namespace qdx::cli::watch {

// "ADDR:PORT" as --listen takes it: a dotted IPv4 address and a port of 1 to
// 65535. False for anything else.
bool ParseListen(const std::string& text, std::string* host, int* port);

class HttpServer {
  public:
    // The pages come from loop; the history is read from the inventory file.
    HttpServer(const WatchLoop& loop, std::string inventoryPath);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds host:port and serves on threads of its own. False, with *error,
    // when the address cannot be bound.
    bool Start(const std::string& host, int port, std::string* error);
    void Stop();

  private:
    const WatchLoop& loop_;
    std::string inventoryPath_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
};

// The body of /events.json for the query's since= (an ISO time or any
// beginning of one, or seconds since 1970; none: from the start): the stored
// lines as one JSON array under "events". Empty, with *error, on a since=
// that is no time.
std::string EventsJson(const std::string& inventoryPath, const std::string& since,
                       std::string* error);

}  // namespace qdx::cli::watch
