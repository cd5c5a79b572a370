/*
 * Turns the JSON body of one calendar page into a GraphCalendarResponse and puts decoding failures
 * into words. decode() first checks what the whole page depends on: valid JSON, an object at the
 * top, an array in `value` and a usable next link; a failure there fails the page. Each entry then
 * gets its own Decoder, and ends up either in `value` or, with the reason, in `skipped`. A Decoder
 * reports trouble through its `failure` field and not through return values, so failed() has to be
 * asked before a decoded record is used.
 */
#include "GraphRecords.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace tellwick {

// A full sentence for the user. The path "value[3].isAllDay" with the detail "should be a boolean
// but is a string" ends as: "value[3].isAllDay" should be a boolean but is a string. An empty path
// reads as the top level.
QString GraphDecodingError::description() const
{
    switch (m_kind) {
    case dataCorrupted:
        return QStringLiteral("The calendar response is not valid JSON: ") + m_detail + u'.';
    case keyNotFound:
        return QStringLiteral("The calendar response lacks the required member \"") + m_path +
               QStringLiteral("\".");
    case typeMismatch:
        break;
    }
    const QString what = m_path.isEmpty() ? QStringLiteral("the top level") : u'"' + m_path + u'"';
    return QStringLiteral("The calendar response has a member of the wrong type: ") + what + u' ' +
           m_detail + u'.';
}

// A fragment without the path, since decode() stores it next to the member's name in
// GraphSkippedEvent. The detail of keyNotFound does not fit after a name, so it is replaced.
QString GraphDecodingError::reason() const
{
    return m_kind == keyNotFound ? QStringLiteral("is missing") : m_detail;
}

QString GraphDecodingError::debugDescription() const
{
    // Indexed by Kind: the order must follow the enum in the header.
    static const char* const names[] = {"dataCorrupted", "keyNotFound", "typeMismatch"};
    return QStringLiteral("GraphDecodingError.") + QLatin1String(names[m_kind]) +
           QStringLiteral("(path: ") + m_path + QStringLiteral(", ") + m_detail + u')';
}

namespace {

// The names carry their article because they are put straight after "but is" and "is" in the
// messages.
QString typeName(QJsonValue::Type type)
{
    switch (type) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("a boolean");
    case QJsonValue::Double:
        return QStringLiteral("a number");
    case QJsonValue::String:
        return QStringLiteral("a string");
    case QJsonValue::Array:
        return QStringLiteral("an array");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("undefined");
}

// Walks the document and remembers the first failure; every later step is a no-op.
class Decoder {
public:
    // Set at most once. Decoding goes on after a failure and still returns values, so a record is
    // worth using only while this is empty.
    std::optional<GraphDecodingError> failure;

    bool failed() const { return failure.has_value(); }

    void mismatch(const QString& path, const QString& expected, const QJsonValue& got)
    {
        // The first failure wins. With a text in isAllDay and a number in webLink, only isAllDay
        // is reported, because event() reads it first.
        if (!failure)
            failure.emplace(GraphDecodingError::typeMismatch, path,
                            QStringLiteral("should be ") + expected + QStringLiteral(" but is ") +
                                typeName(got.type()));
    }
    // The detail given here shows up only in debugDescription(); description() and reason() have
    // their own words for keyNotFound.
    void missing(const QString& path)
    {
        if (!failure)
            failure.emplace(GraphDecodingError::keyNotFound, path,
                            QStringLiteral("required member missing"));
    }

    // join("value[3]", "isAllDay") gives "value[3].isAllDay"; with an empty path the key stands
    // alone, without a leading dot.
    static QString join(const QString& path, QLatin1String key)
    {
        return path.isEmpty() ? QString(key) : path + u'.' + key;
    }

    // Optional string: missing or null is absent.
    std::optional<QString> optionalString(const QJsonObject& o, QLatin1String key,
                                          const QString& path)
    {
        // value() gives Undefined for an absent key and Null for an explicit null; the two are
        // treated alike here, but not for the required members in event().
        const QJsonValue v = o.value(key);
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        // The caller gets nullopt here just as for an absent member; only `failure` tells the two
        // apart.
        if (!v.isString()) {
            mismatch(join(path, key), QStringLiteral("a string"), v);
            return std::nullopt;
        }
        return v.toString();
    }

    // Optional object decoded by `decode`.
    template <class T, class F>
    std::optional<T> optionalObject(const QJsonObject& o, QLatin1String key, const QString& path,
                                    F decode)
    {
        const QJsonValue v = o.value(key);
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        if (!v.isObject()) {
            mismatch(join(path, key), QStringLiteral("an object"), v);
            return std::nullopt;
        }
        // The joined path goes down with the object, so a nested failure names the full way, as in
        // "value[3].onlineMeeting.joinUrl". An empty object still yields a T, with its members
        // absent.
        return decode(v.toObject(), join(path, key));
    }

    // Braced initialisers are evaluated left to right, so when both members are bad contentType is
    // the one reported.
    GraphBody body(const QJsonObject& o, const QString& path)
    {
        return {optionalString(o, QLatin1String("contentType"), path),
                optionalString(o, QLatin1String("content"), path)};
    }
    // Both texts are taken as they are; whether they form a date or name a zone is not checked at
    // this stage.
    GraphDateTime dateTime(const QJsonObject& o, const QString& path)
    {
        return {optionalString(o, QLatin1String("dateTime"), path),
                optionalString(o, QLatin1String("timeZone"), path)};
    }

