/*
 * Collects benchmark figures in the order they are added and emits them two ways: as a fixed-width
 * table on standard output, and as a JSON object that holds the run's info keys plus a figures
 * array. A row without a target counts as met, so allMet is true for an empty report or for one
 * with no targets.
 */
#include "bench/report.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cstdio>

void Report::add(const QString &name, double value, const QString &unit,
                 std::optional<double> target)
{
    m_rows.push_back({name, value, unit, target});
}

void Report::setInfo(const QString &key, const QJsonValue &value)
{
    m_info.insert(key, value);
}

bool Report::allMet() const
{
    return std::all_of(m_rows.begin(), m_rows.end(), [](const Row &r) { return r.met(); });
}

void Report::print() const
{
    std::printf("\n%-54s %12s %-6s %10s  %s\n", "figure", "value", "unit", "target", "");
    for (const Row &r : m_rows) {
        const QString target =
            r.target ? QStringLiteral("<= %1").arg(*r.target, 0, 'g', 4) : QString();
        const char *verdict = !r.target ? "" : r.met() ? "PASS" : "MISS";
        std::printf("%-54s %12.3f %-6s %10s  %s\n", qPrintable(r.name), r.value, qPrintable(r.unit),
                    qPrintable(target), verdict);
    }
}

bool Report::writeJson(const QString &path) const
{
    QJsonArray rows;
    for (const Row &r : m_rows) {
        QJsonObject row{{"name", r.name}, {"value", r.value}, {"unit", r.unit}};
        if (r.target) {
            row.insert("target", *r.target);
            row.insert("pass", r.met());
        }
        rows.append(row);
    }
    // A key "figures" set through setInfo is replaced by the rows.
    QJsonObject root = m_info;
    root.insert("figures", rows);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // The result of write is not checked; only a failed open returns false.
    file.write(QJsonDocument(root).toJson());
    return true;
}
