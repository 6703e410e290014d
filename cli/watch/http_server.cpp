#include "watch/http_server.h"

#include <httplib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "core/camera_address.h"
#include "core/journal.h"

namespace qdx::cli::watch {
namespace {

// One answer of /events.json holds at most this many; a reader asks again
// from the time of the last one.
constexpr std::size_t kEventsPerPage = 10000;

std::optional<std::int64_t> SinceOf(const std::string& text) {
    if (text.empty()) {
        return 0;
    }
    // A year first ("2026" is no second of 1970), then seconds.
    if (auto span = core::ParseTimeSpan(text)) {
        return static_cast<std::int64_t>(span->first);
    }
    if (text.find_first_not_of("0123456789") == std::string::npos && text.size() <= 12) {
        return std::strtoll(text.c_str(), nullptr, 10);
    }
    return std::nullopt;
}

}  // namespace

bool ParseListen(const std::string& text, std::string* host, int* port) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos) {
        return false;
    }
    const std::string h = text.substr(0, colon);
    const std::string p = text.substr(colon + 1);
    if (!core::ParseDotted(h) || p.empty() || p.size() > 5 ||
        p.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    const int n = std::atoi(p.c_str());
    if (n < 1 || n > 65535) {
        return false;
    }
    *host = h;
    *port = n;
    return true;
}

std::string EventsJson(const std::string& inventoryPath, const std::string& since,
                       std::string* error) {
    const std::optional<std::int64_t> from = SinceOf(since);
    if (!from) {
        *error =
            "since= takes a time (2026-12-22T06:30:00Z, or a beginning of one) or seconds "
            "since 1970";
        return {};
    }
    std::string why;
    const std::vector<StoredEvent> events = ReadEvents(inventoryPath, *from, kEventsPerPage, &why);
    if (!why.empty()) {
        *error = "cannot read the inventory: " + why;
        return {};
    }
    // The lines are stored as JSON already.
    std::string body = "{\"events\":[";
    for (std::size_t i = 0; i < events.size(); ++i) {
        body += (i > 0 ? "," : "") + events[i].line;
    }
    body += "],\"more\":";
    body += events.size() == kEventsPerPage ? "true" : "false";
    return body + "}";
}

HttpServer::HttpServer(const WatchLoop& loop, std::string inventoryPath)
    : loop_(loop), inventoryPath_(std::move(inventoryPath)), server_(new httplib::Server) {
    server_->Get("/metrics", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(loop_.Pages().metrics, "text/plain; version=0.0.4; charset=utf-8");
    });
    server_->Get("/cameras.json", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(loop_.Pages().cameras, "application/json");
    });
    server_->Get("/events.json", [this](const httplib::Request& req, httplib::Response& res) {
        std::string error;
        std::string body = EventsJson(inventoryPath_, req.get_param_value("since"), &error);
        if (!error.empty()) {
            res.status = 400;
            res.set_content(error + "\n", "text/plain; charset=utf-8");
            return;
        }
        res.set_content(body, "application/json");
    });
    server_->Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(
            "qdxctl watch: /metrics (Prometheus), /cameras.json, /events.json?since=TIME\n",
            "text/plain; charset=utf-8");
    });
}

HttpServer::~HttpServer() {
    Stop();
}

bool HttpServer::Start(const std::string& host, int port, std::string* error) {
    if (!server_->bind_to_port(host, port)) {
        *error = "cannot listen on " + host + ":" + std::to_string(port) + " (" +
                 std::strerror(errno) + ")";
        return false;
    }
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    return true;
}

void HttpServer::Stop() {
    if (thread_.joinable()) {
        server_->stop();
        thread_.join();
    }
}

}  // namespace qdx::cli::watch
