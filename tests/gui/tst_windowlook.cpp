// SPDX-License-Identifier: GPL-3.0-or-later
// The look all four windows share: the fonts they name are the fonts they
// get on this machine, whatever else is installed; their texts stay readable
// under a dark desktop theme; and the program has its icon.

#include <QAbstractTextDocumentLayout>
#include <QFontInfo>
#include <QGroupBox>
#include <QMessageBox>
#include <QScopeGuard>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <cmath>
#include <functional>
#include <map>

#include "guifixture.h"
#include "qt/windows/qtmessageboxes.h"
#include "qt/windows/windowlook.h"

using namespace pellix;
using pellix::testing::Program;

namespace {

#ifdef Q_OS_WIN
const QString kArial = QStringLiteral("Arial");
const QString kLargeSansSerif = QStringLiteral("MS Sans Serif");
#else
const QString kArial = QStringLiteral("Liberation Sans");
const QString kLargeSansSerif = kArial; // the bitmap stand-in has one size
#endif
const QString kSansSerif = QStringLiteral("MS Sans Serif");

QList<QWidget *> theWindows()
{
    return {FormNormalInputVoltage, FormCorvaneTessor, FormUpperLimit, FormLowerLimit};
}

// The texts a user reads on a window's own background.
QList<QWidget *> textsOnTheForm(QWidget *window)
{
    QList<QWidget *> texts;
    for (auto *label : window->findChildren<QLabel *>())
        if (!label->text().trimmed().isEmpty())
            texts << label;
    for (auto *radio : window->findChildren<QRadioButton *>())
        texts << radio;
    return texts;
}

// Relative luminance and contrast ratio as the WCAG define them.
double luminance(const QColor &colour)
{
    const auto channel = [](double c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
           0.0722 * channel(colour.blueF());
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour most of an area is painted in: behind a line of text, its
// background.
QColor backgroundOf(const QImage &image, const QRect &area)
{
    std::map<QRgb, int> counts;
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[image.pixel(x, y) | 0xFF000000u];
    auto most = counts.begin();
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it->second > most->second)
            most = it;
    return counts.empty() ? QColor() : QColor(most->first);
}

// A font narrowed one step at a time, then shrunk one pixel at a time, until
// the text fits: what a fitted font must come to, however it gets there.
QFont fittedStepByStep(QFont font, const QString &text, int room)
{
    const auto fits = [&] { return QFontMetrics(font).horizontalAdvance(text) <= room; };
    for (int stretch = 98; !fits() && stretch >= 88; stretch -= 2)
        font.setStretch(stretch);
    while (!fits() && font.pixelSize() > 8)
        font.setPixelSize(font.pixelSize() - 1);
    return font;
}

// What a dark desktop theme hands the application before any window exists.
QPalette darkThemePalette()
{
    QPalette dark(QColor(0x35, 0x35, 0x35), QColor(0x35, 0x35, 0x35));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        dark.setColor(role, QColor(0xEE, 0xEE, 0xEC));
    dark.setColor(QPalette::Base, QColor(0x2D, 0x2D, 0x2D));
    dark.setColor(QPalette::Highlight, QColor(0x15, 0x53, 0x9E));
    return dark;
}

} // namespace

class TestWindowLook : public QObject
{
    Q_OBJECT

private slots:
    void fontsAreTheOnesNamed_data();
    void fontsAreTheOnesNamed();
    void fittedFontIsTheWidestThatFits_data();
    void fittedFontIsTheWidestThatFits();
    void titlesAreFittedToTheirBoxes();
    void storedTitleFontsAreTheFit();
    void everyTextGetsTheFamilyItAsksFor();
    void textsReadUnderADarkTheme();
    void boxesReadUnderADarkTheme();
    void optionNamesStayWholeInABox();
    void boxDetailsReadInFewLines_data();
    void boxDetailsReadInFewLines();
    void programHasItsIcon();
    void iconIsTheDrawingAtEverySize();
};

void TestWindowLook::fontsAreTheOnesNamed_data()
{
    QTest::addColumn<int>("window");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<bool>("bold");
    QTest::newRow("voltage dialog entry") << 0 << "RadioGroup1Item3" << kSansSerif << 11 << false;
    QTest::newRow("setting label") << 1 << "Label14" << kSansSerif << 11 << false;
    QTest::newRow("Set... button") << 1 << "LMDButton6" << kSansSerif << 11 << false;
    QTest::newRow("status") << 1 << "StatusPanel0" << kSansSerif << 11 << false;
    QTest::newRow("title") << 1 << "LMDSimpleLabel2" << kArial << 13 << true;
    QTest::newRow("command button") << 1 << "LMDButton3" << kArial << 13 << false;
    QTest::newRow("defaults button") << 1 << "LMDButton5" << kArial << 16 << true;
    QTest::newRow("section heading") << 1 << "Label12" << kArial << 11 << true;
    QTest::newRow("limit heading") << 2 << "Label2" << kLargeSansSerif << 16 << true;
    QTest::newRow("limit choice") << 3 << "RadioButton1" << kSansSerif << 11 << false;
}

void TestWindowLook::fontsAreTheOnesNamed()
{
    QFETCH(int, window);
    QFETCH(QString, name);
    QFETCH(QString, family);
    QFETCH(int, pixelSize);
    QFETCH(bool, bold);
    Program program;
    auto *widget = theWindows().at(window)->findChild<QWidget *>(name);
    QVERIFY(widget);
    QCOMPARE(widget->font().pixelSize(), pixelSize);
    const QFontInfo used(widget->font());
    QCOMPARE(used.family(), family);
    QCOMPARE(used.bold(), bold);
}

void TestWindowLook::fittedFontIsTheWidestThatFits_data()
{
    QTest::addColumn<QFont>("font");
    QTest::addColumn<double>("share"); // of the text's natural width
    const QFont title = ArialFont(19, true);
    const QFont plain = SansSerifFont(11);
    QTest::newRow("fits as it is") << title << 1.0;
    QTest::newRow("one step narrower") << title << 0.99;
    QTest::newRow("a few steps narrower") << title << 0.93;
    QTest::newRow("narrowest width") << title << 0.885;
    QTest::newRow("narrowest and a pixel smaller") << title << 0.85;
    QTest::newRow("narrowest and much smaller") << title << 0.6;
    QTest::newRow("never fits") << title << 0.05;
    QTest::newRow("small font, a few steps narrower") << plain << 0.93;
    QTest::newRow("small font, smaller") << plain << 0.7;
}

// The window fits its titles with few font loads; the result is the font a
// step-by-step search finds, whatever the share of the room.
void TestWindowLook::fittedFontIsTheWidestThatFits()
{
    QFETCH(QFont, font);
    QFETCH(double, share);
    PrepareWindowLook();
    for (const QString text : {QStringLiteral("Pellix Sine / Corvane / Tessor"),
                               QStringLiteral("Characteristics v1.07")}) {
        const int room = static_cast<int>(QFontMetrics(font).horizontalAdvance(text) * share);
        const QFont expected = fittedStepByStep(font, text, room);
        const QFont fitted = FittedFont(font, text, room);
        QCOMPARE(fitted.stretch(), expected.stretch());
        QCOMPARE(fitted.pixelSize(), expected.pixelSize());
        QCOMPARE(fitted, expected);
    }
}

void TestWindowLook::titlesAreFittedToTheirBoxes()
{
    Program program;
    const struct
    {
        const char *name;
        int pixelSize; // as laid out, before fitting
    } kTitles[] = {{"LMDSimpleLabel1", 19}, {"LMDSimpleLabel2", 13}};
    for (const auto &[name, pixelSize] : kTitles) {
        auto *title = Program::mainChild<QLabel>(name);
        QCOMPARE(title->font(),
                 fittedStepByStep(ArialFont(pixelSize, true), title->text(), title->width()));
        QVERIFY(QFontMetrics(title->font()).horizontalAdvance(title->text()) <= title->width() ||
                title->font().pixelSize() == 8);
    }
}

// The titles' fonts are kept as constants, fitted once: a change of a
// title's text, of its box or of the Arial face makes them stale, and this
// finds it. Where the machine draws Arial in the face the constants were
// fitted in, each stored font must be exactly the fit (it fits, and no wider
// or larger one does). Where the system hands another face, the stored sizes
// mean nothing to it: what must hold there is that the window's title still
// takes no more than its box.
void TestWindowLook::storedTitleFontsAreTheFit()
{
    Program program;
    for (const FittedTitle &fitted : kFittedTitles) {
        auto *title = Program::mainChild<QLabel>(fitted.name);
        const QFont laidOut = ArialFont(fitted.laidOutPixels, true);
        const QFont fit = fittedStepByStep(laidOut, title->text(), title->width());
        if (QFontInfo(laidOut).family() == laidOut.family()) {
            QCOMPARE(fitted.pixels, fit.pixelSize());
            QCOMPARE(fitted.stretch, fit.stretch());
        }
        QVERIFY2(QFontMetrics(title->font()).horizontalAdvance(title->text()) <= title->width() ||
                     title->font().pixelSize() == 8,
                 fitted.name);
    }
}

// A missing font must fail here, not be replaced by whichever neighbour the
// machine has: a neighbour's other widths move the texts under the controls.
void TestWindowLook::everyTextGetsTheFamilyItAsksFor()
{
    Program program;
    for (QWidget *window : theWindows())
        for (QWidget *widget : window->findChildren<QWidget *>()) {
            const QFont font = widget->font();
            QVERIFY2(QFontInfo(font).family() == font.family(),
                     qPrintable(
                         QString("%1 asks for %2 and gets %3")
                             .arg(widget->objectName(), font.family(), QFontInfo(font).family())));
        }
}

void TestWindowLook::textsReadUnderADarkTheme()
{
    const QPalette themePalette = QApplication::palette();
    const auto restore = qScopeGuard([&] { QApplication::setPalette(themePalette); });
    QApplication::setPalette(darkThemePalette());
    Program program;

    int checked = 0;
    QStringList unreadable;
    for (QWidget *window : theWindows()) {
        const QImage image = window->grab().toImage();
        for (QWidget *text : textsOnTheForm(window)) {
            const QColor ink = text->palette().color(text->foregroundRole());
            const QColor paper =
                backgroundOf(image, QRect(text->mapTo(window, QPoint(0, 0)), text->size()));
            const double ratio = contrast(ink, paper);
            if (ratio < 4.5)
                unreadable << QString("%1 in %2: %3 on %4 is %5:1")
                                  .arg(text->objectName(), window->objectName(), ink.name(),
                                       paper.name())
                                  .arg(ratio, 0, 'f', 2);
            ++checked;
        }
    }
    QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join("; ")));
    QVERIFY(checked > 30);
    // The colours that tell the outlet options apart are kept.
    const auto ink = [](const char *name) {
        auto *label = Program::mainChild<QLabel>(name);
        return label->palette().color(label->foregroundRole());
    };
    QCOMPARE(ink("Label15"), QColor(0x00, 0x00, 0x80));
    QCOMPARE(ink("Label16"), QColor(0x80, 0x00, 0x00));
    QCOMPARE(ink("LMDSimpleLabel1"), QColor(0x00, 0x00, 0xFF));
}

