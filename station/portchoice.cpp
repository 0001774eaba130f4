#include "portchoice.h"

#include "portentry.h"

#include <QDir>
#include <QRegularExpression>

namespace {

constexpr int kLargestPortNumber = 255;

} // namespace

std::optional<PortChoice> parsePortChoice(const QString &text, const QString &devRoot)
{
    static const QRegularExpression comNumber(
        QStringLiteral("^(?:%1)?([0-9]{1,3})$")
            .arg(QString::fromLatin1(kPortPrefix.data(),
                                     static_cast<qsizetype>(kPortPrefix.size()))),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression kernelName(QStringLiteral("^tty[A-Za-z0-9_]+$"));
    if (const auto match = comNumber.match(text); match.hasMatch()) {
        const int number = match.captured(1).toInt();
        if (number < 1 || number > kLargestPortNumber)
            return std::nullopt;
        return PortChoice{number, {}, QString::fromStdString(portName(number))};
    }
    if (kernelName.match(text).hasMatch())
        return PortChoice{0, QDir(devRoot).filePath(text), text};
    if (text.startsWith(QLatin1Char('/')) && text.size() > 1)
        return PortChoice{0, text, text};
    return std::nullopt;
}
