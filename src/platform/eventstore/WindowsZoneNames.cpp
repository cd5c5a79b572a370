/*
 * Turns the time zone descriptions shown by Windows, such as "(UTC+01:00) Brussels, Copenhagen,
 * Madrid, Paris", into Windows zone ids, here "Romance Standard Time". One constant table holds
 * the pairs. It is handed out whole and unaltered to callers that want to walk it, and it also
 * feeds a hash built at the first lookup. Table rows and looked-up names pass through the same
 * normalisation, which drops the offset in front and evens out spacing and case, so the two sides
 * meet on the words alone. A name that does not fit the pattern or is not in the table gives an
 * empty id.
 */
#include "WindowsZoneNames.h"

#include <QHash>
#include <QRegularExpression>

namespace tellwick::ical {

namespace {

// Each row is a display name followed by its zone id. Every display name must open with a
// bracketed UTC or GMT prefix that offsetPrefix() accepts: a row without one gets an empty key and
// can never be found. Rows that differ only in that prefix share a key, as the two for Greenland
// (-03:00 and -02:00) or for Istanbul (+03:00 and +02:00) do, and must name the same id, since the
// lookup keeps one id per key. Several names may lead to one id, so the way back from an id is not
// unique. Keep the text ASCII, because it is decoded as Latin-1.
constexpr WindowsZoneName kNames[] = {
    {"(UTC-12:00) International Date Line West", "Dateline Standard Time"},
    {"(UTC-11:00) Coordinated Universal Time-11", "UTC-11"},
    {"(UTC-10:00) Aleutian Islands", "Aleutian Standard Time"},
    {"(UTC-10:00) Hawaii", "Hawaiian Standard Time"},
    {"(UTC-09:30) Marquesas Islands", "Marquesas Standard Time"},
    {"(UTC-09:00) Alaska", "Alaskan Standard Time"},
    {"(UTC-09:00) Coordinated Universal Time-09", "UTC-09"},
    {"(UTC-08:00) Baja California", "Pacific Standard Time (Mexico)"},
    {"(UTC-08:00) Coordinated Universal Time-08", "UTC-08"},
    {"(UTC-08:00) Pacific Time (US & Canada)", "Pacific Standard Time"},
    {"(UTC-07:00) Arizona", "US Mountain Standard Time"},
    {"(UTC-07:00) Chihuahua, La Paz, Mazatlan", "Mountain Standard Time (Mexico)"},
    {"(UTC-07:00) La Paz, Mazatlan", "Mountain Standard Time (Mexico)"},
    {"(UTC-07:00) Mountain Time (US & Canada)", "Mountain Standard Time"},
    {"(UTC-07:00) Yukon", "Yukon Standard Time"},
    {"(UTC-06:00) Central America", "Central America Standard Time"},
    {"(UTC-06:00) Central Time (US & Canada)", "Central Standard Time"},
    {"(UTC-06:00) Easter Island", "Easter Island Standard Time"},
    {"(UTC-06:00) Guadalajara, Mexico City, Monterrey", "Central Standard Time (Mexico)"},
    {"(UTC-06:00) Saskatchewan", "Canada Central Standard Time"},
    {"(UTC-05:00) Bogota, Lima, Quito, Rio Branco", "SA Pacific Standard Time"},
    {"(UTC-05:00) Chetumal", "Eastern Standard Time (Mexico)"},
    {"(UTC-05:00) Eastern Time (US & Canada)", "Eastern Standard Time"},
    {"(UTC-05:00) Haiti", "Haiti Standard Time"},
    {"(UTC-05:00) Havana", "Cuba Standard Time"},
    {"(UTC-05:00) Indiana (East)", "US Eastern Standard Time"},
    {"(UTC-05:00) Turks and Caicos", "Turks And Caicos Standard Time"},
    {"(UTC-04:00) Asuncion", "Paraguay Standard Time"},
    {"(UTC-04:00) Atlantic Time (Canada)", "Atlantic Standard Time"},
    {"(UTC-04:00) Caracas", "Venezuela Standard Time"},
    {"(UTC-04:00) Cuiaba", "Central Brazilian Standard Time"},
    {"(UTC-04:00) Georgetown, La Paz, Manaus, San Juan", "SA Western Standard Time"},
    {"(UTC-04:00) Santiago", "Pacific SA Standard Time"},
    {"(UTC-03:30) Newfoundland", "Newfoundland Standard Time"},
    {"(UTC-03:00) Araguaina", "Tocantins Standard Time"},
    {"(UTC-03:00) Brasilia", "E. South America Standard Time"},
    {"(UTC-03:00) Cayenne, Fortaleza", "SA Eastern Standard Time"},
    {"(UTC-03:00) City of Buenos Aires", "Argentina Standard Time"},
    {"(UTC-03:00) Greenland", "Greenland Standard Time"},
    {"(UTC-03:00) Montevideo", "Montevideo Standard Time"},
    {"(UTC-03:00) Punta Arenas", "Magallanes Standard Time"},
    {"(UTC-03:00) Saint Pierre and Miquelon", "Saint Pierre Standard Time"},
    {"(UTC-03:00) Salvador", "Bahia Standard Time"},
    {"(UTC-02:00) Coordinated Universal Time-02", "UTC-02"},
    {"(UTC-02:00) Greenland", "Greenland Standard Time"},
    {"(UTC-01:00) Azores", "Azores Standard Time"},
    {"(UTC-01:00) Cabo Verde Is.", "Cape Verde Standard Time"},
    {"(UTC) Coordinated Universal Time", "UTC"},
    {"(UTC+00:00) Dublin, Edinburgh, Lisbon, London", "GMT Standard Time"},
    {"(UTC+00:00) Monrovia, Reykjavik", "Greenwich Standard Time"},
    {"(UTC+00:00) Sao Tome", "Sao Tome Standard Time"},
    {"(UTC+01:00) Casablanca", "Morocco Standard Time"},
    {"(UTC+01:00) Amsterdam, Berlin, Bern, Rome, Stockholm, Vienna", "W. Europe Standard Time"},
    {"(UTC+01:00) Belgrade, Bratislava, Budapest, Ljubljana, Prague",
     "Central Europe Standard Time"},
    {"(UTC+01:00) Brussels, Copenhagen, Madrid, Paris", "Romance Standard Time"},
    {"(UTC+01:00) Sarajevo, Skopje, Warsaw, Zagreb", "Central European Standard Time"},
    {"(UTC+01:00) West Central Africa", "W. Central Africa Standard Time"},
    {"(UTC+02:00) Athens, Bucharest", "GTB Standard Time"},
    {"(UTC+02:00) Beirut", "Middle East Standard Time"},
    {"(UTC+02:00) Cairo", "Egypt Standard Time"},
    {"(UTC+02:00) Chisinau", "E. Europe Standard Time"},
    {"(UTC+02:00) Gaza, Hebron", "West Bank Standard Time"},
    {"(UTC+02:00) Harare, Pretoria", "South Africa Standard Time"},
    {"(UTC+02:00) Helsinki, Kyiv, Riga, Sofia, Tallinn, Vilnius", "FLE Standard Time"},
    {"(UTC+02:00) Jerusalem", "Israel Standard Time"},
    {"(UTC+02:00) Juba", "South Sudan Standard Time"},
    {"(UTC+02:00) Kaliningrad", "Kaliningrad Standard Time"},
    {"(UTC+02:00) Khartoum", "Sudan Standard Time"},
    {"(UTC+02:00) Tripoli", "Libya Standard Time"},
    {"(UTC+02:00) Windhoek", "Namibia Standard Time"},
    {"(UTC+03:00) Amman", "Jordan Standard Time"},
    {"(UTC+03:00) Baghdad", "Arabic Standard Time"},
    {"(UTC+03:00) Damascus", "Syria Standard Time"},
    {"(UTC+03:00) Istanbul", "Turkey Standard Time"},
    {"(UTC+03:00) Kuwait, Riyadh", "Arab Standard Time"},
    {"(UTC+03:00) Minsk", "Belarus Standard Time"},
    {"(UTC+03:00) Moscow, St. Petersburg", "Russian Standard Time"},
    {"(UTC+03:00) Nairobi", "E. Africa Standard Time"},
    {"(UTC+03:00) Volgograd", "Volgograd Standard Time"},
    {"(UTC+03:30) Tehran", "Iran Standard Time"},
    {"(UTC+04:00) Abu Dhabi, Muscat", "Arabian Standard Time"},
    {"(UTC+04:00) Astrakhan, Ulyanovsk", "Astrakhan Standard Time"},
    {"(UTC+04:00) Baku", "Azerbaijan Standard Time"},
    {"(UTC+04:00) Izhevsk, Samara", "Russia Time Zone 3"},
    {"(UTC+04:00) Port Louis", "Mauritius Standard Time"},
    {"(UTC+04:00) Saratov", "Saratov Standard Time"},
    {"(UTC+04:00) Tbilisi", "Georgian Standard Time"},
    {"(UTC+04:00) Yerevan", "Caucasus Standard Time"},
    {"(UTC+04:30) Kabul", "Afghanistan Standard Time"},
    {"(UTC+05:00) Ashgabat, Tashkent", "West Asia Standard Time"},
    {"(UTC+05:00) Ekaterinburg", "Ekaterinburg Standard Time"},
    {"(UTC+05:00) Islamabad, Karachi", "Pakistan Standard Time"},
    {"(UTC+05:00) Qyzylorda", "Qyzylorda Standard Time"},
    {"(UTC+05:30) Chennai, Kolkata, Mumbai, New Delhi", "India Standard Time"},
    {"(UTC+05:30) Sri Jayawardenepura", "Sri Lanka Standard Time"},
    {"(UTC+05:45) Kathmandu", "Nepal Standard Time"},
    {"(UTC+06:00) Astana", "Central Asia Standard Time"},
    {"(UTC+06:00) Dhaka", "Bangladesh Standard Time"},
    {"(UTC+06:00) Omsk", "Omsk Standard Time"},
    {"(UTC+06:30) Yangon (Rangoon)", "Myanmar Standard Time"},
    {"(UTC+07:00) Bangkok, Hanoi, Jakarta", "SE Asia Standard Time"},
    {"(UTC+07:00) Barnaul, Gorno-Altaysk", "Altai Standard Time"},
    {"(UTC+07:00) Hovd", "W. Mongolia Standard Time"},
    {"(UTC+07:00) Krasnoyarsk", "North Asia Standard Time"},
    {"(UTC+07:00) Novosibirsk", "N. Central Asia Standard Time"},
    {"(UTC+07:00) Tomsk", "Tomsk Standard Time"},
    {"(UTC+08:00) Beijing, Chongqing, Hong Kong, Urumqi", "China Standard Time"},
    {"(UTC+08:00) Irkutsk", "North Asia East Standard Time"},
    {"(UTC+08:00) Kuala Lumpur, Singapore", "Singapore Standard Time"},
    {"(UTC+08:00) Perth", "W. Australia Standard Time"},
    {"(UTC+08:00) Taipei", "Taipei Standard Time"},
    {"(UTC+08:00) Ulaanbaatar", "Ulaanbaatar Standard Time"},
    {"(UTC+08:45) Eucla", "Aus Central W. Standard Time"},
    {"(UTC+09:00) Chita", "Transbaikal Standard Time"},
    {"(UTC+09:00) Osaka, Sapporo, Tokyo", "Tokyo Standard Time"},
    {"(UTC+09:00) Pyongyang", "North Korea Standard Time"},
    {"(UTC+09:00) Seoul", "Korea Standard Time"},
    {"(UTC+09:00) Yakutsk", "Yakutsk Standard Time"},
    {"(UTC+09:30) Adelaide", "Cen. Australia Standard Time"},
    {"(UTC+09:30) Darwin", "AUS Central Standard Time"},
    {"(UTC+10:00) Brisbane", "E. Australia Standard Time"},
    {"(UTC+10:00) Canberra, Melbourne, Sydney", "AUS Eastern Standard Time"},
    {"(UTC+10:00) Guam, Port Moresby", "West Pacific Standard Time"},
    {"(UTC+10:00) Hobart", "Tasmania Standard Time"},
    {"(UTC+10:00) Vladivostok", "Vladivostok Standard Time"},
    {"(UTC+10:30) Lord Howe Island", "Lord Howe Standard Time"},
    {"(UTC+11:00) Bougainville Island", "Bougainville Standard Time"},
    {"(UTC+11:00) Chokurdakh", "Russia Time Zone 10"},
    {"(UTC+11:00) Magadan", "Magadan Standard Time"},
    {"(UTC+11:00) Norfolk Island", "Norfolk Standard Time"},
    {"(UTC+11:00) Sakhalin", "Sakhalin Standard Time"},
    {"(UTC+11:00) Solomon Is., New Caledonia", "Central Pacific Standard Time"},
    {"(UTC+12:00) Anadyr, Petropavlovsk-Kamchatsky", "Russia Time Zone 11"},
    {"(UTC+12:00) Auckland, Wellington", "New Zealand Standard Time"},
    {"(UTC+12:00) Coordinated Universal Time+12", "UTC+12"},
    {"(UTC+12:00) Fiji", "Fiji Standard Time"},
    {"(UTC+12:45) Chatham Islands", "Chatham Islands Standard Time"},
    {"(UTC+13:00) Coordinated Universal Time+13", "UTC+13"},
    {"(UTC+13:00) Nuku'alofa", "Tonga Standard Time"},
    {"(UTC+13:00) Samoa", "Samoa Standard Time"},
    {"(UTC+14:00) Kiritimati Island", "Line Islands Standard Time"},

    // Names of older releases (Windows XP to 8, Exchange 2007 to 2013).
    {"(UTC-08:00) Tijuana, Baja California", "Pacific Standard Time (Mexico)"},
    {"(GMT-08:00) Pacific Time (US & Canada); Tijuana", "Pacific Standard Time"},
    {"(UTC-05:00) Bogota, Lima, Quito", "SA Pacific Standard Time"},
    {"(UTC-04:00) Georgetown, La Paz, San Juan", "SA Western Standard Time"},
    {"(UTC-04:00) Manaus", "Central Brazilian Standard Time"},
    {"(GMT-04:00) Caracas, La Paz", "SA Western Standard Time"},
    {"(UTC-03:00) Buenos Aires", "Argentina Standard Time"},
    {"(GMT-03:00) Buenos Aires, Georgetown", "SA Eastern Standard Time"},
    {"(UTC-01:00) Cape Verde Is.", "Cape Verde Standard Time"},
    {"(GMT) Greenwich Mean Time : Dublin, Edinburgh, Lisbon, London", "GMT Standard Time"},
    {"(GMT) Casablanca, Monrovia, Reykjavik", "Greenwich Standard Time"},
    {"(UTC+02:00) Athens, Bucharest, Istanbul", "GTB Standard Time"},
    {"(GMT+02:00) Athens, Beirut, Istanbul, Minsk", "GTB Standard Time"},
    {"(UTC+02:00) Helsinki, Kiev, Riga, Sofia, Tallinn, Vilnius", "FLE Standard Time"},
    {"(UTC+02:00) Amman", "Jordan Standard Time"},
    {"(UTC+02:00) Damascus", "Syria Standard Time"},
    {"(UTC+02:00) Istanbul", "Turkey Standard Time"},
    {"(UTC+03:00) Kaliningrad, Minsk", "Kaliningrad Standard Time"},
    {"(UTC+04:00) Moscow, St. Petersburg, Volgograd", "Russian Standard Time"},
    {"(GMT+04:00) Baku, Tbilisi, Yerevan", "Caucasus Standard Time"},
    {"(UTC+05:00) Tashkent", "West Asia Standard Time"},
    {"(GMT+05:00) Islamabad, Karachi, Tashkent", "West Asia Standard Time"},
    {"(GMT+06:00) Almaty, Novosibirsk", "N. Central Asia Standard Time"},
    {"(GMT+06:00) Astana, Dhaka", "Central Asia Standard Time"},
    {"(GMT+06:30) Rangoon", "Myanmar Standard Time"},
    {"(GMT+08:00) Irkutsk, Ulaan Bataar", "North Asia East Standard Time"},
    {"(GMT+11:00) Magadan, Solomon Is., New Caledonia", "Central Pacific Standard Time"},
    {"(GMT+12:00) Fiji, Kamchatka, Marshall Is.", "Fiji Standard Time"},
};

// "(UTC-05:00) ", "(UTC) ", "(GMT+01:00) ".
const QRegularExpression& offsetPrefix()
{
    // The offset is optional, to accept the bare "(UTC)" and "(GMT)" forms, but when present it
    // needs a sign, two digits, a colon and two digits: "(UTC+1:00)" does not match. The letters
    // are matched in upper case only, and the anchor rejects anything before the bracket, even a
    // space. The trailing blanks belong to the match, so cutting off its length leaves the words.
    // The pattern is static so that it is built once and not for each table row and lookup.
    static const QRegularExpression re(QStringLiteral(R"(^\((?:UTC|GMT)(?:[+-]\d\d:\d\d)?\)\s*)"));
    return re;
}

// The form under which names are compared: "(GMT+01:00) Brussels,  Copenhagen, Madrid, Paris"
// becomes "brussels, copenhagen, madrid, paris". Both the table and the lookup must go through
// here, or their keys would no longer meet. An empty result means that the text is no display name
// with an offset prefix, or that nothing follows the prefix.
QString key(const QString& displayName)
{
    QString rest = displayName;
    const auto m = offsetPrefix().match(rest);
    // Text without the prefix is refused rather than compared as it stands: a plain "Hawaii" gets
    // no key, although "(UTC-10:00) Hawaii" is in the table.
    if (!m.hasMatch())
        return {};
    // The match starts at position 0, so its length is also where the words begin. The offset is
    // dropped unread, which lets "(GMT-10:00) Hawaii" find the row written with UTC, and a name
    // whose stated offset has changed find its zone still. The words themselves must agree in
    // full, punctuation and order included, which is why the Kiev and Kyiv spellings each have a
    // row.
    return rest.mid(m.capturedLength()).simplified().toCaseFolded();
}

} // namespace

// A view of the table itself, not a copy. The array lives as long as the program, so the span may
// be kept. Names come with their prefix and in table order, the current ones before the older
// ones, and an id can turn up more than once.
std::span<const WindowsZoneName> windowsZoneNames()
{
    return kNames;
}

// Costs one normalisation and one hash lookup, whatever the size of the table. An empty result is
// the only sign of failure and does not tell a malformed name from an unknown one.
QByteArray windowsIdOfDisplayName(const QString& displayName)
{
    // Filled by the first call and only read afterwards. The language runs the initialiser of a
    // local static once even when threads arrive together, so concurrent lookups need no lock.
    static const QHash<QString, QByteArray> byKey = [] {
        QHash<QString, QByteArray> h;
        // Inserting under an existing key replaces its value, so of two rows with the same words
        // the later one counts. With the present rows this changes nothing, because repeated words
        // carry equal ids; a new row that disagreed would silently override the earlier one.
        for (const WindowsZoneName& n : kNames)
            h.insert(key(QString::fromLatin1(n.displayName)), QByteArray(n.windowsId));
        return h;
    }();
    const QString k = key(displayName);
    // The empty key is answered here without asking the hash, so a table row that had lost its
    // prefix could not become the answer for every malformed name. For a key that is not in the
    // hash, value() gives a default, empty QByteArray.
    return k.isEmpty() ? QByteArray() : byKey.value(k);
}

} // namespace tellwick::ical
