// SPDX-License-Identifier: GPL-3.0-or-later
// Opening the windows loads no image-format plugin: every picture they draw
// at this scale is a PNG (the icon, the style's group-box frame), read by the
// reader built into Qt. A plugin loaded for nothing costs its libraries (the
// SVG one, the JPEG one) at every start. Its own program, so that nothing an
// earlier test drew has loaded a plugin already.

#include <QFile>

#include "guifixture.h"

using pellix::testing::Program;

namespace {

// The image-format plugins mapped into this process, by file name.
QStringList mappedImagePlugins()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        qFatal("cannot read /proc/self/maps");
    QStringList plugins;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const QString path = QString::fromLocal8Bit(line.mid(line.indexOf('/')));
        if (path.contains(QStringLiteral("/imageformats/")) && !plugins.contains(path))
            plugins << path;
    }
    return plugins;
}

} // namespace

class TestImagePlugins : public QObject
{
    Q_OBJECT

private slots:
    void windowsDrawnWithoutImagePlugins();
};

void TestImagePlugins::windowsDrawnWithoutImagePlugins()
{
    if (!QFile::exists(QStringLiteral("/proc/self/maps")))
        QSKIP("no /proc/self/maps to list the mapped libraries");
    QCOMPARE(mappedImagePlugins(), QStringList());
    Program program;
    // Painted, each of them: the voltage dialog and the limit dialogs draw
    // group boxes, the main window its frames and titles.
    for (QWidget *window : {static_cast<QWidget *>(pellix::FormNormalInputVoltage),
                            static_cast<QWidget *>(pellix::FormCorvaneTessor),
                            static_cast<QWidget *>(pellix::FormUpperLimit),
                            static_cast<QWidget *>(pellix::FormLowerLimit)})
        QVERIFY(!window->grab().isNull());
    QCOMPARE(mappedImagePlugins(), QStringList());
}

QTEST_MAIN(TestImagePlugins)
#include "tst_imageplugins.moc"
