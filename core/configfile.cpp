/*
 * Reads a size-bounded file of key = value settings into two maps with the same keys: one holds
 * the values, the other the line numbers. It also offers helpers for yes/no values and for listing
 * keys in a help text. The reader stops at the first bad line, and its messages name the path and
 * line number but never the line's content.
 */
#include "core/configfile.h"

#include "core/boundedfile.h"

#include <QStringList>

std::optional<ConfigFile> readConfigFile(const QString &path, QString &error)
{
    QString why;
    // readBoundedFile enforces the size limit; its reason is passed on with the path in front.
    const auto content = readBoundedFile(path, kMaxConfigFileBytes, why);
    if (!content) {
        error = QStringLiteral("%1: %2").arg(path, why);
        return std::nullopt;
    }
    ConfigFile config;
    // The text is split on "\n" only. A "\r" from CRLF line ends stays on the line until it is
    // trimmed, and it counts toward the length limit, which is checked first.
    const QStringList lines = QString::fromUtf8(*content).split(QLatin1Char('\n'));
    for (qsizetype index = 0; index < lines.size(); ++index) {
        // Line numbers in messages count from 1.
        const int number = static_cast<int>(index + 1);
        const QString where = QStringLiteral("%1:%2:").arg(path, QString::number(number));
        if (lines.at(index).size() > kMaxConfigLineLength) {
            error = QStringLiteral("%1 die Zeile ist länger als %2 Zeichen")
                        .arg(where, QString::number(kMaxConfigLineLength));
            return std::nullopt;
        }
        const QString line = lines.at(index).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) ||
            line.startsWith(QLatin1Char(';')) ||
            (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))))
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // The first "=" splits the line, so a value may itself hold "=": "pw = a=b" gives the key
        // "pw" and the value "a=b". Without any "=", left(-1) returns the whole line, but the
        // check below rejects it.
        const QString key = line.left(equals).trimmed();
        if (equals < 0 || key.isEmpty()) {
            error = QStringLiteral("%1 keine Zeile der Form schlüssel = wert").arg(where);
            return std::nullopt;
        }
        // Which of two would win is a guess the reader of the file should not have to make.
        if (const auto earlier = config.lines.find(key); earlier != config.lines.end()) {
            error = QStringLiteral("%1 %2 steht schon in Zeile %3; jeder Schlüssel gilt nur "
                                   "einmal")
                        .arg(where, key, QString::number(earlier->second));
            return std::nullopt;
        }
        config.values[key] = line.mid(equals + 1).trimmed();
        config.lines[key] = number;
    }
    return config;
}

std::optional<bool> switchOf(const QString &value, QString &why)
{
    static const QStringList kYes = {QStringLiteral("yes"), QStringLiteral("true"),
                                     QStringLiteral("on"), QStringLiteral("1"),
                                     QStringLiteral("ja")};
    static const QStringList kNo = {QStringLiteral("no"), QStringLiteral("false"),
                                    QStringLiteral("off"), QStringLiteral("0"),
                                    QStringLiteral("nein")};
    // The value is lower-cased first, so "YES" and "Ja" match. An empty value matches neither
    // list.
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
    // The list starts with one line of blanks only. A line still equal to the blanks holds no word
    // yet, so it gets no leading space and never wraps, which puts a word longer than the width
    // alone on its line. Every key but the last gets a comma.
    QStringList lines{blanks};
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const QString word = keys.at(i) + (i + 1 < keys.size() ? QStringLiteral(",") : QString());
        // Example with indent 19: a line of 75 characters and the word "mqtt," need 75 + 1 + 5 =
        // 81 > 78, so the word starts a new line. An empty key list yields only the blanks.
        if (lines.last() != blanks && lines.last().size() + 1 + word.size() > kWidth)
            lines << blanks;
        if (lines.last() != blanks)
            lines.last() += QLatin1Char(' ');
        lines.last() += word;
    }
    return lines.join(QLatin1Char('\n'));
}
