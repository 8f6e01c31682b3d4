#include "DeskServer.h"

#include "DeskAccess.h"
#include "DeskApi.h"
#include "text/VisibleText.h"

#include <QElapsedTimer>
#include <QFile>
#include <QUrlQuery>

#include <httplib.h>

#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

const char *const DeskServer::kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
    "img-src 'self'; form-action 'self'; base-uri 'none'; frame-ancestors 'none'";

namespace
{
// The page's files, as the program carries them.
struct PageFile {
    const char *path;
    const char *resource;
    const char *type;
};
const PageFile kPageFiles[] = {
    {"/", ":/desk/index.html", "text/html; charset=utf-8"},
    {"/desk.js", ":/desk/desk.js", "text/javascript; charset=utf-8"},
    {"/desk.css", ":/desk/desk.css", "text/css; charset=utf-8"},
    {"/name.html", ":/desk/name.html", "text/html; charset=utf-8"},
    {"/name.js", ":/desk/name.js", "text/javascript; charset=utf-8"},
    {"/login", ":/desk/login.html", "text/html; charset=utf-8"},
    {"/login.js", ":/desk/login.js", "text/javascript; charset=utf-8"},
};

QString visible(const std::string &text)
{
    return visibleText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void send(httplib::Response &response, const DeskReply &reply)
{
    response.status = reply.status;
    if (!reply.fileName.isEmpty())
        response.set_header(
            "Content-Disposition",
            QStringLiteral("attachment; filename=\"%1\"").arg(reply.fileName).toStdString());
    if (!reply.produce) {
        response.set_content(reply.body.constData(), static_cast<size_t>(reply.body.size()),
                             reply.contentType.toStdString());
        return;
    }
    // Sent chunk by chunk as it is made; a failure midway ends the reply
    // without its last chunk, so no client takes a part for the whole.
    response.set_chunked_content_provider(
        reply.contentType.toStdString(),
        [produce = reply.produce](size_t, httplib::DataSink &sink) {
            const bool whole = produce([&sink](const QByteArray &piece) {
                return piece.isEmpty() ||
                       sink.write(piece.constData(), static_cast<size_t>(piece.size()));
            });
            if (whole)
                sink.done();
            return whole;
        });
}

// The token a request shows: a bearer header's, else the login cookie's.
QByteArray tokenOf(const httplib::Request &request)
{
    const std::string authorization = request.get_header_value("Authorization");
    static const std::string bearer = "Bearer ";
    if (authorization.compare(0, bearer.size(), bearer) == 0)
        return QByteArray::fromStdString(authorization.substr(bearer.size())).trimmed();
    const QByteArray cookies = QByteArray::fromStdString(request.get_header_value("Cookie"));
    for (const QByteArray &cookie : cookies.split(';')) {
        const QByteArray trimmed = cookie.trimmed();
        const QByteArray name = QByteArray(DeskAccess::kCookie) + '=';
        if (trimmed.startsWith(name))
            return trimmed.mid(name.size());
    }
    return QByteArray();
}

// Whether the address itself (not a form's body) carries a token: an
// address ends up in logs, histories and the Referer of every link.
bool tokenInAddress(const httplib::Request &request)
{
    const qsizetype question = QByteArray::fromStdString(request.target).indexOf('?');
    if (question < 0)
        return false;
    const QUrlQuery query(
        QString::fromUtf8(request.target.substr(static_cast<size_t>(question) + 1)));
    for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded)) {
        const QString lower = key.toLower();
        if (lower == QStringLiteral("token") || lower == QStringLiteral("access_token"))
            return true;
    }
    return false;
}

// What anyone may fetch: the sign-in page and what it needs.
bool openToAll(const std::string &path)
{
    return path == "/login" || path == "/login.js" || path == "/desk.css" || path == "/favicon.ico";
}
} // namespace

struct DeskServer::Private {
    Private(DeskSource &source, std::optional<WatchList> watchList, DeskAccess given)
        : api(source, std::move(watchList)), access(std::move(given))
    {
    }
    DeskApi api;
    DeskAccess access;
    httplib::Server server;
    Log log;
    int port = 0;
    std::atomic_bool ended{false};
    std::mutex preparing;
    std::condition_variable endedOrDue;
    // The listening socket, as the library made it.
    std::atomic<int> listening{-1};
};

