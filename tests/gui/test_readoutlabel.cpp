#include "gui/readoutlabel.h"
#include "tests/support/namedrow.h"
#include "tests/support/onscreen.h"

#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QSize kReadoutSize(337, 73);
constexpr int kReadoutPixels = 64;
constexpr int kSmallPixels = 20;

QFont readoutFont(int pixels = kReadoutPixels)
{
    QFont font(QStringList{QStringLiteral("Arial"), QStringLiteral("Liberation Sans")});
    font.setPixelSize(pixels);
    font.setBold(true);
    return font;
}

QImage rendered(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_RGB32);
    widget.render(&image);
    return image;
}

// A label with the same text, font, alignment and size: the look the readout must keep.
QImage asLabel(const ReadoutLabel &readout)
{
    QLabel label(readout.text());
    label.setFont(readout.font());
    label.setAlignment(readout.alignment());
    label.setAutoFillBackground(true);
    label.resize(readout.size());
    return rendered(label);
}

ReadoutLabel &prepared(ReadoutLabel &readout, Qt::Alignment alignment, const QSize &size)
{
    readout.setFont(readoutFont());
    readout.setAlignment(alignment);
    readout.setAutoFillBackground(true);
    readout.resize(size);
    return readout;
}

struct LookCase : NamedRow
{
    const char *text;
    Qt::Alignment alignment;
    QSize size;
};

class DrawsLikeALabel : public ::testing::TestWithParam<LookCase>
{
};

TEST_P(DrawsLikeALabel, PixelForPixel)
{
    const LookCase &row = GetParam();
    ReadoutLabel readout(QString::fromUtf8(row.text));
    prepared(readout, row.alignment, row.size);
    const QImage drawn = rendered(readout);
    EXPECT_EQ(drawn, asLabel(readout));
    // Drawn again from the kept layout.
    EXPECT_EQ(rendered(readout), drawn);
}

constexpr Qt::Alignment kReadoutAlignment = Qt::AlignHCenter | Qt::AlignTop;

INSTANTIATE_TEST_SUITE_P(
    Readout, DrawsLikeALabel,
    ::testing::Values(
        LookCase{"StartText", "0,000 Hz", kReadoutAlignment, kReadoutSize},
        LookCase{"Reading", "50,013 Hz", kReadoutAlignment, kReadoutSize},
        LookCase{"PointSeparator", "49.950 Hz", kReadoutAlignment, kReadoutSize},
        LookCase{"WiderThanTheReadout", "1,2346E+05 Hz", kReadoutAlignment, kReadoutSize},
        // Half a pixel left over when centred: centring by hand lands one pixel off.
        LookCase{"OddAdvance", "W", kReadoutAlignment, kReadoutSize},
        LookCase{"Empty", "", kReadoutAlignment, kReadoutSize},
        LookCase{"LabelDefaultAlignment", "50,013 Hz", Qt::AlignLeft | Qt::AlignVCenter,
                 kReadoutSize},
        LookCase{"RightBottom", "50,013 Hz", Qt::AlignRight | Qt::AlignBottom, kReadoutSize},
        LookCase{"OddHeightCentred", "50,013 Hz", Qt::AlignCenter, QSize(300, 81)}),
    rowName);

TEST(ReadoutLabel, KeepsABoundedNumberOfLayouts)
{
    ReadoutLabel readout;
    prepared(readout, kReadoutAlignment, kReadoutSize);
    for (int i = 0; i < 2 * ReadoutLabel::kLaidOutTexts; ++i) {
        readout.setText(QStringLiteral("%1 Hz").arg(i));
        rendered(readout);
    }
    EXPECT_EQ(readout.laidOutTexts(), ReadoutLabel::kLaidOutTexts);
    // One that was dropped long ago is laid out again, correctly.
    readout.setText(QStringLiteral("0 Hz"));
    EXPECT_EQ(rendered(readout), asLabel(readout));
}

// A kept layout belongs to one font, width and alignment.
TEST(ReadoutLabel, LaysOutAgainWhenWhatItDependsOnChanges)
{
    ReadoutLabel readout(QStringLiteral("50,013 Hz"));
    prepared(readout, kReadoutAlignment, kReadoutSize);
    rendered(readout);

    readout.setFont(readoutFont(kSmallPixels));
    EXPECT_EQ(rendered(readout), asLabel(readout)) << "font";
    readout.resize(kReadoutSize.width() / 2, kReadoutSize.height());
    EXPECT_EQ(rendered(readout), asLabel(readout)) << "width";
    readout.setAlignment(Qt::AlignRight | Qt::AlignTop);
    EXPECT_EQ(rendered(readout), asLabel(readout)) << "alignment";
}

