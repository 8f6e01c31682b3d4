#include "DeskServer.h"

#include "DeskRequestReading.h"

#include "DeskApi.h"
#include "DeskSessions.h"
#include "WorkPool.h"
#include "text/VisibleText.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <microhttpd.h>

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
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

// What anyone may fetch: the sign-in page and what it needs.
bool openToAll(const std::string &path)
{
    return path == "/login" || path == "/login.js" || path == "/desk.css" || path == "/favicon.ico";
}

// The most a form's body may hold (a sign-in holds a token).
constexpr std::size_t kMostBody = 16 * 1024;
// How little of a download may be left with the event loop before the next
// piece is made.
constexpr qsizetype kLowWater = 16 * 1024;

using Headers = std::vector<std::pair<std::string, std::string>>;

// A download on its way: the pieces made on the pool, taken by the event
// loop as the client's socket takes them. At most one piece is made at a
// time and only when little is left, so a client that stops reading holds
// a piece and a socket.
struct Pipe {
    std::mutex lock;
    MHD_Connection *connection = nullptr;
    std::shared_ptr<DeskDownload> download;
    QByteArray buffer;
    qsizetype taken = 0;
    bool making = false;  // a piece is being made on the pool
    bool waiting = false; // the connection is suspended until it is
    bool ended = false;
    bool failed = false;
    std::atomic<qint64> sent{0};
};

// One request and its answer, shared by the event loop and the work that
// makes the answer (which may outlive the connection).
struct Exchange {
    std::mutex lock;
    MHD_Connection *connection = nullptr;
    std::string method;
    std::string path;
    QByteArray body;
    bool bodyTooLarge = false;
    QString person;
    QString client;
    // The answer: made at once, or by work while the connection waits.
    bool ready = false;
    bool suspended = false;
    DeskReply reply;
    Headers headers;
    std::shared_ptr<Pipe> pipe;
    bool answered = false;
};

QString visible(const std::string &text)
{
    return visibleText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

std::string header(MHD_Connection *connection, const char *name)
{
    const char *value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
    return value ? std::string(value) : std::string();
}

// The session's identifier a request's cookie holds.
QByteArray sessionOf(MHD_Connection *connection)
{
    return DeskRequestReading::sessionInCookies(
        QByteArray::fromStdString(header(connection, "Cookie")));
}

// The token a bearer header shows.
QByteArray bearerOf(MHD_Connection *connection)
{
    return DeskRequestReading::bearerIn(header(connection, "Authorization"));
}

// The address's parameters, each key and value whole (a NUL included, so
// that the API sees it and refuses it).
DeskApi::Parameters parametersOf(MHD_Connection *connection)
{
    DeskApi::Parameters parameters;
    MHD_get_connection_values_n(
        connection, MHD_GET_ARGUMENT_KIND,
        [](void *given, MHD_ValueKind, const char *key, size_t keySize, const char *value,
           size_t valueSize) {
            static_cast<DeskApi::Parameters *>(given)->emplace(
                std::string(key, keySize), value ? std::string(value, valueSize) : std::string());
            return MHD_YES;
        },
        &parameters);
    return parameters;
}

// The client as a person reads it in the log: the peer, or behind a proxy on
// this machine the address the proxy last added to X-Forwarded-For.
QString clientOf(MHD_Connection *connection)
{
    const MHD_ConnectionInfo *info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    QHostAddress peer;
    if (info && info->client_addr)
        peer.setAddress(info->client_addr);
    if (peer.isLoopback()) {
        const QString proxied = DeskRequestReading::forwardedClient(
            QByteArray::fromStdString(header(connection, "X-Forwarded-For")));
        if (!proxied.isEmpty())
            return proxied;
    }
    return peer.isNull() ? QStringLiteral("?") : peer.toString();
}

// Whether a form was sent from the desk's own page: a browser says where a
// request comes from; another site's form gets no session.
bool fromOwnPage(MHD_Connection *connection)
{
    return DeskRequestReading::fromOwnPage(header(connection, "Sec-Fetch-Site"),
                                           header(connection, "Origin"),
                                           header(connection, "Host"));
}

// A redirection to the Location the reply's headers name, as a form's
// answer: the browser goes there with GET.
DeskReply seeOther()
{
    DeskReply moved;
    moved.status = 303;
    return moved;
}

// Where to go next, and the cookie that holds a session's identifier (empty
// with no age: the session is over).
Headers movedWithCookie(const char *location, const QByteArray &value, bool tls,
                        std::chrono::seconds age)
{
    return {{"Location", location},
            {"Set-Cookie", QByteArray(QByteArray(DeskAccess::kCookie) + '=' + value +
                                      "; Path=/; HttpOnly; SameSite=Strict; Max-Age=" +
                                      QByteArray::number(static_cast<qint64>(age.count())) +
                                      (tls ? "; Secure" : ""))
                               .toStdString()}};
}
} // namespace

