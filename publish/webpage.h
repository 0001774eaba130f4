#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <vector>

#include "publish/httpserver.h"
#include "publish/metrics.h"
#include "publish/websource.h"

struct Reading;

// The station's live page on its own bounded HTTP server: "/" with its script and style from
// the program's resources, /api/now, /api/seconds, /api/events, and /api/stream, Server-Sent
// Events of each second and, asked for with ?telegrams=1, of each poll's telegrams. Nothing
// changes state; nothing is fetched from elsewhere.
class WebPage : public QObject
{
    Q_OBJECT

public:
    // The most slots one /api/seconds answer holds: a day of minutes, or 24 min of seconds.
    static constexpr std::int64_t kMaxSlots = 1440;
    static constexpr std::int64_t kMaxRangeMs = 24 * 60 * 60 * 1000;
    static constexpr int kSecondIntervalMs = 1000;
    // A second is told once this long after its end, when its telegrams have come in.
    static constexpr std::int64_t kSecondLagMs = 1000;
    // After a pause (the host suspended, say) the stream catches up on at most this many.
    static constexpr std::int64_t kMaxCatchUpSeconds = 60;

    explicit WebPage(WebSource source, HttpLimits limits = {}, QObject *parent = nullptr);
    ~WebPage() override;

    HttpServer &server() { return *m_server; }
    int listen(const ListenAddress &address);
    void telegrams(const std::vector<Reading> &telegrams);

    // The answers, also for tests.
    HttpResponse now() const;
    HttpResponse seconds(const QByteArray &query) const;
    HttpResponse events() const;

private:
    struct Client
    {
        std::shared_ptr<HttpStream> stream;
        bool telegrams = false;
    };

    HttpResponse stream(const QByteArray &query);
    void tick();
    void broadcast(const QByteArray &event, bool telegramsOnly);

    WebSource m_source;
    std::unique_ptr<HttpServer> m_server;
    std::vector<Client> m_clients;
    QTimer m_second;
    std::int64_t m_nextSecondMs = 0; // the next second the streams are told
};
