// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowlook.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QPixmapCache>
#include <QScreen>
#include <QWidget>
#include <vector>

namespace pellix {

namespace {

constexpr auto kSansSerif = "MS Sans Serif";
constexpr auto kGroupBoxFramePicture =
    ":/qt-project.org/styles/commonstyle/images/fusion_groupbox.png";
#ifdef Q_OS_WIN
constexpr auto kArial = "Arial";
#else
// Arial's advance widths, so every text takes the room the layout gives it.
constexpr auto kArial = "Liberation Sans";
// A bitmap "MS Sans Serif" with the same glyph widths, kept outside the font
// path because other programs should not pick it. Qt takes only its 8-point
// face (11 pixels, the windows' default) from the file, so the larger
// headings are drawn in the Arial stand-in.
constexpr auto kSansSerifFile = "/usr/share/wine/fonts/ms_sans_serif.ttf";
constexpr int kSansSerifPixels = 11;
// Its scalable successor in the same package, with the same role in a dialog
// and much the same widths, for screens that scale the windows.
constexpr auto kScalableSansSerif = "Tahoma";
constexpr auto kScalableSansSerifFile = "/usr/share/wine/fonts/tahoma.ttf";
constexpr auto kSansSerifPackage = "fonts-wine";
constexpr auto kArialPackage = "fonts-liberation2";
#endif

QFont fontOf(const char *family, int pixelSize, bool bold)
{
    QFont font(QString::fromLatin1(family));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

constexpr int kNarrowestStretch = 88;
constexpr int kStretchStep = 2;
constexpr int kSmallestPixelSize = 8;

// In `steps`, ordered from the widest font to the narrowest, the first in
// which the text fits, or the last when it fits in none. A text's width grows
// with its font's width and size, so the answer is the step that fits right
// after one that does not: the search starts at `guess` and measures only
// the steps on the way to that edge. (Every step is a font of its own to
// load, and loading one costs far more than measuring in it.)
template <typename Fits> int firstFitting(const std::vector<int> &steps, int guess, Fits fits)
{
    std::size_t i = static_cast<std::size_t>(guess);
    if (fits(steps[i])) {
        while (i > 0 && fits(steps[i - 1]))
            --i;
        return steps[i];
    }
    while (i + 1 < steps.size() && !fits(steps[++i])) {
    }
    return steps[i];
}

// Where in `steps` the text's width, scaled from `width` at `scale` in
// proportion to each step, first comes within `room`.
int proportionalGuess(const std::vector<int> &steps, int width, int scale, int room)
{
    for (std::size_t i = 0; i < steps.size(); ++i)
        if (static_cast<long long>(width) * steps[i] <= static_cast<long long>(room) * scale)
            return static_cast<int>(i);
    return static_cast<int>(steps.size()) - 1;
}

// How QPixmap writes a number into the key under which it caches a picture
// loaded by file name: byte by byte from the lowest, each low digit first.
template <typename T> QString pixmapKeyDigits(T value)
{
    constexpr char kDigits[] = "0123456789abcdef";
    QString digits;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        const auto byte = static_cast<unsigned>((static_cast<quint64>(value) >> (8 * i)) & 0xFF);
        digits += QLatin1Char(kDigits[byte & 0xF]);
        digits += QLatin1Char(kDigits[byte >> 4]);
    }
    return digits;
}

void readStylePicturesAsPng()
{
    // The Fusion style draws a group box's frame from a picture in its
    // resources, loaded by file name with no format named: Qt's reader then
    // asks every image-format plugin installed, loading each with its
    // libraries (SVG, JPEG, GIF, ICO) before the first window is on the
    // screen, for a PNG picture. Read here with the PNG reader named, the
    // picture goes into the pixmap cache under the key QPixmap's load by
    // file name looks up first (name, time, size and pixmap type), and the
    // style's load finds it there. Should the key or the picture ever differ,
    // the style reads the picture as before: a cost, never another look.
    const QString path = QString::fromLatin1(kGroupBoxFramePicture);
    const QFileInfo info(path);
    if (!info.exists())
        return;
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    const QPixmap frame = QPixmap::fromImageReader(&reader);
    if (frame.isNull())
        return;
    constexpr unsigned kPixmapType = 0; // a pixmap, not a one-bit bitmap
    QPixmapCache::insert(
        QStringLiteral("qt_pixmap") + info.absoluteFilePath() +
            pixmapKeyDigits(static_cast<quint32>(info.lastModified().toSecsSinceEpoch())) +
            pixmapKeyDigits(static_cast<quint64>(info.size())) + pixmapKeyDigits(kPixmapType),
        frame);
}

} // namespace

QFont FittedFont(const QFont &font, const QString &text, int room)
{
    const auto width = [&](const QFont &f) { return QFontMetrics(f).horizontalAdvance(text); };
    const int natural = width(font);
    if (natural <= room)
        return font;

    // `from` with `set` applied at the first of `steps` in which the text
    // fits; `measured` is the text's width in `from`, whose step is `scale`.
    const auto narrowed = [&](const QFont &from, const std::vector<int> &steps, int measured,
                              int scale, void (QFont::*set)(int)) {
        const auto fitsAt = [&](int step) {
            QFont f = from;
            (f.*set)(step);
            return width(f) <= room;
        };
        QFont out = from;
        (out.*set)(firstFitting(steps, proportionalGuess(steps, measured, scale, room), fitsAt));
        return out;
    };

    std::vector<int> stretches;
    for (int s = QFont::Unstretched - kStretchStep; s >= kNarrowestStretch; s -= kStretchStep)
        stretches.push_back(s);
    const QFont fitted = narrowed(font, stretches, natural, QFont::Unstretched, &QFont::setStretch);
    const int narrowWidth = width(fitted);
    if (narrowWidth <= room || fitted.pixelSize() <= kSmallestPixelSize)
        return fitted;

    std::vector<int> sizes;
    for (int px = fitted.pixelSize() - 1; px >= kSmallestPixelSize; --px)
        sizes.push_back(px);
    return narrowed(fitted, sizes, narrowWidth, fitted.pixelSize(), &QFont::setPixelSize);
}

QIcon ApplicationIcon()
{
    // Read as what they are, PNG: a reader left to find the format itself
    // asks every image-format plugin installed, loading each with its
    // libraries (the SVG one, the JPEG one) for a picture none of them reads.
    QIcon icon;
    for (const int size : kApplicationIconSizes) {
        QImageReader reader(QStringLiteral(":/pellix/pellix-config-%1.png").arg(size), "png");
        reader.setAutoDetectImageFormat(false);
        icon.addPixmap(QPixmap::fromImageReader(&reader));
    }
    return icon;
}

void PrepareWindowLook()
{
#ifndef Q_OS_WIN
    const QString sansSerif = QString::fromLatin1(kSansSerif);
    if (!QFontDatabase::hasFamily(sansSerif) &&
        QFontDatabase::addApplicationFont(QString::fromLatin1(kSansSerifFile)) < 0)
        qWarning("Font \"%s\" not found (%s, package %s): texts may not fit the windows",
                 kSansSerif, kSansSerifFile, kSansSerifPackage);
    const QString scalable = QString::fromLatin1(kScalableSansSerif);
    if (!QFontDatabase::hasFamily(scalable) &&
        QFontDatabase::addApplicationFont(QString::fromLatin1(kScalableSansSerifFile)) < 0)
        qWarning("Font \"%s\" not found (%s, package %s): texts may be blurred on a scaled screen",
                 kScalableSansSerif, kScalableSansSerifFile, kSansSerifPackage);
    if (!QFontDatabase::hasFamily(QString::fromLatin1(kArial)))
        qWarning("Font \"%s\" not found (package %s): texts may not fit the windows", kArial,
                 kArialPackage);
#endif
    QGuiApplication::setWindowIcon(ApplicationIcon());
    readStylePicturesAsPng();
}

QFont SansSerifFont(int pixelSize, bool bold)
{
#ifndef Q_OS_WIN
    if (pixelSize != kSansSerifPixels)
        return fontOf(kArial, pixelSize, bold);
#endif
    return fontOf(kSansSerif, pixelSize, bold);
}

QFont ArialFont(int pixelSize, bool bold)
{
    return fontOf(kArial, pixelSize, bold);
}

bool DrawnAtDesignScale(const QWidget &window)
{
    constexpr int kDesignDpi = 96;
    return qFuzzyCompare(window.devicePixelRatioF(), 1.0) && window.logicalDpiY() == kDesignDpi;
}

namespace {

constexpr const char *kDesignFontProperty = "pellixDesignFont";

// The fixed text of a control the layout gave it room for, or empty.
QString fixedText(const QWidget &widget)
{
    if (const auto *label = qobject_cast<const QLabel *>(&widget))
        return label->text();
    if (const auto *button = qobject_cast<const QAbstractButton *>(&widget))
        return button->text();
    if (const auto *group = qobject_cast<const QGroupBox *>(&widget))
        return group->title();
    return {};
}

} // namespace

void SharpenTexts(QWidget &window)
{
#ifdef Q_OS_WIN
    Q_UNUSED(window);
#else
    if (DrawnAtDesignScale(window))
        return;
    QList<QWidget *> widgets = window.findChildren<QWidget *>();
    widgets.prepend(&window);
    // Every font of the design first: a font set on a parent reaches the
    // children that have none of their own.
    for (QWidget *widget : widgets)
        if (!widget->property(kDesignFontProperty).isValid())
            widget->setProperty(kDesignFontProperty, widget->font());
    const QString bitmap = QString::fromLatin1(kSansSerif);
    for (QWidget *widget : widgets) {
        const QFont design = widget->property(kDesignFontProperty).value<QFont>();
        if (design.family() != bitmap)
            continue;
        QFont scalable = design;
        scalable.setFamily(QString::fromLatin1(kScalableSansSerif));
        const QString text = fixedText(*widget);
        if (!text.trimmed().isEmpty())
            scalable = FittedFont(scalable, text, QFontMetrics(design).horizontalAdvance(text));
        if (widget->font() != scalable)
            widget->setFont(scalable);
    }
#endif
}

QPalette ClassicPalette()
{
    // The standard light scheme's system colours.
    const QColor buttonFace(0xF0, 0xF0, 0xF0);
    const QColor grayText(0x6D, 0x6D, 0x6D);
    QPalette palette;
    const struct
    {
        QPalette::ColorRole role;
        QColor colour;
    } kColours[] = {
        {QPalette::Window, buttonFace},
        {QPalette::WindowText, Qt::black},
        {QPalette::Base, Qt::white},
        {QPalette::AlternateBase, QColor(0xF7, 0xF7, 0xF7)},
        {QPalette::Text, Qt::black},
        {QPalette::PlaceholderText, grayText},
        {QPalette::Button, buttonFace},
        {QPalette::ButtonText, Qt::black},
        {QPalette::BrightText, Qt::white},
        {QPalette::Light, Qt::white},
        {QPalette::Midlight, QColor(0xE3, 0xE3, 0xE3)},
        {QPalette::Mid, QColor(0xA0, 0xA0, 0xA0)},
        {QPalette::Dark, QColor(0xA0, 0xA0, 0xA0)},
        {QPalette::Shadow, QColor(0x69, 0x69, 0x69)},
        {QPalette::Highlight, QColor(0x33, 0x99, 0xFF)},
        {QPalette::HighlightedText, Qt::white},
        {QPalette::Link, QColor(0x00, 0x66, 0xCC)},
        {QPalette::LinkVisited, QColor(0x80, 0x00, 0x80)},
        {QPalette::ToolTipBase, QColor(0xFF, 0xFF, 0xE1)},
        {QPalette::ToolTipText, Qt::black},
    };
    for (const auto &entry : kColours)
        palette.setColor(entry.role, entry.colour); // every colour group
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, grayText);
    // A disabled edit box shows the button face, as the window around it.
    palette.setColor(QPalette::Disabled, QPalette::Base, buttonFace);
    return palette;
}

void MakeFixedWindow(QWidget &window, int width, int height)
{
    const Qt::WindowFlags kind = window.windowType() == Qt::Dialog ? Qt::Dialog : Qt::Window;
    window.setWindowFlags(kind | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint);
    window.setFixedSize(width, height);
    // The button face is the window's own Window colour, not its background
    // role: children inherit the role and would then draw their text in the
    // button-text colour instead of the one set for them.
    window.setPalette(ClassicPalette());
    window.setAutoFillBackground(true);
}

void CentreOnScreen(QWidget &window)
{
    const QScreen *screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = window.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
}

} // namespace pellix