struct DeskServer::Private {
    Private(DeskSource &source, std::optional<WatchList> watchList, DeskAccess given,
            qint64 mostSorted)
        : api(source, std::move(watchList), mostSorted), sessions(std::move(given)), pool(kWorkers)
    {
    }
    DeskApi api;
    DeskSessions sessions;
    WorkPool pool;
    Log log;
    std::map<std::string, std::pair<QByteArray, std::string>> pageFiles;
    MHD_Daemon *daemon = nullptr;
    int listening = -1;
    int port = 0;
    bool loopbackOnly = true;

    std::atomic_bool running{false};
    std::atomic_bool stopping{false};
    std::mutex stateLock;
    std::condition_variable changed;
    bool stopAsked = false;
    int suspended = 0;
    // The wrong sign-ins whose answers are held back, by when they go.
    std::multimap<std::chrono::steady_clock::time_point, std::shared_ptr<Exchange>> delayed;

    QStringList rereadFiles;
    Reread reread;

    // Suspends and resumes a connection, counting those suspended: the
    // desk stops only once every one has been resumed.
    void suspend(MHD_Connection *connection)
    {
        {
            const std::lock_guard<std::mutex> lock(stateLock);
            ++suspended;
        }
        MHD_suspend_connection(connection);
    }
    void suspend(Exchange &exchange)
    {
        exchange.suspended = true;
        suspend(exchange.connection);
    }
    void resume(MHD_Connection *connection)
    {
        MHD_resume_connection(connection);
        {
            const std::lock_guard<std::mutex> lock(stateLock);
            --suspended;
        }
        changed.notify_all();
    }
    // The answer of work done meanwhile (none: the one it holds already):
    // the connection takes it up.
    void answer(const std::shared_ptr<Exchange> &exchange,
                std::optional<DeskReply> reply = std::nullopt)
    {
        const std::lock_guard<std::mutex> lock(exchange->lock);
        if (reply)
            exchange->reply = std::move(*reply);
        exchange->ready = true;
        if (exchange->suspended) {
            exchange->suspended = false;
            resume(exchange->connection);
        }
    }

    MHD_Result handle(MHD_Connection *connection, const char *url, const char *method,
                      const char *upload, size_t *uploadSize, void **context);
    MHD_Result route(const std::shared_ptr<Exchange> &exchange);
    MHD_Result queue(Exchange &exchange);
    void completed(MHD_Connection *connection, void **context, MHD_RequestTerminationCode code);
    void makePiece(const std::shared_ptr<Pipe> &pipe);
    static ssize_t readDownload(void *given, uint64_t, char *buffer, size_t most);
    void keepDelays();
    void keepRereading();
    // The files' times and sizes, and as they were when they were read.
    QStringList rereadStamps() const;
    QStringList rereadFrom;
};

// The library's own unescaping ends a text at an encoded NUL, so that
// "/desk.js%00.html" reads as "/desk.js": here a NUL is decoded as DEL, a
// control character that every path check refuses and no argument holds.
static size_t unescapeKeepingNul(char *text)
{
    const auto hex = [](char c) {
        return c >= '0' && c <= '9'   ? c - '0'
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                      : -1;
    };
    char *out = text;
    for (const char *in = text; *in; ++in) {
        if (*in == '%' && hex(in[1]) >= 0 && hex(in[2]) >= 0) {
            const char decoded = static_cast<char>(hex(in[1]) * 16 + hex(in[2]));
            *out++ = decoded == '\0' ? '\x7f' : decoded;
            in += 2;
        } else {
            *out++ = *in;
        }
    }
    *out = '\0';
    return static_cast<size_t>(out - text);
}

