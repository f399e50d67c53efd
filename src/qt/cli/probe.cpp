// SPDX-License-Identifier: GPL-3.0-or-later
#include "qt/cli/probe.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>

#include "core/link/portmap.h"
#include "core/link/probereply.h"
#include "core/netserial/netaddress.h"
#include "qt/cli/clireport.h"
#include "qt/frontend/devicepath.h"
#include "qt/frontend/output.h"
#include "qt/frontend/stopsignals.h"
#include "qt/serial/networkportadapter.h"
#include "qt/serial/portrouter.h"
#include "qt/serial/terminalportadapter.h"
#include "system/consolecheck.h"
#include "system/devicenode.h"
#include "system/portlock.h"
#include "system/portscan.h"

namespace pellix::cli {

namespace {

using namespace std::chrono_literals;

// The sequencer's pace: a probe waits for its answer as a read does.
constexpr std::chrono::milliseconds kTickPeriod = 200ms;

// What became of one port.
enum class ProbeResult
{
    Pending, // to be asked
    Unit,    // a unit of the series answered
    Other,   // something else answered
    Silent,  // nothing answered in time
    Failed,  // the port could not be asked
    Locked,  // --all: another program holds the device; not asked
    Console, // --all: the system console's device; not asked
};

// The fixed word of each result, for both the text and the JSON.
const char *resultWord(ProbeResult result)
{
    switch (result) {
    case ProbeResult::Pending:
        break;
    case ProbeResult::Unit:
        return "unit";
    case ProbeResult::Other:
        return "other";
    case ProbeResult::Silent:
        return "silent";
    case ProbeResult::Failed:
        return "failed";
    case ProbeResult::Locked:
        return "locked";
    case ProbeResult::Console:
        return "console";
    }
    return "failed";
}

struct PortReport
{
    std::string port;   // as given, or the device found
    std::string device; // what the port opens
    ProbeResult result = ProbeResult::Pending;
    ProbeVerdict verdict;
    std::string error; // Failed, Locked: why
};

// The device's lock file names a live process other than this one: the
// open would be refused, so the device is left alone without being opened.
std::optional<std::string> heldByAnother(const std::string &device)
{
    const std::optional<std::string> real = DeviceBehind(device);
    return real ? LockHeldByAnother(*real) : std::nullopt;
}

// Every serial device of the machine, as the port scan finds them: those
// the ports command would offer, in its order, then the console's, which
// are reported and never opened. A device another program holds is
// reported and left alone as well.
std::vector<PortReport> scannedPorts()
{
    const std::vector<SerialDevice> found = ScanSerialDevices();
    const std::vector<std::string> consoles = ScanConsoleNames();
    const std::vector<SerialDevice> offered = OfferedDevices(found, consoles);
    std::vector<PortReport> ports;
    for (const SerialDevice &device : offered) {
        PortReport port;
        // An adapter is opened through its by-id link, as "COM n" opens it.
        port.port = device.byIdPath.empty() ? device.path : device.byIdPath;
        port.device = port.port;
        if (IsSystemConsole(device.path)) {
            port.result = ProbeResult::Console;
        } else if (auto holder = heldByAnother(device.path)) {
            port.result = ProbeResult::Locked;
            port.error = *holder;
        } else {
            port.result = ProbeResult::Pending;
        }
        ports.push_back(std::move(port));
    }
    std::vector<std::string> consoleDevices;
    for (const SerialDevice &device : found)
        if (!device.path.empty() &&
            std::none_of(offered.begin(), offered.end(),
                         [&](const SerialDevice &d) { return d.path == device.path; }))
            consoleDevices.push_back(device.path);
    std::sort(consoleDevices.begin(), consoleDevices.end());
    consoleDevices.erase(std::unique(consoleDevices.begin(), consoleDevices.end()),
                         consoleDevices.end());
    for (const std::string &path : consoleDevices)
        ports.push_back({path, path, ProbeResult::Console, {}, {}});
    return ports;
}

// One port being asked: its own serial and network adapters behind a
// router, as the link has them, the listener, and the port's 200 ms tick.
class PortProbe
{
public:
    PortProbe(PortReport &report, std::function<void()> finished)
        : m_report(report), m_serial(namesFor(report.device)), m_router(m_serial, m_network),
          m_finished(std::move(finished))
    {
        for (QueuedPort *port :
             {static_cast<QueuedPort *>(&m_serial), static_cast<QueuedPort *>(&m_network)}) {
            QObject::connect(port, &QueuedPort::dataAvailable, &m_tick,
                             [this](quint16 count) { handleData(count); });
            QObject::connect(port, &QueuedPort::lost, &m_tick,
                             [this](const QString &why) { fail(why.toStdString()); });
        }
        m_tick.setTimerType(Qt::PreciseTimer);
        m_tick.setInterval(kTickPeriod);
        QObject::connect(&m_tick, &QTimer::timeout, &m_tick, [this] { handleTick(); });
    }
    PortProbe(const PortProbe &) = delete;
    PortProbe &operator=(const PortProbe &) = delete;
    ~PortProbe() { m_router.close(); }

