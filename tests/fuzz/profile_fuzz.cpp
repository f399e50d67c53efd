// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the profile reader that apply (and the backup's read-back)
// uses, on any bytes.
//
// The input is the profile's text. With the range check on and off alike:
// a refusal is one or more messages, each a non-empty line with no control
// character (a key or value from the file is shown escaped); a profile the
// reader takes is written back with its fields as read and read again, and
// gives the same model, voltage and fields.

#include <QJsonDocument>
#include <QJsonObject>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "printable.h"
#include "qt/cli/profilejson.h"

namespace {

using fuzzing::printable;

[[noreturn]] void broken(const char *rule, const QByteArray &json, const std::string &detail)
{
    std::fprintf(stderr, "profile: %s\n  %s\n  input: %s\n", rule, printable(detail).c_str(),
                 printable(json.toStdString()).c_str());
    std::abort();
}

// The profile as the reader gave it, as a profile's JSON text again.
QByteArray writtenBack(const pellix::Profile &profile)
{
    QJsonObject fields;
    for (const pellix::FieldRequest &request : profile.fields)
        fields.insert(QString::fromUtf8(request.field->name.data(),
                                        static_cast<qsizetype>(request.field->name.size())),
                      pellix::JsonValueOf(request.value));
    QJsonObject out;
    out.insert(QStringLiteral("format"), pellix::kProfileFormat);
    out.insert(QStringLiteral("model"),
               profile.model ? pellix::JsonText(*profile.model) : QJsonValue(QJsonValue::Null));
    out.insert(QStringLiteral("voltage"), static_cast<int>(profile.voltage));
    out.insert(QStringLiteral("fields"), fields);
    out.insert(QStringLiteral("registers"), QJsonValue(QJsonValue::Null));
    return QJsonDocument(out).toJson();
}

void check(const QByteArray &json, bool allowOutOfRange)
{
    std::vector<std::string> problems;
    const std::optional<pellix::Profile> profile =
        pellix::ParseProfile(json, allowOutOfRange, &problems);
    if (!profile) {
        if (problems.empty())
            broken("refused without a message", json, {});
        for (const std::string &problem : problems) {
            if (problem.empty())
                broken("an empty message", json, {});
            for (const char c : problem)
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                    broken("a control character in a message", json, problem);
        }
        return;
    }
    if (!problems.empty())
        broken("taken, with messages", json, problems.front());

    const QByteArray again = writtenBack(*profile);
    std::vector<std::string> why;
    const std::optional<pellix::Profile> reread =
        pellix::ParseProfile(again, allowOutOfRange, &why);
    if (!reread)
        broken("written back, refused", again, why.empty() ? std::string() : why.front());
    if (reread->model != profile->model || reread->voltage != profile->voltage ||
        reread->fields.size() != profile->fields.size())
        broken("written back, read otherwise", again, {});
    for (std::size_t i = 0; i < profile->fields.size(); ++i)
        if (reread->fields[i].field != profile->fields[i].field ||
            reread->fields[i].value != profile->fields[i].value)
            broken("a field written back reads otherwise", again,
                   std::string(profile->fields[i].field->name));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray json(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    check(json, false);
    check(json, true);
    return 0;
}
