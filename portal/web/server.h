// The portal's HTTP side, with cpp-httplib: routes, login sessions, CSRF,
// uploads, and the headers of every response. Each handler reads its
// request, calls one function of the competition, and renders one page.
//
// Every request is hostile input:
// - its size is bounded before its body is read: a request with a body must
//   say its Content-Length (a chunked body is refused, since cpp-httplib
//   0.11 does not bound one), and a form's length must be within its
//   route's bound (64 KiB; an upload's file plus a little);
// - an upload is counted while it is received, and what exceeds its bound
//   is dropped, not kept; cpp-httplib itself refuses a urlencoded form past
//   8 KiB (413), so the forms that carry a text (a list of pilots, a
//   reason, a protest) are sent as multipart;
// - every form carries a CSRF token derived from the credential that
//   authorises it (the login session, a pilot's link, or the login page's
//   own cookie), checked before anything is done;
// - every response carries a Content-Security-Policy that allows no inline
//   script or style and no other origin.
//
// The server logs one line per request, its path with any pilot's link
// replaced by "[link]", and never a body, a cookie or a query.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "competition.h"
#include "templates.h"

namespace httplib {
class Server;
}

namespace portal::web {

struct Options {
    std::string host = "127.0.0.1";
    int port = 8080; // 0: any free port, said by port()
    // Behind a TLS proxy: cookies get Secure, the client's address is the
    // last X-Forwarded-For, and responses ask for HTTPS only.
    bool behindTlsProxy = false;
    std::string templatesFolder{}, staticFolder{};
    int threads = 8;
    std::function<void(const std::string &)> log = [](const std::string &) {};
};

class Server {
public:
    Server(competition::Competition &competition, Options options);
    ~Server();

    // Reads the templates and binds the address. False and why in *error.
    bool prepare(std::string *error);
    int port() const { return port_; }
    // Serves until stop(), from any thread, even one called before run();
    // false when the server failed.
    bool run();
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
};

// A request's path as the log writes it: a pilot's link replaced.
std::string loggedPath(const std::string &path);

} // namespace portal::web