// The message and question boxes take the windows' light look, not the
// theme's dark one: a dark box over a light window would be two looks.
void TestWindowLook::boxesReadUnderADarkTheme()
{
    const QPalette themePalette = QApplication::palette();
    const auto restore = qScopeGuard([&] { QApplication::setPalette(themePalette); });
    QApplication::setPalette(darkThemePalette());
    PrepareWindowLook();

    const std::function<void()> kinds[] = {
        [] {
            QtMessageBoxes().showError("Cannot initialize COM port",
                                       "No serial device is behind COM 3.\nPlug in the adapter "
                                       "and try again, or name the device with --com3.");
        },
        [] { QtMessageBoxes().showMessage("This program can use only with this series"); },
        [] { QtMessageBoxes().confirm("Save them to the UPS all the same?"); },
    };
    int checked = 0;
    QStringList faults;
    for (const auto &show : kinds) {
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            seen = true;
            QTest::qWaitForWindowExposed(box);
            if (box->palette().color(QPalette::Window) != ClassicPalette().color(QPalette::Window))
                faults << box->text() + ": not the windows' button face";
            const QImage image = box->grab().toImage();
            for (auto *label : box->findChildren<QLabel *>()) {
                if (label->text().trimmed().isEmpty() || !label->isVisible())
                    continue;
                const QColor ink = label->palette().color(label->foregroundRole());
                const QColor paper =
                    backgroundOf(image, QRect(label->mapTo(box, QPoint(0, 0)), label->size()));
                if (contrast(ink, paper) < 4.5)
                    faults
                        << QString("\"%1\": %2 on %3").arg(label->text(), ink.name(), paper.name());
                ++checked;
            }
            for (auto *button : box->findChildren<QAbstractButton *>())
                if (button->palette().color(QPalette::ButtonText) != QColor(Qt::black))
                    faults << button->text() + ": button text not black";
            box->done(QMessageBox::No);
        });
        show();
        QVERIFY(seen);
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join("; ")));
    QVERIFY(checked >= 4);
}