    bool onNetwork() const { return NetAddressOf(m_report.device).has_value(); }
    bool done() const { return m_done; }

    // Opens the port and sends the query; its ticks start then.
    void start()
    {
        m_router.setPortNumber(1);
        if (const std::optional<PortOpenError> error = m_router.open())
            return fail(error->detail);
        if (const std::optional<std::string> refused = m_router.write(ProbeListener::query()))
            return fail(*refused);
        m_tick.start();
    }

    // Lets the port go now, with no verdict (a stop signal).
    void abandon()
    {
        m_tick.stop();
        m_router.close();
        m_done = true;
    }

private:
    static PortNames namesFor(const std::string &device)
    {
        // "COM 1" is the port asked; the console is refused as for read.
        PortNames names;
        names.setOverride(1, device);
        return names;
    }

    // Who calls this: the adapter's data-available notice. Reads what it
    // counts as one batch, as the link does.
    void handleData(quint16 count)
    {
        std::string batch;
        for (quint16 i = 0; i < count; ++i) {
            const std::optional<std::uint8_t> c = m_router.readChar();
            if (!c)
                break;
            batch += static_cast<char>(*c);
        }
        if (!m_done && m_listener.feed(batch))
            finish();
    }

    // Who calls this: the port's 200 ms timer.
    void handleTick()
    {
        if (!m_done && m_listener.tick())
            finish();
    }

    void finish()
    {
        const ProbeVerdict &verdict = m_listener.verdict();
        m_report.verdict = verdict;
        m_report.result = verdict.answer == ProbeAnswer::Unit    ? ProbeResult::Unit
                          : verdict.answer == ProbeAnswer::Other ? ProbeResult::Other
                                                                 : ProbeResult::Silent;
        end();
    }

    void fail(const std::string &why)
    {
        if (m_done)
            return;
        m_report.result = ProbeResult::Failed;
        m_report.error = why;
        end();
    }

    // The port is closed as soon as its verdict is in: a late answer finds
    // nobody listening, and the lock is let go of.
    void end()
    {
        m_tick.stop();
        m_router.close();
        m_done = true;
        m_finished();
    }

