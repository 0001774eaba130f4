#include "core/boundedfile.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

QString cannotRead(const QString &reason)
{
    return QStringLiteral("kann nicht gelesen werden (%1)").arg(reason);
}

QString notRegular()
{
    return QStringLiteral("ist keine gewöhnliche Datei");
}

// Opens `path` into `file` if it is a regular file; its size in `size`.
bool openRegular(const QString &path, QFile &file, qint64 &size, QString &why)
{
#ifdef Q_OS_UNIX
    // Without O_NONBLOCK, opening a FIFO waits for a writer; a regular file ignores it.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        why = cannotRead(qt_error_string(errno));
        return false;
    }
    struct stat status
    {
    };
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        why = notRegular();
        return false;
    }
    size = status.st_size;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        why = cannotRead(file.errorString());
        return false;
    }
    return true;
#else
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        why = notRegular();
        return false;
    }
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly)) {
        why = cannotRead(file.errorString());
        return false;
    }
    size = file.size();
    return true;
#endif
}

} // namespace

std::optional<QByteArray> readBoundedFile(const QString &path, qint64 maxBytes, QString &why)
{
    QFile file;
    qint64 size = 0;
    if (!openRegular(path, file, size, why))
        return std::nullopt;
    const QString tooLarge = QStringLiteral("ist größer als %1 Bytes").arg(maxBytes);
    if (size > maxBytes) {
        why = tooLarge;
        return std::nullopt;
    }
    // The size said may be wrong (files under /proc say 0), so the reading is bounded too.
    const QByteArray content = file.read(maxBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        why = cannotRead(file.errorString());
        return std::nullopt;
    }
    if (content.size() > maxBytes) {
        why = tooLarge;
        return std::nullopt;
    }
    return content;
}

bool isReadableRegularFile(const QString &path, QString &why)
{
    QFile file;
    qint64 size = 0;
    return openRegular(path, file, size, why);
}
