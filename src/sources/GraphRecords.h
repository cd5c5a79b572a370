#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace tellwick {

// Microsoft Graph calendar-view records. Decoding is strict per event: an event whose
// required member is missing, or with any member of the wrong JSON type, is set aside
// with the reason and the others stand; a body that is not JSON, not an object, or
// whose `value` is not an array fails the whole response. Null stands for a missing
// optional member; unknown members are ignored.

struct GraphBody {
    std::optional<QString> contentType;
    std::optional<QString> content;
};

struct GraphDateTime {
    std::optional<QString> dateTime;
    std::optional<QString> timeZone;
};

struct GraphLocation {
    std::optional<QString> displayName;
};

struct GraphOnlineMeeting {
    std::optional<QString> joinUrl;
};

struct GraphResponseStatus {
    std::optional<QString> response; // "accepted", "tentativelyAccepted", "declined", ...
};

struct GraphEvent {
    qsizetype index = -1; // position in the page's `value`
    QString id;
    std::optional<QString> subject;
    std::optional<GraphBody> body;
    std::optional<GraphDateTime> start;
    std::optional<GraphDateTime> end;
    std::optional<GraphLocation> location;
    bool isAllDay = false;
    std::optional<GraphOnlineMeeting> onlineMeeting;
    std::optional<QString> webLink;
    std::optional<GraphResponseStatus> responseStatus;
    bool isCancelled = false; // optional: missing or null is false
};

// An entry of `value` that could not be read as an event.
struct GraphSkippedEvent {
    qsizetype index;
    QString member; // "isAllDay", "onlineMeeting.joinUrl"; empty for the entry itself
    QString reason; // "is missing", "should be a boolean but is a string"
};

struct GraphCalendarResponse {
    QList<GraphEvent> value;          // the readable events, in the service's order
    QList<GraphSkippedEvent> skipped; // the others
    qsizetype entries = 0;            // size of `value` on the wire
    std::optional<QString> nextLink;  // "@odata.nextLink": the next page, when there is one

    static Result<GraphCalendarResponse> decode(const QByteArray& json);
};

// Why a body could not be decoded, with the path of the offending member
// ("value[3].isAllDay").
class GraphDecodingError final : public ErrorBase {
public:
    enum Kind { dataCorrupted, keyNotFound, typeMismatch };

    GraphDecodingError(Kind kind, QString path, QString detail)
        : m_kind(kind), m_path(std::move(path)), m_detail(std::move(detail))
    {
    }

    Kind kind() const { return m_kind; }
    const QString& path() const { return m_path; }
    // What is wrong with the member at path(): "is missing", "should be a string but is
    // a number".
    QString reason() const;

    QString description() const override;
    QString debugDescription() const override;

private:
    Kind m_kind;
    QString m_path;
    QString m_detail;
};

} // namespace tellwick
