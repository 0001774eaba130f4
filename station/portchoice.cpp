/*
 * Turns the text given for the port into a PortChoice. It tries, in order, a COM number with or
 * without the port prefix, a bare kernel tty name placed under devRoot, and an absolute path kept
 * as it is.
 */
#include "station/portchoice.h"

#include "serial/portentry.h"

#include <QDir>

#include <algorithm>

namespace {

constexpr int kLargestPortNumber = 255;
constexpr qsizetype kMostDigits = 3;
constexpr QLatin1StringView kKernelNamePrefix("tty");

bool isDigits(QStringView text)
{
    return !text.isEmpty() &&
           std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
}

// Letters, digits and "_" after the prefix, as the kernel names serial ttys.
bool isKernelName(QStringView text)
{
    if (!text.startsWith(kKernelNamePrefix) || text.size() == kKernelNamePrefix.size())
        return false;
    return std::all_of(text.begin() + kKernelNamePrefix.size(), text.end(), [](QChar c) {
        // Only ASCII letters, digits and "_" count, because isLetterOrNumber alone also accepts
        // non-Latin letters and digits.
        return c.unicode() < 0x80 && (c.isLetterOrNumber() || c == QLatin1Char('_'));
    });
}

} // namespace

std::optional<PortChoice> parsePortChoice(const QString &text, const QString &devRoot)
{
    const QLatin1StringView prefix(kPortPrefix.data(), static_cast<qsizetype>(kPortPrefix.size()));
    // The prefix match ignores case; text without the prefix is taken as bare digits.
    const QStringView digits = QStringView(text).startsWith(prefix, Qt::CaseInsensitive)
                                   ? QStringView(text).mid(prefix.size())
                                   : QStringView(text);
    if (isDigits(digits)) {
        // More than kMostDigits digits become 0 without parsing, so a long digit string cannot
        // overflow into range. Four digits such as "0003" are rejected, while "003" gives 3.
        const int number = digits.size() <= kMostDigits ? digits.toInt() : 0;
        if (number < 1 || number > kLargestPortNumber)
            return std::nullopt;
        return PortChoice{number, {}, QString::fromStdString(portName(number))};
    }
    // The kernel-name check runs on the whole text, so "ttyUSB0" becomes devRoot/ttyUSB0 and keeps
    // the bare name as its label.
    if (isKernelName(text))
        return PortChoice{0, QDir(devRoot).filePath(text), text};
    if (text.startsWith(QLatin1Char('/')) && text.size() > 1)
        return PortChoice{0, text, text};
    return std::nullopt;
}
