// SPDX-License-Identifier: GPL-3.0-or-later
#include "qt/cli/profilejson.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSet>
#include <QString>
#include <cmath>
#include <cstring>

#include "core/link/exchange.h"
#include "core/panel/limittables.h"
#include "core/registers/identification.h"
#include "qt/frontend/output.h"

namespace pellix {

namespace {

// Every key a profile must have; "format" may be left out (version 1).
const char *kKeys[] = {"model", "voltage", "fields", "registers"};
// The names a profile may hold under "registers". A missing one is accepted, since checkKeys is
// called there without allRequired; a name outside this list is reported as unknown.
const char *kRegisters[] = {"R5", "R4", "TD", "F%", "R31", "R28", "R34", "R42"};

// Turns each character back into the one byte it stands for, undoing JsonText. Latin-1 has no
// place for a character above U+00FF, so callers must pass the text through isByteText first.
std::string bytesOf(const QString &text)
{
    return text.toLatin1().toStdString();
}

// An empty text passes. A character outside the basic plane fails too, because both halves of its
// surrogate pair are above 0xFF.
bool isByteText(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() > 0xFF)
            return false;
    return true;
}

// A JSON number that is a whole number (JSON has no other kind of number).
std::optional<std::int64_t> wholeNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    // Up to 9.0e15, just under 2^53 (9007199254740992), a double holds each whole number exactly,
    // so the cast below neither rounds nor overflows. 2.0 and 2e0 both pass as 2; 2.5 fails the
    // floor test.
    if (std::floor(d) != d || std::fabs(d) > 9.0e15)
        return std::nullopt;
    return static_cast<std::int64_t>(d);
}

// Every key of `object` must be one of `known` or `optional`, and, with
// `allRequired`, every known one present.
void checkKeys(const QJsonObject &object, const QStringList &known, const QString &where,
               bool allRequired, std::vector<std::string> &problems,
               const QStringList &optional = {})
{
    for (const QString &key : object.keys())
        if (!known.contains(key) && !optional.contains(key))
            problems.push_back(ShownArgument((where + key).toStdString()) + ": unknown key");
    // The loop above has already reported the unknown keys, so a caller that passes false still
    // gets those.
    if (!allRequired)
        return;
    for (const QString &key : known)
        if (!object.contains(key))
            problems.push_back((where + key).toStdString() + ": missing");
}

// What QJsonDocument does not keep of a profile's text (valid JSON), each
// by the keys of the objects around it ("fields.shutdown_delay").
struct RawTokens
{
    // The first key an object holds twice, or empty. QJsonDocument keeps
    // the last of two silently, and a "model": null after the real model
    // would turn the model check off.
    QString twice;
    // Each number as the file writes it: QJsonDocument reads numbers as
    // doubles, and 99999999999999999999 would come back as 1e+20.
    QHash<QString, QByteArray> numbers;
};

