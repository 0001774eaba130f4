#include "core/configfile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTextStream>

std::optional<ConfigFile> readConfigFile(const QString &path, QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        error = QStringLiteral("%1: kann nicht gelesen werden (%2)").arg(path, file.errorString());
        return std::nullopt;
    }
    ConfigFile config;
    QTextStream in(&file);
    int number = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        ++number;
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) ||
            line.startsWith(QLatin1Char(';')) ||
            (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))))
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        const QString key = line.left(equals).trimmed();
        if (equals < 0 || key.isEmpty()) {
            error = QStringLiteral("%1:%2: „%3“ ist keine Zeile der Form schlüssel = wert")
                        .arg(path)
                        .arg(number)
                        .arg(line);
            return std::nullopt;
        }
        config.values[key] = line.mid(equals + 1).trimmed();
        config.lines[key] = number;
    }
    return config;
}

std::optional<QString> readPasswordFile(const QString &path, QString &why)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        why = QStringLiteral("kann nicht gelesen werden (%1)").arg(file.errorString());
        return std::nullopt;
    }
    return QString::fromUtf8(file.readLine()).trimmed();
}

bool isReadableFile(const QString &path, QString &why)
{
    if (QFileInfo(path).isReadable())
        return true;
    why = QStringLiteral("ist keine lesbare Datei");
    return false;
}

std::optional<bool> switchOf(const QString &value, QString &why)
{
    static const QStringList kYes = {QStringLiteral("yes"), QStringLiteral("true"),
                                     QStringLiteral("on"), QStringLiteral("1"),
                                     QStringLiteral("ja")};
    static const QStringList kNo = {QStringLiteral("no"), QStringLiteral("false"),
                                    QStringLiteral("off"), QStringLiteral("0"),
                                    QStringLiteral("nein")};
    const QString word = value.toLower();
    if (kYes.contains(word))
        return true;
    if (kNo.contains(word))
        return false;
    why = QStringLiteral("ist weder yes noch no");
    return std::nullopt;
}

QString helpKeyLines(const QStringList &keys, qsizetype indent)
{
    constexpr qsizetype kWidth = 78;
    const QString blanks(indent, QLatin1Char(' '));
    QStringList lines{blanks};
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const QString word = keys.at(i) + (i + 1 < keys.size() ? QStringLiteral(",") : QString());
        if (lines.last() != blanks && lines.last().size() + 1 + word.size() > kWidth)
            lines << blanks;
        if (lines.last() != blanks)
            lines.last() += QLatin1Char(' ');
        lines.last() += word;
    }
    return lines.join(QLatin1Char('\n'));
}
