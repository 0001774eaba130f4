#pragma once

#include <QByteArray>
#include <QCache>
#include <QColor>
#include <QImage>
#include <QList>
#include <QRawFont>
#include <QRect>
#include <QStaticText>
#include <QString>
#include <QWidget>

class QPainter;

// A one-line plain text that changes many times a second: the frequency readout. It draws the
// way a QLabel draws plain text, pixel for pixel, but keeps the laid-out text of the readings it
// has shown, so a reading that comes back is not shaped and laid out again, and a new reading
// repaints only the glyphs that differ from the one before (usually a digit or two), so the
// paint and the image sent to the display stay small. Where the readout fills its background
// with one opaque colour, each glyph's pixels are kept as an image once drawn, so a repaint
// copies images instead of drawing text. Only what a label's text needs: no rich text, no
// wrapping, no mnemonics.
class ReadoutLabel : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)
    Q_PROPERTY(Qt::Alignment alignment READ alignment WRITE setAlignment)

public:
    // A reading walks around its nominal value, so a few hundred texts cover a long run.
    static constexpr int kLaidOutTexts = 256;
    // The glyphs' pixels kept: the digits, the separators and the unit, each at the few
    // fractions of a pixel the texts put them on, are some 45 images of a digit's size, a quarter
    // of this; only what is drawn is kept.
    static constexpr int kTileBytes = 384 * 1024;

    explicit ReadoutLabel(const QString &text = {}, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);

    Qt::Alignment alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment alignment);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Texts laid out and kept, for tests.
    int laidOutTexts() const { return m_laidOut.count(); }
    // Pictures of glyphs kept, for tests.
    int keptTiles() const { return m_tiles.count(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Glyph
    {
        quint32 index = 0;
        QPointF position; // of its origin, from the text's top left
        QRect area;       // what a change of it repaints, in the widget
        QRect ink;        // what drawing it may touch, in the widget; empty for a blank
        QPointF origin;   // where it is drawn, in the widget
        QByteArray tile;  // names its kept pixels: the glyph and its place within a pixel
        bool operator==(const Glyph &other) const
        {
            return index == other.index && position == other.position;
        }
    };
    struct LaidOutText
    {
        QStaticText text;
        QList<Glyph> glyphs;
        QRawFont font; // of all its glyphs; none where the text needs several
    };
    // A glyph drawn alone on the background, cut to the pixels it changes.
    struct Tile
    {
        QImage pixels;
        QPoint offset; // of their top left from the whole pixel the glyph is drawn in
    };

    // What a kept tile was drawn for; another look makes them all stale.
    struct TileLook
    {
        QImage::Format format = QImage::Format_Invalid;
        QRgb pen = 0;
        QRgb background = 0;
        bool operator==(const TileLook &) const = default;
    };

    const LaidOutText &laidOut(const QString &text);
    bool fillsOwnBackground() const;
    bool drawTiles(QPainter &painter, const LaidOutText &laid, const QRect &area);
    const Tile *tileOf(const LaidOutText &laid, const Glyph &glyph);
    static QRect placed(const Tile &tile, const Glyph &glyph);
    QPointF textTopLeft() const;
    QRect changedArea(const QString &before, const QString &after);
    void forgetLayouts();

    QString m_text;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
    QCache<QString, LaidOutText> m_laidOut{kLaidOutTexts};
    TileLook m_tileLook;
    QCache<QByteArray, Tile> m_tiles{kTileBytes};
};