// Walks the bytes once with a stack of the open objects and arrays. It does no syntax checking of
// its own, so it must be given text QJsonDocument has accepted. At the first repeated key it
// returns early, and `numbers` then holds only what came before.
RawTokens rawTokens(const QByteArray &json)
{
    RawTokens tokens;
    struct Frame
    {
        bool object = false;
        QSet<QString> keys;
        QString key; // the key whose value is being read
        // True after an object's "{" or ",", when the next string is a key; false once that key is
        // read, so the string or number that follows is taken as its value.
        bool expectKey = false;
    };
    std::vector<Frame> stack;
    const auto path = [&stack](const QString &key) {
        QString out;
        // The innermost frame is left out, as `key` itself belongs to it, and arrays add nothing.
        // With the root at "fields" and its object open, path("shutdown_delay") gives
        // "fields.shutdown_delay". Writing i + 1 < size keeps an empty stack from wrapping around.
        for (std::size_t i = 0; i + 1 < stack.size(); ++i)
            if (stack[i].object)
                out += stack[i].key + QLatin1Char('.');
        return out + key;
    };
    for (qsizetype i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (c == '{' || c == '[') {
            stack.push_back(Frame{c == '{', {}, {}, c == '{'});
        } else if (c == '}' || c == ']') {
            if (!stack.empty())
                stack.pop_back();
        } else if (c == ',') {
            if (!stack.empty() && stack.back().object)
                stack.back().expectKey = true;
        } else if (c == '"') {
            qsizetype end = i + 1;
            // A backslash takes the byte after it along, so an escaped quote does not end the
            // string: "a\"b" is read to its last quote.
            while (end < json.size() && json[end] != '"')
                end += json[end] == '\\' ? 2 : 1;
            if (!stack.empty() && stack.back().expectKey) {
                const QByteArray token = json.mid(i, end - i + 1);
                const QString key =
                    QJsonDocument::fromJson("[" + token + "]").array().at(0).toString();
                Frame &frame = stack.back();
                if (frame.keys.contains(key)) {
                    tokens.twice = path(key);
                    return tokens;
                }
                frame.keys.insert(key);
                frame.key = key;
                frame.expectKey = false;
            }
            // Jumps to the closing quote, so braces, commas and digits inside a string are not
            // taken for structure or numbers.
            i = end;
        } else if ((c == '-' || (c >= '0' && c <= '9')) && !stack.empty() && stack.back().object &&
                   !stack.back().expectKey) {
            qsizetype end = i + 1;
            // strchr also finds the terminating zero of its own list, so a zero byte needs the
            // separate test to end the number.
            while (end < json.size() && std::strchr("0123456789+-.eE", json[end]) &&
                   json[end] != '\0')
                ++end;
            tokens.numbers.insert(path(stack.back().key), json.mid(i, end - i));
            // Steps back one because the loop's ++i follows; otherwise the "," or "}" right after
            // the number would be skipped and the frames would go wrong.
            i = end - 1;
        }
    }
    return tokens;
}

} // namespace

QJsonValue JsonValueOf(const FieldValue &value)
{
    // The cast selects the qint64 constructor. Where int64_t is a long, passing it unchanged would
    // be ambiguous between QJsonValue's number constructors.
    if (const auto *number = std::get_if<std::int64_t>(&value))
        return QJsonValue(static_cast<qint64>(*number));
    if (const auto *text = std::get_if<std::string>(&value))
        return QJsonValue(QString::fromStdString(*text));
    return QJsonValue(QJsonValue::Null);
}

