#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// A small file a setting names (a configuration or a password file), read whole: only a
// regular file, since a FIFO would block at opening and a device such as /dev/zero never ends,
// and at most maxBytes of it. Nothing, and the reason in `why`, otherwise.
std::optional<QByteArray> readBoundedFile(const QString &path, qint64 maxBytes, QString &why);

// Whether `path` is a regular file this process can open for reading, for a file another
// library reads later (a CA file); the reason in `why` when not.
bool isReadableRegularFile(const QString &path, QString &why);