// A new reading is on screen after one pass of the event loop, looking as a label would, also
// where only the glyphs that changed were painted again.
TEST(ReadoutLabel, OnScreenAfterOnePassOfTheEventLoop)
{
    ReadoutLabel readout(QStringLiteral("0,000 Hz"));
    prepared(readout, kReadoutAlignment, kReadoutSize);
    readout.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&readout));
    const char *const readings[] = {"50,013 Hz",     "50,012 Hz", "50,021 Hz", "49,999 Hz",
                                    "50,000 Hz",     "50,111 Hz", "99,999 Hz", "100,000 Hz",
                                    "1,2346E+05 Hz", "49.950 Hz", "49,950 Hz", "",
                                    "50,013 Hz"};
    for (const char *reading : readings) {
        readout.setText(QString::fromUtf8(reading));
        QCoreApplication::processEvents();
        ASSERT_EQ(onScreen(readout), asLabel(readout)) << reading;
    }
}

// What the readout was asked to paint.
class PaintedRegion : public QObject
{
public:
    explicit PaintedRegion(QWidget &widget) { widget.installEventFilter(this); }
    QRegion region;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            region |= static_cast<QPaintEvent *>(event)->region();
        return false;
    }
};

// A new reading repaints, and sends to the display, the glyphs that changed, and of them the
// rows their ink covers with a pixel or two for antialiasing, not the readout's whole height.
TEST(ReadoutLabel, RepaintsOnlyTheInkOfTheGlyphsThatChanged)
{
    ReadoutLabel readout(QStringLiteral("50,013 Hz"));
    prepared(readout, kReadoutAlignment, kReadoutSize);
    if (!QFontMetrics(readout.font()).inFont(QLatin1Char('2')))
        GTEST_SKIP() << "no font here draws the digits (wine's offscreen platform)";
    readout.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&readout));
    PaintedRegion painted(readout);
    readout.setText(QStringLiteral("50,012 Hz"));
    QCoreApplication::processEvents();
    ASSERT_FALSE(painted.region.isEmpty());
    const QRect area = painted.region.boundingRect();
    const QRect digitsInk =
        QFontMetrics(readout.font()).tightBoundingRect(QStringLiteral("0123456789"));
    constexpr int kAntialiasingRows = 3; // each side, with rounding
    EXPECT_LE(area.height(), digitsInk.height() + 2 * kAntialiasingRows);
    EXPECT_LT(area.width(), 2 * QFontMetrics(readout.font()).horizontalAdvance(QLatin1Char('0')));
    EXPECT_EQ(onScreen(readout), asLabel(readout));
}

