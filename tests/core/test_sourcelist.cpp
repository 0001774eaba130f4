/*
 * Tests SourceList, a list model whose rows are the local ports first, in the order given, and
 * then the stations sorted by name, each row carrying a kind and a key. The parameterised cases
 * set stations twice and compare the insert and remove signals of the second call, written out by
 * RowChanges, against the contiguous runs expected, while a QAbstractItemModelTester checks that
 * the model stays consistent. Further tests cover kind and key lookup per row, port changes that
 * shift station rows without touching them, persistent indexes that follow a station, and a new
 * station text that sends a single dataChanged.
 */
#include "core/sourcelist.h"
#include "tests/support/namedrow.h"
#include "tests/support/qtprinters.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kPort = QStringLiteral("COM3 (USB Serial Port, USB)");

// Reads each row's text under the default role, top to bottom.
QStringList rowTexts(const SourceList &list)
{
    QStringList texts;
    for (int row = 0; row < list.rowCount(); ++row)
        texts << list.data(list.index(row)).toString();
    return texts;
}

// Every change of the rows as "+first..last" or "-first..last", in the order they came; a
// reset or a new layout shows as such.
class RowChanges
{
public:
    // Every connection has m_context as its context object, so they all end when m_context is
    // destroyed.
    explicit RowChanges(SourceList &list)
    {
        QObject::connect(&list, &QAbstractItemModel::rowsInserted, &m_context,
                         [this](const QModelIndex &, int first, int last) {
                             // For example, three rows inserted at 1 to 3 are recorded as "+1..3".
                             changes << QStringLiteral("+%1..%2").arg(first).arg(last);
                         });
        QObject::connect(&list, &QAbstractItemModel::rowsRemoved, &m_context,
                         [this](const QModelIndex &, int first, int last) {
                             changes << QStringLiteral("-%1..%2").arg(first).arg(last);
                         });
        QObject::connect(&list, &QAbstractItemModel::modelReset, &m_context,
                         [this] { changes << QStringLiteral("reset"); });
        QObject::connect(&list, &QAbstractItemModel::layoutChanged, &m_context,
                         [this] { changes << QStringLiteral("layout"); });
    }

    // Public so tests compare it directly and clear it between steps.
    QStringList changes;

private:
    // Declared after changes so it is destroyed first, ending the connections before the lambdas'
    // target list goes away.
    QObject m_context;
};

// One local port before the stations, so every station row is one further down.
struct StationsCase : NamedRow
{
    // Station names set first, before any change is recorded.
    QStringList before;
    // Station names set second, whose row changes are compared.
    QStringList after;
    QStringList rows;    // the stations' rows afterwards, in order
    QStringList changes; // as RowChanges writes them
};

class StationRows : public ::testing::TestWithParam<StationsCase>
{
};

TEST_P(StationRows, ChangeOnlyWhereTheListsDiffer)
{
    SourceList list;
    // Fatal mode ends the test at the first inconsistency between signals and row counts.
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    list.setLocalPorts({kPort});
    list.setStations(GetParam().before);
    // Recording starts only after the first setStations, so only the second call's signals are
    // compared.
    RowChanges seen(list);

    list.setStations(GetParam().after);

    EXPECT_EQ(seen.changes, GetParam().changes);
    EXPECT_EQ(list.stations(), GetParam().rows);
    EXPECT_EQ(rowTexts(list), QStringList{kPort} + GetParam().rows);
    // Row 0 is the port; each later row must be a station, and rowOf must lead from its key back
    // to the same row.
    for (int row = 1; row < list.rowCount(); ++row) {
        EXPECT_EQ(list.kind(row), SourceList::Kind::Station);
        EXPECT_EQ(list.rowOf(SourceList::Kind::Station, list.key(row)), row);
    }
}

// In NewOnesAtBothEnds, m starts at row 1; after sorting, a and b come before it at rows 1 to 2
// and z lands at row 4, behind the port and three stations. In TwoRunsGoTheLastFirst, removing e
// and f at rows 5 to 6 first leaves b and c at rows 2 to 3 for the second removal. A repeated name
// gives a single row.
INSTANTIATE_TEST_SUITE_P(
    Cases, StationRows,
    ::testing::Values(
        StationsCase{"IntoAnEmptyListInOneRun", {}, {"c", "a", "b"}, {"a", "b", "c"}, {"+1..3"}},
        StationsCase{"TheSameInAnotherOrderIsNoChange", {"a", "b"}, {"b", "a"}, {"a", "b"}, {}},
        StationsCase{"OneNewBetweenTwo", {"a", "c"}, {"a", "b", "c"}, {"a", "b", "c"}, {"+2..2"}},
        StationsCase{"NewOnesAtBothEnds",
                     {"m"},
                     {"z", "a", "m", "b"},
                     {"a", "b", "m", "z"},
                     {"+1..2", "+4..4"}},
        StationsCase{"TwoRunsGoTheLastFirst",
                     {"a", "b", "c", "d", "e", "f"},
                     {"a", "d"},
                     {"a", "d"},
                     {"-5..6", "-2..3"}},
        StationsCase{"OneGoesAnotherComes", {"a", "b"}, {"a", "c"}, {"a", "c"}, {"-2..2", "+2..2"}},
        StationsCase{"AllGoInOneRun", {"a", "b", "c"}, {}, {}, {"-1..3"}},
        StationsCase{"ANameTwiceIsOneRow", {}, {"b", "a", "b"}, {"a", "b"}, {"+1..2"}}),
    rowName);

