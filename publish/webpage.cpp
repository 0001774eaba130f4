/*
 * Serves the station's page and its JSON and Server-Sent Events answers, each built from the
 * values WebSource gives at that moment. The constructor routes each path: static files come from
 * the ":/web" resources, the JSON answers from m_source, and /api/stream returns an open
 * HttpStream that is kept in m_clients. listen() starts the one-second timer once a port is bound.
 * tick() then sends each finished second to every stream, and telegrams() pushes poll batches only
 * to clients that asked for them. broadcast() drops streams that have closed, after each round of
 * writes.
 */
#include "publish/webpage.h"

#include "measurement/frequency.h"
#include "measurement/readout.h"

#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include <algorithm>

namespace {

const QByteArray kJson = QByteArrayLiteral("application/json");
// Everything the page uses is its own: no other origin, no inline script or style.
const QByteArray kPolicy =
    QByteArrayLiteral("Content-Security-Policy: default-src 'none'; script-src 'self'; "
                      "style-src 'self'; connect-src 'self'; img-src 'self' data:; "
                      "base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
// The JSON answers carry no-store so each poll gets fresh values; static files get no-cache
// instead and are revalidated.
const QByteArray kNoStore = QByteArrayLiteral("Cache-Control: no-store");

// A 400 whose plain-text body is the German reason plus a newline; seconds() uses it for queries
// that are malformed or out of range.
HttpResponse refused(const QString &why)
{
    return {400, QByteArrayLiteral("text/plain; charset=utf-8"), why.toUtf8() + '\n', {}, {}};
}

HttpResponse json(const QJsonObject &object)
{
    return {200, kJson, QJsonDocument(object).toJson(QJsonDocument::Compact), {kNoStore}, {}};
}

// Reads a file from the Qt resource folder ":/web/". A missing file gives a plain 404 without the
// security policy header.
HttpResponse resource(const QString &name, const QByteArray &type)
{
    QFile file(QStringLiteral(":/web/%1").arg(name));
    if (!file.open(QIODevice::ReadOnly))
        return {404,
                QByteArrayLiteral("text/plain; charset=utf-8"),
                QByteArrayLiteral("404 Not Found\n"),
                {},
                {}};
    // Only a file that was found gets the policy header and no-cache.
    return {200, type, file.readAll(), {kPolicy, QByteArrayLiteral("Cache-Control: no-cache")}, {}};
}

QString readout(double hz)
{
    // Narrows to float, as readoutText takes it, and passes "," as its second argument; the result
    // is the text the page shows.
    return QString::fromStdString(readoutText(static_cast<float>(hz), ","));
}

QJsonValue orNull(bool has, double value)
{
    // Gives JSON null when has is false, so the page can tell a missing value from 0; value is
    // ignored in that case.
    return has ? QJsonValue(value) : QJsonValue(QJsonValue::Null);
}

QJsonObject nowObject(const WebNow &now)
{
    // Integers go out as double, which is exact for millisecond times up to 2^53.
    QJsonObject object{
        {QStringLiteral("time"), double(now.timeMs)},
        {QStringLiteral("telegrams"), double(now.telegrams)},
        {QStringLiteral("port"), now.port},
        {QStringLiteral("link"), QJsonObject{{QStringLiteral("open"), now.linkOpen},
                                             {QStringLiteral("reason"), now.linkReason},
                                             {QStringLiteral("text"), now.linkText}}},
        {QStringLiteral("clock"),
         QJsonObject{
             {QStringLiteral("meterPpm"), orNull(now.meterPpm.has_value(), now.meterPpm.value_or(0))},
             {QStringLiteral("hostSynchronised"),
              now.hostSynchronised ? QJsonValue(*now.hostSynchronised) : QJsonValue(QJsonValue::Null)},
             {QStringLiteral("hostErrorMs"),
              orNull(now.hostErrorMs.has_value(), now.hostErrorMs.value_or(0))},
             {QStringLiteral("text"), now.clockText}}}};
    // With no telegram yet, hz, text and telegramTime are still present as null, so every answer
    // has the same keys.
    if (now.lastCount) {
        const double hz = frequencyHz(*now.lastCount);
        object.insert(QStringLiteral("hz"), hz);
        object.insert(QStringLiteral("text"), readout(hz));
        object.insert(QStringLiteral("telegramTime"), double(now.lastTelegramMs));
    } else {
        object.insert(QStringLiteral("hz"), QJsonValue::Null);
        object.insert(QStringLiteral("text"), QJsonValue::Null);
        object.insert(QStringLiteral("telegramTime"), QJsonValue::Null);
    }
    return object;
}

// One SSE event: an optional id line, the event name, and a single data line. That suffices
// because compact JSON contains no raw newline. The blank line ends the event.
QByteArray sseEvent(const char *name, const QJsonObject &data, std::optional<std::int64_t> id = {})
{
    QByteArray out;
    if (id)
        out += "id: " + QByteArray::number(*id) + '\n';
    out += QByteArrayLiteral("event: ") + name +
           "\ndata: " + QJsonDocument(data).toJson(QJsonDocument::Compact) + "\n\n";
    return out;
}

// Returns nullopt when the key is absent. When the value is present but not an integer, sets bad
// and returns the 0 that toLongLong gives. bad is only ever set, never cleared, so a caller can
// read several keys and test once.
std::optional<std::int64_t> numberOf(const QUrlQuery &query, const QString &key, bool &bad)
{
    if (!query.hasQueryItem(key))
        return std::nullopt;
    bool ok = false;
    const std::int64_t value = query.queryItemValue(key).toLongLong(&ok);
    if (!ok)
        bad = true;
    return value;
}

} // namespace

WebPage::WebPage(WebSource source, HttpLimits limits, QObject *parent)
    : QObject(parent), m_source(std::move(source)), m_server(std::make_unique<HttpServer>(limits))
{
    m_server->route(QByteArrayLiteral("/"), [](const HttpRequest &) {
        return resource(QStringLiteral("index.html"),
                        QByteArrayLiteral("text/html; charset=utf-8"));
    });
    m_server->route(QByteArrayLiteral("/app.js"), [](const HttpRequest &) {
        return resource(QStringLiteral("app.js"),
                        QByteArrayLiteral("text/javascript; charset=utf-8"));
    });
    m_server->route(QByteArrayLiteral("/style.css"), [](const HttpRequest &) {
        return resource(QStringLiteral("style.css"), QByteArrayLiteral("text/css; charset=utf-8"));
    });
    m_server->route(QByteArrayLiteral("/api/now"), [this](const HttpRequest &) { return now(); });
    m_server->route(QByteArrayLiteral("/api/seconds"),
                    [this](const HttpRequest &request) { return seconds(request.query); });
    m_server->route(QByteArrayLiteral("/api/events"),
                    [this](const HttpRequest &) { return events(); });
    m_server->route(QByteArrayLiteral("/api/stream"),
                    [this](const HttpRequest &request) { return stream(request.query); });

    // PreciseTimer keeps ticks near 1 s. tick() still catches up through m_nextSecondMs when a
    // tick comes late.
    m_second.setTimerType(Qt::PreciseTimer);
    m_second.setInterval(kSecondIntervalMs);
    connect(&m_second, &QTimer::timeout, this, &WebPage::tick);
}

WebPage::~WebPage() = default;

int WebPage::listen(const ListenAddress &address)
{
    // A null address would be every interface to QTcpServer; the server refuses it.
    const int port =
        m_server->listen(QHostAddress(address.host), static_cast<quint16>(address.port));
    if (port != 0) {
        // Starts at the whole second that ended kSecondLagMs ago: timeMs 12 345 678 gives 12 344
        // 678 / 1000 * 1000 = 12 344 000.
        m_nextSecondMs = (m_source.now().timeMs - kSecondLagMs) / 1000 * 1000;
        m_second.start();
    }
    return port;
}

HttpResponse WebPage::now() const
{
    return json(nowObject(m_source.now()));
}

HttpResponse WebPage::seconds(const QByteArray &text) const
{
    const QUrlQuery query(QString::fromUtf8(text));
    bool bad = false;
    const auto to = numberOf(query, QStringLiteral("to"), bad);
    const auto from = numberOf(query, QStringLiteral("from"), bad);
    const auto step = numberOf(query, QStringLiteral("step"), bad);
    if (bad)
        return refused(QStringLiteral("from, to und step sind ganze Zahlen (ms, s)"));
    // Defaults: to is now, from is ten minutes before to, and step is 1 s.
    const std::int64_t toMs = to.value_or(m_source.now().timeMs);
    const std::int64_t fromMs = from.value_or(toMs - 10 * 60 * 1000);
    const std::int64_t stepS = step.value_or(1);
    // The range must be non-empty and at most 24 h long.
    if (fromMs >= toMs || toMs - fromMs > kMaxRangeMs)
        return refused(QStringLiteral("from muss vor to liegen, höchstens 24 h davor"));
    if (stepS < 1 || stepS > kMaxRangeMs / 1000)
        return refused(QStringLiteral("step ist 1 bis 86400 s"));
    const std::int64_t stepMs = stepS * 1000;
    // start floors from to a step boundary, and slots rounds up to cover to. Example: from 10 500,
    // to 70 000, step 60 s gives start 0 and slots (70 000 + 59 999) / 60 000 = 2. A full day at
    // 60 s that is not aligned gives 1441 slots, which is why the check allows kMaxSlots + 1.
    const std::int64_t start = fromMs / stepMs * stepMs;
    const std::int64_t slots = (toMs - start + stepMs - 1) / stepMs;
    // One more where the range does not start on a step.
    if (slots > kMaxSlots + 1)
        return refused(
            QStringLiteral("höchstens %1 Werte je Antwort: step vergrößern").arg(kMaxSlots));

    // Asks the history for exactly the covered span. Each history slot is merged into the step
    // slot that its start falls in, and slots starting outside the span are skipped.
    const AggregateSeries series = m_source.seconds(start, start + slots * stepMs);
    std::vector<Aggregate> merged(static_cast<std::size_t>(slots));
    for (std::size_t i = 0; i < series.slots.size(); ++i) {
        const std::int64_t slot = (series.slotStartMs(i) - start) / stepMs;
        if (slot >= 0 && slot < slots)
            merged[static_cast<std::size_t>(slot)].merge(series.slots[i]);
    }
    // Parallel arrays with one entry per slot. n is the count; min, max and mean are null for an
    // empty slot.
    QJsonArray n, min, max, mean;
    for (const Aggregate &a : merged) {
        n.append(double(a.count()));
        min.append(orNull(!a.empty(), a.min()));
        max.append(orNull(!a.empty(), a.max()));
        mean.append(orNull(!a.empty(), a.mean()));
    }
    return json({{QStringLiteral("from"), double(start)},
                 {QStringLiteral("step"), double(stepMs)},
                 {QStringLiteral("n"), n},
                 {QStringLiteral("min"), min},
                 {QStringLiteral("max"), max},
                 {QStringLiteral("mean"), mean}});
}

HttpResponse WebPage::events() const
{
    // Running events are all shown. Of the ended ones, which the source lists newest first, only
    // the first 50 are shown.
    constexpr std::size_t kMaxShown = 50;
    QJsonArray running, recent;
    for (const WebEvent &event : m_source.events()) {
        QJsonArray &list = event.running ? running : recent;
        if (!event.running && std::size_t(recent.size()) >= kMaxShown)
            continue;
        // A default QJsonValue is null, so end is null while the event runs or when its end is
        // unknown.
        list.append(QJsonObject{
            {QStringLiteral("level"), event.level},
            {QStringLiteral("side"), event.low ? QStringLiteral("low") : QStringLiteral("high")},
            {QStringLiteral("start"), double(event.startMs)},
            {QStringLiteral("end"), event.endMs ? QJsonValue(double(*event.endMs)) : QJsonValue()},
            {QStringLiteral("extremeHz"), event.extremeHz},
            {QStringLiteral("extremeText"), readout(event.extremeHz)}});
    }
    const auto [low, high] = m_source.band();
    return json({{QStringLiteral("band"), QJsonArray{low, high}},
                 {QStringLiteral("running"), running},
                 {QStringLiteral("recent"), recent}});
}

HttpResponse WebPage::stream(const QByteArray &text)
{
    const QUrlQuery query(QString::fromUtf8(text));
    const QString telegrams = query.queryItemValue(QStringLiteral("telegrams"));
    // retry tells the browser to reconnect after 2 s. The opening "now" event gives a new client
    // the current state at once.
    HttpResponse response{200,
                          QByteArrayLiteral("text/event-stream; charset=utf-8"),
                          "retry: 2000\n\n" + sseEvent("now", nowObject(m_source.now())),
                          {},
                          std::make_shared<HttpStream>()};
    // Streams already gone make room first; the server refuses one past its bound.
    std::erase_if(m_clients, [](const Client &c) { return !c.stream->isOpen(); });
    // Telegram events go only to clients whose query had telegrams=1 exactly.
    m_clients.push_back({response.stream, telegrams == QLatin1String("1")});
    return response;
}

void WebPage::telegrams(const std::vector<Reading> &telegrams)
{
    // Nothing is built when there are no listeners or no telegrams.
    if (m_clients.empty() || telegrams.empty())
        return;
    QJsonArray times, hz;
    for (const Reading &telegram : telegrams) {
        // Times are sent in ms with a microsecond fraction. The text field is the readout of the
        // last telegram only.
        times.append(double(telegram.timeUs) / 1000.0); // ms, to the microsecond
        hz.append(frequencyHz(telegram.count));
    }
    broadcast(sseEvent("telegrams",
                       {{QStringLiteral("t"), times},
                        {QStringLiteral("hz"), hz},
                        {QStringLiteral("text"), readout(frequencyHz(telegrams.back().count))}}),
              true);
}

void WebPage::tick()
{
    const WebNow now = m_source.now();
    // lastEnd is the newest instant whose second may be told, kSecondLagMs behind the clock.
    const std::int64_t lastEnd = now.timeMs - kSecondLagMs;
    // Caps the backlog: after a 5 min suspend, m_nextSecondMs jumps to 60 s before the last whole
    // second, so at most kMaxCatchUpSeconds events go out.
    m_nextSecondMs = std::max(m_nextSecondMs, lastEnd / 1000 * 1000 - kMaxCatchUpSeconds * 1000);
    if (m_clients.empty()) {
        // With no listeners it skips to the present, so the next client gets no backlog.
        m_nextSecondMs = std::max(m_nextSecondMs, lastEnd / 1000 * 1000);
        return;
    }
    const QJsonObject nowJson = nowObject(now);
    // Tells every whole second that ends by lastEnd. With lastEnd 12 344 678 it stops at
    // m_nextSecondMs 12 344 000, since 12 345 000 is past lastEnd.
    for (; m_nextSecondMs + 1000 <= lastEnd; m_nextSecondMs += 1000) {
        const AggregateSeries series = m_source.seconds(m_nextSecondMs, m_nextSecondMs + 1000);
        Aggregate second;
        for (const Aggregate &a : series.slots)
            second.merge(a);
        // Each event carries its start in ms as id, plus the same now snapshot for every second of
        // a catch-up.
        broadcast(sseEvent("second",
                           {{QStringLiteral("t"), double(m_nextSecondMs)},
                            {QStringLiteral("n"), double(second.count())},
                            {QStringLiteral("min"), orNull(!second.empty(), second.min())},
                            {QStringLiteral("max"), orNull(!second.empty(), second.max())},
                            {QStringLiteral("mean"), orNull(!second.empty(), second.mean())},
                            {QStringLiteral("now"), nowJson}},
                           m_nextSecondMs),
                  false);
    }
}

void WebPage::broadcast(const QByteArray &event, bool telegramsOnly)
{
    for (const Client &client : m_clients)
        if (!telegramsOnly || client.telegrams)
            client.stream->write(event);
    // Erased after the writes, so a stream that closed while being written to is also dropped.
    std::erase_if(m_clients, [](const Client &c) { return !c.stream->isOpen(); });
}
