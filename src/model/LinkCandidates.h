#pragma once

#include <QStringView>
#include <QtGlobal>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tellwick {

namespace linkmask {
// The character classes a word of text is read into, one bit per character.
enum Mask : std::size_t {
    host,  // a host character, or a character that may be one
    term,  // a character that surely ends a link (and every place past the text's end)
    slash, // "/"
    colon, // ":"
    query, // "?"
    h,     // the scheme's letters, either case; `s` also what may fold to it
    t,
    p,
    s,
    firstGroup, // then the host-end groups, then the page-start groups
};
constexpr std::size_t maxGroups = 4;
constexpr std::size_t count = firstGroup + 2 * maxGroups;
} // namespace linkmask

// What a link needs before the service table is worth asking: characters its host may end
// with, and characters its page may start with, each group with the shortest host (page)
// that ends (starts) with one of them. Letters are lower case and match either case. The
// bits test a few fixed lengths: a group is checked at the longest of them it reaches.
class LinkNeeds {
public:
    struct Group {
        qsizetype length = 0;
        std::string chars;
    };
    LinkNeeds(const std::vector<Group>& hostEnds, const std::vector<Group>& pageStarts);

private:
    friend class LinkCandidates;
    // The groups of each ASCII character, a bit each (host-end groups, then page-start
    // groups), and the same split by the character's two halves for a vector lookup: the
    // halves' groups taken together hold every group of the character, and maybe more.
    std::array<std::uint8_t, 128> m_groups{};
    alignas(16) std::array<std::uint8_t, 16> m_lowHalf{};
    alignas(16) std::array<std::uint8_t, 16> m_highHalf{};
    bool m_hostGroups = false; // any host-end group at all
    bool m_pageGroups = false;
    // The groups a character outside ASCII joins: it may fold to any letter.
    linkmask::Mask m_unknownHost = linkmask::host;
    linkmask::Mask m_unknownPage = linkmask::host;
};

// The host-ending "/" of every http(s) link in a text that may match, in text order.
// The text is read in words of 64 characters, each character class a bit mask, so that a
// link start costs a few bit operations whatever the text holds, and a text crowded with
// links that lead nowhere costs what prose costs. It leaves out only links that cannot
// match: whatever it yields is examined in full.
class LinkCandidates {
public:
    // `anyHost`: every host may match (the user's own hosts), so only the shape counts.
    LinkCandidates(QStringView text, const LinkNeeds& needs, bool anyHost);

    // The next candidate's "/" after its host, or -1 at the end.
    qsizetype next();

    // Characters read at once by the processor's vector instructions: 32 or 16, or 0
    // where it has none that help, and the pass would cost more than it saves.
    static int vectorWidth();
    // At most `width` from now on (tests read each width the processor has).
    static void limitVectorWidth(int width);

private:
    // The masks of one word, and a spare for the characters outside ASCII.
    using Word = std::array<std::uint64_t, linkmask::count + 1>;

    void classify(qsizetype word, Word& out) const;
    void advance();

    QStringView m_text;
    const LinkNeeds& m_needs;
    bool m_anyHost;
    int m_vectors;
    qsizetype m_words;
    qsizetype m_loaded = 0; // words classified so far

    // The last word classified, and what of it the next word needs.
    std::array<Word, 2> m_buffers{};
    int m_curBuffer = 0;                      // m_buffers[m_curBuffer] is the last word classified
    std::uint64_t m_curMarks = 0;             // the second "/" of "http://" or "https://"
    std::array<std::uint64_t, 3> m_curRuns{}; // host runs of 1, 2, 4 ending at a bit
    std::uint64_t m_curHostFits = 0;          // the last character of a host that may match
    std::uint64_t m_curSlashes = 0;           // the "/" that end a host after a scheme
    std::uint64_t m_curHostEnds = 0;          // those of them after a host that may match
    std::uint64_t m_carry = 0;                // a host run goes on into the next word
    std::uint64_t m_pending = 0;              // candidates of word m_pendingWord not yet handed out
    qsizetype m_pendingWord = -1;
};

} // namespace tellwick