MHD_Result DeskServer::Private::handle(MHD_Connection *connection, const char *url,
                                       const char *method, const char *upload, size_t *uploadSize,
                                       void **context)
{
    if (!*context) {
        auto exchange = std::make_shared<Exchange>();
        exchange->connection = connection;
        exchange->method = method;
        exchange->path = url;
        exchange->client = clientOf(connection);
        *context = new std::shared_ptr<Exchange>(std::move(exchange));
        return MHD_YES;
    }
    const std::shared_ptr<Exchange> exchange = *static_cast<std::shared_ptr<Exchange> *>(*context);
    if (*uploadSize > 0) {
        if (exchange->body.size() + static_cast<qsizetype>(*uploadSize) >
            static_cast<qsizetype>(kMostBody))
            exchange->bodyTooLarge = true;
        else
            exchange->body.append(upload, static_cast<qsizetype>(*uploadSize));
        *uploadSize = 0;
        return MHD_YES;
    }
    {
        const std::lock_guard<std::mutex> lock(exchange->lock);
        if (exchange->ready)
            return queue(*exchange);
        if (exchange->suspended)
            return MHD_YES;
    }
    return route(exchange);
}

MHD_Result DeskServer::Private::route(const std::shared_ptr<Exchange> &exchange)
{
    MHD_Connection *connection = exchange->connection;
    const std::string &path = exchange->path;
    const bool get = exchange->method == "GET" || exchange->method == "HEAD";
    const bool post = exchange->method == "POST";
    const auto now = [&](DeskReply reply, Headers headers = {}) {
        const std::lock_guard<std::mutex> lock(exchange->lock);
        exchange->reply = std::move(reply);
        exchange->headers = std::move(headers);
        exchange->ready = true;
        return queue(*exchange);
    };
    // A path is a name of the desk's: no NUL, no control character.
    if (std::any_of(path.begin(), path.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\x7f'; }))
        return now(DeskApi::error(400, QStringLiteral("An address holds no control character.")));
    const DeskApi::Parameters parameters = parametersOf(connection);
    // A token never rides in an address.
    if (DeskRequestReading::tokenInAddress(parameters))
        return now(DeskApi::error(400, QStringLiteral("An access token goes in the "
                                                      "Authorization header or the sign-in "
                                                      "cookie, never in an address.")));
    if (!get && !post)
        return now(DeskApi::error(405, QStringLiteral("The desk takes GET, HEAD and POST.")),
                   {{"Allow", "GET, HEAD, POST"}});
    const QByteArray session = sessionOf(connection);
    exchange->person = sessions.personOfSession(session);
    if (exchange->person.isEmpty())
        exchange->person = sessions.personOfToken(bearerOf(connection));
    const bool tls = header(connection, "X-Forwarded-Proto") == "https";
    if (post && (path == "/login" || path == "/logout")) {
        if (!fromOwnPage(connection))
            return now(DeskApi::error(403, QStringLiteral("Signing in and out is done from the "
                                                          "desk's own page.")));
        const DeskReply moved = seeOther();
        if (path == "/logout") {
            sessions.signOut(session);
            return now(moved,
                       movedWithCookie("/login", QByteArray(), tls, std::chrono::seconds(0)));
        }
        const QByteArray token =
            exchange->bodyTooLarge ? QByteArray() : DeskRequestReading::signInToken(exchange->body);
        QString person;
        const QByteArray identifier = sessions.signIn(token, &person);
        if (!identifier.isEmpty()) {
            exchange->person = person;
            return now(moved, movedWithCookie("/", identifier, tls, DeskSessions::kLongest));
        }
        // A wrong guess is answered a moment later, so guessing costs years;
        // the connection waits for a timer, not a thread.
        if (stopping)
            return now(moved, {{"Location", "/login?refused"}});
        const std::lock_guard<std::mutex> lock(exchange->lock);
        exchange->reply = moved;
        exchange->headers = {{"Location", "/login?refused"}};
        suspend(*exchange);
        {
            const std::lock_guard<std::mutex> state(stateLock);
            delayed.emplace(std::chrono::steady_clock::now() + kRefusalDelay, exchange);
        }
        changed.notify_all();
        return MHD_YES;
    }
    if (!sessions.isOpen() && !openToAll(path) && exchange->person.isEmpty()) {
        if (path.compare(0, 5, "/api/") == 0)
            return now(DeskApi::error(401, QStringLiteral("This desk asks for an access token.")),
                       {{"WWW-Authenticate", "Bearer realm=\"Tarnwick desk\""}});
        return now(seeOther(), {{"Location", "/login"}});
    }
    if (post)
        return now(DeskApi::error(405, QStringLiteral("Only signing in and out is sent.")),
                   {{"Allow", "GET, HEAD"}});
    if (const auto file = pageFiles.find(path); file != pageFiles.end()) {
        DeskReply page;
        page.body = file->second.first;
        page.contentType = QByteArray::fromStdString(file->second.second);
        // A desk without tokens has no one to sign out.
        if (path == "/" && sessions.isOpen())
            page.body.replace("<form id=\"signout\"", "<form id=\"signout\" hidden");
        return now(page);
    }
    if (path == "/favicon.ico") {
        DeskReply none;
        none.status = 204;
        return now(none);
    }
    const std::string prefix = "/api/";
    const std::string part =
        path.compare(0, prefix.size(), prefix) == 0 ? path.substr(prefix.size()) : std::string();
    if (part.empty() || part.find_first_not_of("abcdefghijklmnopqrstuvwxyz.") != std::string::npos)
        return now(DeskApi::error(404, QStringLiteral("There is nothing at this address.")));
    if (stopping)
        return now(DeskApi::error(503, QStringLiteral("The desk is stopping.")));
    // The API's work runs on the pool; the connection waits, suspended.
    {
        const std::lock_guard<std::mutex> lock(exchange->lock);
        suspend(*exchange);
    }
    const auto arrived = std::chrono::steady_clock::now();
    pool.run([this, exchange, part, parameters, arrived] {
        // A request waits in line for a worker when more are asked at once
        // than the pool has threads; the answer says how long.
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - arrived);
        DeskReply reply;
        try {
            reply = api.get(part, parameters);
        } catch (const std::exception &) {
            reply = DeskApi::error(500, QStringLiteral("The desk failed at this request."));
        }
        {
            const std::lock_guard<std::mutex> lock(exchange->lock);
            exchange->headers.emplace_back("Server-Timing",
                                           "queue;dur=" + std::to_string(waited.count()) +
                                               ";desc=\"waited in line\"");
        }
        answer(exchange, std::move(reply));
        // What a request held (a range's names, their fates) goes back to
        // the system, not into the thread's arena for the next one.
        malloc_trim(0);
    });
    return MHD_YES;
}

MHD_Result DeskServer::Private::queue(Exchange &exchange)
{
    const DeskReply &reply = exchange.reply;
    MHD_Response *response = nullptr;
    if (reply.download) {
        auto pipe = std::make_shared<Pipe>();
        pipe->connection = exchange.connection;
        pipe->download = reply.download;
        exchange.pipe = pipe;
        response = MHD_create_response_from_callback(
            MHD_SIZE_UNKNOWN, 16 * 1024, &Private::readDownload,
            new std::pair<Private *, std::shared_ptr<Pipe>>(this, pipe), [](void *given) {
                delete static_cast<std::pair<Private *, std::shared_ptr<Pipe>> *>(given);
            });
    } else {
        response = MHD_create_response_from_buffer(static_cast<size_t>(reply.body.size()),
                                                   const_cast<char *>(reply.body.constData()),
                                                   MHD_RESPMEM_MUST_COPY);
    }
    if (!response)
        return MHD_NO;
    MHD_add_response_header(response, "Content-Type", reply.contentType.constData());
    MHD_add_response_header(response, "Content-Security-Policy", kContentSecurityPolicy);
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(response, "Referrer-Policy", "no-referrer");
    MHD_add_response_header(response, "X-Frame-Options", "DENY");
    MHD_add_response_header(response, "Cache-Control", "no-store");
    if (!reply.fileName.isEmpty())
        MHD_add_response_header(
            response, "Content-Disposition",
            QStringLiteral("attachment; filename=\"%1\"").arg(reply.fileName).toUtf8().constData());
    for (const auto &[name, value] : exchange.headers)
        MHD_add_response_header(response, name.c_str(), value.c_str());
    const MHD_Result queued =
        MHD_queue_response(exchange.connection, static_cast<unsigned>(reply.status), response);
    MHD_destroy_response(response);
    exchange.answered = queued == MHD_YES;
    return queued;
}

void DeskServer::Private::makePiece(const std::shared_ptr<Pipe> &pipe)
{
    pipe->making = true;
    pool.run([this, pipe] {
        QByteArray piece;
        DeskDownload::Step step = DeskDownload::Step::More;
        // Slices that keep nothing make no piece: the next is read at once.
        while (step == DeskDownload::Step::More && piece.size() < kLowWater && !stopping) {
            try {
                step = pipe->download->next(piece);
            } catch (const std::exception &) {
                step = DeskDownload::Step::Failed;
            }
        }
        const std::lock_guard<std::mutex> lock(pipe->lock);
        if (pipe->taken > 0) {
            pipe->buffer.remove(0, pipe->taken);
            pipe->taken = 0;
        }
        pipe->buffer += piece;
        pipe->making = false;
        pipe->ended = step == DeskDownload::Step::Done;
        pipe->failed =
            step == DeskDownload::Step::Failed || (step == DeskDownload::Step::More && stopping);
        if (pipe->waiting) {
            pipe->waiting = false;
            resume(pipe->connection);
        }
    });
}

ssize_t DeskServer::Private::readDownload(void *given, uint64_t, char *buffer, size_t most)
{
    auto &[server, pipe] = *static_cast<std::pair<Private *, std::shared_ptr<Pipe>> *>(given);
    const std::lock_guard<std::mutex> lock(pipe->lock);
    const qsizetype left = pipe->buffer.size() - pipe->taken;
    if (left > 0) {
        const qsizetype handed = std::min<qsizetype>(left, static_cast<qsizetype>(most));
        std::memcpy(buffer, pipe->buffer.constData() + pipe->taken, static_cast<size_t>(handed));
        pipe->taken += handed;
        pipe->sent += handed;
        if (!pipe->making && !pipe->ended && !pipe->failed && left - handed < kLowWater &&
            !server->stopping)
            server->makePiece(pipe);
        return handed;
    }
    // The body is whole only with its last chunk: a failure cuts it short.
    if (pipe->failed || (server->stopping && !pipe->ended && !pipe->making))
        return MHD_CONTENT_READER_END_WITH_ERROR;
    if (pipe->ended)
        return MHD_CONTENT_READER_END_OF_STREAM;
    if (!pipe->making)
        server->makePiece(pipe);
    pipe->waiting = true;
    server->suspend(pipe->connection);
    return 0;
}

void DeskServer::Private::completed(MHD_Connection *, void **context,
                                    MHD_RequestTerminationCode code)
{
    auto *held = static_cast<std::shared_ptr<Exchange> *>(*context);
    if (!held)
        return;
    const std::shared_ptr<Exchange> exchange = std::move(*held);
    delete held;
    *context = nullptr;
    if (!log || !exchange->answered)
        return;
    const qint64 bytes = exchange->pipe ? exchange->pipe->sent.load() : exchange->reply.body.size();
    // The path as asked for, its parameters left out (they may be long and
    // are in the page's address anyway), made visible.
    log(QStringLiteral("%1 %2 %3 %4 %5 bytes%6%7")
            .arg(visibleText(exchange->client), visible(exchange->method),
                 visible(exchange->path).left(300))
            .arg(exchange->reply.status)
            .arg(bytes)
            .arg(exchange->person.isEmpty()
                     ? QString()
                     : QStringLiteral(" by ") + visibleText(exchange->person),
                 code == MHD_REQUEST_TERMINATED_COMPLETED_OK ? QString()
                                                             : QStringLiteral(" (cut short)")));
}

void DeskServer::Private::keepDelays()
{
    std::unique_lock<std::mutex> lock(stateLock);
    for (;;) {
        const bool ending = stopAsked;
        const auto now = std::chrono::steady_clock::now();
        while (!delayed.empty() && (ending || delayed.begin()->first <= now)) {
            const std::shared_ptr<Exchange> exchange = delayed.begin()->second;
            delayed.erase(delayed.begin());
            lock.unlock();
            answer(exchange);
            lock.lock();
        }
        if (ending && delayed.empty())
            return;
        if (delayed.empty())
            changed.wait(lock);
        else
            changed.wait_until(lock, delayed.begin()->first);
    }
}

QStringList DeskServer::Private::rereadStamps() const
{
    QStringList stamps;
    for (const QString &file : rereadFiles) {
        const QFileInfo info(file);
        stamps.append(info.exists() ? info.lastModified().toString(Qt::ISODateWithMs) +
                                          QLatin1Char(' ') + QString::number(info.size())
                                    : QString());
    }
    return stamps;
}

void DeskServer::Private::keepRereading()
{
    if (rereadFiles.isEmpty() || !reread)
        return;
    QStringList stamps = rereadFrom;
    std::unique_lock<std::mutex> lock(stateLock);
    while (!changed.wait_for(lock, kRereadEvery, [this] { return stopAsked; })) {
        lock.unlock();
        const QStringList now = rereadStamps();
        if (now != stamps) {
            stamps = now;
            DeskAccess access;
            std::optional<WatchList> watchList;
            QString error;
            const bool read = reread(&access, &watchList, &error);
            // Without tokens the desk answers anyone who reaches it: beyond
            // this machine it keeps the tokens it had.
            if (read && access.isOpen() && !loopbackOnly) {
                if (log)
                    log(QStringLiteral("the settings changed but hold no access tokens, and the "
                                       "desk listens beyond this machine: it goes on with the "
                                       "tokens it had"));
                api.setWatchList(std::move(watchList));
            } else if (read) {
                sessions.setAccess(std::move(access));
                api.setWatchList(std::move(watchList));
                if (log)
                    log(QStringLiteral("the settings changed: the desk goes on with their tokens "
                                       "and watch list"));
            } else if (log) {
                log(QStringLiteral("the settings changed but cannot be read (%1): the desk goes "
                                   "on as it was")
                        .arg(visibleText(error)));
            }
        }
        lock.lock();
    }
}

namespace
{
// The desk's threads share two malloc arenas rather than one each: a
// request's memory, once freed, serves the next request on any thread
// instead of staying in its thread's arena. Set before the threads start.
bool fewArenas()
{
    return mallopt(M_ARENA_MAX, 2) == 1;
}
} // namespace

DeskServer::DeskServer(DeskSource &source, std::optional<WatchList> watchList, DeskAccess access,
                       qint64 mostSorted, Log log)
    : m_fewArenas(fewArenas()), m_private(std::make_unique<Private>(source, std::move(watchList),
                                                                    std::move(access), mostSorted))
{
    m_private->log = std::move(log);
    for (const PageFile &file : kPageFiles) {
        QFile resource(QString::fromLatin1(file.resource));
        if (resource.open(QIODevice::ReadOnly))
            m_private->pageFiles[file.path] = {resource.readAll(), file.type};
    }
}

DeskServer::~DeskServer()
{
    stop();
    if (m_private->listening >= 0)
        ::close(m_private->listening);
}

void DeskServer::rereadWhenChanged(const QStringList &files, Reread reread)
{
    m_private->rereadFiles = files;
    m_private->reread = std::move(reread);
    // As the files were when the desk read them: a change made while it
    // starts is a change too.
    m_private->rereadFrom = m_private->rereadStamps();
}

bool DeskServer::bind(const QHostAddress &address, quint16 port, QString *error)
{
    const bool six = address.protocol() == QAbstractSocket::IPv6Protocol;
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (six) {
        auto *in6 = reinterpret_cast<sockaddr_in6 *>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&in6->sin6_addr, bytes.c, sizeof bytes.c);
        length = sizeof *in6;
    } else {
        auto *in4 = reinterpret_cast<sockaddr_in *>(&storage);
        in4->sin_family = AF_INET;
        in4->sin_port = htons(port);
        in4->sin_addr.s_addr = htonl(address.toIPv4Address());
        length = sizeof *in4;
    }
    const int fd = ::socket(six ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    // SO_REUSEADDR lets a desk start again at once after a stop; it never
    // lets two listen on one port (SO_REUSEPORT would, and is not set).
    const bool listening =
        fd >= 0 && ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0 &&
        (!six || ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one) == 0) &&
        ::bind(fd, reinterpret_cast<sockaddr *>(&storage), length) == 0 &&
        ::listen(fd, SOMAXCONN) == 0;
    if (!listening) {
        const int why = errno;
        if (fd >= 0)
            ::close(fd);
        *error = QStringLiteral("cannot listen on %1 port %2: %3")
                     .arg(address.toString())
                     .arg(port)
                     .arg(why == EADDRINUSE      ? QStringLiteral("another program listens there")
                          : why == EADDRNOTAVAIL ? QStringLiteral("not an address of this machine")
                                                 : QString::fromLocal8Bit(std::strerror(why)));
        return false;
    }
    getsockname(fd, reinterpret_cast<sockaddr *>(&storage), &length);
    m_private->port = ntohs(six ? reinterpret_cast<sockaddr_in6 *>(&storage)->sin6_port
                                : reinterpret_cast<sockaddr_in *>(&storage)->sin_port);
    m_private->listening = fd;
    m_private->loopbackOnly = address.isLoopback();
    return true;
}

