/*
 * Sends each notification as an asynchronous Notify call on the bus and remembers, per key, the id
 * the server answers with. The next call under that key passes that id, so the server replaces the
 * earlier notification instead of adding one.
 */
#include "gui/desktopnotifier.h"

#include "core/programinfo.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace {

// The server's own default for how long a notification stays.
constexpr int kServerDefaultTimeout = -1;

} // namespace

DesktopNotifier::DesktopNotifier(QDBusConnection bus, QObject *parent)
    : QObject(parent), m_bus(std::move(bus))
{}

void DesktopNotifier::notify(const QString &key, const QString &summary, const QString &body,
                             Urgency urgency, Then then)
{
    // Without a connected bus nothing is sent and the stored ids stay unchanged.
    if (!m_bus.isConnected())
        return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                       QLatin1String(kInterface), QStringLiteral("Notify"));
    const auto known = m_ids.find(key);
    // An id of 0 asks the server for a new notification, and a stored id asks it to replace that
    // one.
    const uint replaces = known == m_ids.end() ? 0u : known->second;
    // For the last call the key is forgotten before sending, so its reply is not stored and the
    // next call under the key starts afresh.
    if (then == Then::Last && known != m_ids.end())
        m_ids.erase(known);
    const QVariantMap hints{
        {QStringLiteral("urgency"), QVariant::fromValue(static_cast<uchar>(urgency))},
        {QStringLiteral("desktop-entry"), QLatin1String(kProgramFileName)},
    };
    // The arguments follow Notify's order: application name, id to replace, icon, summary, body,
    // actions, hints and timeout.
    call << QString::fromUtf16(kWindowTitle) << replaces << QLatin1String(kProgramFileName)
         << summary << body << QStringList() << hints << kServerDefaultTimeout;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, key, then](QDBusPendingCallWatcher *finished) {
                const QDBusPendingReply<uint> reply = *finished;
                // An invalid reply, for example when no server answers, stores no id, so the next
                // call under the key sends 0 again.
                if (reply.isValid() && then == Then::More)
                    m_ids[key] = reply.value();
                finished->deleteLater();
            });
}