// A box that names a command-line option must not break the line inside
// it ("--" at the end of one line, "com3." at the start of the next): the
// user types what the box says.
void TestWindowLook::optionNamesStayWholeInABox()
{
    const std::string details = "No serial device is behind COM 3.\nPlug in the adapter and "
                                "try again, or name the device with --com3.";
    // The lines of the text laid out `width` pixels wide, joined by "|".
    const auto linesAt = [](QTextDocument &document, int width) {
        document.setTextWidth(width);
        document.size(); // lays the text out
        QStringList lines;
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
            for (int i = 0; i < block.layout()->lineCount(); ++i) {
                const QTextLine line = block.layout()->lineAt(i);
                lines << block.text().mid(line.textStart(), line.textLength()).trimmed();
            }
        return lines.join(QLatin1Char('|')).remove(QChar(0x2060));
    };
    const QFont font = QApplication::font("QMessageLabel");
    QTextDocument plain, shown;
    // As a box's label lays its text out: breaks between words only.
    QTextOption wrap;
    wrap.setWrapMode(QTextOption::WordWrap);
    for (QTextDocument *document : {&plain, &shown}) {
        document->setDefaultFont(font);
        document->setDefaultTextOption(wrap);
    }
    plain.setPlainText(QString::fromStdString(details));
    shown.setPlainText(BoxText(details));
    QCOMPARE(shown.toPlainText().remove(QChar(0x2060)), plain.toPlainText());
    bool plainBroke = false;
    for (int width = 40; width <= 600; width += 3) {
        plainBroke = plainBroke || !linesAt(plain, width).contains("--com3");
        const QString lines = linesAt(shown, width);
        QVERIFY2(lines.contains("--com3."),
                 qPrintable(QString("at %1 px: %2").arg(width).arg(lines)));
    }
    QVERIFY(plainBroke); // the check would see a broken option
    // Texts without an option are shown as they are.
    QCOMPARE(BoxText("Save them to the UPS all the same?"),
             QString("Save them to the UPS all the same?"));
}