DeskServer::DeskServer(DeskSource &source, std::optional<WatchList> watchList, DeskAccess access,
                       Log log)
    : m_private(std::make_unique<Private>(source, std::move(watchList), std::move(access)))
{
    m_private->log = std::move(log);
    httplib::Server &server = m_private->server;
    // Enough threads that a slow client or a long query holds up no one
    // else; the queue holds the connections beyond them.
    server.new_task_queue = [] { return new httplib::ThreadPool(32); };
    // The accepting loop looks up every 100 ms, so a stop ends it at once
    // whatever accept() makes of the closed socket.
    server.set_idle_interval(0, 100000);
    server.set_read_timeout(5, 0);
    server.set_write_timeout(30, 0);
    server.set_keep_alive_timeout(5);
    server.set_payload_max_length(64 * 1024);
    server.set_socket_options([this](socket_t socket) {
        httplib::default_socket_options(socket);
        m_private->listening = socket;
    });
    server.set_default_headers({
        {"Content-Security-Policy", kContentSecurityPolicy},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
        {"X-Frame-Options", "DENY"},
        {"Cache-Control", "no-store"},
    });
    for (const PageFile &file : kPageFiles) {
        QFile resource(QString::fromLatin1(file.resource));
        if (!resource.open(QIODevice::ReadOnly))
            continue;
        const std::string body = resource.readAll().toStdString();
        const std::string type = file.type;
        server.Get(file.path, [body, type](const httplib::Request &, httplib::Response &response) {
            response.set_content(body, type);
        });
    }
    // A token never rides in an address; with tokens, nothing but the
    // sign-in page is served to whom shows none of them.
    server.set_pre_routing_handler(
        [this](const httplib::Request &request, httplib::Response &response) {
            if (tokenInAddress(request)) {
                send(response, DeskApi::error(400, QStringLiteral("An access token goes in the "
                                                                  "Authorization header or the "
                                                                  "sign-in cookie, never in an "
                                                                  "address.")));
                return httplib::Server::HandlerResponse::Handled;
            }
            const DeskAccess &allowed = m_private->access;
            if (allowed.isOpen() || openToAll(request.path) ||
                !allowed.personOf(tokenOf(request)).isEmpty())
                return httplib::Server::HandlerResponse::Unhandled;
            if (request.path.compare(0, 5, "/api/") == 0) {
                send(response, DeskApi::error(401, QStringLiteral("This desk asks for an access "
                                                                  "token.")));
                response.set_header("WWW-Authenticate", "Bearer realm=\"Tarnwick desk\"");
            } else {
                response.status = 303;
                response.set_header("Location", "/login");
            }
            return httplib::Server::HandlerResponse::Handled;
        });
    server.Post("/login", [this](const httplib::Request &request, httplib::Response &response) {
        const QByteArray token =
            QByteArray::fromStdString(request.get_param_value("token")).trimmed();
        response.status = 303;
        if (m_private->access.personOf(token).isEmpty()) {
            // A wrong guess costs a moment, so guessing costs years.
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            response.set_header("Location", "/login?refused");
            return;
        }
        // Secure where the desk's proxy speaks TLS to the browser.
        const bool tls = request.get_header_value("X-Forwarded-Proto") == "https";
        const QByteArray cookie = QByteArray(DeskAccess::kCookie) + '=' + token +
                                  "; Path=/; HttpOnly; SameSite=Strict; Max-Age=2592000" +
                                  (tls ? "; Secure" : "");
        response.set_header("Set-Cookie", cookie.toStdString());
        response.set_header("Location", "/");
    });
    // Browsers ask for an icon; the desk has none to give.
    server.Get("/favicon.ico", [](const httplib::Request &, httplib::Response &response) {
        response.status = 204;
    });
    server.Get(R"(/api/([a-z.]+))",
               [this](const httplib::Request &request, httplib::Response &response) {
                   send(response, m_private->api.get(request.matches[1], request.params));
               });
    // Whatever else is asked for, or a request the library refused (the
    // API's own errors come with their words already).
    server.set_error_handler([](const httplib::Request &, httplib::Response &response) {
        if (!response.body.empty())
            return;
        const int status = response.status;
        const DeskReply reply = DeskApi::error(
            status, status == 404
                        ? QStringLiteral("There is nothing at this address.")
                        : QStringLiteral("The request was refused (HTTP %1).").arg(status));
        send(response, reply);
        response.status = status;
    });
    server.set_exception_handler(
        [](const httplib::Request &, httplib::Response &response, std::exception_ptr) {
            send(response, DeskApi::error(500, QStringLiteral("The desk failed at this request.")));
        });
    server.set_logger([this](const httplib::Request &request, const httplib::Response &response) {
        if (!m_private->log)
            return;
        // The path as asked for, its parameters left out (they may be long
        // and are in the page's address anyway), made visible.
        m_private->log(QStringLiteral("%1 %2 %3 %4 %5 bytes")
                           .arg(visible(request.remote_addr), visible(request.method),
                                visible(request.path).left(300))
                           .arg(response.status)
                           .arg(response.body.size()));
    });
}

DeskServer::~DeskServer()
{
    stop();
}

bool DeskServer::bind(const QHostAddress &address, quint16 port, QString *error)
{
    const std::string host = address.toString().toStdString();
    if (port == 0) {
        m_private->port = m_private->server.bind_to_any_port(host);
    } else {
        m_private->port = m_private->server.bind_to_port(host, port) ? port : -1;
    }
    // The library listens with a queue of 5 connections: a burst of clients
    // beyond that would wait for their connects to be tried again, a second
    // and more. The queue the system allows is asked for instead.
    if (m_private->port > 0)
        ::listen(m_private->listening, SOMAXCONN);
    if (m_private->port <= 0) {
        *error = QStringLiteral("cannot listen on %1 port %2 (in use, or not an address of this "
                                "machine)")
                     .arg(address.toString())
                     .arg(port);
        return false;
    }
    return true;
}

quint16 DeskServer::port() const
{
    return static_cast<quint16>(m_private->port);
}

void DeskServer::serve()
{
    // The watch list's hits of the last month are worked out meanwhile,
    // so that the first to ask for them does not wait.
    // The same again a while later: a day archived or harvested meanwhile
    // is ready before the team opens it.
    std::thread prepare([this] {
        std::unique_lock<std::mutex> lock(m_private->preparing);
        while (!m_private->ended) {
            lock.unlock();
            m_private->api.prepare(kPreparedDays, m_private->ended);
            lock.lock();
            m_private->endedOrDue.wait_for(lock, kPrepareEvery,
                                           [this] { return m_private->ended.load(); });
        }
    });
    m_private->server.listen_after_bind();
    {
        const std::lock_guard<std::mutex> lock(m_private->preparing);
        m_private->ended = true;
    }
    m_private->endedOrDue.notify_all();
    prepare.join();
}

void DeskServer::waitUntilRunning() const
{
    while (!m_private->server.is_running() && !m_private->ended)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void DeskServer::stop()
{
    m_private->server.stop();
}