// The label the readout must look like, in the readout's colours, drawn at a device pixel ratio.
QImage asLabelAt(const ReadoutLabel &readout, qreal ratio)
{
    QLabel label(readout.text());
    label.setFont(readout.font());
    label.setAlignment(readout.alignment());
    label.setAutoFillBackground(true);
    label.setPalette(readout.palette());
    label.resize(readout.size());
    QImage image(readout.size() * ratio, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    label.render(&image);
    return image;
}

QImage renderedAt(ReadoutLabel &readout, qreal ratio)
{
    QImage image(readout.size() * ratio, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    readout.render(&image);
    return image;
}

QPalette coloured(const QColor &text, const QBrush &background)
{
    QPalette palette;
    palette.setColor(QPalette::WindowText, text);
    palette.setBrush(QPalette::Window, background);
    return palette;
}

struct KeptPixelsCase : NamedRow
{
    qreal ratio;
    bool kept; // whether the glyphs' pixels can be kept at that ratio
};

class GlyphsFromKeptPixels : public ::testing::TestWithParam<KeptPixelsCase>
{
};

// Where a glyph's pixels are kept and copied, the picture is the one drawing the text gives,
// in each colour the readout is given; glyphs whose pixels meet, a background a tile cannot hold
// and a display scaled for high density are drawn as text.
TEST_P(GlyphsFromKeptPixels, LookLikeALabel)
{
    const KeptPixelsCase &row = GetParam();
    ReadoutLabel readout(QStringLiteral("50,013 Hz"));
    prepared(readout, kReadoutAlignment, kReadoutSize);
    if (!QFontMetrics(readout.font()).inFont(QLatin1Char('2')))
        GTEST_SKIP() << "no font here draws the digits (wine's offscreen platform)";
    // The last, kerned, has glyphs whose pixels meet.
    const char *const readings[] = {"50,013 Hz",  "50,012 Hz", "49,999 Hz", "50,111 Hz",
                                    "100,000 Hz", "49.950 Hz", "AVAV Hz"};
    for (const char *reading : readings) {
        readout.setText(QString::fromUtf8(reading));
        ASSERT_EQ(renderedAt(readout, row.ratio), asLabelAt(readout, row.ratio)) << reading;
    }
    EXPECT_EQ(readout.keptTiles() > 0, row.kept);

    readout.setPalette(coloured(Qt::darkBlue, QColor(255, 255, 224)));
    EXPECT_EQ(renderedAt(readout, row.ratio), asLabelAt(readout, row.ratio)) << "new colours";
    QLinearGradient gradient(0, 0, 0, kReadoutSize.height());
    gradient.setColorAt(0, Qt::white);
    gradient.setColorAt(1, Qt::gray);
    readout.setPalette(coloured(Qt::black, gradient));
    EXPECT_EQ(renderedAt(readout, row.ratio), asLabelAt(readout, row.ratio)) << "gradient";
}

INSTANTIATE_TEST_SUITE_P(Readout, GlyphsFromKeptPixels,
                         ::testing::Values(KeptPixelsCase{"OnePixel", 1, true},
                                           KeptPixelsCase{"TwoPixels", 2, false},
                                           KeptPixelsCase{"FractionalRatio", 1.5, false}),
                         rowName);

// A digit that changes is copied from its kept pixels into what the display shows.
TEST(ReadoutLabel, ChangedDigitsOnScreenFromKeptPixels)
{
    ReadoutLabel readout(QStringLiteral("50,013 Hz"));
    prepared(readout, kReadoutAlignment, kReadoutSize);
    if (!QFontMetrics(readout.font()).inFont(QLatin1Char('2')))
        GTEST_SKIP() << "no font here draws the digits (wine's offscreen platform)";
    readout.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&readout));
    for (int i = 0; i < 40; ++i) {
        readout.setText(QStringLiteral("50,0%1 Hz").arg(i % 20 + 3, 2, 10, QLatin1Char('0')));
        QCoreApplication::processEvents();
        ASSERT_EQ(onScreen(readout), asLabel(readout)) << readout.text().toStdString();
    }
    EXPECT_GT(readout.keptTiles(), 0);
}

// A box of its own colour holding a readout, or a label in its place.
struct InABox
{
    QWidget box;
    QWidget *readout = nullptr;
    template<typename Widget> explicit InABox(Widget *widget) : readout(widget)
    {
        box.setPalette(coloured(Qt::black, QColor(255, 255, 160)));
        box.setAutoFillBackground(true);
        box.resize(kReadoutSize + QSize(20, 20));
        widget->setParent(&box);
        widget->setFont(readoutFont());
        widget->setAlignment(kReadoutAlignment);
        widget->setPalette(coloured(Qt::black, Qt::white));
        widget->setAutoFillBackground(true);
        widget->setGeometry(QRect(QPoint(10, 10), kReadoutSize));
    }
};

// The readout fills its own background while that is one opaque colour; given another, or none,
// it is painted as a label is, over its box.
TEST(ReadoutLabel, BackgroundAsALabelsWhenItChanges)
{
    InABox shown(new ReadoutLabel(QStringLiteral("50,013 Hz")));
    auto &readout = *static_cast<ReadoutLabel *>(shown.readout);
    shown.box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown.box));
    const auto looksLikeALabel = [&shown, &readout](const char *what) {
        InABox label(new QLabel(readout.text()));
        label.readout->setPalette(readout.palette());
        label.readout->setAutoFillBackground(readout.autoFillBackground());
        EXPECT_EQ(onScreen(shown.box), rendered(label.box)) << what;
    };
    readout.setText(QStringLiteral("50,012 Hz"));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    looksLikeALabel("white");

    readout.setAutoFillBackground(false);
    readout.setText(QStringLiteral("50,011 Hz"));
    for (int pass = 0; pass < 3; ++pass)
        QCoreApplication::processEvents();
    looksLikeALabel("no background of its own");

    readout.setAutoFillBackground(true);
    readout.setPalette(coloured(Qt::black, QColor(255, 255, 255, 128)));
    for (int pass = 0; pass < 3; ++pass)
        QCoreApplication::processEvents();
    looksLikeALabel("half transparent");
}

TEST(ReadoutLabel, SizeHintAsALabel)
{
    for (const char *text : {"0,000 Hz", "1,2346E+05 Hz"}) {
        ReadoutLabel readout(QString::fromUtf8(text));
        readout.setFont(readoutFont());
        QLabel label(readout.text());
        label.setFont(readout.font());
        EXPECT_EQ(readout.sizeHint(), label.sizeHint()) << text;
        EXPECT_EQ(readout.minimumSizeHint(), label.minimumSizeHint()) << text;
    }
}

} // namespace
