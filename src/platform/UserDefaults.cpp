/*
 * Holds the settings as one JSON object in memory, filled from disk at construction and written
 * out whole after each change. The typed reads all start from object(), which prefers a stored
 * value to a registered default, and then coerce what it returns; a value of an unsuitable type
 * gives 0, false, 0.0 or nullopt instead of an error. Registered defaults sit in a map of their
 * own that save() does not write. No lock guards these members, so calls from several threads need
 * ordering by the caller.
 */
#include "UserDefaults.h"

#include "Logging.h"
#include "RegularFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <system_error>

namespace tellwick {

namespace {

bool isInteger(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

// Bool does not count as a number here, so the readers that accept Booleans test for them
// separately.
bool isNumber(const QVariant& v)
{
    return isInteger(v) || v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float;
}

// Truncates toward zero; beyond the integer range the nearest limit (converting such a
// double is undefined behaviour), and 0 for NaN and infinities.
qint64 truncated(double d)
{
    if (!std::isfinite(d))
        return 0;
    d = std::trunc(d);
    // The largest qint64, 2^63 - 1, has no exact double, so the test is against 2^63 itself with
    // >=. The lower limit -2^63 is exact and converts as it stands, hence the strict < below. 2.9
    // gives 2, -2.9 gives -2 and 1e300 gives the maximum.
    if (d >= 9223372036854775808.0) // 2^63
        return std::numeric_limits<qint64>::max();
    if (d < -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return qint64(d);
}

} // namespace

UserDefaults::UserDefaults(QString filePath, QString label)
    : m_path(filePath.isEmpty() ? standardFilePath() : std::move(filePath)),
      m_label(std::move(label))
{
    load();
}

QString UserDefaults::standardFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
           QStringLiteral("/settings.json");
}

void UserDefaults::load()
{
    // Runs before the existence check, so that a first write cut short is cleaned up even though
    // no settings file was ever made.
    removeLeftoverWrites();
    const QFileInfo info(m_path);
    if (!info.exists())
        return;
    // A pipe or a device in its place is not waited on or read without end.
    const FileRead read = readRegularFile(m_path, maxFileBytes);
    QString problem = read.problem;
    if (read.ok()) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(read.bytes, &error);
        if (error.error != QJsonParseError::NoError)
            problem = error.errorString();
        else if (!doc.isObject())
            problem = QStringLiteral("not a JSON object");
        if (problem.isEmpty()) {
            m_stored = doc.object();
            return;
        }
    }
    // The first write-back would replace a file we could not read; move it aside too.
    // Keep the unreadable file aside under a new name: nothing the user had is lost.
    // A fresh name every time: an earlier kept file is never replaced.
    const QString stem =
        m_path + QStringLiteral(".corrupt-") +
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddTHHmmsszzz"));
    QString aside = stem;
    // Two files set aside in the same millisecond get the names stem and stem-2, then stem-3 and
    // so on.
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = stem + u'-' + QString::number(n);
    const bool moved = QFile::rename(m_path, aside);
    qCWarning(lcPlatform, "%s file %s is unreadable (%s); %s; using defaults",
              qUtf8Printable(m_label), qUtf8Printable(m_path), qUtf8Printable(problem),
              qUtf8Printable(moved ? QStringLiteral("kept as ") + aside
                                   : QStringLiteral("left in place")));
}

void UserDefaults::removeLeftoverWrites()
{
    // QSaveFile writes "<name>.XXXXXX" beside the file and renames it over; a write cut
    // short by a crash leaves it behind. None is in progress: this store is the writer.
    const QFileInfo info(m_path);
    const QString prefix = info.fileName() + u'.';
    const QDir folder = info.absoluteDir();
    // Hidden is needed when the settings file's own name starts with a dot. Files kept by load()
    // do not match: their tail, "corrupt-" and a time stamp, is longer than six characters.
    for (const QFileInfo& f :
         folder.entryInfoList({prefix + QStringLiteral("??????")}, QDir::Files | QDir::Hidden)) {
        const QString tail = f.fileName().mid(prefix.size());
        // The ? wildcard matches any character, so the tail is checked again:
        // "settings.json.ab-c12" stays because of its hyphen.
        if (f.isSymLink() || !std::all_of(tail.begin(), tail.end(), [](QChar c) {
                return c.isDigit() || (c.unicode() < 0x80 && c.isLetter());
            }))
            continue;
        QFile::remove(f.absoluteFilePath());
    }
}

void UserDefaults::save()
{
    const QFileInfo info(m_path);
    QString error;
    std::error_code folderError;
    // The overload with an error code reports failure without throwing, and a folder that already
    // exists is no error.
    std::filesystem::create_directories(
        std::filesystem::path(QFile::encodeName(info.absolutePath()).toStdString()), folderError);
    if (folderError) {
        error =
            QStringLiteral("cannot create folder %1: %2")
                .arg(info.absolutePath(), QString::fromLocal8Bit(folderError.message().c_str()));
    } else {
        QSaveFile file(m_path);
        if (!file.open(QIODevice::WriteOnly)) {
            error = file.errorString();
        } else {
            // The result of write() needs no check here: QSaveFile remembers a failed write, and
            // commit() then returns false and leaves the previous file untouched.
            file.write(QJsonDocument(m_stored).toJson(QJsonDocument::Indented));
            if (!file.commit())
                error = file.errorString();
        }
    }
    m_writeError = error;
    // m_writeError follows every attempt, while the log gets only the first failure of a run:
    // fail, fail, success, fail logs two warnings.
    if (!error.isEmpty() && !m_reportedWriteError) {
        // Once per run of failures: the settings stay in memory.
        m_reportedWriteError = true;
        qCWarning(lcPlatform, "%s could not be saved to %s (%s); keeping them in memory",
                  qUtf8Printable(m_label), qUtf8Printable(m_path), qUtf8Printable(error));
    } else if (error.isEmpty()) {
        m_reportedWriteError = false;
    }
}

void UserDefaults::registerDefaults(const QVariantMap& defaults)
{
    // Merges into what was registered before: a repeated key takes the newer value, other keys
    // stay.
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        m_registered.insert(it.key(), it.value());
}

QVariant UserDefaults::object(const QString& key) const
{
    const auto it = m_stored.constFind(key);
    // Presence decides, not content: a stored JSON null hides the registered default, and the
    // typed reads then give their fallback.
    if (it != m_stored.constEnd())
        return it->toVariant();
    return m_registered.value(key);
}

bool UserDefaults::hasStoredValue(const QString& key) const
{
    return m_stored.contains(key);
}

qint64 UserDefaults::integer(const QString& key) const
{
    const QVariant v = object(key);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? 1 : 0;
    if (isInteger(v))
        return v.toLongLong();
    // Only Double and Float get this far. Integers returned above without passing through a
    // double, which would round values beyond 2^53.
    if (isNumber(v)) {
        return truncated(v.toDouble());
    }
    if (v.typeId() == QMetaType::QString) {
        bool ok = false;
        const QString s = v.toString().trimmed();
        // Whole numbers are tried first to stay exact: "9007199254740993" would lose its last
        // digit as a double. The second attempt takes "3.9" as 3 and "1e3" as 1000.
        const qint64 n = s.toLongLong(&ok);
        if (ok)
            return n;
        const double d = s.toDouble(&ok);
        return ok ? truncated(d) : 0;
    }
    return 0;
}

bool UserDefaults::boolean(const QString& key) const
{
    const QVariant v = object(key);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    if (isNumber(v))
        return v.toDouble() != 0.0;
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed().toLower();
        if (s == u"true" || s == u"yes")
            return true;
        bool ok = false;
        // Text counts as a number only when whole: "2" and "-1" are true, while "0.5" is false
        // although the number 0.5 reads as true.
        const qint64 n = s.toLongLong(&ok);
        return ok && n != 0;
    }
    return false;
}

