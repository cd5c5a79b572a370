#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace tellwick {

// The user-defaults store: a JSON object in one file, with registered defaults that
// answer for keys holding no stored value. Every set/remove is written at once,
// atomically. Reads follow the usual defaults-store coercions.
class UserDefaults {
public:
    // `filePath` empty: the standard location (AppConfigLocation/settings.json).
    // `label` names the file in diagnostics ("Settings", "State").
    explicit UserDefaults(QString filePath = {}, QString label = QStringLiteral("Settings"));

    static QString standardFilePath();
    QString filePath() const { return m_path; }

    void registerDefaults(const QVariantMap& defaults);

    // The stored value, else the registered default, else an invalid QVariant.
    QVariant object(const QString& key) const;
    bool hasStoredValue(const QString& key) const;

    // Integer read: Booleans as 0/1, doubles truncated, numeric strings parsed, else 0.
    qint64 integer(const QString& key) const;
    // Boolean read: numbers non-zero, strings "true"/"yes"/"1" (any case), else false.
    bool boolean(const QString& key) const;
    // Double read: numbers, Booleans 0/1, numeric strings, else 0.0.
    double doubleValue(const QString& key) const;
    // String read: strings; numbers as their text; else none.
    std::optional<QString> string(const QString& key) const;
    // Array read: arrays only, else none.
    std::optional<QVariantList> array(const QString& key) const;
    // String-array read: an array whose every element is a string, else none.
    std::optional<QStringList> stringArray(const QString& key) const;

    void set(const QString& key, const QVariant& value);
    void remove(const QString& key);

    // Description of the last failed write, empty when the last write succeeded.
    QString lastWriteError() const { return m_writeError; }

    // Larger settings files are not read: the settings of this program are a few KB.
    static constexpr qint64 maxFileBytes = 1024 * 1024;

private:
    void load();
    void removeLeftoverWrites();
    void save();

    QString m_path;
    QString m_label;
    QJsonObject m_stored;
    QVariantMap m_registered;
    QString m_writeError;
    bool m_reportedWriteError = false;
};

} // namespace tellwick