TEST(SourceList, EachRowSaysItsKindAndKey)
{
    SourceList list;
    // The station text function only shapes what is shown; the key stays the plain name.
    list.setStationText([](const QString &station) { return station + QStringLiteral(" (fern)"); });
    list.setLocalPorts({QStringLiteral("COM1"), kPort});
    list.setStations({QStringLiteral("keller"), QStringLiteral("dach")});

    // The ports keep the order given, while the stations are sorted, so dach comes before keller.
    EXPECT_EQ(rowTexts(list),
              (QStringList{QStringLiteral("COM1"), kPort, "dach (fern)", "keller (fern)"}));
    EXPECT_EQ(list.kind(1), SourceList::Kind::LocalPort);
    EXPECT_EQ(list.key(1), kPort);
    EXPECT_EQ(list.kind(3), SourceList::Kind::Station);
    EXPECT_EQ(list.key(3), QStringLiteral("keller"));
    EXPECT_EQ(list.data(list.index(3), SourceList::KeyRole).toString(), QStringLiteral("keller"));
    EXPECT_EQ(list.data(list.index(3), SourceList::KindRole).toInt(),
              static_cast<int>(SourceList::Kind::Station));
    EXPECT_EQ(list.rowOf(SourceList::Kind::LocalPort, kPort), 1);
    EXPECT_EQ(list.rowOf(SourceList::Kind::Station, QStringLiteral("dach")), 2);

    // A port's entry is no station's name, and what is not listed has no row.
    EXPECT_EQ(list.rowOf(SourceList::Kind::Station, kPort), -1);
    EXPECT_EQ(list.rowOf(SourceList::Kind::LocalPort, QStringLiteral("dach")), -1);
    EXPECT_EQ(list.rowOf(SourceList::Kind::Station, QStringLiteral("dachboden")), -1);
    // -1 and 4 lie outside the four rows: kind gives an empty optional and key an empty string.
    for (const int row : {-1, 4}) {
        EXPECT_FALSE(list.kind(row).has_value()) << row;
        EXPECT_TRUE(list.key(row).isEmpty()) << row;
    }
}

TEST(SourceList, NewLocalPortsLeaveTheStationsRowsAlone)
{
    SourceList list;
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    list.setLocalPorts({QStringLiteral("COM1"), QStringLiteral("COM3")});
    list.setStations({QStringLiteral("dach"), QStringLiteral("keller")});
    // Two ports, dach and keller put keller at row 3.
    const QPersistentModelIndex keller = list.index(3);
    RowChanges seen(list);

    list.setLocalPorts({QStringLiteral("COM4")});
    // The two old ports go as one run at 0 to 1 and the new port comes in at row 0; the station
    // rows are neither removed nor inserted.
    EXPECT_EQ(seen.changes, (QStringList{"-0..1", "+0..0"}));
    EXPECT_EQ(rowTexts(list), (QStringList{"COM4", "dach", "keller"}));
    EXPECT_EQ(keller.row(), 2);
    EXPECT_EQ(list.rowOf(SourceList::Kind::Station, QStringLiteral("keller")), 2);

    seen.changes.clear();
    // Setting the same single port again sends no signal, so only the removal down to no ports is
    // recorded.
    list.setLocalPorts({QStringLiteral("COM4")});
    list.setLocalPorts({});
    EXPECT_EQ(seen.changes, QStringList{"-0..0"});
    EXPECT_EQ(list.kind(0), SourceList::Kind::Station);
    // With no ports the stations start at row 0, so keller moves from row 2 to row 1.
    EXPECT_EQ(keller.row(), 1);
}

// A view's current row is a persistent index: it follows its station while others come and go.
TEST(SourceList, AStationsRowIsFollowedWhileOthersComeAndGo)
{
    SourceList list;
    list.setLocalPorts({kPort});
    list.setStations({QStringLiteral("m")});
    // Row 1 is station m, just behind the port.
    const QPersistentModelIndex current = list.index(1);
    list.setStations({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("m")});
    // a and b sort before m, giving port, a, b, m, so m is at row 3.
    EXPECT_EQ(current.row(), 3);
    list.setStations({QStringLiteral("b"), QStringLiteral("m"), QStringLiteral("z")});
    // a goes and z comes after m, giving port, b, m, z, so m is at row 2.
    EXPECT_EQ(current.row(), 2);
    EXPECT_EQ(list.key(current.row()), QStringLiteral("m"));
}

TEST(SourceList, ANewStationTextRenamesTheStationsRows)
{
    SourceList list;
    list.setLocalPorts({kPort});
    list.setStations({QStringLiteral("dach"), QStringLiteral("keller")});
    QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
    list.setStationText([](const QString &station) { return station.toUpper(); });
    EXPECT_EQ(rowTexts(list), (QStringList{kPort, "DACH", "KELLER"}));
    // A single dataChanged covers the rows from the first to the last station, rows 1 to 2; the
    // port's row 0 is not in it.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>().row(), 1);
    EXPECT_EQ(changed.at(0).at(1).value<QModelIndex>().row(), 2);
    // The key stays the name.
    EXPECT_EQ(list.key(2), QStringLiteral("keller"));
}

} // namespace