    PortReport &m_report;
    TerminalPortAdapter m_serial;
    NetworkPortAdapter m_network;
    PortRouter m_router;
    ProbeListener m_listener;
    QTimer m_tick;
    std::function<void()> m_finished;
    bool m_done = false;
};

// The lines of a reason as one, so each port keeps one line.
std::string oneLine(const std::string &text)
{
    std::string line;
    std::size_t begin = 0;
    while (begin <= text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos)
            end = text.size();
        if (end > begin)
            line += (line.empty() ? "" : " ") + text.substr(begin, end - begin);
        begin = end + 1;
    }
    return line;
}

std::string detailText(const PortReport &port)
{
    const ProbeVerdict &v = port.verdict;
    switch (port.result) {
    case ProbeResult::Unit:
        return ShownBytes(v.identification) + ", " +
               (v.nominalVoltage ? std::to_string(*v.nominalVoltage) + " V"
                                 : std::string("nominal voltage not named"));
    case ProbeResult::Other:
        return "\"" + ShownBytes(v.received) + "\"" +
               (!v.lineEnded ? " (no line end)"
                : v.joined   ? " (more than one line)"
                             : "");
    case ProbeResult::Silent:
        return "no answer within " + std::to_string(ProbeListener::kTicks * kTickPeriod.count()) +
               " ms";
    case ProbeResult::Failed:
        return ShownArgument(oneLine(port.error));
    case ProbeResult::Locked:
        return ShownArgument(port.error) + "; not asked";
    case ProbeResult::Console:
        return "the system console; not asked";
    case ProbeResult::Pending:
        break;
    }
    return {};
}

std::string reportText(const std::vector<PortReport> &ports)
{
    std::size_t width = 0;
    for (const PortReport &port : ports)
        width = std::max(width, ShownArgument(port.port).size());
    std::string out;
    for (const PortReport &port : ports) {
        std::string portColumn = ShownArgument(port.port);
        portColumn.resize(width, ' ');
        std::string word = resultWord(port.result);
        word.resize(7, ' ');
        out += portColumn + "  " + word + "  " + detailText(port) + "\n";
    }
    return out;
}

QJsonValue latin1(const std::string &bytes)
{
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string reportJson(const std::vector<PortReport> &ports)
{
    QJsonArray list;
    for (const PortReport &port : ports) {
        QJsonValue identification = QJsonValue::Null;
        if (port.result == ProbeResult::Unit)
            identification = latin1(port.verdict.identification);
        else if (port.result == ProbeResult::Other)
            identification = latin1(port.verdict.received);
        const bool troubled = port.result == ProbeResult::Failed ||
                              port.result == ProbeResult::Locked ||
                              port.result == ProbeResult::Console;
        list.append(QJsonObject{
            {QStringLiteral("port"), QString::fromStdString(port.port)},
            {QStringLiteral("result"), QString::fromLatin1(resultWord(port.result))},
            {QStringLiteral("identification"), identification},
            {QStringLiteral("voltage"),
             port.result == ProbeResult::Unit && port.verdict.nominalVoltage
                 ? QJsonValue(*port.verdict.nominalVoltage)
                 : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("error"),
             !troubled ? QJsonValue(QJsonValue::Null)
             : port.result == ProbeResult::Console
                 ? QJsonValue(QStringLiteral("the system console; not asked"))
                 : QJsonValue(QString::fromStdString(oneLine(port.error)))},
        });
    }
    return QJsonDocument(list).toJson(QJsonDocument::Indented).toStdString();
}

// Whether `device` is among the ports already, under any of its names (a
// link and the node it leads to): a device is asked once, and a second open
// of it would find it held by this very run.
bool listedAlready(const std::vector<PortReport> &ports, const std::string &device)
{
    const std::string node = DeviceBehind(device).value_or(device);
    return std::any_of(ports.begin(), ports.end(), [&](const PortReport &p) {
        return p.device == device || DeviceBehind(p.device).value_or(p.device) == node;
    });
}

} // namespace

int RunProbe(const CliOptions &options)
{
    // Every port the command line names is checked before any is opened.
    std::vector<PortReport> ports;
    for (const std::string &given : options.ports) {
        std::string error;
        const std::optional<std::string> device = CheckedDevice(given, "--port", &error);
        if (!device)
            return RefuseUsage(options.command, error);
        if (!listedAlready(ports, *device))
            ports.push_back({given, *device, ProbeResult::Pending, {}, {}});
    }
    if (options.all)
        for (PortReport &port : scannedPorts())
            if (!listedAlready(ports, port.device))
                ports.push_back(std::move(port));

    // From here on ports and their locks are held: a signal waits until
    // they are let go of.
    const StopSignalsDeferred deferred;
    int argc = 1;
    char name[] = "pellix-config";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    if (std::string error; options.tlsCa && !UseTlsCaFile(*options.tlsCa, &error))
        return RefuseUsage(options.command, error);

    QEventLoop loop;
    std::vector<std::unique_ptr<PortProbe>> probes;
    const auto allDone = [&] {
        return std::all_of(probes.begin(), probes.end(),
                           [](const std::unique_ptr<PortProbe> &p) { return p->done(); });
    };
    bool starting = true;
    for (PortReport &port : ports)
        if (port.result == ProbeResult::Pending)
            probes.push_back(std::make_unique<PortProbe>(port, [&] {
                if (!starting && allDone())
                    loop.quit();
            }));

    int signal = 0;
    StopSignalNotifier stopSignals;
    QObject::connect(&stopSignals, &StopSignalNotifier::caught, &loop, [&](int caught) {
        if (!signal)
            signal = caught;
        if (!starting)
            loop.quit();
    });
    // The serial devices first: they open at once, and their waits run
    // while a network port's connection is made (that open runs an event
    // loop of its own, in which the other ports' answers and ticks go on).
    for (const bool network : {false, true})
        for (const std::unique_ptr<PortProbe> &probe : probes)
            if (probe->onNetwork() == network && !signal)
                probe->start();
    starting = false;
    if (!signal)
        signal = TakeStopSignal();
    if (!signal && !allDone())
        loop.exec();
    if (signal) {
        for (const std::unique_ptr<PortProbe> &probe : probes)
            probe->abandon();
        return Interrupted(signal, "stopped; nothing but \"V?\" was sent");
    }
    probes.clear();

    Print(options.format == Format::Json ? reportJson(ports) : reportText(ports));
    const std::size_t failed =
        static_cast<std::size_t>(std::count_if(ports.begin(), ports.end(), [](const PortReport &p) {
            return p.result == ProbeResult::Failed;
        }));
    if (failed == 0)
        return kDone;
    SayLines(std::to_string(failed) + " of " + std::to_string(ports.size()) +
             (ports.size() == 1 ? " port" : " ports") + " could not be asked");
    return kFailed;
}

} // namespace pellix::cli
