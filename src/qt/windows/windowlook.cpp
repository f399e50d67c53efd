#include "windowlook.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QIcon>
#include <QScreen>
#include <QWidget>

namespace pellix {

namespace {

constexpr auto kSansSerif = "MS Sans Serif";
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

} // namespace

void PrepareWindowLook()
{
#ifndef Q_OS_WIN
    const QString sansSerif = QString::fromLatin1(kSansSerif);
    if (!QFontDatabase::hasFamily(sansSerif) &&
        QFontDatabase::addApplicationFont(QString::fromLatin1(kSansSerifFile)) < 0)
        qWarning("Font \"%s\" not found (%s, package %s): texts may not fit the windows",
                 kSansSerif, kSansSerifFile, kSansSerifPackage);
    if (!QFontDatabase::hasFamily(QString::fromLatin1(kArial)))
        qWarning("Font \"%s\" not found (package %s): texts may not fit the windows", kArial,
                 kArialPackage);
#endif
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/pellix/pellix-config.svg")));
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
