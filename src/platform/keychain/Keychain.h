#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace tellwick {

// Generic-password items of the desktop keyring. An item is found by its
// `service` and `account` attributes. Anything short of an unlocked item with data
// (no Secret Service, a locked keyring, no such item, a service that does not answer)
// reads as missing; nothing is reported and nothing prompts the user.
//
// Reads block the calling thread for at most `timeoutMs` in total: the Secret Service
// is called asynchronously on a private GLib main context that is iterated until the
// answers arrive or the deadline cancels the outstanding calls.
class Keychain {
public:
    static constexpr int defaultTimeoutMs = 5000;

    static std::optional<QByteArray> read(const QString& service, const QString& account,
                                          int timeoutMs = defaultTimeoutMs);

    // Several accounts of one service over one connection and under one deadline;
    // the result holds only the accounts that were found.
    static QHash<QString, QByteArray> readItems(const QString& service, const QStringList& accounts,
                                                int timeoutMs = defaultTimeoutMs);

    // Stores each account's data (replacing an item of the same service and account) and
    // deletes each account without data, under one deadline. True when every change was
    // made; a missing item counts as deleted. `label` is what keyring managers show.
    using Changes = QList<std::pair<QString, std::optional<QByteArray>>>;
    static bool write(const QString& service, const QString& label, const Changes& changes,
                      int timeoutMs = defaultTimeoutMs);
};

} // namespace tellwick