void TestWindowLook::boxDetailsReadInFewLines_data()
{
    QTest::addColumn<QString>("details");
    QTest::addColumn<int>("atMostLines"); // of each line of the text given
    QTest::newRow("one long sentence")
        << "Name the UPS's own port (a typo for the next port?). Only if the UPS really hangs on "
           "the console port, start with --allow-console."
        << 3;
    QTest::newRow("two sentences on lines of their own")
        << "/dev/ttyUSB7 is used by process 4711 (minicom).\nClose it (a terminal program or a "
           "UPS monitoring service) and press Connect again."
        << 2;
    QTest::newRow("short details stay on one line") << "Is the adapter plugged in?" << 1;
}

// An error box is as wide as its first line, a few words, and its details
// used to run over five or six lines a sentence in a column that narrow.
// Measured in the label's own font, so any face gives the same verdict.
void TestWindowLook::boxDetailsReadInFewLines()
{
    QFETCH(QString, details);
    QFETCH(int, atMostLines);
    const bool seen = pellix::testing::whileBoxShown(
        [&] { QtMessageBoxes().showError("Cannot initialize COM port", details.toStdString()); },
        [&](QMessageBox &box) {
            QLabel *label = nullptr;
            for (auto *candidate : box.findChildren<QLabel *>())
                if (candidate->text() == box.informativeText())
                    label = candidate;
            QVERIFY(label);
            const QFontMetrics metrics(label->font());
            const int width = label->contentsRect().width();
            QVERIFY(width <= box.screen()->availableGeometry().width());
            QTextDocument document;
            document.setDefaultFont(label->font());
            QTextOption wrap;
            wrap.setWrapMode(QTextOption::WordWrap);
            document.setDefaultTextOption(wrap);
            document.setDocumentMargin(0);
            document.setPlainText(label->text());
            document.setTextWidth(width);
            document.size(); // lays the text out
            for (QTextBlock line = document.begin(); line.isValid(); line = line.next()) {
                QVERIFY2(line.layout()->lineCount() <= atMostLines,
                         qPrintable(QString("%1 lines %2 px wide (%3 average characters): %4")
                                        .arg(line.layout()->lineCount())
                                        .arg(width)
                                        .arg(width / double(metrics.averageCharWidth()), 0, 'f', 1)
                                        .arg(line.text())));
                // Wrapped only where the line is longer than the room given.
                if (line.layout()->lineCount() > 1)
                    QVERIFY(width >= kBoxDetailsColumns * metrics.averageCharWidth());
            }
        });
    QVERIFY(seen);
}

