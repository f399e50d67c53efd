// SPDX-License-Identifier: GPL-3.0-or-later
// Every window drawn at the scale the test runs at (CTest runs this at 1x,
// 1.5x and 2x through QT_SCALE_FACTOR): each text's glyphs grow with the
// scale, no text needs more room than the layout gives it, and at 1x every
// text keeps the face the windows were designed with.

#include <QDir>
#include <QGroupBox>
#include <QPainter>
#include <QScopeGuard>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <cmath>

#include "guifixture.h"
#include "qt/windows/qtmessageboxes.h"

using namespace pellix;
using pellix::testing::Program;

namespace {

const QString kBitmapFace = QStringLiteral("MS Sans Serif");

// The font a control was laid out with, before any change for the scale.
QFont designFont(const QWidget *widget)
{
    const QVariant design = widget->property("pellixDesignFont");
    return design.isValid() ? design.value<QFont>() : widget->font();
}

struct Text
{
    QWidget *widget;
    QString text;
    QRect box; // where the text is drawn, in the control's coordinates
};

QList<Text> textsOf(QWidget *window)
{
    QList<Text> texts;
    for (auto *label : window->findChildren<QLabel *>())
        if (!label->text().trimmed().isEmpty() && label->isVisible())
            texts.append({label, label->text(), label->contentsRect()});
    for (auto *button : window->findChildren<QAbstractButton *>()) {
        if (!button->isVisible() || button->text().isEmpty())
            continue;
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const bool radio = qobject_cast<QRadioButton *>(button) != nullptr;
        const QRect box =
            radio ? button->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, button)
                  : button->rect().adjusted(3, 3, -3, -3);
        texts.append({button, button->text(), box});
    }
    return texts;
}

bool isInk(QRgb pixel)
{
    return qGray(pixel) < 128;
}

// How many pixel rows of `area` hold ink: the drawn height of its text.
int inkHeight(const QImage &image, const QRect &area)
{
    int top = -1, bottom = -1;
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (isInk(image.pixel(x, y))) {
                if (top < 0)
                    top = y;
                bottom = y;
                break;
            }
    return top < 0 ? 0 : bottom - top + 1;
}

// The height of `text` drawn in `font` one to one: the glyphs the layout
// was made with.
int designInkHeight(const QFont &font, const QString &text)
{
    const QFontMetrics metrics(font);
    QImage image(metrics.horizontalAdvance(text) + 8, metrics.height() + 8, QImage::Format_RGB32);
    image.setDevicePixelRatio(1);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(4, 4 + metrics.ascent(), text);
    }
    return inkHeight(image, image.rect());
}

} // namespace

class TestHiDpi : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_program = std::make_unique<Program>();
        m_program->chooseVoltage("230 Voltage");
    }
    void cleanup() { m_program.reset(); }

    void textsGrowWithTheScaleAndStayInTheirBoxes_data();
    void textsGrowWithTheScaleAndStayInTheirBoxes();
    void boxIconsAreDrawnForTheScale_data();
    void boxIconsAreDrawnForTheScale();

private:
    std::unique_ptr<Program> m_program;
};

void TestHiDpi::textsGrowWithTheScaleAndStayInTheirBoxes_data()
{
    QTest::addColumn<int>("window");
    QTest::newRow("input voltage") << 0;
    QTest::newRow("main window") << 1;
    QTest::newRow("upper limit") << 2;
    QTest::newRow("lower limit") << 3;
}

void TestHiDpi::textsGrowWithTheScaleAndStayInTheirBoxes()
{
    QFETCH(int, window);
    QWidget *shown =
        QList<QWidget *>{FormNormalInputVoltage, FormCorvaneTessor, FormUpperLimit, FormLowerLimit}
            .at(window);
    shown->show(); // the limit dialogs fill their captions as they show
    QVERIFY(QTest::qWaitForWindowExposed(shown));
    const qreal scale = shown->devicePixelRatioF();
    qInfo("device pixel ratio %.2f", scale);
    const bool designScale = qFuzzyCompare(scale, 1.0);

    QStringList faults;
    int checked = 0;
    for (const Text &text : textsOf(shown)) {
        const QString name = text.widget->objectName();
        const QFont design = designFont(text.widget);
        const QFont font = text.widget->font();
        // At 1x nothing changes; elsewhere the bitmap face is gone.
        if (designScale && font != design)
            faults << name + ": font changed at 1x";
        if (!designScale && QFontInfo(font).family() == kBitmapFace)
            faults << name + ": still in the bitmap face";
        // The room the text needs, as the control lays it out.
        const qreal needs = QFontMetricsF(font).horizontalAdvance(text.text);
        if (needs > text.box.width() + 0.5)
            faults << QString("%1: \"%2\" needs %3 px, has %4")
                          .arg(name, text.text)
                          .arg(needs)
                          .arg(text.box.width());
        // The drawn glyphs, in device pixels, against the design's at 1x.
        const QImage image = text.widget->grab().toImage();
        const QRect area(std::floor(text.box.x() * scale), std::floor(text.box.y() * scale),
                         std::ceil(text.box.width() * scale), std::ceil(text.box.height() * scale));
        const int drawn = inkHeight(image, area);
        const int designed = designInkHeight(design, text.text);
        if (drawn < designed * scale * 0.8 || drawn > designed * scale * 1.6 + 2)
            faults << QString("%1: \"%2\" drawn %3 px high at %4x, %5 px at 1x")
                          .arg(name, text.text)
                          .arg(drawn)
                          .arg(scale)
                          .arg(designed);
        ++checked;
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join("\n")));
    QVERIFY(checked >= 4);
    shown->hide();
}

