/*
 * Turns values into picker choices and field text, and field text back into lists, keeping no
 * state between calls. minuteChoices() builds the {text, value} maps that choiceIndex() later
 * searches, comparing through sameValue(). The joined texts use a comma and a space, which the
 * splitting functions take as one separator, so a list shown in a field can be read back from it.
 */
#include "SettingsLogic.h"

#include "model/MeetingLinks.h"

#include <QRegularExpression>

namespace tellwick {

namespace {

bool isEnumeration(const QVariant& v)
{
    return v.metaType().flags().testFlag(QMetaType::IsEnumeration);
}

// A bool or a string falls to the default and is no number, so true does not match 1.
bool isNumber(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return isEnumeration(v);
    }
}

double numberOf(const QVariant& v)
{
    return isEnumeration(v) ? double(v.toLongLong()) : v.toDouble();
}

// As the views compare: numbers (and enumeration cases, which reach a script as
// numbers) by value whatever their C++ type, anything else only with its own kind.
bool sameValue(const QVariant& a, const QVariant& b)
{
    if (isNumber(a) || isNumber(b))
        return isNumber(a) && isNumber(b) && numberOf(a) == numberOf(b);
    return a.metaType() == b.metaType() && a == b;
}

} // namespace

QString SettingsLogic::minutesText(int minutes)
{
    return minutes == 1 ? QStringLiteral("1 minute") : QStringLiteral("%1 minutes").arg(minutes);
}

QVariantList SettingsLogic::minuteChoices(const QList<int>& minutes)
{
    QVariantList choices;
    for (int m : minutes)
        choices.append(
            QVariantMap{{QStringLiteral("text"), minutesText(m)}, {QStringLiteral("value"), m}});
    return choices;
}

int SettingsLogic::choiceIndex(const QVariantList& choices, const QVariant& value)
{
    // The first match wins when two choices carry equal values.
    for (qsizetype i = 0; i < choices.size(); ++i)
        if (sameValue(choices.at(i).toMap().value(QStringLiteral("value")), value))
            return int(i);
    return -1;
}

QStringList SettingsLogic::addressList(const QString& text)
{
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    QStringList list;
    for (const QString& address : text.split(separators, Qt::SkipEmptyParts)) {
        // Repeats are dropped whatever their case and the first spelling stays: "Ana, ana;bob"
        // gives Ana and bob.
        if (!list.contains(address, Qt::CaseInsensitive))
            list.append(address);
    }
    return list;
}

QString SettingsLogic::addressText(const QStringList& addresses)
{
    return addresses.join(QStringLiteral(", "));
}

QString SettingsLogic::hostsText(const QStringList& hosts)
{
    return hosts.join(QStringLiteral(", "));
}

QStringList SettingsLogic::hostsFromText(const QString& text)
{
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    // Splitting leaves non-empty pieces in typed order; normalizedHosts() does the reduction to
    // bare hosts.
    return MeetingLinks::normalizedHosts(text.split(separators, Qt::SkipEmptyParts));
}

} // namespace tellwick