double UserDefaults::doubleValue(const QString& key) const
{
    const QVariant v = object(key);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? 1.0 : 0.0;
    if (isNumber(v))
        return v.toDouble();
    if (v.typeId() == QMetaType::QString) {
        bool ok = false;
        const double d = v.toString().trimmed().toDouble(&ok);
        return ok ? d : 0.0;
    }
    return 0.0;
}

std::optional<QString> UserDefaults::string(const QString& key) const
{
    const QVariant v = object(key);
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    if (isNumber(v))
        return v.toString();
    return std::nullopt;
}

std::optional<QVariantList> UserDefaults::array(const QString& key) const
{
    const QVariant v = object(key);
    if (v.typeId() == QMetaType::QVariantList)
        return v.toList();
    // Stored arrays arrive from JSON as QVariantList; a QStringList can only come from a
    // registered default.
    if (v.typeId() == QMetaType::QStringList) {
        QVariantList list;
        for (const QString& s : v.toStringList())
            list << s;
        return list;
    }
    return std::nullopt;
}

std::optional<QStringList> UserDefaults::stringArray(const QString& key) const
{
    const auto list = array(key);
    if (!list)
        return std::nullopt;
    QStringList strings;
    // An empty array passes and gives an empty list, which callers can tell apart from nullopt.
    for (const QVariant& v : *list) {
        if (v.typeId() != QMetaType::QString)
            return std::nullopt;
        strings << v.toString();
    }
    return strings;
}

void UserDefaults::set(const QString& key, const QVariant& value)
{
    // Converting at once means reads see the JSON form: a QDateTime set here comes back as a
    // string. The change holds in memory even if save() fails, and the next set or remove writes
    // it along with the rest.
    m_stored.insert(key, QJsonValue::fromVariant(value));
    save();
}

void UserDefaults::remove(const QString& key)
{
    // Afterwards object() answers with the registered default again, if there is one.
    m_stored.remove(key);
    save();
}

} // namespace tellwick
