#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace tellwick {

// Microsoft Graph calendar-view records. Decoding is strict: a required member that
// is missing, or any member of the wrong JSON type, fails the whole response; null
// stands for a missing optional member; unknown members are ignored.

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

struct GraphEvent {
    QString id;
    std::optional<QString> subject;
    std::optional<GraphBody> body;
    std::optional<GraphDateTime> start;
    std::optional<GraphDateTime> end;
    std::optional<GraphLocation> location;
    bool isAllDay = false;
    std::optional<GraphOnlineMeeting> onlineMeeting;
    std::optional<QString> webLink;
};

struct GraphCalendarResponse {
    QList<GraphEvent> value;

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

    QString description() const override;
    QString debugDescription() const override;

private:
    Kind m_kind;
    QString m_path;
    QString m_detail;
};

} // namespace tellwick