// A window without an icon of its own shows none on X11, whatever the
// desktop entry names.
void TestWindowLook::programHasItsIcon()
{
    Program program;
    for (QWidget *window : theWindows()) {
        const QImage icon = window->windowIcon().pixmap(QSize(32, 32)).toImage();
        QVERIFY2(!icon.isNull(), qPrintable(window->objectName()));
        QVERIFY(icon.pixelColor(16, 16).alpha() > 0); // drawn, not an empty square
    }
}

// The window icon is kept as pictures of the desktop entry's drawing: at each
// size a window manager is offered, they must be the drawing itself, pixel
// for pixel, or the window and the menu entry show two different icons.
void TestWindowLook::iconIsTheDrawingAtEverySize()
{
    const QIcon drawing(QStringLiteral(PELLIX_ICON_DRAWING));
    const QIcon icon = ApplicationIcon();
    for (const int size : kApplicationIconSizes) {
        const QImage drawn =
            drawing.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage kept =
            icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32);
        QVERIFY2(!drawn.isNull(), "the SVG icon engine (package libqt6svg6) is missing");
        QCOMPARE(kept.size(), QSize(size, size));
        QVERIFY2(kept == drawn, qPrintable(QStringLiteral("icon differs at %1 px").arg(size)));
    }
}

QTEST_MAIN(TestWindowLook)
#include "tst_windowlook.moc"
