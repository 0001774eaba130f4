#pragma once

#include <QCache>
#include <QStaticText>
#include <QString>
#include <QWidget>

// A one-line plain text that changes many times a second: the frequency readout. It draws the
// way a QLabel draws plain text, pixel for pixel, but keeps the laid-out text of the readings it
// has shown, so a reading that comes back is not shaped and laid out again, and it paints a new
// reading at once. Only what a label's text needs: no rich text, no wrapping, no mnemonics.
class ReadoutLabel : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)
    Q_PROPERTY(Qt::Alignment alignment READ alignment WRITE setAlignment)

public:
    // A reading walks around its nominal value, so a few hundred texts cover a long run.
    static constexpr int kLaidOutTexts = 256;

    explicit ReadoutLabel(const QString &text = {}, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);

    Qt::Alignment alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment alignment);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Texts laid out and kept, for tests.
    int laidOutTexts() const { return m_laidOut.count(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    const QStaticText &laidOut(const QString &text);
    void forgetLayouts();

    QString m_text;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
    QCache<QString, QStaticText> m_laidOut{kLaidOutTexts};
};
