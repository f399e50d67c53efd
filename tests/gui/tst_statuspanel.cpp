// SPDX-License-Identifier: GPL-3.0-or-later
// What the status panel tells a user whose read went wrong, beyond its
// status text: what to check when the UPS did not answer, and what a read
// "not trusted" means. Shown as the panel's tooltip and read by screen
// readers as its accessible description.

#include <QAccessible>

#include "guifixture.h"

using namespace pellix;
using pellix::testing::Program;

class TestStatusPanel : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_program = std::make_unique<Program>();
        m_program->chooseVoltage("230 Voltage");
    }
    void cleanup() { m_program.reset(); }

    void silentUpsSaysWhatToCheck();
    void untrustedReadSaysWhatItMeans();
    void unitNamingAnotherVoltageIsNoted();
    void unitOfAnotherModelShowsItsIdentification();

private:
    QLabel *panel() const { return Program::mainChild<QLabel>("StatusPanel1"); }
    std::unique_ptr<Program> m_program;
};

void TestStatusPanel::silentUpsSaysWhatToCheck()
{
    m_program->ups.ups().faults.silent = true;
    Program::click(m_program->port(1));
    Program::click(m_program->button(1));
    QCOMPARE(panel()->toolTip(), QString()); // nothing to explain while reading
    QTRY_COMPARE_WITH_TIMEOUT(m_program->statusText(), QString("Communication error !"), 10000);

    const QString help = panel()->toolTip();
    for (const QString &part :
         {QString("did not answer on COM 1 (%1)").arg(m_program->ups.devicePath()),
          QString("switched on and is a Pellix Sine, Corvane or Tessor"), QString("serial cable"),
          QString("COM 1 is the port the cable is on"), QString("press Connect again")})
        QVERIFY2(help.contains(part), qPrintable(help));
    QCOMPARE(panel()->accessibleDescription(), help);
    QCOMPARE(Program::mainChild<QWidget>("StatusBar1")->accessibleDescription(), help);

    // A read that completes takes the advice away again.
    m_program->ups.ups().faults.silent = false;
    Program::click(m_program->button(1));
    QTRY_COMPARE_WITH_TIMEOUT(m_program->statusText(), QString(" Reading data from UPS completed"),
                              10000);
    QCOMPARE(panel()->toolTip(), QString());
    QCOMPARE(panel()->accessibleDescription(), QString());
}

void TestStatusPanel::untrustedReadSaysWhatItMeans()
{
    // One line more than was asked for, behind the identification: however
    // the line delivers the two, the answers no longer pair with the queries.
    m_program->ups.ups().registers().identification += "\r\n0898";
    Program::click(m_program->port(1));
    Program::click(m_program->button(1));
    QTRY_COMPARE_WITH_TIMEOUT(
        m_program->statusText(),
        QString(" Reading data from UPS completed - not trusted: the UPS answered out of step"),
        10000);
    const QString help = panel()->toolTip();
    QVERIFY2(help.contains("may belong to another setting") && help.contains("Read Config again"),
             qPrintable(help));
    QCOMPARE(help.count(QLatin1Char('.')), 1); // one sentence
    QCOMPARE(panel()->accessibleDescription(), help);
}

// The limit tables stay those of the voltage chosen at start; the note says
// the unit names another, and the status text is the read's own.
void TestStatusPanel::unitNamingAnotherVoltageIsNoted()
{
    m_program->ups.ups().registers().identification = "PELLIX SIl 1500VA 110V";
    Program::click(m_program->port(1));
    Program::click(m_program->button(1));
    QTRY_COMPARE_WITH_TIMEOUT(m_program->statusText(), QString(" Reading data from UPS completed"),
                              10000);
    const QString note("The UPS names 110 V (PELLIX SIl 1500VA 110V); the limit choices are those "
                       "of 230 V chosen at start.");
    QCOMPARE(panel()->toolTip(), note);
    QCOMPARE(panel()->accessibleDescription(), note);

    // A unit that names the voltage chosen has nothing to note.
    m_program->ups.ups().registers().identification = "PELLIX SIl 2000VA 230V";
    Program::click(m_program->button(3)); // Read Config
    QTRY_COMPARE_WITH_TIMEOUT(m_program->statusText(), QString(" Reading data from UPS completed"),
                              10000);
    QCOMPARE(panel()->toolTip(), QString());
}

// The model box keeps its fixed words; the note shows what the unit sent,
// one Latin-1 character per byte, control characters made visible.
void TestStatusPanel::unitOfAnotherModelShowsItsIdentification()
{
    m_program->ups.ups().registers().identification = "PELLIX SIL 2000VA \x85\xe9 230V";
    Program::click(m_program->port(1));
    Program::click(m_program->button(1));
    QTRY_VERIFY_WITH_TIMEOUT(!m_program->boxes.shown.empty(), 10000);
    QCOMPARE(m_program->boxes.shown.back().text, std::string(WindowWords{}.wrongModel));
    const QString note = QString("The unit identified as \"PELLIX SIL 2000VA \\x85") + QChar(0xe9) +
                         QString(" 230V\".");
    QTRY_COMPARE_WITH_TIMEOUT(panel()->toolTip(), note, 10000);
    QCOMPARE(panel()->accessibleDescription(), note);
}

QTEST_MAIN(TestStatusPanel)
#include "tst_statuspanel.moc"