    // Only id and isAllDay are required. The result is returned even after a failure, with
    // defaults in the bad members, and its index stays -1 until decode() sets it.
    GraphEvent event(const QJsonObject& o, const QString& path)
    {
        GraphEvent e;
        // A null id is not Undefined, so it counts as a wrong type ("should be a string but is
        // null") and not as missing. An empty string is accepted.
        const QJsonValue id = o.value(QLatin1String("id"));
        if (id.isUndefined())
            missing(join(path, QLatin1String("id")));
        else if (!id.isString())
            mismatch(join(path, QLatin1String("id")), QStringLiteral("a string"), id);
        else
            e.id = id.toString();

        e.subject = optionalString(o, QLatin1String("subject"), path);
        e.body = optionalObject<GraphBody>(
            o, QLatin1String("body"), path,
            [this](const QJsonObject& b, const QString& p) { return body(b, p); });
        const auto decodeDateTime = [this](const QJsonObject& d, const QString& p) {
            return dateTime(d, p);
        };
        e.start = optionalObject<GraphDateTime>(o, QLatin1String("start"), path, decodeDateTime);
        e.end = optionalObject<GraphDateTime>(o, QLatin1String("end"), path, decodeDateTime);
        e.location = optionalObject<GraphLocation>(
            o, QLatin1String("location"), path, [this](const QJsonObject& l, const QString& p) {
                return GraphLocation{optionalString(l, QLatin1String("displayName"), p)};
            });

        // Required like id: without it the event is set aside, so the default of false never
        // passes for an answer from the service.
        const QJsonValue allDay = o.value(QLatin1String("isAllDay"));
        if (allDay.isUndefined())
            missing(join(path, QLatin1String("isAllDay")));
        else if (!allDay.isBool())
            mismatch(join(path, QLatin1String("isAllDay")), QStringLiteral("a boolean"), allDay);
        else
            e.isAllDay = allDay.toBool();

        e.onlineMeeting = optionalObject<GraphOnlineMeeting>(
            o, QLatin1String("onlineMeeting"), path,
            [this](const QJsonObject& m, const QString& p) {
                return GraphOnlineMeeting{optionalString(m, QLatin1String("joinUrl"), p)};
            });
        e.webLink = optionalString(o, QLatin1String("webLink"), path);
        e.responseStatus = optionalObject<GraphResponseStatus>(
            o, QLatin1String("responseStatus"), path,
            [this](const QJsonObject& r, const QString& p) {
                return GraphResponseStatus{optionalString(r, QLatin1String("response"), p)};
            });
        // Missing and null keep the default of false; any other type that is not a boolean is a
        // failure.
        const QJsonValue cancelled = o.value(QLatin1String("isCancelled"));
        if (cancelled.isBool())
            e.isCancelled = cancelled.toBool();
        else if (!cancelled.isUndefined() && !cancelled.isNull())
            mismatch(join(path, QLatin1String("isCancelled")), QStringLiteral("a boolean"),
                     cancelled);
        return e;
    }
};

} // namespace

Result<GraphCalendarResponse> GraphCalendarResponse::decode(const QByteArray& json)
{
    QJsonParseError parseError;
    // fromJson() reports the byte offset where parsing stopped, and that offset goes into the
    // error's detail.
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return GraphDecodingError(GraphDecodingError::dataCorrupted, QString(),
                                  parseError.errorString() + QStringLiteral(" at offset ") +
                                      QString::number(parseError.offset));

    Decoder decoder;
    // Valid JSON with another top level ends here: "[]" gives "should be an object but is an
    // array", with an empty path.
    if (!document.isObject()) {
        decoder.mismatch(QString(), QStringLiteral("an object"),
                         QJsonValue::fromVariant(document.toVariant()));
        return *decoder.failure;
    }

    const QJsonObject top = document.object();
    // A null `value` passes the test for a missing member and then fails the array test, as
    // "should be an array but is null".
    const QJsonValue value = top.value(QLatin1String("value"));
    if (value.isUndefined())
        return GraphDecodingError(GraphDecodingError::keyNotFound, QStringLiteral("value"),
                                  QStringLiteral("required member missing"));
    if (!value.isArray()) {
        decoder.mismatch(QStringLiteral("value"), QStringLiteral("an array"), value);
        return *decoder.failure;
    }

    GraphCalendarResponse response;
    // The link decides whether more is read: one of the wrong type is not guessed at.
    response.nextLink = decoder.optionalString(top, QLatin1String("@odata.nextLink"), QString());
    // Earlier mismatches have already returned, so a failure at this point can only come from the
    // next link.
    if (decoder.failed())
        return *decoder.failure;

    const QJsonArray events = value.toArray();
    // Counts the readable and the skipped entries together: each pass of the loop appends to
    // exactly one list, so value.size() + skipped.size() equals entries at the end.
    response.entries = events.size();
    response.value.reserve(events.size());
    for (qsizetype i = 0; i < events.size(); ++i) {
        const QString path = QStringLiteral("value[%1]").arg(i);
        const QJsonValue item = events.at(i);
        if (!item.isObject()) {
            response.skipped.append({i, QString(),
                                     QStringLiteral("is ") + typeName(item.type()) +
                                         QStringLiteral(", not an object")});
            continue;
        }
        // A fresh decoder per event: one bad event does not spoil the next.
        Decoder one;
        GraphEvent event = one.event(item.toObject(), path);
        if (one.failed()) {
            const GraphDecodingError& why = *one.failure;
            // Cuts the entry's own path and the dot after it: "value[3]" has 8 characters, so
            // mid(9) of "value[3].isAllDay" leaves "isAllDay". This relies on event() building its
            // failure paths below `path`.
            response.skipped.append({i, why.path().mid(path.size() + 1), why.reason()});
            continue;
        }
        // The position on the wire, not in the list: when entry 1 is skipped, entries 0 and 2 keep
        // the indexes 0 and 2.
        event.index = i;
        response.value.append(std::move(event));
    }
    return response;
}

} // namespace tellwick
