#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <QVariant>

namespace tellwick {

// What the Settings tabs compute for their pickers; the QML only lays them out.
// A choice is a map {text, value}.
class SettingsLogic : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // "1 minute", "2 minutes", ...
    Q_INVOKABLE static QString minutesText(int minutes);
    // One choice per number of minutes, in the order given.
    Q_INVOKABLE static QVariantList minuteChoices(const QList<int>& minutes);
    // The first choice whose `value` is `value` (same kind: 5 is not "5"), else -1.
    Q_INVOKABLE static int choiceIndex(const QVariantList& choices, const QVariant& value);
    // Addresses typed one after another, split at commas, semicolons and white space.
    Q_INVOKABLE static QStringList addressList(const QString& text);
    // The addresses as the field shows them.
    Q_INVOKABLE static QString addressText(const QStringList& addresses);

    // The meeting hosts as their field shows them: "a.example.org, b.example.org".
    Q_INVOKABLE static QString hostsText(const QStringList& hosts);
    // The field's text as host names: split at commas and white space, each a bare
    // lower-case host once.
    Q_INVOKABLE static QStringList hostsFromText(const QString& text);
};

} // namespace tellwick