// Maps each byte to the character of the same number, so any byte survives the trip through JSON:
// 0xB0 is stored as U+00B0 and bytesOf returns 0xB0. The length is passed along, so a zero byte
// does not cut the text short.
QJsonValue JsonText(const std::string &bytes)
{
    return QJsonValue(QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

// Writes the four keys ParseProfile requires, plus "format", with null for what is not known, so
// that no key is left out. The order of the inserts has no effect on the output: QJsonObject keeps
// its keys sorted.
QJsonObject ProfileObject(const std::optional<std::string> &model, std::uint8_t voltage,
                          const PanelModel &panel,
                          const std::optional<std::vector<RegisterWord>> &registers)
{
    QJsonObject fields;
    // ParseProfile reports a field that is missing, so one without a value must still be written,
    // as null.
    for (const FieldSpec &field : Fields())
        fields.insert(
            QString::fromUtf8(field.name.data(), static_cast<qsizetype>(field.name.size())),
            JsonValueOf(ShownValue(panel, field)));
    QJsonObject out;
    out.insert(QStringLiteral("format"), kProfileFormat);
    out.insert(QStringLiteral("model"), model ? JsonText(*model) : QJsonValue(QJsonValue::Null));
    out.insert(QStringLiteral("voltage"), static_cast<int>(voltage));
    out.insert(QStringLiteral("fields"), fields);
    if (registers) {
        QJsonObject words;
        for (const RegisterWord &word : *registers)
            words.insert(
                QString::fromLatin1(word.name.data(), static_cast<qsizetype>(word.name.size())),
                word.word ? JsonText(*word.word) : QJsonValue(QJsonValue::Null));
        out.insert(QStringLiteral("registers"), words);
    } else {
        out.insert(QStringLiteral("registers"), QJsonValue(QJsonValue::Null));
    }
    return out;
}

// Bad syntax, a root that is no object, a repeated key or another format ends the reading at once.
// Past those, problems are gathered so that one run can report several. `problemsOut` may be null
// and is written only on failure, so a caller must go by the returned optional.
std::optional<Profile> ParseProfile(const QByteArray &json, bool allowOutOfRange,
                                    std::vector<std::string> *problemsOut)
{
    std::vector<std::string> problems;
    // Moves `problems` out, so it has to be the last step of the function.
    auto fail = [&]() -> std::optional<Profile> {
        if (problemsOut)
            *problemsOut = std::move(problems);
        return std::nullopt;
    };

    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) {
        problems.push_back("not JSON: " + error.errorString().toStdString() + " at byte " +
                           std::to_string(error.offset));
        return fail();
    }
    if (!document.isObject()) {
        problems.push_back("not a JSON object");
        return fail();
    }
    // Must come before any value is used: `document` already holds just the last of two equal keys
    // and cannot show that there were two.
    const RawTokens raw = rawTokens(json);
    if (!raw.twice.isEmpty()) {
        problems.push_back(ShownArgument(raw.twice.toStdString()) +
                           ": given twice; a profile names each key once");
        return fail();
    }
    const QJsonObject root = document.object();
    // A profile of another version is read by no rule of this one: its
    // other keys are not looked at.
    const QJsonValue format = root.value(QStringLiteral("format"));
    // A text, a null or a fraction makes wholeNumber return nullopt, which differs from the number
    // and is refused as well. Only an absent key passes without a value.
    if (!format.isUndefined() && wholeNumber(format) != kProfileFormat) {
        // A number is quoted as the file writes it. Another value is put in an array, since a
        // QJsonDocument needs one around it, and the brackets are cut off again: ["two"] becomes
        // "two".
        const QString given = format.isDouble()
                                  ? QString::fromLatin1(raw.numbers.value(QStringLiteral("format")))
                                  : QString::fromUtf8(QJsonDocument(QJsonArray{format})
                                                          .toJson(QJsonDocument::Compact)
                                                          .chopped(1)
                                                          .mid(1));
        problems.push_back("format: " + ShownArgument(given.toStdString()) +
                           " is not a profile format this program reads (it reads format " +
                           std::to_string(kProfileFormat) +
                           "; a newer pellix-config reads newer ones)");
        return fail();
    }
    QStringList keys;
    for (const char *key : kKeys)
        keys << QString::fromLatin1(key);
    checkKeys(root, keys, QString(), true, problems, {QStringLiteral("format")});

    Profile profile;
    const QJsonValue model = root.value(QStringLiteral("model"));
    // Null leaves profile.model unset, which also leaves out the voltage hint further down. An
    // absent key adds nothing here, as checkKeys has reported it.
    if (model.isString()) {
        const QString text = model.toString();
        if (!isByteText(text))
            problems.push_back("model: holds characters a unit never sends");
        else if (!PassesModelTest(bytesOf(text)))
            problems.push_back("model: \"" + ShownArgument(text.toStdString()) +
                               "\" is not a Pellix identification (its 10th character is not "
                               "\"l\")");
        else
            profile.model = bytesOf(text);
    } else if (!model.isNull() && !model.isUndefined()) {
        problems.push_back("model: expected a text or null");
    }

    const QJsonValue voltage = root.value(QStringLiteral("voltage"));
    const auto volts = wholeNumber(voltage);
    // Unlike the model, a null voltage is a problem. The cast to a byte comes only after
    // IsNominalVoltage has accepted the number.
    if (!voltage.isUndefined()) {
        if (!volts || !IsNominalVoltage(*volts))
            problems.push_back("voltage: expected one of " + NominalVoltagesText());
        else
            profile.voltage = static_cast<std::uint8_t>(*volts);
    }

    // The registers are checked for known names and for text or null, but their words are not
    // stored in the profile.
    const QJsonValue registers = root.value(QStringLiteral("registers"));
    if (registers.isObject()) {
        QStringList names;
        for (const char *name : kRegisters)
            names << QString::fromLatin1(name);
        const QJsonObject words = registers.toObject();
        checkKeys(words, names, QStringLiteral("registers."), false, problems);
        for (auto it = words.begin(); it != words.end(); ++it)
            if (!it.value().isString() && !it.value().isNull())
                problems.push_back("registers." + ShownArgument(it.key().toStdString()) +
                                   ": expected a text or null");
    } else if (!registers.isNull() && !registers.isUndefined()) {
        problems.push_back("registers: expected an object or null");
    }

    const QJsonValue fields = root.value(QStringLiteral("fields"));
    if (fields.isObject()) {
        const QJsonObject object = fields.toObject();
        QStringList names;
        for (const FieldSpec &field : Fields())
            names << QString::fromUtf8(field.name.data(),
                                       static_cast<qsizetype>(field.name.size()));
        checkKeys(object, names, QStringLiteral("fields."), true, problems);
        // Goes by the field table and not by the file, so profile.fields has the table's order
        // however the file is sorted.
        for (const FieldSpec &field : Fields()) {
            const QString name =
                QString::fromUtf8(field.name.data(), static_cast<qsizetype>(field.name.size()));
            const QJsonValue value = object.value(name);
            // Stays default-constructed for a null or absent field, and also when the value is
            // refused below; in that last case the problem keeps the profile from being returned.
            FieldValue parsed;
            if (value.isString()) {
                parsed = value.toString().toStdString();
            } else if (value.isDouble()) {
                // Tells two failures apart. 99999999999999999999 is whole but beyond wholeNumber's
                // limit, so it is reported as too large with the digits kept in raw.numbers; 2.5
                // is reported as not whole.
                const double d = value.toDouble();
                if (const auto number = wholeNumber(value))
                    parsed = *number;
                else if (std::floor(d) == d)
                    problems.push_back(
                        "fields." + std::string(field.name) + ": " +
                        raw.numbers.value(QStringLiteral("fields.") + name).toStdString() +
                        " is too large");
                else
                    problems.push_back("fields." + std::string(field.name) +
                                       ": expected a whole number");
            } else if (!value.isNull() && !value.isUndefined()) {
                problems.push_back("fields." + std::string(field.name) +
                                   ": expected a number, a text or null");
            }
            // The entry is built with the address of the table's FieldSpec, so the table must
            // outlive the profile.
            profile.fields.push_back({&field, std::move(parsed)});
        }
    } else if (!fields.isUndefined()) {
        problems.push_back("fields: expected an object");
    }

    // The values themselves are checked only once their keys are right:
    // the ranges of the limits depend on the voltage.
    // A profile read with a --voltage its unit does not name holds limits
    // out of that voltage's range: its model names the likelier voltage.
    if (problems.empty()) {
        // Stays empty when the profile has no model or NominalVoltageOf finds no voltage in it;
        // CheckRequest then gets no hint.
        std::optional<NamedVoltage> named;
        if (const auto volts = profile.model ? NominalVoltageOf(*profile.model) : std::nullopt)
            named =
                NamedVoltage{static_cast<std::uint8_t>(*volts), NamedVoltage::Source::ProfileModel,
                             NamedVoltage::Given::ProfileKey};
        for (std::string &problem :
             CheckRequest(profile.fields, profile.voltage, allowOutOfRange, named))
            problems.push_back("fields." + problem);
    }
    if (!problems.empty())
        return fail();
    return profile;
}

} // namespace pellix
