#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

// The benchmark's figures: printed as a table with their targets, written as JSON.
class Report
{
public:
    // A figure; with a target it must be at most that.
    void add(const QString &name, double value, const QString &unit,
             std::optional<double> target = std::nullopt);
    // Facts about the run beside the figures in the JSON (platform, length, sample counts).
    void setInfo(const QString &key, const QJsonValue &value);

    bool allMet() const;
    void print() const;
    bool writeJson(const QString &path) const;

private:
    struct Row
    {
        QString name;
        double value = 0;
        QString unit;
        std::optional<double> target;

        bool met() const { return !target || value <= *target; }
    };

    std::vector<Row> m_rows;
    QJsonObject m_info;
};