quint16 DeskServer::port() const
{
    return static_cast<quint16>(m_private->port);
}

void DeskServer::serve()
{
    Private &d = *m_private;
    // A connection is a descriptor: as many as the system lets this process
    // open, less a few for the days and the archive.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
        getrlimit(RLIMIT_NOFILE, &files);
    }
    const auto connections =
        static_cast<unsigned>(std::max<rlim_t>(64, std::min<rlim_t>(files.rlim_cur, 100000) - 256));
    d.daemon = MHD_start_daemon(
        MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME, 0, nullptr, nullptr,
        [](void *given, MHD_Connection *connection, const char *url, const char *method,
           const char *, const char *upload, size_t *uploadSize, void **context) {
            return static_cast<Private *>(given)->handle(connection, url, method, upload,
                                                         uploadSize, context);
        },
        &d, MHD_OPTION_LISTEN_SOCKET, d.listening, MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds,
        MHD_OPTION_CONNECTION_LIMIT, connections, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
        static_cast<size_t>(64 * 1024), MHD_OPTION_UNESCAPE_CALLBACK,
        static_cast<size_t (*)(void *, MHD_Connection *, char *)>(
            [](void *, MHD_Connection *, char *text) { return unescapeKeepingNul(text); }),
        nullptr, MHD_OPTION_NOTIFY_COMPLETED,
        static_cast<MHD_RequestCompletedCallback>([](void *given, MHD_Connection *connection,
                                                     void **context,
                                                     MHD_RequestTerminationCode code) {
            static_cast<Private *>(given)->completed(connection, context, code);
        }),
        &d, MHD_OPTION_END);
    if (!d.daemon) {
        if (d.log)
            d.log(QStringLiteral("the desk's server could not start"));
        d.stopping = true;
        return;
    }
    d.running = true;
    // The watch list's hits of the last month are worked out meanwhile, so
    // that the first to ask for them does not wait; the same again a while
    // later: a day archived or harvested meanwhile is ready before the
    // team opens it.
    std::thread prepare([&d] {
        std::unique_lock<std::mutex> lock(d.stateLock);
        while (!d.stopAsked) {
            lock.unlock();
            d.api.prepare(kPreparedDays, d.stopping);
            lock.lock();
            d.changed.wait_for(lock, kPrepareEvery, [&d] { return d.stopAsked; });
        }
    });
    std::thread delays([&d] { d.keepDelays(); });
    std::thread rereading([&d] { d.keepRereading(); });
    {
        std::unique_lock<std::mutex> lock(d.stateLock);
        d.changed.wait(lock, [&d] { return d.stopAsked; });
        d.stopping = true;
    }
    d.changed.notify_all();
    delays.join();
    // Every connection waiting for work is answered before the loop ends.
    {
        std::unique_lock<std::mutex> lock(d.stateLock);
        d.changed.wait(lock, [&d] { return d.suspended == 0; });
    }
    MHD_stop_daemon(d.daemon);
    d.daemon = nullptr;
    d.listening = -1; // closed with the daemon
    prepare.join();
    rereading.join();
    d.pool.finish();
    d.running = false;
}

void DeskServer::waitUntilRunning() const
{
    while (!m_private->running && !m_private->stopping)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void DeskServer::stop()
{
    {
        const std::lock_guard<std::mutex> lock(m_private->stateLock);
        m_private->stopAsked = true;
    }
    m_private->changed.notify_all();
}
