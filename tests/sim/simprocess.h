// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// pellix-ups-sim run as a child process, with bounded waits on its output.
// The path of the program is given by the build (PELLIX_UPS_SIM).

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <chrono>
#include <csignal>
#include <map>
#include <string>
#include <vector>

namespace pellix::sim::testing {

using namespace std::chrono_literals;

class SimProgram
{
public:
    explicit SimProgram(const QStringList &args)
    {
        m_process.setProgram(QStringLiteral(PELLIX_UPS_SIM));
        m_process.setArguments(args);
        m_process.start();
    }
    ~SimProgram()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }

    // Waits (bounded) until `text` has appeared on the program's output.
    bool waitForOutput(const QString &text, std::chrono::milliseconds limit = 3s)
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            m_output += QString::fromUtf8(m_process.readAllStandardOutput());
            if (m_output.contains(text))
                return true;
            const qint64 left = limit.count() - clock.elapsed();
            if (left <= 0 || m_process.state() == QProcess::NotRunning)
                return false;
            m_process.waitForReadyRead(static_cast<int>(left));
        }
    }
    // The first line: the path the program opens.
    std::string devicePath()
    {
        if (!waitForOutput(QStringLiteral("\n")))
            return {};
        return m_output.section(QLatin1Char('\n'), 0, 0).toStdString();
    }
    bool finish(std::chrono::milliseconds limit = 3s)
    {
        const bool done = m_process.waitForFinished(static_cast<int>(limit.count()));
        m_output += QString::fromUtf8(m_process.readAllStandardOutput());
        return done;
    }
    void signal(int number) { ::kill(static_cast<pid_t>(m_process.processId()), number); }

    // Takes in whatever output has arrived, without waiting.
    const QString &collect()
    {
        m_output += QString::fromUtf8(m_process.readAllStandardOutput());
        return m_output;
    }

    struct LoggedCommand
    {
        int atMs = 0;    // time of day in milliseconds
        QString command; // escaped, CR LF shown as \r\n
    };
    // Every command line the simulator has logged so far.
    std::vector<LoggedCommand> commands()
    {
        std::vector<LoggedCommand> out;
        const auto lines = collect().split(QLatin1Char('\n'));
        for (const QString &line : lines) {
            const int mark = line.indexOf(QStringLiteral(" > "));
            if (mark != 12)
                continue;
            out.push_back({msOfDay(line), line.mid(mark + 3)});
        }
        return out;
    }

    // Times of day in milliseconds at which an answer line left the
    // simulator: the logged pieces that end a line, in order.
    std::vector<int> lineEnds()
    {
        std::vector<int> out;
        const auto lines = collect().split(QLatin1Char('\n'));
        for (const QString &line : lines)
            if (line.indexOf(QStringLiteral(" < ")) == 12 && line.contains(QStringLiteral("\\n")))
                out.push_back(msOfDay(line));
        return out;
    }

    // The command lines logged so far as text, each without its CR LF.
    std::vector<std::string> commandLines()
    {
        std::vector<std::string> out;
        for (const auto &c : commands()) {
            std::string text = c.command.toStdString();
            if (text.size() >= 4 && text.compare(text.size() - 4, 4, "\\r\\n") == 0)
                text.resize(text.size() - 4);
            out.push_back(text);
        }
        return out;
    }

    // Time of day in milliseconds of the first logged line that contains
    // `marker`; -1 when there is none yet.
    int timeOf(const QString &marker)
    {
        const auto lines = collect().split(QLatin1Char('\n'));
        for (const QString &line : lines)
            if (line.contains(marker) && line.size() > 12 && line.at(12) == QLatin1Char(' '))
                return msOfDay(line);
        return -1;
    }

    // Asks the simulator for its registers (SIGUSR1) and reads the dump:
    // name -> value, "V?" for the identification. Empty when none came.
    std::map<std::string, std::string> registers()
    {
        const int before = collect().count(QStringLiteral("# end\n"));
        signal(SIGUSR1);
        QElapsedTimer clock;
        clock.start();
        while (collect().count(QStringLiteral("# end\n")) == before && clock.elapsed() < 3000)
            m_process.waitForReadyRead(100);
        std::map<std::string, std::string> out;
        const int end = m_output.lastIndexOf(QStringLiteral("# end\n"));
        const int begin = m_output.lastIndexOf(QStringLiteral("# registers\n"), end);
        if (begin < 0 || end < 0)
            return out;
        const QString block = m_output.mid(begin, end - begin);
        const auto lines = block.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString &line : lines.mid(1)) {
            const int space = line.indexOf(QLatin1Char(' '));
            out[line.left(space).toStdString()] = line.mid(space + 1).toStdString();
        }
        return out;
    }

    QProcess &process() { return m_process; }
    const QString &output() const { return m_output; }

private:
    // "HH:MM:SS.mmm ..." -> milliseconds since midnight.
    static int msOfDay(const QString &line)
    {
        return line.mid(0, 2).toInt() * 3600000 + line.mid(3, 2).toInt() * 60000 +
               line.mid(6, 2).toInt() * 1000 + line.mid(9, 3).toInt();
    }

    QProcess m_process;
    QString m_output;
};

} // namespace pellix::sim::testing