void TestHiDpi::boxIconsAreDrawnForTheScale_data()
{
    QTest::addColumn<QString>("theme"); // "installed", "missing", "undrawable"
    QTest::newRow("theme installed") << "installed";
    QTest::newRow("theme missing") << "missing";
    QTest::newRow("drawing the SVG plugins cannot draw") << "undrawable";
}

// On a scaled screen a box's icon is the icon theme's drawing drawn at the
// screen's pixels, not the style's bitmap enlarged; at 1x, and wherever the
// drawing is missing or cannot be drawn, it is the style's icon as always.
void TestHiDpi::boxIconsAreDrawnForTheScale()
{
    QFETCH(QString, theme);
    // Icon themes are looked up in the XDG data folders: a theme missing or
    // undrawable is a folder of the test's own in their place.
    const QByteArray dataDirs = qgetenv("XDG_DATA_DIRS");
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    const auto restore = qScopeGuard([&] {
        qputenv("XDG_DATA_DIRS", dataDirs);
        qputenv("XDG_DATA_HOME", dataHome);
    });
    QTemporaryDir fakeData;
    QVERIFY(fakeData.isValid());
    if (theme == "installed") {
        QVERIFY2(!BoxIconDrawing(QMessageBox::Critical).isEmpty(),
                 "the icon theme (package breeze-icon-theme) is missing");
    } else {
        if (theme == "undrawable") {
            QDir(fakeData.path()).mkpath("icons/breeze/status/64");
            for (const char *name : {"dialog-error", "dialog-warning"}) {
                QFile drawing(
                    fakeData.filePath(QString("icons/breeze/status/64/%1.svg").arg(name)));
                QVERIFY(drawing.open(QIODevice::WriteOnly));
                drawing.write("not a drawing");
            }
        }
        qputenv("XDG_DATA_DIRS", fakeData.path().toLocal8Bit());
        qputenv("XDG_DATA_HOME", fakeData.path().toLocal8Bit());
        QCOMPARE(BoxIconDrawing(QMessageBox::Critical).isEmpty(), theme == "missing");
    }

    const struct
    {
        QMessageBox::Icon icon;
        QStyle::StandardPixmap standard;
        std::function<void()> show;
    } kBoxes[] = {
        {QMessageBox::Critical, QStyle::SP_MessageBoxCritical,
         [] { QtMessageBoxes().showError("Cannot initialize COM port", "No device."); }},
        {QMessageBox::Critical, QStyle::SP_MessageBoxCritical,
         [] { QtMessageBoxes().showDefaultError("Access violation"); }},
        {QMessageBox::Warning, QStyle::SP_MessageBoxWarning,
         [] { QtMessageBoxes().confirm("Save them to the UPS all the same?"); }},
    };
    for (const auto &kind : kBoxes) {
        const bool seen = pellix::testing::whileBoxShown(kind.show, [&](QMessageBox &box) {
            QCOMPARE(box.icon(), kind.icon); // the kind of box stays known
            const qreal ratio = box.devicePixelRatio();
            const int size = box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
            QImage shown;
            for (auto *label : box.findChildren<QLabel *>())
                if (!label->pixmap().isNull())
                    shown = label->pixmap().toImage();
            QVERIFY(!shown.isNull());
            const QImage style = box.style()
                                     ->standardIcon(kind.standard, nullptr, &box)
                                     .pixmap(QSize(size, size), ratio)
                                     .toImage();
            if (ratio > 1.0 && theme == "installed") {
                const QImage sharp = SharpBoxIcon(kind.icon, size, ratio).toImage();
                QVERIFY(!sharp.isNull());
                QCOMPARE(shown.size(), QSize(size, size) * ratio);
                QCOMPARE(shown.devicePixelRatio(), ratio);
                QVERIFY(shown == sharp);
                QVERIFY(shown != style);
            } else {
                QVERIFY(shown == style);
            }
        });
        QVERIFY(seen);
    }
}

QTEST_MAIN(TestHiDpi)
#include "tst_hidpi.moc"
